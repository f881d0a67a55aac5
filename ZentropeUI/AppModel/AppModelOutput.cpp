// The output device: the user's choice, the pass that follows a lost device
// to another one and offers a returned one back, and the banner's answers.
// The decision itself is OutputFallback::pass; this file lists, switches,
// publishes and logs around it.
#include "ZentropeUI/AppModel/AppModel.h"

#include "Core/Log.h"

#include <QPointer>

namespace qf {

// Construction step: the first pass; the engine is started right after.
void AppModel::chooseStartOutput() { chooseOutputDevice(false); }

// Construction step: the catalog's poll runs its handlers on the main thread
// once per change, so passes never overlap; a gone model does nothing.
void AppModel::observeDevices() {
    const QPointer<AppModel> weak(this);
    auto handler = [weak] {
        if (weak) weak->chooseOutputDevice(true);
    };
    AudioDevices::observeDeviceList(handler);
    AudioDevices::observeDefaultOutput(handler);
}

void AppModel::chooseOutputDevice(bool startEngine) {
    Devices devices = AudioDevices::outputDevices();
    outputDevices = devices;
    const auto defaultOutput = AudioDevices::defaultOutputID();

    std::optional<std::string> preferred;
    if (preferredOutputUID()) preferred = preferredOutputUID()->toStdString();
    OutputFallback::State state = fallback_;
    state.banner = outputBanner();
    auto outcome = OutputFallback::pass(devices, defaultOutput, currentOutputDevice(), preferred, std::move(state));

    if (outcome.logLoss) log::notice(log::Category::App, std::string_view(outputLostLog));
    fallback_.suspendedUID = outcome.state.suspendedUID;
    fallback_.returnDeclined = outcome.state.returnDeclined;
    if (outcome.state.banner != outputBanner()) outputBanner = outcome.state.banner;

    if (outcome.target && engine_->currentOutputDeviceID() != outcome.target->id) {
        if (auto switched = engine_->setOutputDevice(outcome.target->id)) {
            engineError = std::nullopt;
            // An engine stopped by the loss of its device plays again on
            // the new one (a switch restarts only an engine that ran).
            if (startEngine && !engine_->isRunning()) this->startEngine();
        } else {
            log::error(log::Category::App, "Output switch failed: " + switched.error().description());
            engineError = QString::fromStdString(switched.error().description());
        }
    }

    // What the engine really plays through, which after a refused switch is
    // not the target.
    OptionalDevice current;
    if (const auto id = engine_->currentOutputDeviceID())
        for (const auto& d : devices)
            if (d.id == *id) {
                current = d;
                break;
            }
    currentOutputDevice = std::move(current);
    if (startEngine) refreshEngineStatus();
}

// The rule of preferredOutputUID, on every assignment.
void AppModel::preferredOutputChosen() {
    const QString key = QString::fromLatin1(outputDeviceKey);
    if (const auto& uid = preferredOutputUID())
        defaults_->setString(key, *uid);
    else
        defaults_->remove(key);
    fallback_.suspendedUID.reset();
    outputBanner = std::nullopt;
    chooseOutputDevice(true);
}

void AppModel::switchBackToChosenOutput() {
    fallback_.suspendedUID.reset();
    outputBanner = std::nullopt;
    chooseOutputDevice(true);
}

void AppModel::dismissOutputBanner() {
    if (outputBanner() && outputBanner()->isBack()) fallback_.returnDeclined = true;
    outputBanner = std::nullopt;
}

} // namespace qf
