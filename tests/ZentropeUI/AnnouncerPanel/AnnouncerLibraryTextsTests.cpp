// The library pane's subtitles: the recipe's voice summary or "Imported",
// and the length rounded as "%.1f" rounds, whatever the locale.
#include "ZentropeUI/AnnouncerPanel/AnnouncerLibraryTexts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace {

using namespace qf;
using namespace qf::announcer;

// Checks dropSubtitle and durationText against exact strings. The helper builds a drop with one
// fixed voice ID, so a case varies just the engine, preset, effects flag, length and import mark.
// A drop with importedFrom set is expected to read "Imported" in place of its voice and effect.
SavedDrop drop(VoiceEngine engine, VoiceFXPreset preset, bool effectsOn, double duration, bool imported = false) {
    SavedDrop d;
    d.recipe.engine = engine;
    d.recipe.supertonic.voiceID = "M1";
    d.recipe.preset = preset;
    d.recipe.effectsOn = effectsOn;
    d.duration = duration;
    if (imported) d.importedFrom = "horn.wav";
    return d;
}

TEST(AnnouncerLibraryTexts, DropSubtitles) {
    struct Case {
        SavedDrop drop;
        const char* subtitle;
    };
    // 1.25 and 2.25 are exact in binary, so they are true ties and go to the even digit, 1.2 and
    // 2.2. 2.35 is stored slightly above its decimal value and becomes 2.4.
    const Case cases[] = {
        {drop(VoiceEngine::supertonic, VoiceFXPreset::bigAnnouncer, true, 3.04),
         "Supertonic Male 1 \u00b7 Big Announcer \u00b7 3.0 s"},
        {drop(VoiceEngine::supertonic, VoiceFXPreset::radio, false, 1.25), "Supertonic Male 1 \u00b7 No FX \u00b7 1.2 s"},
        {drop(VoiceEngine::system, VoiceFXPreset::radio, true, 2.35), "System voice \u00b7 Radio \u00b7 2.4 s"},
        {drop(VoiceEngine::system, VoiceFXPreset::radio, true, 2.25, true), "Imported \u00b7 2.2 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(dropSubtitle(c.drop).toStdString(), c.subtitle);
}

TEST(AnnouncerLibraryTexts, DurationsRoundLikePrintfInAnyLocaleAndDamagedOnesStillPrint) {
    // A decimal comma locale must not reach the text.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next setlocale call may overwrite the string that old points to.
    const std::string kept = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {2.25, "2.2 s"}, {0.05, "0.1 s"}, {0, "0.0 s"}, {-1, "-1.0 s"}, {59.96, "60.0 s"},
        {std::numeric_limits<double>::quiet_NaN(), "nan s"}, {std::numeric_limits<double>::infinity(), "inf s"},
    };
    for (const Case& c : cases) EXPECT_EQ(durationText(c.seconds).toStdString(), c.text) << c.seconds;
    // The full text has 301 digits before the point, so just its ending is compared.
    EXPECT_TRUE(durationText(1e300).endsWith(QStringLiteral(".0 s")));
    std::setlocale(LC_NUMERIC, kept.c_str());
}

} // namespace
