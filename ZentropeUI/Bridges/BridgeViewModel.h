#pragma once
// The Bridges workspace's model: the clip list (captured from a deck or
// imported from loop files), auditions, break suggestions, the settings of
// the bridge being made, and the bridges themselves, rendered once per
// settings and kept in the library. The app model and Automix make their
// bridges through maker().
//
// Main thread. Renders, previews and loop imports run on the user-initiated
// pool; a job holds values only (the clip, the folders, the settings), and
// its continuation is dropped once the model is gone, whose destructor also
// stops its renders at their next block.
#include "Bridge/BreakFinder.h"
#include "Bridge/BridgeClipStore.h"
#include "Bridge/BridgeRenderer.h"
#include "Bridge/BridgeSettings.h"
#include "Model/Published.h"
#include "Settings/UserDefaults.h"
#include "Tasks/Tasks.h"
#include "ZentropeUI/Bridges/BridgeMaker.h"
#include "ZentropeUI/Bridges/PreviewPlayer.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qf {

class DeckViewModel;
class LibraryViewModel;

class BridgeViewModel final : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(qf::BridgeViewModel::Clips clips READ clips WRITE clips NOTIFY changed)
    Q_PROPERTY(qf::BridgeViewModel::OptionalID selectedClipID READ selectedClipID WRITE selectedClipID NOTIFY changed)
    Q_PROPERTY(double startBPM READ startBPM WRITE startBPM NOTIFY changed)
    Q_PROPERTY(double endBPM READ endBPM WRITE endBPM NOTIFY changed)
    Q_PROPERTY(qint64 introBars READ introBars WRITE introBars NOTIFY changed)
    Q_PROPERTY(qint64 rampBars READ rampBars WRITE rampBars NOTIFY changed)
    Q_PROPERTY(qint64 outroBars READ outroBars WRITE outroBars NOTIFY changed)
    Q_PROPERTY(int captureDeck READ captureDeck WRITE captureDeck NOTIFY changed)
    Q_PROPERTY(qint64 captureBars READ captureBars WRITE captureBars NOTIFY changed)
    Q_PROPERTY(QString clipName READ clipName WRITE clipName NOTIFY changed)
    Q_PROPERTY(qf::BridgeViewModel::Suggestions suggestions READ suggestions WRITE suggestions NOTIFY changed)
    Q_PROPERTY(bool isRendering READ isRendering WRITE isRendering NOTIFY changed)
    Q_PROPERTY(bool isPreviewing READ isPreviewing WRITE isPreviewing NOTIFY changed)
    Q_PROPERTY(qf::BridgeViewModel::OptionalID auditioningClipID READ auditioningClipID WRITE auditioningClipID NOTIFY changed)
    Q_PROPERTY(qf::BridgeViewModel::OptionalText errorMessage READ errorMessage WRITE errorMessage NOTIFY changed)
    Q_PROPERTY(qf::BridgeViewModel::OptionalText status READ status WRITE status NOTIFY changed)
public:
    using Clips = std::vector<BridgeClip>;
    using OptionalID = std::optional<Uuid>;
    using Suggestions = std::vector<BreakSuggestion>;
    using OptionalText = std::optional<QString>;
    using OptionalTrack = std::optional<LibraryTrack>;

    static constexpr const char* selectedClipKey = "bridges.selectedClip";
    static constexpr std::int64_t bridgeEnergy = 7;
    static constexpr const char* previewFileName = "Preview.wav";

    // A render's values: the clip, its store's folder, the settings, the
    // file to write and the check that ends it early.
    struct RenderJob {
        BridgeClip clip;
        std::filesystem::path clipFolder;
        BridgeSettings settings;
        std::string target;
        BridgeRenderer::StopCheck stop;
    };
    // What a render hands back: the written audio's length and map.
    struct Rendered {
        std::int64_t frames = 0;
        double duration = 0;
        TempoMap tempoMap{1, 1, 0, 0, 0, 4, 0};
    };
    // A loop file to import, with the check that ends its analysis early.
    struct LoopJob {
        std::filesystem::path file;
        std::function<bool()> cancelled;
    };
    // The two background jobs; empty members are the real ones below.
    struct Work {
        std::function<Result<Rendered>(const RenderJob&)> render;
        std::function<Result<ClipAudio>(const LoopJob&)> loop;
    };
    struct Services {
        Work work;
    };

    // Any thread: read the clip, render, write the target atomically.
    static Result<Rendered> renderBridge(const RenderJob& job);
    // Any thread: decode, analyse the tempo and make the whole file a clip.
    static Result<ClipAudio> loadLoop(const LoopJob& job);

    // Opens the clip store on directory/"Clips", clears unfinished writes
    // from both folders and selects the remembered clip (else the newest).
    // The library, the player and the defaults must outlive the model.
    BridgeViewModel(std::filesystem::path directory, LibraryViewModel& library, PreviewPlayer& player,
                    UserDefaults& defaults, Services services = {}, QObject* parent = nullptr);
    ~BridgeViewModel() override;
    BridgeViewModel(const BridgeViewModel&) = delete;
    BridgeViewModel& operator=(const BridgeViewModel&) = delete;

    // ---- published state, in its fixed order ----
    Published<Clips> clips{this};
    Published<OptionalID> selectedClipID{this, std::nullopt, &BridgeViewModel::persistSelection};
    Published<double> startBPM{this, 95.0};
    Published<double> endBPM{this, 128.0};
    Published<std::int64_t> introBars{this, 4};
    Published<std::int64_t> rampBars{this, 8};
    Published<std::int64_t> outroBars{this, 4};
    Published<int> captureDeck{this, 0};
    Published<std::int64_t> captureBars{this, 8};
    Published<QString> clipName{this};
    Published<Suggestions> suggestions{this};
    Published<bool> isRendering{this, false};
    Published<bool> isPreviewing{this, false};
    Published<OptionalID> auditioningClipID{this};
    Published<OptionalText> errorMessage{this};
    Published<OptionalText> status{this};

    const std::filesystem::path& directory() const { return directory_; }
    BridgeClipStore& clipStore() { return clipStore_; }
    const BridgeClipStore& clipStore() const { return clipStore_; }
    LibraryViewModel& library() const { return library_; }
    std::optional<BridgeClip> selectedClip() const { return clipStore_.clip(selectedClipID()); }
    // The app's BridgeMaker: this model's clip, bars and generate().
    std::shared_ptr<BridgeMaker> maker() const { return maker_; }

    // ---- clips ----
    // Cuts `bars` (else captureBars) bars from the downbeat of the bar
    // holding `seconds` on the deck's track. Synchronous.
    void capture(DeckViewModel& deck, double seconds, std::optional<std::int64_t> bars = std::nullopt);
    // The deck's loop range, rounded to whole bars (at least 1).
    void captureLoop(DeckViewModel& deck);
    // Each local file in turn, off the main thread; returns at once.
    void importLoops(const QList<QUrl>& urls);
    void deleteClip(const Uuid& id);
    void toggleAudition(const BridgeClip& clip);
    void refreshSuggestions(DeckViewModel& deck);
    // startBPM and endBPM from what the two decks play now.
    void useDecks(DeckViewModel& outgoing, DeckViewModel& incoming);

    // ---- bridges ----
    std::optional<BridgeSettings> currentSettings() const;
    std::optional<BridgeSettings> settings(const LibraryTrack& from, const LibraryTrack& to) const;
    // The library's track of the bridge, reused while its file exists, joined
    // while it renders, else rendered. The continuation runs on a later turn
    // of the main queue, also for a reused track.
    Future<LibraryTrack> generate(const BridgeSettings& settings);
    // generate() of currentSettings(), reported in status or errorMessage;
    // finishes after either is set, with none on failure.
    Future<OptionalTrack> saveCurrent();
    void togglePreview();
    // Bridges of the older generator, in library order.
    std::vector<LibraryTrack> legacyBridges() const;
    void removeLegacyBridges();

    // The file a bridge of these settings is written to.
    std::string targetPath(const BridgeSettings& settings) const;
    // Renders running now (tests).
    std::size_t rendersInFlight() const { return inFlight_.size(); }

private:
    class Maker;
    struct InFlight {
        std::vector<Promise<LibraryTrack>> waiting; // in the order the calls came
    };
    struct ImportRun {
        QList<QUrl> urls;
        qsizetype next = 0;
        QStringList failed;
    };

    void persistSelection();
    bool save(const ClipAudio& audio, const QString& name, const QString& source);
    void importNext(const std::shared_ptr<ImportRun>& run);
    void renderEnded(const BridgeSettings& settings, const std::string& clipName, const std::string& target,
                     TaskResult<Result<Rendered>> done);
    BridgeRenderer::StopCheck stopCheck() const;
    Future<Result<Rendered>> startRender(RenderJob job) const;

    std::filesystem::path directory_;
    BridgeClipStore clipStore_;
    LibraryViewModel& library_;
    PreviewPlayer& player_;
    UserDefaults& defaults_;
    Work work_;
    std::unordered_map<BridgeSettings, InFlight> inFlight_;
    std::size_t previewsInFlight_ = 0;
    CancellationToken stop_;
    std::shared_ptr<BridgeMaker> maker_;
};

} // namespace qf
