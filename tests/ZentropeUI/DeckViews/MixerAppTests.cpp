// The mixer panel on the app model (fake engine decks, the real engine's
// channel mixers): its controls reach the engine.
#include "AppTestSupport.h"
#include "DeckViewTestSupport.h"

#include "ZentropeUI/DeckViews/MixerView.h"

#include <gtest/gtest.h>

namespace {

using namespace qf;
using test::settle;

float channelGain(AppModel& app, int deck) { return app.engine().decks()[std::size_t(deck)]->channelMixer()->outputVolume(); }

struct AppMixer {
    AppMixer() : app(h.build()), view(app) {
        view.resize(200, int(view.fullHeight()));
        view.show();
        settle();
    }
    test::AppHarness h;
    AppModel& app;
    MixerView view;
};

// A channel-fader drag on a playing deck: volume 0.85 → 0.5 takes the
// channel gain (blend, centred) from 0.85² to 0.5².
TEST(MixerOnAppModel, AChannelFaderDragChangesTheEngineGain) {
    AppMixer m;
    m.h.fakes[0]->loadTrack(60);
    m.h.fakes[0]->playing = true;
    m.app.deckA().isPlaying = true;
    EXPECT_NEAR(channelGain(m.app, 0), 0.7225f, 1e-6);
    ChannelFader* fader = m.view.strip(0)->fader();
    const double travel = fader->travel(fader->height());
    const QPointF at(15, fader->height() / 2.0);
    test::drag(fader, at, {QPointF(0, 2), QPointF(0, 0.35 * travel)});
    EXPECT_NEAR(m.app.deckA().volume(), 0.5, 1e-9);
    EXPECT_NEAR(channelGain(m.app, 0), 0.25f, 1e-6);
    EXPECT_NEAR(channelGain(m.app, 1), 0.7225f, 1e-6);
}

TEST(MixerOnAppModel, CrossfaderCurveAndCueMixReachTheModel) {
    AppMixer m;
    EXPECT_EQ(m.view.curveButton()->text(), "BLEND");
    m.view.curveMenu()->actions()[0]->trigger();
    EXPECT_EQ(m.app.crossfaderCurve(), AppModel::CrossfaderCurve::smooth);
    EXPECT_NEAR(channelGain(m.app, 0), 0.5109f, 0.00005);
    settle();
    EXPECT_EQ(m.view.curveButton()->text(), "SMOOTH");
    EXPECT_EQ(m.view.curveMenu()->actions()[0]->text(), "Smooth  ✓");

    HorizontalCrossfader* xf = m.view.crossfader();
    test::doubleClick(xf, QPointF(10, xf->height() / 2.0));
    m.app.crossfader = -1;
    test::doubleClick(xf, QPointF(10, xf->height() / 2.0));
    EXPECT_EQ(m.app.crossfader(), 0);

    Knob* mix = m.view.cueMixKnob();
    test::doubleClick(mix, mix->faceRect(QSizeF(mix->size())).center());
    EXPECT_EQ(m.app.headphoneMix(), 0);
    EXPECT_FLOAT_EQ(m.app.engine().headphoneMix(), 0.0f);

    test::click(m.view.quantizeChip());
    EXPECT_FALSE(m.app.quantize());
    EXPECT_FALSE(m.app.deckB().quantize());
    // Without a 4-output device the cue controls are drawn as unavailable.
    EXPECT_FALSE(m.app.isCueAvailable());
    EXPECT_EQ(mix->drawOpacity(), 0.4);
}

} // namespace
