#pragma once
// The one model behind the Announcer tab: the editor state of the drop being
// composed, the lists the tab shows (system voices, saved drops, custom
// sounds), and rendering, playback, the saved drops and sounds, the local
// voice model and the cloud key.
//
// Setting a published property only publishes it: nothing reacts, nothing
// is saved, no render starts, and the editor is not kept between runs.
// Failures are published in errorMessage (keyStatus for the key), which the
// model never clears.
//
// Files: AnnouncerViewModel.cpp (creation, recipe, edit, lists),
// AnnouncerViewModelPlayback.cpp (render, preview, play), AnnouncerViewModelDrops.cpp
// (saving, imports, sounds, auditions), AnnouncerViewModelKeys.cpp (the local
// model's download and the cloud key).
//
// Main thread only; the composer and the speakers work elsewhere and every
// result returns here before it changes a published value.
#include "Model/Published.h"
#include "Tasks/Tasks.h"
// moc cannot read the recipe's JSON headers (concepts); it needs none of these.
#ifndef Q_MOC_RUN
#include "Announcer/DropRecipe.h"
#include "Announcer/DropStore.h"
#include "Announcer/ElevenLabs.h"
#include "Announcer/SpeechCache.h"
#include "Announcer/StingerSound.h"
#include "Announcer/Supertonic.h"
#include "Announcer/SupertonicSettings.h"
#include "Announcer/VoiceCatalog.h"
#include "Announcer/VoiceFXPreset.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerServices.h"
#endif

#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace qf {

class DropPlayer;

class AnnouncerViewModel final : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString script READ script WRITE script NOTIFY changed)
    Q_PROPERTY(QString elevenVoiceID READ elevenVoiceID WRITE elevenVoiceID NOTIFY changed)
    Q_PROPERTY(bool supertonicInstalled READ supertonicInstalled WRITE supertonicInstalled NOTIFY changed)
    Q_PROPERTY(bool hasAPIKey READ hasAPIKey WRITE hasAPIKey NOTIFY changed)
    Q_PROPERTY(double rate READ rate WRITE rate NOTIFY changed)
    Q_PROPERTY(double pitch READ pitch WRITE pitch NOTIFY changed)
    Q_PROPERTY(bool effectsOn READ effectsOn WRITE effectsOn NOTIFY changed)
    Q_PROPERTY(QString dropName READ dropName WRITE dropName NOTIFY changed)
    Q_PROPERTY(bool isRendering READ isRendering WRITE isRendering NOTIFY changed)

public:
    using VoiceEngine = announcer::VoiceEngine;
    using ElevenLabsModel = announcer::ElevenLabsModel;
    using ElevenLabsSettings = announcer::ElevenLabsSettings;
    using ElevenLabsVoice = announcer::ElevenLabsVoice;
    using SupertonicSettings = announcer::SupertonicSettings;
    using VoiceFXPreset = announcer::VoiceFXPreset;
    using SoundRef = announcer::SoundRef;
    using VoiceOption = announcer::VoiceOption;
    using SavedDrop = announcer::SavedDrop;
    using CustomSound = announcer::CustomSound;
    using DropRecipe = announcer::DropRecipe;
    using DropStore = announcer::DropStore;
    using OptionalText = std::optional<QString>;
    using OptionalSound = std::optional<SoundRef>;

    // The cloud engine is switched off for drops.
    static constexpr bool elevenLabsEnabled = false;
    // VoiceEngine's cases in order, without the cloud: supertonic, system.
    static std::vector<VoiceEngine> availableEngines();

    // The editor's first script.
    static const QString& defaultScript();
    // Play identities: the preview, a saved drop (its id in upper case, 36
    // characters) and an audition ("sound-" + the sound's display name).
    static const QString& previewID();
    static QString playID(const SavedDrop& drop);
    static QString auditionID(const SoundRef& sound);
    // `folder` + `name` when the name is one bare file name (not empty, no
    // "/", no NUL, not "." or ".."); otherwise nothing.
    static std::optional<std::filesystem::path> fileInside(const std::filesystem::path& folder,
                                                           const std::string& name);

    // The store's folder "Voice Cache" and the data folder's
    // "Models/Supertonic 3" are the model's; the keyring is not read.
    AnnouncerViewModel(DropStore store, DropPlayer& player, QObject* parent = nullptr);
    AnnouncerViewModel(DropStore store, AnnouncerServices services, QObject* parent = nullptr);
    ~AnnouncerViewModel() override;

    // ---- published state, in this order ----
    Published<QString> script{this, defaultScript()};
    Published<VoiceEngine> engine{this, VoiceEngine::supertonic};
    Published<QString> elevenVoiceID{this, QString::fromStdString(announcer::ElevenLabsCatalog::zorvik().id)};
    Published<ElevenLabsModel> elevenModel{this, ElevenLabsModel::multilingualV2};
    Published<ElevenLabsSettings> elevenSettings{this, ElevenLabsSettings{0.35, 0.8, 0.45, 1.0, true}};
    Published<SupertonicSettings> supertonic{this, SupertonicSettings{"M1", "es", 1.05, 8}};
    Published<bool> supertonicInstalled{this, false};
    Published<std::optional<double>> supertonicDownload{this};
    Published<bool> hasAPIKey{this, false};
    Published<OptionalText> keyStatus{this};
    Published<OptionalText> voiceID{this};
    Published<double> rate{this, 0.47};
    Published<double> pitch{this, 0.9};
    Published<VoiceFXPreset> preset{this, VoiceFXPreset::bigAnnouncer};
    Published<bool> effectsOn{this, true};
    Published<OptionalSound> intro{this, SoundRef::builtin(announcer::StingerSound::riser)};
    Published<OptionalSound> outro{this, SoundRef::builtin(announcer::StingerSound::airHorn)};
    Published<QString> dropName{this};
    Published<std::vector<VoiceOption>> voices{this};
    Published<std::vector<SavedDrop>> drops{this};
    Published<std::vector<CustomSound>> customSounds{this};
    Published<bool> isRendering{this, false};
    Published<OptionalText> playingID{this};
    Published<OptionalText> errorMessage{this};

    // ---- plain state ----
    struct LastRender {
        DropRecipe recipe;
        std::filesystem::path url;
    };
    // The running local-model download: its token cancels it; `serial` tells
    // a finished task whether it is still the current one.
    struct DownloadTask {
        CancellationToken token;
        std::uint64_t serial = 0;
    };

    DropStore store;
    AnnouncerPlayer player;
    std::optional<LastRender> lastRender;
    // Only the cloud path would use it; its folder is made at creation
    // (nothing when that failed).
    std::optional<announcer::SpeechCache> speechCache;
    announcer::SupertonicModelStore supertonicStore;
    std::optional<DownloadTask> downloadTask;

    const AnnouncerServices& services() const { return services_; }

    // ---- the editor ----
    // All thirteen fields from the editor: the script as typed, rate and
    // pitch narrowed to float.
    DropRecipe recipe() const;
    // The saved drop's recipe back into the editor, one publication per
    // property: engine (the local model for one not offered), the cloud and
    // local settings, script, voiceID (kept when the recipe has none), rate,
    // pitch, preset, effectsOn, intro, outro, then dropName.
    void edit(const SavedDrop& drop);
    // The system voices again; a chosen voice still listed stays.
    void reloadVoices();
    // drops, then customSounds, from the store.
    void refresh();

    // The first voice whose id is voiceID; none when absent or not listed.
    std::optional<VoiceOption> selectedVoice() const;
    std::optional<ElevenLabsVoice> selectedElevenVoice() const;
    bool hasHighQualityVoice() const;

    // ---- rendering and playback (AnnouncerViewModelPlayback.cpp) ----
    // Starts the preview of the editor's state, or stops it while it plays.
    void preview();
    // Starts the saved drop's file, or stops it while it plays.
    void play(const SavedDrop& drop);
    void stop();

    // ---- saved drops and sounds (AnnouncerViewModelDrops.cpp) ----
    void saveDrop();
    void rename(const SavedDrop& drop, const QString& name);
    void deleteDrop(const SavedDrop& drop); // "delete"
    void importDrops(const QList<QUrl>& urls);
    void importSounds(const QList<QUrl>& urls);
    void deleteSound(const CustomSound& sound);
    void audition(const SoundRef& sound);

    // ---- local model and cloud key (AnnouncerViewModelKeys.cpp) ----
    void downloadSupertonic();
    void cancelSupertonicDownload();
    void removeSupertonic();
    void saveAPIKey(const QString& key);
    void testAPIKey();
    void removeAPIKey();
    void openAPIKeyPage();
    void openVoicePage(const ElevenLabsVoice& voice);
    void openVoiceSettings();

private:
    // The render behind preview and saveDrop: the last file while its recipe
    // and file are unchanged, else a new "qfn-preview-<UUID>.wav" in the
    // temporary folder (the previous one deleted). `done` runs on the main
    // thread in the turn the render ends, before another render can replace
    // the file.
    void render(const DropRecipe& recipe, std::function<void(qf::Result<std::filesystem::path>)> done);
    void playFile(const std::filesystem::path& url, const QString& id);
    void importFiles(const QList<QUrl>& urls, bool sounds);
    // The speak function handed to the composer: from its thread to the main
    // thread, where the recipe's engine picks the speaker.
    announcer::DropComposer::Speak speakFunction();

    AnnouncerServices services_;
    std::uint64_t downloadSerial_ = 0;
};

} // namespace qf
