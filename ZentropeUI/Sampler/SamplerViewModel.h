#pragma once
// The eight-pad sampler: the pad records and their bank file, loading
// samples onto pads in the background, the pad edits, and playing pads on
// the engine's voices, started on the tempo deck's next beat and, for synced
// loops, following its tempo.
//
// Every change rewrites Sampler/bank.json whole (SamplerBank). A save that
// fails leaves the model dirty: the next change, a tick at least
// kSaveRetrySeconds after the last attempt and flush() try again. A bank
// file that existed but could not be read is kept aside before the first
// write replaces it.
//
// Controllers call trigger(i) for a pad press and stop(i) for a pad's stop;
// both ignore an index outside 0–7 (stop hands it to the voices, which
// ignore it too).
//
// Main thread only. The quantised start is a delay handed to the voices,
// which start the pad on the engine clock; the model keeps no timer.
#include "AudioEngine/DecodedTrack.h"
#include "AudioEngine/SamplerVoices.h"
#include "Model/Published.h"
#include "ZentropeUI/Sampler/SamplerAppLink.h"
#include "ZentropeUI/Sampler/SamplerBank.h"

#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace qf {

class DeckViewModel;
struct BeatGrid;

class SamplerViewModel final : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(double volume READ volume WRITE volume NOTIFY changed)
    Q_PROPERTY(bool quantize READ quantize WRITE quantize NOTIFY changed)

public:
    using Pad = SamplerPad;
    using Mode = SamplerPad::Mode;
    using Bank = SamplerBank;
    using Pads = std::array<SamplerPad, SamplerBank::padCount>;
    using OptionalText = std::optional<QString>;

    static constexpr int padCount = SamplerBank::padCount;
    // Samples up to this long get a loop tempo.
    static constexpr double kMaxLoopSeconds = 32;
    // A trigger this little past a beat starts at once.
    static constexpr double kBeatGrace = 0.04;
    static constexpr double kSaveRetrySeconds = 3;

    struct Services {
        // The tempo estimate of a sample file (any thread; a pool runs it):
        // the full analysis's grid BPM, else its live tempo. Empty: the real analyser.
        std::function<std::optional<double>(const std::string& path)> estimateTempo;
    };

    // Makes `directory` (with its parents), reads bank.json there, and starts
    // decoding every loaded pad's file.
    SamplerViewModel(QString directory, SamplerVoices& voices, QObject* parent = nullptr);
    SamplerViewModel(QString directory, SamplerVoices& voices, Services services, QObject* parent = nullptr);
    ~SamplerViewModel() override;

    Published<Pads> pads{this, SamplerBank::defaults().pads};
    Published<std::set<int>> playing{this};
    Published<std::set<int>> loading{this};
    // The last error, for the tab's alert; the tab clears it.
    Published<OptionalText> message{this};
    Published<double> volume{this, SamplerBank::defaultVolume, &SamplerViewModel::volumeChanged};
    Published<bool> quantize{this, true, &SamplerViewModel::save};

    const QString& directory() const { return directory_; }
    QString bankPath() const;

    // The back-link to the app model, for the tempo deck only.
    void setApp(SamplerAppLink* app);

    // ---- loading and edits ----
    // Copies `source` into the folder, decodes it and installs it on the pad
    // in the background. `name` absent: the file's base name.
    void load(int pad, const QString& source, std::optional<QString> name = std::nullopt,
              std::optional<double> knownBPM = std::nullopt);
    void clear(int pad);
    void rename(int pad, const QString& text);
    void setMode(int pad, Mode mode);
    void setSync(int pad, bool on);
    void setLevel(int pad, double level);
    void setColor(int pad, std::int64_t colorIndex);

    // ---- playing ----
    // Starts the pad (on the next beat while quantize is on), or stops a
    // playing LOOP pad.
    void trigger(int pad);
    void stop(int pad);
    void stopAll();
    // Every 33 ms: re-rates the playing LOOP pads; retries a failed save.
    void tick();
    // Writes a change a failed save left unwritten (at quit).
    void flush();
    bool isDirty() const { return dirty_; }

    // The deck the sampler follows now, or null.
    const DeckViewModel* tempoDeck() const;
    // Seconds until the next beat of `grid` as heard: within kBeatGrace of a
    // beat, 0. Not a usable tempo, factor or playhead: 0.
    static double delayToNextBeat(const BeatGrid& grid, double tempoPercent, double playhead);
    // The rate a pad plays at now.
    float rateFor(int pad) const;

private:
    struct LoadDone {
        QString fileName;
        std::shared_ptr<const DecodedTrack> track;
        std::optional<double> bpm;
    };

    static bool valid(int pad) { return pad >= 0 && pad < padCount; }
    void readBank();
    void save();
    void volumeChanged();
    void applyLevel(int pad);
    void applyRate(int pad);
    double delayNow() const;
    void removeFile(const Pad& pad);
    void decode(int pad);
    void finishLoad(int pad, std::uint64_t request, const QString& source, const std::optional<QString>& name,
                    std::expected<LoadDone, std::string> result);
    void setMissingMessage(int pad);
    void removeLoading(int pad);
    void modifyPad(int pad, const std::function<void(Pad&)>& change);

    QString directory_;
    SamplerVoices& voices_;
    Services services_;
    QPointer<QObject> appObject_;
    SamplerAppLink* app_ = nullptr;
    std::array<std::uint64_t, padCount> requests_{};
    bool keepAside_ = false;   // bank.json existed but could not be used
    bool dirty_ = false;       // the file lags the model
    bool failing_ = false;     // the last save failed (logged once per run)
    double lastAttempt_ = 0;   // uptime of the last save
};

} // namespace qf
