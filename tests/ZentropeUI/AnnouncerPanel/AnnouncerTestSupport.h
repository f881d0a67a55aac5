#pragma once
// The Announcer model on a real drop store in a temporary folder, with
// counting speakers (a 1 s, 44.1 kHz stereo tone; blank text refused as the
// real engines refuse it), a recording drops player whose finishes the test
// fires, a fake voice list and a composer that is real or a spy.
#include "DeckTestSupport.h"

#include "Announcer/AudioBuffers.h"
#include "Core/Process.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"

#include <QString>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace qf::test::announcer_panel {

namespace fs = std::filesystem;
using announcer::Buffer;
using SpeechResult = AnnouncerServices::SpeechResult;

// 1 s of a 440 Hz sine at half scale in both channels.
inline Buffer toneBuffer(double seconds = 1.0) {
    const auto frames = std::int64_t(std::lround(seconds * announcer::AudioBuffers::sampleRate));
    Buffer b = *announcer::AudioBuffers::make(frames);
    for (std::uint32_t c = 0; c < 2; ++c) {
        float* x = b->floatChannel(c);
        for (std::int64_t i = 0; i < frames; ++i)
            x[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / 44100.0));
    }
    return b;
}

inline bool isBlank(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

struct Speakers {
    std::atomic<int> calls{0};
    std::atomic<int> systemCalls{0};
    // Main thread: while set, the local speaker's results wait in `held`.
    bool hold = false;
    std::vector<std::pair<Promise<SpeechResult>, std::string>> held;
    std::vector<std::string> texts; // the local speaker's, main thread
    // Main thread: what the local speaker fails with instead of speaking.
    std::optional<announcer::Error> localFailure;

    static SpeechResult speak(const std::string& text) {
        if (isBlank(text)) return std::unexpected(announcer::Error(announcer::SpeechRendererFailure::empty));
        return toneBuffer();
    }
    // Finishes the held request `i` with its result.
    void release(std::size_t i) { held.at(i).first.finish(speak(held.at(i).second)); }
};

// The drops player's two calls, recorded. Like the real one, a file that
// cannot be opened fails before anything changes.
struct RecordingPlayer {
    struct Call {
        std::string kind; // "play" or "stop"
        fs::path path;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::vector<std::function<void()>> finishes; // one per successful play

    Result<void> play(const fs::path& path, std::function<void()> onFinish) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return std::unexpected(
                Error{2, "Could not open \u201c" + path.filename().string() + "\u201d: No such file or directory"});
        calls.push_back({"play", path});
        finishes.push_back(std::move(onFinish));
        return {};
    }
    void stop() { calls.push_back({"stop", {}}); }
    std::size_t stops() const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c.kind == "stop";
        return n;
    }
    void finishLast() {
        if (!finishes.empty() && finishes.back()) finishes.back()();
    }
};

inline announcer::VoiceOption voice(std::string id, std::string language = "en-US") {
    announcer::VoiceOption v;
    v.id = id;
    v.name = std::move(id);
    v.language = std::move(language);
    return v;
}

struct AnnouncerRig {
    TempDir root{"qf-announcer"};
    fs::path data = root / "Data";
    fs::path drops = data / "Drops";
    fs::path temp = root / "Temporary";
    std::shared_ptr<Speakers> speakers = std::make_shared<Speakers>();
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
    std::shared_ptr<std::vector<announcer::VoiceOption>> voices =
        std::make_shared<std::vector<announcer::VoiceOption>>(
            std::vector<announcer::VoiceOption>{voice("en-a"), voice("en-b")});
    std::shared_ptr<std::atomic<int>> composes = std::make_shared<std::atomic<int>>(0);
    bool realComposer = false;
    std::unique_ptr<AnnouncerViewModel> model;

    AnnouncerServices services() {
        AnnouncerServices s = AnnouncerServices::real();
        s.speakSupertonic = [sp = speakers](std::string text, announcer::SupertonicSettings,
                                            announcer::SupertonicModelStore) {
            ++sp->calls;
            sp->texts.push_back(text);
            Promise<SpeechResult> p;
            if (sp->localFailure) {
                p.finish(SpeechResult(std::unexpected(*sp->localFailure)));
            } else if (sp->hold) {
                sp->held.emplace_back(p, text);
            } else {
                p.finish(Speakers::speak(text));
            }
            return p.future();
        };
        s.speakSystem = [sp = speakers](const std::string& text, const std::string&, float, float) {
            ++sp->calls;
            ++sp->systemCalls;
            return Speakers::speak(text);
        };
        s.voices = [v = voices] { return *v; };
        s.defaultVoice = [](const std::vector<announcer::VoiceOption>& list) -> std::optional<announcer::VoiceOption> {
            if (list.empty()) return std::nullopt;
            return list.front();
        };
        if (!realComposer) {
            // Speaks, loads the sounds the real one would, and returns the voice.
            s.compose = [n = composes](const announcer::DropRecipe& recipe, const announcer::DropComposer::Sounds& sounds,
                                       const announcer::DropComposer::Speak& speak) -> SpeechResult {
                ++*n;
                SpeechResult voice = speak(recipe);
                if (!voice || !recipe.effectsOn) return voice;
                for (const auto& sound : {recipe.intro, recipe.outro})
                    if (sound)
                        if (auto b = sounds(*sound); !b) return std::unexpected(b.error());
                return voice;
            };
        }
        s.temporaryDirectory = [t = temp] { return t; };
        s.player.play = [p = player](const fs::path& path, std::function<void()> f) { return p->play(path, std::move(f)); };
        s.player.stop = [p = player] { p->stop(); };
        s.openURL = [](const QUrl&) { return false; };
        return s;
    }

    AnnouncerViewModel& build() {
        model = std::make_unique<AnnouncerViewModel>(announcer::DropStore(drops), services());
        return *model;
    }

    // A saved drop of the tone, added through the model's store.
    announcer::SavedDrop addDrop(const std::string& name) {
        announcer::DropRecipe recipe = model->recipe();
        auto added = model->store.add(*toneBuffer(0.5), name, recipe);
        EXPECT_TRUE(added.has_value());
        model->refresh();
        return added ? *added : announcer::SavedDrop{};
    }

    // The temporary folder's file names.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(temp, ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Waits (pumping the main queue) for `done`.
inline bool settle(const std::function<bool()>& done) { return pumpUntil(done, 30); }

} // namespace qf::test::announcer_panel
