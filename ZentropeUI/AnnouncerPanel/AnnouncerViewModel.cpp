// The Announcer model's creation, the recipe of the editor, loading a saved
// drop back into the editor, and the lists.
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"

#include "Bridge/BridgeClipStore.h"

#include <algorithm>

namespace qf {

namespace fs = std::filesystem;

namespace {

// The data folder of a store's folder, whatever separator ends it.
fs::path dataFolderOf(const fs::path& dropsFolder) {
    fs::path p = dropsFolder;
    // A path that ends in a separator has an empty file name, so the first parent_path only drops
    // the separator. "/a/Drops/" becomes "/a/Drops" and then "/a"; "/a/Drops" skips this step and
    // gives "/a" as well.
    if (!p.has_filename()) p = p.parent_path();
    return p.parent_path();
}

// Members a caller left empty take the program's own.
AnnouncerServices withProgramServices(AnnouncerServices s) {
    // Members are filled one by one, so a caller can replace a single service and keep the
    // program's for the rest. The functions are tested as empty callables, the two base addresses
    // as empty strings.
    const AnnouncerServices real = AnnouncerServices::real();
    if (!s.speakSupertonic) s.speakSupertonic = real.speakSupertonic;
    if (!s.unloadSupertonic) s.unloadSupertonic = real.unloadSupertonic;
    if (!s.speakSystem) s.speakSystem = real.speakSystem;
    if (!s.voices) s.voices = real.voices;
    if (!s.defaultVoice) s.defaultVoice = real.defaultVoice;
    if (!s.compose) s.compose = real.compose;
    if (!s.temporaryDirectory) s.temporaryDirectory = real.temporaryDirectory;
    if (!s.player.play) s.player.play = real.player.play;
    if (!s.player.stop) s.player.stop = real.player.stop;
    if (!s.saveKey) s.saveKey = real.saveKey;
    if (!s.loadKey) s.loadKey = real.loadKey;
    if (!s.deleteKey) s.deleteKey = real.deleteKey;
    if (s.elevenLabsBaseURL.empty()) s.elevenLabsBaseURL = real.elevenLabsBaseURL;
    if (s.supertonicDownloadBase.empty()) s.supertonicDownloadBase = real.supertonicDownloadBase;
    if (!s.openURL) s.openURL = real.openURL;
    return s;
}

// Absence is carried through as nullopt, so voiceID can say "no voice chosen" without a special
// id.
std::optional<QString> voiceIdOf(const std::optional<announcer::VoiceOption>& voice) {
    if (!voice) return std::nullopt;
    return QString::fromStdString(voice->id);
}

} // namespace

std::vector<AnnouncerViewModel::VoiceEngine> AnnouncerViewModel::availableEngines() {
    std::vector<VoiceEngine> engines;
    // The result follows the order of allCases. edit() checks a saved engine against this list, so
    // an engine dropped here can no longer be restored into the editor.
    for (const VoiceEngine e : VoiceEngine::allCases)
        if (elevenLabsEnabled || e != VoiceEngine::elevenLabs) engines.push_back(e);
    return engines;
}

const QString& AnnouncerViewModel::defaultScript() {
    // The text is built on the first call and lives until the program ends, so the returned
    // reference stays valid for callers that keep it.
    static const QString text = QStringLiteral("\u00A1Wepa! Ladies and gentlemen\u2026 \u00A1hagan ruido!");
    return text;
}

const QString& AnnouncerViewModel::previewID() {
    static const QString id = QStringLiteral("preview");
    return id;
}

QString AnnouncerViewModel::playID(const SavedDrop& drop) { return QString::fromStdString(drop.id.toString()); }

QString AnnouncerViewModel::auditionID(const SoundRef& sound) {
    // The prefix keeps auditions apart from the preview and from drop ids, which share the single
    // playingID.
    return QStringLiteral("sound-") + QString::fromStdString(sound.displayName());
}

std::optional<fs::path> AnnouncerViewModel::fileInside(const fs::path& folder, const std::string& name) {
    // The check has to come before the join: operator/ lets an absolute name replace the folder
    // entirely, and ".." would step out of it.
    if (!BridgeClipStore::isPlainFileName(name)) return std::nullopt;
    return folder / name;
}

// Only binds the drops player into the services; the other constructor does all the set-up.
AnnouncerViewModel::AnnouncerViewModel(DropStore dropStore, DropPlayer& dropPlayer, QObject* parent)
    : AnnouncerViewModel(std::move(dropStore), AnnouncerServices::real(dropPlayer), parent) {}

// Members are initialised in the order the class declares them, so store must stay declared before
// supertonicStore, whose path is derived from it. That path reads the member because dropStore has
// already been moved from.
AnnouncerViewModel::AnnouncerViewModel(DropStore dropStore, AnnouncerServices services, QObject* parent)
    : ObservableObject(parent),
      store(std::move(dropStore)),
      supertonicStore(dataFolderOf(store.directory()) / "Models" / "Supertonic 3"),
      services_(withProgramServices(std::move(services))) {
    // Playback goes through this copy, so a later change to services_.player alone would not reach
    // preview, play or stop.
    player = services_.player;
    // Best effort: only the cloud path would read it.
    if (auto cache = announcer::SpeechCache::make(store.directory() / "Voice Cache")) speechCache = std::move(*cache);
    supertonicInstalled.initialize(supertonicStore.isInstalled());
    hasAPIKey.initialize(false); // the keyring is not read at start-up
    drops.initialize(store.drops());
    customSounds.initialize(store.customSounds());
    std::vector<VoiceOption> installed = services_.voices();
    // The default is chosen while `installed` still holds the list; the next line moves it away.
    voiceID.initialize(voiceIdOf(services_.defaultVoice(installed)));
    voices.initialize(std::move(installed));
}

AnnouncerViewModel::~AnnouncerViewModel() = default;

// A snapshot that preview and saveDrop pass to render, which compares it with the last one to
// decide on reuse. Narrowing is repeatable: 0.47 becomes about 0.4699999988 as a float, edit()
// widens that back to double, and the next narrowing gives the same float, so an untouched editor
// yields an equal recipe.
announcer::DropRecipe AnnouncerViewModel::recipe() const {
    std::optional<std::string> voice;
    if (voiceID()) voice = voiceID()->toStdString();
    DropRecipe r(script().toStdString(), std::move(voice), static_cast<float>(rate()), static_cast<float>(pitch()),
                 preset(), effectsOn(), intro(), outro());
    r.engine = engine();
    r.elevenVoiceID = elevenVoiceID().toStdString();
    r.elevenModel = elevenModel();
    r.elevenSettings = elevenSettings();
    r.supertonic = supertonic();
    return r;
}

void AnnouncerViewModel::edit(const SavedDrop& drop) {
    const DropRecipe& r = drop.recipe;
    const auto offered = availableEngines();
    // A drop made with the cloud engine opens on the local model while that engine is not offered.
    // Its cloud voice, model and settings are still restored below, so a recipe taken afterwards
    // carries them on.
    engine = std::find(offered.begin(), offered.end(), r.engine) != offered.end() ? r.engine
                                                                                 : VoiceEngine(VoiceEngine::supertonic);
    elevenVoiceID = QString::fromStdString(r.elevenVoiceID);
    elevenModel = r.elevenModel;
    elevenSettings = r.elevenSettings;
    supertonic = r.supertonic;
    script = QString::fromStdString(r.text);
    if (r.voiceIdentifier) voiceID = QString::fromStdString(*r.voiceIdentifier);
    rate = double(r.rate);
    pitch = double(r.pitch);
    preset = r.preset;
    effectsOn = r.effectsOn;
    intro = r.intro;
    outro = r.outro;
    dropName = QString::fromStdString(drop.name);
}

void AnnouncerViewModel::reloadVoices() {
    voices = services_.voices();
    // selectedVoice() searches the published list, so the new list has to be in place first. A
    // voice that has vanished, or none chosen at all, falls through to the default.
    if (selectedVoice()) return;
    voiceID = voiceIdOf(services_.defaultVoice(voices()));
}

void AnnouncerViewModel::refresh() {
    // Both lists are reread whole, because a store call can change its list and still report a
    // failure.
    drops = store.drops();
    customSounds = store.customSounds();
}

// Returns a copy, so the result outlives a later reloadVoices().
std::optional<announcer::VoiceOption> AnnouncerViewModel::selectedVoice() const {
    if (!voiceID()) return std::nullopt;
    const std::string id = voiceID()->toStdString();
    for (const VoiceOption& v : voices())
        if (v.id == id) return v;
    return std::nullopt;
}

std::optional<announcer::ElevenLabsVoice> AnnouncerViewModel::selectedElevenVoice() const {
    // Looked up in the built-in catalogue, so it depends neither on the system voices nor on a
    // key.
    return announcer::ElevenLabsCatalog::voice(elevenVoiceID().toStdString());
}

bool AnnouncerViewModel::hasHighQualityVoice() const { return announcer::VoiceCatalog::hasHighQualityVoice(voices()); }

} // namespace qf
