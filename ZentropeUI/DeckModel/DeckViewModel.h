#pragma once
// The control model of one playback deck: everything a deck shows and every
// deck setting, turned into commands for its engine deck (DeckControl), and a
// published mirror of the engine state kept current by a 33 ms poll.
//
// Members are in their fixed order: constants, the library link, then the
// published, stored and hook fields. Settable published properties run their
// action after every assignment, also of the value already held; the other
// published fields are written by this model's operations and by the app
// model. Hooks are filled by the app model right after construction.
//
// Main thread only.
#include "Analysis/BeatGrid.h"
#include "Analysis/ClosedRange.h"
#include "Analysis/TapTempo.h"
#include "Analysis/TrackStructure.h"
#include "Analysis/WaveformAnalyzer.h"
#include "AudioEngine/AudioFileDecoder.h"
#include "AudioEngine/StemSeparator.h"
#include "Library/HotCue.h"
#include "Library/LibraryTrack.h"
#include "Library/OnAirCounter.h"
#include "Model/Published.h"
#include "Settings/UserDefaults.h"
#include "Tasks/RepeatingPass.h"
#include "Tasks/Tasks.h"
#include "ZentropeUI/AppModel/SessionSnapshot.h"
#include "ZentropeUI/DeckModel/DeckControl.h"
#include "ZentropeUI/DeckModel/LevelMeterModel.h"
#include "ZentropeUI/LibraryModel/LibraryLink.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

namespace qf {

class FrameClock;

// Pitch-fader range in percent.
enum class TempoRange { eight = 8, sixteen = 16, fifty = 50 };

struct TempoRanges {
    static constexpr std::array<TempoRange, 3> allCases = {TempoRange::eight, TempoRange::sixteen, TempoRange::fifty};
    static constexpr double rawValue(TempoRange r) { return double(static_cast<int>(r)); }
    // Exactly 8, 16 or 50.
    static std::optional<TempoRange> fromRawValue(double raw);
    // "±8%", "±16%", "±50%".
    static QString label(TempoRange r);
};

class DeckViewModel final : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(qf::DeckViewModel::OptionalTrack track READ track WRITE track NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::OptionalStructure structure READ structure WRITE structure NOTIFY changed)
    Q_PROPERTY(double duration READ duration WRITE duration NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::OptionalWaveform waveform READ waveform WRITE waveform NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::OptionalWaveform overview READ overview WRITE overview NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading WRITE isLoading NOTIFY changed)
    Q_PROPERTY(bool isAnalyzingWaveform READ isAnalyzingWaveform WRITE isAnalyzingWaveform NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE isPlaying NOTIFY changed)
    Q_PROPERTY(double cuePoint READ cuePoint WRITE cuePoint NOTIFY changed)
    Q_PROPERTY(double tempoPercent READ tempoPercent WRITE tempoPercent NOTIFY changed)
    Q_PROPERTY(bool keyLock READ keyLock WRITE keyLock NOTIFY changed)
    Q_PROPERTY(int tapCount READ tapCount WRITE tapCount NOTIFY changed)
    Q_PROPERTY(qf::TempoRange tempoRange READ tempoRange WRITE tempoRange NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::OptionalText errorMessage READ errorMessage WRITE errorMessage NOTIFY changed)
    Q_PROPERTY(double volume READ volume WRITE volume NOTIFY changed)
    Q_PROPERTY(bool cueEnabled READ cueEnabled WRITE cueEnabled NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::PadMode padMode READ padMode WRITE padMode NOTIFY changed)
    Q_PROPERTY(double loopLength READ loopLength WRITE loopLength NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::JogMode jogMode READ jogMode WRITE jogMode NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::HotCueMap hotCues READ hotCues WRITE hotCues NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::OptionalRange loopRange READ loopRange WRITE loopRange NOTIFY changed)
    Q_PROPERTY(bool loopActive READ loopActive WRITE loopActive NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::OptionalDouble pendingLoopIn READ pendingLoopIn WRITE pendingLoopIn NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::OptionalDouble activeRoll READ activeRoll WRITE activeRoll NOTIFY changed)
    Q_PROPERTY(double slicerBeats READ slicerBeats WRITE slicerBeats NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::OptionalInt currentSlice READ currentSlice WRITE currentSlice NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::OptionalInt heldSlice READ heldSlice WRITE heldSlice NOTIFY changed)
    Q_PROPERTY(bool isScratching READ isScratching WRITE isScratching NOTIFY changed)
    Q_PROPERTY(bool quantize READ quantize WRITE quantize NOTIFY changed)
    Q_PROPERTY(bool syncEnabled READ syncEnabled WRITE syncEnabled NOTIFY changed)
    Q_PROPERTY(bool isSyncMaster READ isSyncMaster WRITE isSyncMaster NOTIFY changed)
    Q_PROPERTY(double trim READ trim WRITE trim NOTIFY changed)
    Q_PROPERTY(double eqLow READ eqLow WRITE eqLow NOTIFY changed)
    Q_PROPERTY(double eqMid READ eqMid WRITE eqMid NOTIFY changed)
    Q_PROPERTY(double eqHigh READ eqHigh WRITE eqHigh NOTIFY changed)
    Q_PROPERTY(bool killLow READ killLow WRITE killLow NOTIFY changed)
    Q_PROPERTY(bool killMid READ killMid WRITE killMid NOTIFY changed)
    Q_PROPERTY(bool killHigh READ killHigh WRITE killHigh NOTIFY changed)
    Q_PROPERTY(double filter READ filter WRITE filter NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::StemStatus stemStatus READ stemStatus WRITE stemStatus NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::StemSet stemsOn READ stemsOn WRITE stemsOn NOTIFY changed)
    Q_PROPERTY(bool hasVocalStem READ hasVocalStem WRITE hasVocalStem NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::FXSlots fxSlots READ fxSlots WRITE fxSlots NOTIFY changed)
    Q_PROPERTY(double fxAmount READ fxAmount WRITE fxAmount NOTIFY changed)
    Q_PROPERTY(double fxBeats READ fxBeats WRITE fxBeats NOTIFY changed)
    Q_PROPERTY(int playheadVersion READ playheadVersion WRITE playheadVersion NOTIFY changed)
    Q_PROPERTY(qf::DeckViewModel::OptionalDouble rampBPM READ rampBPM WRITE rampBPM NOTIFY changed)
public:
    enum class PadMode { hotCue, loop, roll, slicer, jump, fx };
    enum class JogMode { vinyl, cdj };

    struct FXSlot {
        FXType type;
        bool enabled = false;
        bool operator==(const FXSlot&) const = default;
    };
    using FXSlots = std::array<FXSlot, 3>;

    struct StemStatus {
        enum class Kind { none, separating, ready, failed };
        Kind kind = Kind::none;
        double progress = 0; // 0...1 while separating; 0 otherwise
        static StemStatus separating(double progress) { return {Kind::separating, progress}; }
        bool operator==(const StemStatus&) const = default;
    };

    using HotCueMap = std::map<int, HotCue>;
    using StemSet = std::set<Stem>;
    using OptionalTrack = std::optional<LibraryTrack>;
    using OptionalStructure = std::optional<TrackStructure>;
    using OptionalWaveform = std::optional<WaveformData>;
    using OptionalRange = std::optional<ClosedRange<double>>;
    using OptionalDouble = std::optional<double>;
    using OptionalInt = std::optional<int>;
    using OptionalText = std::optional<QString>;

    struct StillTarget {
        double time; // seconds
        double at;   // uptime seconds
    };

    // Page labels, also the raw values.
    static std::string_view rawValue(PadMode mode);
    static std::optional<PadMode> padModeFromRawValue(std::string_view raw);
    static constexpr std::array<PadMode, 6> allPadModes = {PadMode::hotCue, PadMode::loop, PadMode::roll,
                                                           PadMode::slicer, PadMode::jump, PadMode::fx};
    static std::string_view rawValue(JogMode mode);
    static std::optional<JogMode> jogModeFromRawValue(std::string_view raw);

    // Pad sizes in beats.
    static constexpr std::array<double, 13> loopLengths = {1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1, 2,
                                                           4,        8,        16,      32,      64,      128};
    static constexpr std::array<double, 8> autoLoopSizes = {1.0 / 8, 1.0 / 4, 1.0 / 2, 1, 2, 4, 8, 16};
    static constexpr std::array<double, 8> rollSizes = {1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1, 2, 4};
    static constexpr std::array<double, 8> jumpSizes = {-16, -8, -4, -1, 1, 4, 8, 16};
    static constexpr std::array<double, 4> slicerLengths = {4, 8, 16, 32};

    static constexpr double pollInterval = 0.033;
    static constexpr double defaultFXTempo = 120;
    static constexpr double stillThreshold = 0.0005;
    static constexpr double jogIdleSeconds = 0.06;
    static constexpr int slicesPerWindow = 8;

    // ---- background work of loads and stems (DeckLoading.cpp, DeckStems.cpp) ----
    // Each runs on a pool thread, several at once. Empty members mean the
    // real decoder, waveform-and-loudness pass and separator; tests put in
    // doubles that hold a step or fail it.
    using DecodeResult = std::expected<std::shared_ptr<const DecodedTrack>, AudioDecodingError>;
    struct TrackSketch {
        WaveformData waveform = WaveformData::empty();
        std::optional<double> loudness;
    };
    struct BackgroundWork {
        std::function<DecodeResult(const std::filesystem::path&)> decode;
        std::function<TrackSketch(const DecodedTrack&)> sketch;
        std::function<std::shared_ptr<const StemBuffers>(const std::shared_ptr<const DecodedTrack>&,
                                                         const StemSeparator::Progress&,
                                                         const StemSeparator::Cancelled&)>
            separate;
    };
    static constexpr double waveformBinsPerSecond = 150;
    static constexpr std::int64_t overviewBins = 1600;

    // What a deck reads besides its engine deck; empty members mean the
    // process's own (standard defaults, shared frame clock, main-queue timer).
    struct Services {
        UserDefaults* defaults = nullptr;
        FrameClock* frameClock = nullptr;
        std::unique_ptr<RepeatingPass::Timer> pollTimer;
        BackgroundWork work;
    };

    explicit DeckViewModel(std::shared_ptr<DeckControl> deck, QObject* parent = nullptr);
    DeckViewModel(std::shared_ptr<DeckControl> deck, Services services, QObject* parent = nullptr);
    ~DeckViewModel() override;

    // ---- fields, in their fixed order ----
    const int id;
    const std::shared_ptr<DeckControl> deck;
    const QString label;
    LevelMeterModel meter;
    QPointer<LibraryLink> library;
    Published<OptionalTrack> track{this, std::nullopt, &DeckViewModel::refreshStructure};
    std::shared_ptr<const SessionDeckState> pendingRestore;
    OnAirCounter onAir;
    Published<OptionalStructure> structure{this, std::nullopt};
    Published<double> duration{this, 0.0};
    Published<OptionalWaveform> waveform{this, std::nullopt};
    Published<OptionalWaveform> overview{this, std::nullopt};
    std::optional<double> loudness;
    Published<bool> isLoading{this, false};
    Published<bool> isAnalyzingWaveform{this, false};
    Published<bool> isPlaying{this, false};
    Published<double> cuePoint{this, 0.0};
    Published<double> tempoPercent{this, 0.0};
    Published<bool> keyLock{this, false};
    Published<int> tapCount{this, 0};
    Published<TempoRange> tempoRange{this, TempoRange::eight, &DeckViewModel::reapplyTempo};
    Published<OptionalText> errorMessage{this, std::nullopt};
    Published<double> volume{this, 0.85, &DeckViewModel::mixChanged};
    std::function<void()> onMixChange;
    Published<bool> cueEnabled{this, false, &DeckViewModel::cueChanged};
    std::function<void(bool)> onCueChange;
    Published<PadMode> padMode{this, PadMode::hotCue};
    Published<double> loopLength{this, 4.0, &DeckViewModel::saveLoopLength};
    Published<JogMode> jogMode{this, JogMode::vinyl};
    Published<HotCueMap> hotCues{this, {}};
    Published<OptionalRange> loopRange{this, std::nullopt};
    Published<bool> loopActive{this, false};
    Published<OptionalDouble> pendingLoopIn{this, std::nullopt};
    Published<OptionalDouble> activeRoll{this, std::nullopt};
    Published<double> slicerBeats{this, 8.0};
    Published<OptionalInt> currentSlice{this, std::nullopt};
    Published<OptionalInt> heldSlice{this, std::nullopt};
    Published<bool> isScratching{this, false};
    Published<bool> quantize{this, true};
    Published<bool> syncEnabled{this, false};
    Published<bool> isSyncMaster{this, false};
    // The phase-aligned start of a sync follower; the argument stands in for
    // the playhead (a hot cue's target), empty for the playhead itself.
    std::function<std::optional<double>(std::optional<double>)> alignedStartTime;
    std::function<void()> onManualTempoChange;
    double jogBend = 0;
    double lastJogEvent = 0; // uptime seconds
    double syncBend = 0;
    Published<double> trim{this, 0.0, &DeckViewModel::applyTrim};
    Published<double> eqLow{this, 0.0, &DeckViewModel::applyEQ};
    Published<double> eqMid{this, 0.0, &DeckViewModel::applyEQ};
    Published<double> eqHigh{this, 0.0, &DeckViewModel::applyEQ};
    Published<bool> killLow{this, false, &DeckViewModel::applyEQ};
    Published<bool> killMid{this, false, &DeckViewModel::applyEQ};
    Published<bool> killHigh{this, false, &DeckViewModel::applyEQ};
    Published<double> filter{this, 0.0, &DeckViewModel::applyFilter};
    Published<StemStatus> stemStatus{this, StemStatus{}};
    Published<StemSet> stemsOn{this, StemSet{Stem::vocals, Stem::drums, Stem::instrumental}};
    Published<bool> hasVocalStem{this, true};
    std::optional<CancellationToken> stemCancel;
    Published<FXSlots> fxSlots{this, FXSlots{{{FXType::echo}, {FXType::reverb}, {FXType::flanger}}}};
    Published<double> fxAmount{this, 0.5, &DeckViewModel::applyFXAmount};
    Published<double> fxBeats{this, 1.0, &DeckViewModel::applyFXBeats};

private:
    bool automixEchoOut_ = false;

public:
    std::optional<CancellationToken> loadTask;
    std::unique_ptr<RepeatingPass> pollTask;
    TapTempo tapTempo;
    Published<int> playheadVersion{this, 0};
    double lastStillTime = -1;
    Published<OptionalDouble> rampBPM{this, std::nullopt};
    std::optional<StillTarget> stillTarget;

    // ---- settable stored field ----
    bool automixEchoOut() const { return automixEchoOut_; }
    // Engine FX slot 3 is Automix's echo-out; the user slots stay as they are.
    void setAutomixEchoOut(bool on);

    // ---- derived values, computed on every read ----
    double currentTime() const;
    bool hasTrack() const { return track->has_value(); }
    // The grid in force at the playhead.
    std::optional<BeatGrid> beatGrid() const;
    // The track's own tempo at the playhead.
    std::optional<double> trackBPM() const;
    // The tempo heard.
    std::optional<double> effectiveBPM() const;
    double tempoRatio() const { return 1 + tempoPercent() / 100; }
    bool isMoving() const { return isPlaying() || isScratching(); }
    std::optional<double> loopBeats() const;
    bool canLoop() const { return beatGrid().has_value(); }
    bool isTrackAnalyzing() const;
    bool isFXActive() const;
    QColor accent() const;

    // The EQ law: a band's gain in dB for a knob −1…1, −96 when killed,
    // knob × 26 below 0 and × 6 above. Automix's driver writes by it too.
    static float eqGainDb(double knob, bool killed) {
        if (killed) return DeckControl::killGain;
        return float(knob < 0 ? knob * 26 : knob * 6);
    }

    // ---- tempo ----
    // Clamps to the range, publishes tempoPercent and sends the rate ratio.
    void setTempo(double percent);

    // ---- transport, tempo and jog (DeckTransport.cpp) ----
    // Platter speed in rad/s that plays at rate 1 (33 1/3 rpm).
    static constexpr double jogUnit = 3.4906585039886595;
    static constexpr double scratchRateLimit = 8;
    static constexpr double jogBendFactor = 0.12;
    static constexpr double jogBendLimit = 0.3;
    static constexpr double scrollWindow = 0.25; // seconds
    // A follower starts at alignedStartTime.
    void play();
    void pause();
    // Asks the engine deck whether it plays.
    void togglePlay();
    void cue();
    // Non-finite times are ignored.
    void seek(double seconds);
    void skip(double seconds);
    void seekFraction(double fraction);
    // Only on a stopped deck with a track; snapped to a beat with `snap`,
    // quantize and a grid.
    void moveStoppedPlayhead(double seconds, bool snap);
    // Continues from the last target for scrollWindow seconds; never snaps.
    void scrollStoppedPlayhead(double seconds);
    // The user's tempo controls: they set the tempo, then tell
    // onManualTempoChange (setTempo alone does not).
    void resetTempo();
    // 0.1 % a step, 0.01 % with Alt held.
    void nudgeTempo(bool up);
    // The pitch fader, -1...1 of the range; it holds the model weakly.
    Binding<double> faderPosition();
    void toggleKeyLock();
    // Vinyl mode: a touch scratches. Velocities in rad/s, positive forward;
    // NaN is ignored.
    void jogTouchBegan();
    void jogMoved(double angularVelocity);
    void jogTouchEnded();

    // ---- beat-grid editing and tap tempo (DeckGridEdit.cpp) ----
    // Every edit starts from the track's stored grid (never beatGrid()) and
    // goes to the library link, which stores it and reports the track back.
    // Without a track or a link nothing happens. Tempos outside 20...400 are
    // not stored.
    static constexpr double minimumEditBPM = 20;
    static constexpr double maximumEditBPM = 400;
    // Records a tap on the uptime clock; from the 4th tap of a series the
    // grid takes the tapped tempo, converted back through the fader.
    void tap();
    void setBPM(double bpm);
    // Only with an analysed BPM.
    void halveBPM();
    void doubleBPM();
    // Positive moves the grid later; only with a stored grid.
    void nudgeGrid(double milliseconds);
    // A downbeat at the playhead, at the grid's or the track's BPM.
    void setDownbeatHere();

    // ---- beat sync's per-deck half ----
    // Stores and sends the sync bend when it moved by more than 1e-6, so a
    // locked follower costs no engine call.
    void writeSyncBend(double bend);

    // ---- FX slots; slots outside 0-2 are ignored ----
    void toggleFX(int slot);
    void setFX(int slot, bool enabled);
    void setFXType(int slot, FXType type);
    void cycleFXType(int slot);
    void stepFXBeats(int steps);
    void clearFX();

    // ---- loops, rolls and beat jumps (DeckLoops.cpp) ----
    // Beat counts are converted with beatGrid(); non-finite counts are ignored.
    void toggleAutoLoop(double beats);
    void toggleSelectedLoop();
    void loopIn();
    void loopOut();
    void reloopExit();
    void exitLoop();
    void halveLoop() { resizeLoop(0.5); }
    void doubleLoop() { resizeLoop(2); }
    void stepLoopLength(int steps);
    void moveLoop(double beats);
    void beatJump(double beats);
    void beginRoll(double beats);
    void endRoll();

    // ---- hot cues and slicer (DeckCues.cpp) ----
    // Slots outside 0-7 are ignored. Edits go to the library link, which
    // reports the track's cues back through the app model into hotCues.
    void hotCuePressed(int slot);
    void deleteHotCue(int slot);
    void toggleHotCueLoop(int slot);
    void setHotCueLoopLength(int slot);
    void renameHotCue(int slot, const QString& text);
    void recolorHotCue(int slot, int colorIndex);
    // The grid-aligned window of slicerBeats beats around t; none without a grid.
    std::optional<ClosedRange<double>> slicerWindow(double t) const;
    void beginSlice(int index);
    void endSlice();
    void stepSlicerLength(int steps);

    // ---- polling ----
    // One pass of the engine poll, now.
    void pollOnce();

    // ---- track loading and session state (DeckLoading.cpp) ----
    // Starts loading the track and returns at once; a load in flight is
    // superseded (its background work runs on, its results are dropped).
    // The app model's load applies the playing and sync rules first.
    void load(const LibraryTrack& track);
    // The deck's entry for the session file; none while empty or decoding,
    // except that a decoding restore gives its saved entry.
    std::optional<SessionDeckState> sessionState() const;
    // Applies a saved state to the loaded track (the pipeline calls it for
    // pendingRestore). Never starts playback.
    void restore(const SessionDeckState& state);

    // ---- stems (DeckStems.cpp) ----
    // Separates the decoded track now on the engine deck, superseding any
    // run in flight.
    void separateStems(std::shared_ptr<const DecodedTrack> decoded);
    // Cancels any run and returns to none with all stems on.
    void resetStems();
    // Mutes or unmutes one stem, or with Alt held and allowSolo solos it.
    // Only when the stems are ready; vocals only with a vocal stem.
    void toggleStem(Stem stem, bool allowSolo);
    void soloStem(Stem stem);
    // All stems on, in every state.
    void resetStemLevels();

    QString loopLengthKey() const;
    QString fxTypesKey() const;

private:
    UserDefaults& defaults() const;
    FrameClock& frameClock() const;

    void refreshStructure();
    void reapplyTempo() { setTempo(tempoPercent()); }
    void mixChanged();
    void cueChanged();
    void saveLoopLength();
    void applyTrim();
    void applyEQ();
    void applyFilter();
    void applyFXAmount();
    void applyFXBeats();
    void applyFX(int slot);
    void saveFX();
    void restoreFX();
    void restoreLoopLength();
    void startPolling();
    void updateCurrentSlice();

    // Loops (DeckLoops.cpp).
    void resizeLoop(double factor);
    // The playhead, on its nearest beat with quantize and a grid.
    double snappedPlayhead() const;
    // Publishes the range as the active loop and sends it.
    void startLoop(ClosedRange<double> range);
    // loopLength takes `beats` when it is an entry of loopLengths.
    void adoptLoopLength(double beats);
    // Grid edits (DeckGridEdit.cpp): the stored grid, or a new 4/4 one with
    // a downbeat at the playhead, at tempo `bpm` around the playhead.
    void retempo(double bpm, const QString& actionName, const std::optional<QString>& key);
    // Hot cues (DeckCues.cpp): the slot's stored cue when it can be edited
    // (a slot 0-7, a track and a library link), else null.
    const HotCue* editableCue(int slot) const;
    void saveCue(const HotCue& cue, const char* actionName);

    UserDefaults* defaults_;
    FrameClock* frameClock_;

    // Loading and stems (DeckLoading.cpp, DeckStems.cpp).
    static BackgroundWork withDefaults(BackgroundWork work);
    void finishDecode(const CancellationToken& load, const LibraryTrack& record, TaskResult<DecodeResult> result);
    void finishSketch(const CancellationToken& load, const std::shared_ptr<const DecodedTrack>& decoded,
                      TaskResult<TrackSketch> result);
    void finishStems(const CancellationToken& run, const std::shared_ptr<const DecodedTrack>& decoded,
                     TaskResult<std::shared_ptr<const StemBuffers>> result, double startedAt);
    bool stemsPlayable(Stem stem) const;
    void applyStemLevels();
    BackgroundWork work_;
};

} // namespace qf
