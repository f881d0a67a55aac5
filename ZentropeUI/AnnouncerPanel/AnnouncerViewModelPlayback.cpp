// Rendering the editor's recipe to a temporary WAV (reused while the recipe
// and its file are unchanged), the preview, and playing files on the drops
// player under a play identity.
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"

#include "Announcer/AudioBuffers.h"
#include "Core/MainQueue.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerMessages.h"

#include <QPointer>

#include <memory>
#include <system_error>

namespace qf {

namespace fs = std::filesystem;

namespace {

// What the speak function gets from the main thread: the local model's
// result to wait for, or nothing for the system voices, spoken on the
// composer's own thread.
using SpeechFuture = Future<AnnouncerServices::SpeechResult>;
using SpeakerChoice = std::optional<SpeechFuture>;

} // namespace

// The returned function must run off the main thread. It posts to the main queue and then blocks,
// so calling it on the main thread would wait for a post that could not run.
announcer::DropComposer::Speak AnnouncerViewModel::speakFunction() {
    QPointer<AnnouncerViewModel> self(this);
    // Copied here because system speech runs on the composer's thread, which must not read the
    // model's members. `self` is dereferenced only inside the main-thread post.
    auto speakSystem = services_.speakSystem;
    return [self, speakSystem](const DropRecipe& recipe) -> AnnouncerServices::SpeechResult {
        Promise<SpeakerChoice> choice;
        MainQueue::post([self, choice, recipe] {
            // The promise has to be finished on every path, also when the model is gone; otherwise
            // the composer's thread would wait forever.
            if (!self) {
                choice.finish(std::unexpected(qf::Error{1, "Cancelled."}));
                return;
            }
            if (recipe.engine == VoiceEngine::supertonic) {
                // Only the start happens on the main thread. The future travels back inside the
                // choice and is waited for on the composer's thread, so the interface is not held
                // up by synthesis.
                SpeechFuture spoken =
                    self->services_.speakSupertonic(recipe.text, recipe.supertonic, self->supertonicStore);
                choice.finish(SpeakerChoice(std::move(spoken)));
            } else {
                choice.finish(SpeakerChoice());
            }
        });
        const TaskResult<SpeakerChoice>& picked = choice.future().wait();
        if (!picked) return std::unexpected(announcer::Error(picked.error()));
        if (!picked->has_value())
            return speakSystem(recipe.text, recipe.voiceIdentifier.value_or(std::string()), recipe.rate, recipe.pitch);
        const TaskResult<AnnouncerServices::SpeechResult>& spoken = (*picked)->wait();
        // There are two layers of failure: the task itself failed, handled here, or the speech
        // did, which the returned result carries unchanged.
        if (!spoken) return std::unexpected(announcer::Error(spoken.error()));
        return *spoken;
    };
}

void AnnouncerViewModel::render(const DropRecipe& r, std::function<void(qf::Result<fs::path>)> done) {
    std::error_code ec;
    // Saving right after a preview without an edit reuses the same WAV, while a changed pitch
    // makes the recipes differ and renders anew. The file is checked too, since the temporary
    // folder may have been emptied. Here `done` runs before render() returns.
    if (lastRender && lastRender->recipe == r && fs::is_regular_file(lastRender->url, ec)) {
        done(lastRender->url);
        return;
    }
    isRendering = true;
    // A cloud recipe is answered with an error before any job starts, and lastRender stays as it
    // was.
    if (r.engine == VoiceEngine::elevenLabs) {
        isRendering = false;
        done(std::unexpected(qf::Error{1, announcer_text::cloudOff, "Announcer"}));
        return;
    }
    // The composer's thread reads sound files through a copy, so it never
    // touches this model.
    auto sounds = [soundStore = std::make_shared<const DropStore>(store)](const SoundRef& sound) {
        return soundStore->buffer(sound);
    };
    auto compose = services_.compose;
    // speakFunction() is evaluated here, on the main thread, while the capture list is built. The
    // job owns copies of everything it uses, so it can outlast the model.
    auto job = Tasks::run(TaskPool::UserInitiated, [compose, r, sounds, speak = speakFunction()] {
        return compose(r, sounds, speak);
    });
    // `r` is captured so that lastRender records the recipe that was actually rendered, not what
    // the editor holds by then.
    job.then(this, [this, r, done = std::move(done)](TaskResult<AnnouncerServices::SpeechResult> composed) {
        const auto fail = [&](qf::Error error) {
            // isRendering drops before `done` is called, here and on success, so a callback sees
            // the render as over.
            isRendering = false;
            done(std::unexpected(std::move(error)));
        };
        if (!composed) return fail(composed.error());
        if (!*composed) return fail(announcerError(composed->error()));
        auto folder = privateTemporaryDirectory(services_.temporaryDirectory());
        if (!folder) return fail(folder.error());
        // A fresh name for each render means a new preview never overwrites the file the player
        // may still be reading.
        const fs::path url = *folder / ("qfn-preview-" + DropStore::randomId().toString() + ".wav");
        if (auto written = announcer::AudioBuffers::write(***composed, url); !written)
            return fail(announcerError(written.error()));
        // The old file goes only after the new one is written, so a failed render leaves the
        // previous one reusable. A failed removal is ignored, as it does not affect the new
        // result.
        if (lastRender) {
            std::error_code ignored;
            fs::remove(lastRender->url, ignored);
        }
        // Recorded before `done` runs, so a callback that asks for the same recipe again finds
        // this file.
        lastRender = LastRender{r, url};
        isRendering = false;
        done(url);
    });
}

void AnnouncerViewModel::preview() {
    if (playingID() == previewID()) {
        player.stop();
        playingID = std::nullopt;
        return;
    }
    // playingID changes only in playFile, once there is a file; until then it still names whatever
    // was playing.
    render(recipe(), [this](qf::Result<fs::path> url) {
        if (!url) {
            errorMessage = QString::fromStdString(url.error().message);
            return;
        }
        playFile(*url, previewID());
    });
}

void AnnouncerViewModel::play(const SavedDrop& drop) {
    const QString id = playID(drop);
    // The identity comes from the drop's id, so a renamed drop is still recognised as the one
    // playing.
    if (playingID() == id) {
        player.stop();
        playingID = std::nullopt;
        return;
    }
    const auto url = fileInside(store.directory(), drop.fileName);
    if (!url) {
        playingID = std::nullopt;
        errorMessage = announcer_text::couldNotPlay(announcer_text::missingFile(drop.fileName));
        return;
    }
    playFile(*url, id);
}

void AnnouncerViewModel::stop() {
    player.stop();
    playingID = std::nullopt;
}

void AnnouncerViewModel::playFile(const fs::path& url, const QString& id) {
    // Set before play(), because the end callback compares against it and the failure branch below
    // takes it back.
    playingID = id;
    QPointer<AnnouncerViewModel> self(this);
    auto played = player.play(url, [self, id] {
        // Clears only its own identity. If drop B starts while A plays, playingID is already B, so
        // a late end report from A leaves B marked as playing. `self` covers a model destroyed
        // before playback ends.
        if (self && self->playingID() == id) self->playingID = std::nullopt;
    });
    if (!played) {
        playingID = std::nullopt;
        errorMessage = announcer_text::couldNotPlay(played.error().message);
    }
}

} // namespace qf
