/*
 * Keeps the sampler's pad records, copies sample files into the bank directory, decodes them in
 * background tasks and drives the voices. Edits change the published pad record, pass any audible
 * effect to the voices and save the whole bank. Background results come back with the per-pad
 * request number they started with, and one overtaken by a newer request is dropped. `playing` and
 * `loading` hold pad indexes that trigger() consults before it starts or stops a voice. tick() has
 * to be called regularly: it keeps playing loops on the tempo deck's rate and retries a failed
 * save.
 */
#include "ZentropeUI/Sampler/SamplerViewModel.h"

#include "Analysis/BPMRange.h"
#include "Analysis/BeatGrid.h"
#include "Analysis/BeatMatch.h"
#include "Analysis/TempoStyle.h"
#include "Analysis/TrackAnalyzer.h"
#include "AudioEngine/AudioFileDecoder.h"
#include "Bridge/ClipCapture.h"
#include "Bridge/Uuid.h"
#include "Core/Log.h"
#include "Settings/KeepAside.h"
#include "Tasks/Clock.h"
#include "Tasks/Tasks.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <cmath>
#include <utility>

namespace qf {

namespace {

constexpr auto kBankFile = "bank.json";

std::string utf8(const QString& s) { return s.toStdString(); }

QString numberText(int n) { return QString::number(n); }

// A failed analysis and one that found no tempo both come back as nullopt, so a load goes on
// without a guess instead of failing.
std::optional<double> analyseTempo(const std::string& path) {
    auto analysis = TrackAnalyzer::analyze(path, BPMRange::defaultRange(), TempoStyle(TempoStyle::automatic));
    if (!analysis) return std::nullopt;
    if (analysis->grid) return analysis->grid->bpm;
    if (analysis->liveTempo) return analysis->liveTempo->bpm;
    return std::nullopt;
}

// A fresh UUID names each copy, so loading one source onto two pads gives two files, and clearing
// one pad leaves the other's audio in place. The source's last suffix is kept as written; a source
// without one gets wav.
QString newSampleName(const QString& source) {
    const QByteArray raw = QUuid::createUuid().toRfc4122();
    Uuid id;
    for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = std::uint8_t(raw[qsizetype(i)]);
    QString suffix = QFileInfo(source).suffix();
    if (suffix.isEmpty()) suffix = QStringLiteral("wav");
    return QString::fromStdString(id.toString()) + QLatin1Char('.') + suffix;
}

} // namespace

SamplerViewModel::SamplerViewModel(QString directory, SamplerVoices& voices, QObject* parent)
    : SamplerViewModel(std::move(directory), voices, Services(), parent) {}

// The order matters: the default estimator is set before a load can copy it, the bank is read
// before its volume goes to the voices, and the decoding comes last because it needs the file
// names from the bank.
SamplerViewModel::SamplerViewModel(QString directory, SamplerVoices& voices, Services services, QObject* parent)
    : ObservableObject(parent), directory_(std::move(directory)), voices_(voices), services_(std::move(services)) {
    if (!services_.estimateTempo) services_.estimateTempo = analyseTempo;
    QDir().mkpath(directory_);
    readBank();
    // The stored volume is squared on its way out: 0.5 reaches the voices as 0.25, while 0 and 1
    // stay as they are.
    voices_.setVolume(float(volume() * volume()));
    // The QPointer turns null with the model, so a late callback does nothing. The membership test
    // skips pads that stop() or clear() has already taken out of the set.
    voices_.setOnStop([self = QPointer<SamplerViewModel>(this)](int pad) {
        if (!self) return;
        if (self->playing().contains(pad)) self->playing.modify([pad](std::set<int>& s) { s.erase(pad); });
    });
    for (const Pad& pad : pads())
        if (pad.fileName) decode(int(pad.id));
}

// The voices are held by reference and must still exist here, because the callback into this
// object is removed through them.
SamplerViewModel::~SamplerViewModel() { voices_.setOnStop(nullptr); }

QString SamplerViewModel::bankPath() const { return QDir(directory_).filePath(QLatin1String(kBankFile)); }

// The link is held twice: app_ for the calls, and appObject_ as a QPointer that turns null when
// the object behind it is destroyed. tempoDeck() tests both before it uses app_. Passing null
// unlinks.
void SamplerViewModel::setApp(SamplerAppLink* app) {
    app_ = app;
    appObject_ = app ? app->samplerLinkObject() : nullptr;
}

// ---- the bank file ----

void SamplerViewModel::readBank() {
    const QString path = bankPath();
    const QFileInfo info(path);
    // Without a file the default pads, volume and quantize stay, and there is nothing to keep
    // aside.
    if (!info.exists()) return;
    QFile file(path);
    std::optional<Bank> bank;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // A read error leaves `bank` empty even if some bytes arrived, so part of a file is not
        // parsed as the whole.
        if (file.error() == QFileDevice::NoError)
            bank = Bank::fromJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    if (!bank) {
        // Only a file is kept aside; anything else at that name makes saves fail until it goes.
        keepAside_ = info.isFile();
        return;
    }
    pads = bank->pads;
    volume = bank->volume;
    quantize = bank->quantize;
}

// dirty_ is set first and cleared only after the commit, so each early return leaves the change
// pending for tick() and flush(). failing_ limits the error log to the first failure of a run; the
// next success logs a notice and resets it.
void SamplerViewModel::save() {
    lastAttempt_ = Uptime::now();
    dirty_ = true;
    const auto fail = [this](const std::string& why) {
        if (!failing_) log::error(log::Category::Sampler, "Sampler bank save failed: " + why);
        failing_ = true;
    };
    Bank bank;
    bank.pads = pads();
    bank.volume = volume();
    bank.quantize = quantize();
    const auto text = bank.toJson();
    if (!text) return fail("The bank holds a value that can’t be written.");
    const QString path = bankPath();
    // If the old file can't be moved out of the way, the save ends here and keepAside_ stays set,
    // so the next attempt starts with this step again and the old content is not overwritten.
    if (keepAside_) {
        const auto kept = keepUnreadableAside(path);
        if (!kept) return fail("The unreadable bank.json couldn’t be kept aside.");
        keepAside_ = false;
        log::notice(log::Category::Sampler, "Kept the unreadable sampler bank as " + utf8(QFileInfo(*kept).fileName()));
    }
    // QSaveFile writes to a temporary file and replaces bank.json only in commit(), so a short or
    // failed write leaves the previous bank intact.
    QSaveFile file(path);
    const auto size = qint64(text->size());
    if (!file.open(QIODevice::WriteOnly) || file.write(text->data(), size) != size || !file.commit())
        return fail(utf8(file.errorString()));
    dirty_ = false;
    if (failing_) log::notice(log::Category::Sampler, "Sampler bank saved again");
    failing_ = false;
}

void SamplerViewModel::flush() {
    if (dirty_) save();
}

void SamplerViewModel::volumeChanged() {
    voices_.setVolume(float(volume() * volume()));
    save();
}

// ---- loading ----

void SamplerViewModel::modifyPad(int pad, const std::function<void(Pad&)>& change) {
    // The index is not checked here: callers must have passed it through valid().
    pads.modify([&](Pads& all) { change(all[std::size_t(pad)]); });
}

void SamplerViewModel::removeLoading(int pad) {
    if (loading().contains(pad)) loading.modify([pad](std::set<int>& s) { s.erase(pad); });
}

void SamplerViewModel::setMissingMessage(int pad) {
    message = QStringLiteral("Pad ") + numberText(pad + 1) + QStringLiteral("’s audio file is missing or unreadable.");
}

// Restores the audio of a pad read from the bank. The pad must have a file name, because the
// optional is dereferenced without a test. On failure the record stays as it is and only the
// message is set; trigger() ignores the pad while its voice has nothing loaded.
void SamplerViewModel::decode(int pad) {
    const QString fileName = *pads()[std::size_t(pad)].fileName;
    const auto path = padFilePath(directory_, fileName);
    if (!path) {
        setMissingMessage(pad);
        return;
    }
    // load() raises the same counter, so a load started while this decode runs makes its number
    // out of date.
    const std::uint64_t request = ++requests_[std::size_t(pad)];
    loading.modify([pad](std::set<int>& s) { s.insert(pad); });
    // The task captures the path by value and touches no member, since it runs off the main
    // thread; the members are used only in the then() part.
    Tasks::run(TaskPool::Utility, [file = utf8(*path)]() -> std::shared_ptr<const DecodedTrack> {
        auto track = AudioFileDecoder::decode(file);
        return track ? *track : nullptr;
    }).then(this, [this, pad, request, fileName](TaskResult<std::shared_ptr<const DecodedTrack>> r) {
        // An outdated result leaves `loading` alone, because the mark now belongs to the newer
        // load.
        if (request != requests_[std::size_t(pad)]) return; // a load took the pad over
        removeLoading(pad);
        // clear() does not raise the request number, so a pad emptied during the decode is
        // recognised by its changed file name.
        if (pads()[std::size_t(pad)].fileName != fileName) return;
        if (r && *r) {
            voices_.load(pad, *r);
            applyLevel(pad);
        } else {
            setMissingMessage(pad);
        }
    });
}

// The pad falls silent at once, but its old record and file stay until finishLoad() replaces them,
// so a failed load leaves the old sample usable. Until then the pad is in `loading` and trigger()
// ignores it.
void SamplerViewModel::load(int pad, const QString& source, std::optional<QString> name,
                            std::optional<double> knownBPM) {
    if (!valid(pad)) return;
    voices_.stop(pad);
    if (playing().contains(pad)) playing.modify([pad](std::set<int>& s) { s.erase(pad); });
    loading.modify([pad](std::set<int>& s) { s.insert(pad); });
    const std::uint64_t request = ++requests_[std::size_t(pad)];
    // The name is made before the task starts, so that both the task and its completion know which
    // copy to remove.
    const QString target = QDir(directory_).filePath(newSampleName(source));
    Tasks::run(TaskPool::UserInitiated,
               [source, target, knownBPM, estimate = services_.estimateTempo]() -> std::expected<LoadDone, std::string> {
                   if (!QFileInfo(source).isFile()) {
                       // QFile::copy reports a folder or a missing file vaguely.
                       return std::unexpected(QFileInfo::exists(source) ? std::string("It is a folder, not a file.")
                                                                        : std::string("The file doesn’t exist."));
                   }
                   QFile in(source);
                   if (!in.copy(target)) return std::unexpected(utf8(in.errorString()));
                   // Decoding the copy rather than the source checks the very file that decode()
                   // will read at a later start.
                   auto track = AudioFileDecoder::decode(utf8(target));
                   if (!track) {
                       QFile::remove(target);
                       // The DJ knows the file by its own name, not the copy's.
                       AudioDecodingError error = track.error();
                       error.fileName = utf8(QFileInfo(source).fileName());
                       return std::unexpected(error.description());
                   }
                   LoadDone done{QFileInfo(target).fileName(), *track, std::nullopt};
                   const double duration = (*track)->duration();
                   // A longer sample skips the tempo step and its analysis, so its bpm stays empty
                   // and the pad becomes a one-shot. A known BPM replaces the estimate, but it too
                   // is only a guess for loopTempo(): if that finds no loop, no tempo is stored.
                   if (duration <= kMaxLoopSeconds) {
                       std::optional<double> guess = knownBPM;
                       if (!guess) guess = estimate(utf8(source));
                       if (auto loop = ClipCapture::loopTempo(duration, guess, 4)) done.bpm = loop->first;
                   }
                   return done;
               })
        .then(this, [this, pad, request, source, name, target](TaskResult<std::expected<LoadDone, std::string>> r) {
            // A task that itself failed is turned into the same error type as a failed load, so
            // one path handles both.
            std::expected<LoadDone, std::string> result =
                r ? std::move(*r) : std::expected<LoadDone, std::string>(std::unexpected(r.error().description()));
            if (request != requests_[std::size_t(pad)]) {
                // A newer load on this pad wins, whichever ends first.
                if (result) QFile::remove(target);
                return;
            }
            // Covers a task that ended in an error after making its copy; if there is no copy, the
            // call just returns false.
            if (!result) QFile::remove(target);
            finishLoad(pad, request, source, name, std::move(result));
        });
}

// The old file is removed first, while the record still names it. `loading` is cleared last, so
// anything that reacts to the changes in between still sees the pad as loading.
void SamplerViewModel::finishLoad(int pad, std::uint64_t, const QString& source, const std::optional<QString>& name,
                                  std::expected<LoadDone, std::string> result) {
    if (!result) {
        message = QStringLiteral("Couldn’t load ") + QFileInfo(source).fileName() + QStringLiteral(" on pad ") +
                  numberText(pad + 1) + QStringLiteral(": ") + QString::fromStdString(result.error());
        removeLoading(pad);
        return;
    }
    removeFile(pads()[std::size_t(pad)]);
    modifyPad(pad, [&](Pad& p) {
        p.fileName = result->fileName;
        // A given name is taken as it is, even an empty one. Otherwise only the last suffix is
        // cut: drum.loop.wav becomes drum.loop.
        p.name = name ? *name : QFileInfo(source).completeBaseName();
        p.bpm = result->bpm;
        // The mode follows from the tempo alone. The level and colour are not touched, so the pad
        // keeps them from its previous sample.
        p.mode = result->bpm ? Mode::loop : Mode::oneShot;
        p.sync = true;
    });
    voices_.load(pad, result->track);
    applyLevel(pad);
    save();
    removeLoading(pad);
}

// A name that padFilePath() rejects deletes nothing, and a file that is already gone is no error.
void SamplerViewModel::removeFile(const Pad& pad) {
    if (!pad.fileName) return;
    if (auto path = padFilePath(directory_, *pad.fileName)) QFile::remove(*path);
}

// ---- edits ----

void SamplerViewModel::applyLevel(int pad) {
    const double level = pads()[std::size_t(pad)].level;
    // Squared like the volume: level 0.5 reaches the voice as 0.25.
    voices_.setLevel(pad, float(level * level));
}

// The file is deleted while the record still names it, then the voice is emptied and the record
// reset. Only the colour is carried over into the empty pad.
void SamplerViewModel::clear(int pad) {
    if (!valid(pad)) return;
    voices_.stop(pad);
    if (playing().contains(pad)) playing.modify([pad](std::set<int>& s) { s.erase(pad); });
    removeFile(pads()[std::size_t(pad)]);
    voices_.load(pad, nullptr);
    modifyPad(pad, [pad](Pad& p) { p = Pad::empty(pad, p.colorIndex); });
    save();
}

// Trims spaces and tabs from both ends and no other characters, so a line break stays. A text with
// nothing else in it leaves the old name and saves nothing.
void SamplerViewModel::rename(int pad, const QString& text) {
    if (!valid(pad)) return;
    const auto horizontal = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype from = 0, to = text.size();
    while (from < to && horizontal(text[from])) ++from;
    while (to > from && horizontal(text[to - 1])) --to;
    if (from == to) return;
    const QString trimmed = text.mid(from, to - from);
    modifyPad(pad, [&](Pad& p) { p.name = trimmed; });
    save();
}

// An unchanged mode returns early, so choosing it again does not cut off a playing pad. A real
// change has to stop the pad, because the voice is told whether to loop only when trigger() calls
// play().
void SamplerViewModel::setMode(int pad, Mode mode) {
    if (!valid(pad) || pads()[std::size_t(pad)].mode == mode) return;
    voices_.stop(pad);
    if (playing().contains(pad)) playing.modify([pad](std::set<int>& s) { s.erase(pad); });
    modifyPad(pad, [mode](Pad& p) { p.mode = mode; });
    save();
}

// The rate goes to the voice right away instead of with the next tick(). With sync off, rateFor()
// gives 1.
void SamplerViewModel::setSync(int pad, bool on) {
    if (!valid(pad)) return;
    modifyPad(pad, [on](Pad& p) { p.sync = on; });
    applyRate(pad);
    save();
}

// A level of 1.7 is stored as 1 and one of -0.2 as 0. The test is written as `level > 0` because
// it is false for NaN, which therefore ends up at 0.
void SamplerViewModel::setLevel(int pad, double level) {
    if (!valid(pad)) return;
    // Not a number counts as silence.
    const double clamped = level > 0 ? std::min(level, 1.0) : 0.0;
    modifyPad(pad, [clamped](Pad& p) { p.level = clamped; });
    applyLevel(pad);
    save();
}

void SamplerViewModel::setColor(int pad, std::int64_t colorIndex) {
    if (!valid(pad)) return;
    modifyPad(pad, [colorIndex](Pad& p) { p.colorIndex = colorIndex; });
    save();
}

// ---- playing ----

const DeckViewModel* SamplerViewModel::tempoDeck() const {
    if (!app_ || !appObject_) return nullptr;
    // A master deck that is playing and has a beat grid wins. Otherwise the choice is between the
    // first and last deck that qualify: with two of them, a crossfader at 0 or below gives the
    // first and 0.3 gives the last. With just one, both pointers are equal and the crossfader
    // makes no difference.
    const auto decks = app_->samplerDecks();
    const auto qualifies = [](const DeckViewModel* d) { return d && d->isPlaying() && d->beatGrid().has_value(); };
    if (const auto master = app_->samplerMasterDeckIndex();
        master && *master >= 0 && std::size_t(*master) < decks.size() && qualifies(decks[std::size_t(*master)]))
        return decks[std::size_t(*master)];
    const DeckViewModel* first = nullptr;
    const DeckViewModel* last = nullptr;
    for (const DeckViewModel* d : decks) {
        if (!qualifies(d)) continue;
        if (!first) first = d;
        last = d;
    }
    if (!first) return nullptr;
    return app_->samplerCrossfader() > 0 ? last : first;
}

// Example: 120 BPM, anchor 0, so a beat lasts 0.5 s. At playhead 1.3, p is 2.6, the next beat is 3
// at 1.5 s, and the delay is 0.2 s; at +25 % tempo it is 0.2 / 1.25 = 0.16 s.
double SamplerViewModel::delayToNextBeat(const BeatGrid& grid, double tempoPercent, double playhead) {
    const double f = 1 + tempoPercent / 100;
    if (!(std::isfinite(grid.bpm) && grid.bpm > 0) || !std::isfinite(grid.anchor) || !std::isfinite(playhead) ||
        !(std::isfinite(f) && f > 0))
        return 0;
    const double beat = 60 / grid.bpm;
    const double p = (playhead - grid.anchor) / beat;
    const double frac = p - std::floor(p);
    // The grace is a fraction of a beat, not seconds: 0.04 is 20 ms at 120 BPM. Playhead 1.01
    // gives p = 2.02, so n stays at 2, the delay comes out as -0.01 and the last line turns it
    // into 0.
    const double n = frac < kBeatGrace ? std::floor(p) : std::ceil(p);
    const double delay = (grid.anchor + n * beat - playhead) / f;
    return delay > 0 ? delay : 0;
}

double SamplerViewModel::delayNow() const {
    const DeckViewModel* deck = tempoDeck();
    if (!deck) return 0;
    const auto grid = deck->beatGrid();
    if (!grid) return 0;
    return delayToNextBeat(*grid, deck->tempoPercent(), deck->currentTime());
}

float SamplerViewModel::rateFor(int pad) const {
    if (!valid(pad)) return 1;
    const Pad& p = pads()[std::size_t(pad)];
    if (p.mode != Mode::loop || !p.sync || !p.bpm) return 1;
    const DeckViewModel* deck = tempoDeck();
    if (!deck) return 1;
    const auto trackBPM = deck->trackBPM();
    if (!trackBPM) return 1;
    // The deck's tempo goes in as heard: 120 BPM at +5 % counts as 126. A ratio that is not finite
    // falls back to 1.
    const double ratio = BeatMatch::tempoRatio(*p.bpm, *trackBPM * (1 + deck->tempoPercent() / 100));
    return std::isfinite(ratio) ? float(ratio) : 1.0f;
}

void SamplerViewModel::applyRate(int pad) { voices_.setRate(pad, rateFor(pad)); }

void SamplerViewModel::trigger(int pad) {
    if (!valid(pad)) return;
    const Pad& p = pads()[std::size_t(pad)];
    // A pad being loaded is refused even if its voice still holds the previous sample.
    if (!p.fileName || loading().contains(pad) || !voices_.isLoaded(pad)) return;
    const bool loop = p.mode == Mode::loop;
    // Only loops toggle; triggering a one-shot that is playing calls play() again.
    if (loop && playing().contains(pad)) {
        stop(pad);
        return;
    }
    // The rate is set before play(), so the pad does not have to wait for a tick() to get its
    // tempo.
    applyRate(pad);
    voices_.play(pad, loop, quantize() ? delayNow() : 0.0);
    // The pad counts as playing from the press on, even while its delayed start is pending, so a
    // second press during the wait cancels a loop.
    playing.modify([pad](std::set<int>& s) { s.insert(pad); });
}

void SamplerViewModel::stop(int pad) {
    voices_.stop(pad);
    if (playing().contains(pad)) playing.modify([pad](std::set<int>& s) { s.erase(pad); });
}

void SamplerViewModel::stopAll() {
    voices_.stopAll();
    if (!playing().empty()) playing = std::set<int>();
}

// The rate is worked out anew each time, so loops follow tempo moves as well as a change of tempo
// deck. One-shots are left out because rateFor() gives them 1 anyway.
void SamplerViewModel::tick() {
    for (int pad : playing())
        if (pads()[std::size_t(pad)].mode == Mode::loop) applyRate(pad);
    // The wait runs from the last attempt of any kind, including one made by an edit.
    if (dirty_ && Uptime::now() - lastAttempt_ >= kSaveRetrySeconds) save();
}

} // namespace qf
