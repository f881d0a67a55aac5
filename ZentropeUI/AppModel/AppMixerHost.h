#pragma once
// The mixer panel's view of the app model: its published mixer fields as
// MixerHost asks for them. Holds the model by reference; it must outlive
// this. Main thread.
#include "ZentropeUI/AppModel/MixerHost.h"

namespace qf {

class AppModel;

class AppMixerHost final : public MixerHost {
public:
    explicit AppMixerHost(AppModel& app) : app_(app) {}

    void observe(QObject* owner, std::function<void()> onChange) override;
    Binding<double> crossfader() override;
    Binding<double> headphoneMix() override;
    QStringList crossfaderCurveTitles() const override;
    int crossfaderCurve() const override;
    // An index outside the curves is ignored.
    void setCrossfaderCurve(int index) override;
    bool quantize() const override;
    void setQuantize(bool on) override;
    bool isCueAvailable() const override;

private:
    AppModel& app_;
};

} // namespace qf
