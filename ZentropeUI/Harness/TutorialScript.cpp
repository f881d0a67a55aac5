/*
 * Turns a lesson's JSON into a Script, or into one message naming the first field that failed.
 * readScript checks and loads the file and decodeScript parses it; the readers below then walk the
 * tree, passing each place down as a prefix and stopping at the first failure. The remaining
 * functions derive playback values from a decoded Script: the order of actions, the length of a
 * step, the lines to speak and the voice. Two lookups at the end translate pad modes to and from
 * their script names.
 */
#include "ZentropeUI/Harness/TutorialScript.h"

#include "Analysis/Json.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>

namespace qf::tutorial {
namespace {

using json::Value;

// A failed field read: the message without its place; the place is added
// on the way out, innermost first.
struct FieldFailure {
    // The whole path from the top level, such as steps[2].actions[0].do, complete when the failure
    // is made because each reader receives its parent's prefix.
    std::string path;
    std::string what;
};

using Read = std::expected<void, FieldFailure>;

std::string indexText(std::size_t i) {
    // Enough for the 20 digits of the largest 64-bit index. to_chars adds no terminator, so the
    // string is built from the end pointer.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, i);
    return std::string(buf, r.ptr);
}

std::unexpected<FieldFailure> fail(std::string path, std::string what) {
    return std::unexpected(FieldFailure{std::move(path), std::move(what)});
}

// An optional key: absent or null leaves the field absent.
const Value* present(const Value& object, std::string_view key) {
    // Keys that no reader asks for are never looked at, so a misspelt optional key reads as absent
    // instead of failing.
    const Value* v = object.find(key);
    return v && !v->isNull() ? v : nullptr;
}

// The pattern of the field readers: an absent key succeeds and leaves out untouched, a wrong type
// fails with the full place. The prefix at must already end in its dot, except at the top level.
Read readString(const Value& object, std::string_view key, const std::string& at,
                std::optional<std::string>& out) {
    const Value* v = present(object, key);
    if (!v) return {};
    const std::string* s = v->string();
    if (!s) return fail(at + std::string(key), "expected a string");
    out = *s;
    return {};
}

Read readNumber(const Value& object, std::string_view key, const std::string& at, std::optional<double>& out) {
    const Value* v = present(object, key);
    if (!v) return {};
    const auto n = v->number();
    if (!n) return fail(at + std::string(key), "expected a number");
    out = *n;
    return {};
}

Read readBool(const Value& object, std::string_view key, const std::string& at, std::optional<bool>& out) {
    const Value* v = present(object, key);
    if (!v) return {};
    const auto b = v->boolean();
    if (!b) return fail(at + std::string(key), "expected a boolean");
    out = *b;
    return {};
}

Read readInteger(const Value& object, std::string_view key, const std::string& at,
                 std::optional<std::int64_t>& out) {
    const Value* v = present(object, key);
    if (!v) return {};
    const auto i = v->integer();
    if (!i) return fail(at + std::string(key), "expected a whole number");
    out = *i;
    return {};
}

Read readStrings(const Value& object, std::string_view key, const std::string& at,
                 std::optional<std::vector<std::string>>& out) {
    const Value* v = present(object, key);
    if (!v) return {};
    const json::Array* a = v->array();
    const std::string place = at + std::string(key);
    if (!a) return fail(place, "expected an array");
    // Collected aside and moved to out only when each item has passed, so a failure leaves out
    // unchanged. An empty array gives a present but empty list, unlike an absent key.
    std::vector<std::string> items;
    items.reserve(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::string* s = (*a)[i].string();
        // Indexes count from 0: a number as the second entry of sb2 in the first step is reported
        // at steps[0].sb2[1].
        if (!s) return fail(place + "[" + indexText(i) + "]", "expected a string");
        items.push_back(*s);
    }
    out = std::move(items);
    return {};
}

// The one required key is do, where null counts as missing. Its text is not compared with any list
// of known actions here.
std::expected<Action, FieldFailure> readAction(const Value& v, const std::string& place) {
    if (!v.object()) return fail(place, "expected an object");
    const std::string at = place + ".";
    Action a;
    const Value* op = v.find("do");
    if (!op || op->isNull()) return fail(at + "do", "missing");
    if (!op->string()) return fail(at + "do", "expected a string");
    a.do_ = *op->string();
    Read r;
    // Each line assigns r and tests it at once. The order of these reads decides which error is
    // reported when several fields are wrong.
    if (!(r = readNumber(v, "at", at, a.at))) return std::unexpected(r.error());
    if (!(r = readString(v, "deck", at, a.deck))) return std::unexpected(r.error());
    if (!(r = readNumber(v, "bar", at, a.bar))) return std::unexpected(r.error());
    if (!(r = readNumber(v, "seconds", at, a.seconds))) return std::unexpected(r.error());
    if (!(r = readInteger(v, "slot", at, a.slot))) return std::unexpected(r.error());
    if (!(r = readString(v, "mode", at, a.mode))) return std::unexpected(r.error());
    if (!(r = readString(v, "tap", at, a.tap))) return std::unexpected(r.error());
    if (!(r = readString(v, "sb2", at, a.sb2))) return std::unexpected(r.error());
    return a;
}

Read readActions(const Value& object, std::string_view key, const std::string& at,
                 std::optional<std::vector<Action>>& out) {
    const Value* v = present(object, key);
    if (!v) return {};
    const std::string place = at + std::string(key);
    const json::Array* a = v->array();
    if (!a) return fail(place, "expected an array");
    std::vector<Action> actions;
    actions.reserve(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
        // The index becomes part of the action's place, so its own fields report as, for example,
        // setup[1].slot.
        auto action = readAction((*a)[i], place + "[" + indexText(i) + "]");
        if (!action) return std::unexpected(action.error());
        actions.push_back(std::move(*action));
    }
    out = std::move(actions);
    return {};
}

// No key is required here, so an empty object is a valid step with each field absent.
std::expected<Step, FieldFailure> readStep(const Value& v, const std::string& place) {
    if (!v.object()) return fail(place, "expected an object");
    const std::string at = place + ".";
    Step s;
    Read r;
    if (!(r = readString(v, "card", at, s.card))) return std::unexpected(r.error());
    if (!(r = readString(v, "subtitle", at, s.subtitle))) return std::unexpected(r.error());
    if (!(r = readString(v, "say", at, s.say))) return std::unexpected(r.error());
    if (!(r = readString(v, "caption", at, s.caption))) return std::unexpected(r.error());
    if (!(r = readString(v, "highlight", at, s.highlight))) return std::unexpected(r.error());
    if (!(r = readBool(v, "showSB2", at, s.showSB2))) return std::unexpected(r.error());
    if (!(r = readStrings(v, "sb2", at, s.sb2))) return std::unexpected(r.error());
    if (!(r = readString(v, "sb2Hint", at, s.sb2Hint))) return std::unexpected(r.error());
    if (!(r = readNumber(v, "hold", at, s.hold))) return std::unexpected(r.error());
    if (!(r = readActions(v, "actions", at, s.actions))) return std::unexpected(r.error());
    return s;
}

std::expected<Script, FieldFailure> readScriptValue(const Value& v) {
    if (!v.object()) return fail("", "the top level is not an object");
    Script s;
    Read r;
    // Top-level keys have no parent, so they are reported bare, as in "speed: expected a number".
    const std::string at;
    if (!(r = readString(v, "lesson", at, s.lesson))) return std::unexpected(r.error());
    if (!(r = readString(v, "voice", at, s.voice))) return std::unexpected(r.error());
    if (!(r = readString(v, "elevenLabsModel", at, s.elevenLabsModel))) return std::unexpected(r.error());
    if (!(r = readString(v, "language", at, s.language))) return std::unexpected(r.error());
    if (!(r = readNumber(v, "speed", at, s.speed))) return std::unexpected(r.error());
    if (!(r = readString(v, "sb2Over", at, s.sb2Over))) return std::unexpected(r.error());
    if (!(r = readActions(v, "setup", at, s.setup))) return std::unexpected(r.error());
    const Value* steps = v.find("steps");
    // The only required top-level key. An empty array is accepted and gives a script without
    // steps.
    if (!steps || steps->isNull()) return fail("steps", "missing");
    const json::Array* a = steps->array();
    if (!a) return fail("steps", "expected an array");
    s.steps.reserve(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
        auto step = readStep((*a)[i], "steps[" + indexText(i) + "]");
        if (!step) return std::unexpected(step.error());
        s.steps.push_back(std::move(*step));
    }
    return s;
}

} // namespace

// The parser's own error is dropped for one fixed message; field failures keep their place.
std::expected<Script, std::string> decodeScript(std::string_view text) {
    const auto value = json::parse(text);
    if (!value) return std::unexpected(std::string("not valid JSON"));
    auto script = readScriptValue(*value);
    if (!script) {
        const FieldFailure& f = script.error();
        // With a path the message reads like "steps[0].hold: expected a number"; without one the
        // reason stands alone.
        return std::unexpected(f.path.empty() ? f.what : f.path + ": " + f.what);
    }
    return std::move(*script);
}

std::expected<Script, std::string> readScript(const std::filesystem::path& path) {
    const QString name = QString::fromStdString(path.string());
    // Failures to read the file name its path. Decoding errors returned at the end do not; they
    // give only the place inside the script.
    const auto refused = [&](const QString& reason) {
        return std::unexpected("Couldn\u2019t read " + path.string() + ": " + reason.toStdString());
    };
    const QFileInfo info(name);
    // Tested before opening, so a folder gets this plain reason instead of the system's.
    if (info.isDir()) return refused(QStringLiteral("it is a folder"));
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return refused(file.errorString());
    // Checked before reading, so an oversized file is refused without being loaded.
    if (file.size() > kMaxScriptBytes) return refused(QStringLiteral("the file is larger than 16 MB"));
    // Read one byte past the limit, so a file that grew after the check is caught too.
    const QByteArray bytes = file.read(kMaxScriptBytes + 1);
    if (file.error() != QFileDevice::NoError) return refused(file.errorString());
    if (bytes.size() > kMaxScriptBytes) return refused(QStringLiteral("the file is larger than 16 MB"));
    // The view borrows bytes, which lives until the call returns; the Script keeps its own copies
    // of the strings.
    return decodeScript(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Works on a copy, so the step keeps its written order. An action without a time counts as 0, and
// the stable sort keeps equal times in script order: times 2, none, 0 come out as none, 0, 2.
std::vector<Action> orderedActions(const Step& step) {
    std::vector<Action> actions = step.actions.value_or(std::vector<Action>{});
    std::stable_sort(actions.begin(), actions.end(),
                     [](const Action& a, const Action& b) { return a.at.value_or(0) < b.at.value_or(0); });
    return actions;
}

// The longer of two spans: the clip with its delay plus the hold, or one second past the latest
// action. Without a clip, a hold of 2 and actions at 0.5 and 3 give max(3 + 1, 2) = 4; a hold of 5
// gives 5.
double stepLength(const Step& step, std::optional<double> clipSeconds) {
    // The delay is added only when there is a clip, so a silent step lasts just its hold unless
    // actions extend it.
    const double voice = clipSeconds ? *clipSeconds + kNarrationDelay : 0.0;
    const double spoken = voice + step.hold.value_or(kDefaultHold);
    if (!step.actions || step.actions->empty()) return spoken;
    double last = step.actions->front().at.value_or(0);
    for (const Action& a : *step.actions) last = std::max(last, a.at.value_or(0));
    return std::max(last + 1.0, spoken);
}

// A step without narration still adds an empty entry, so a line's index is also its step's index.
std::vector<std::optional<std::string>> narrationLines(const Script& script) {
    std::vector<std::optional<std::string>> lines;
    lines.reserve(script.steps.size());
    for (const Step& s : script.steps) lines.push_back(s.say);
    return lines;
}

// The cloud voice is chosen by a case-sensitive prefix and a name after it; otherwise the whole
// text is taken as the local voice. With only blanks after the prefix, the text falls through to
// the local case unchanged.
VoiceChoice voiceOf(const Script& script) {
    static constexpr std::string_view prefix = "elevenlabs:";
    const std::string voice = script.voice.value_or(std::string(kDefaultVoice));
    if (voice.starts_with(prefix)) {
        std::string_view rest = std::string_view(voice).substr(prefix.size());
        const auto first = rest.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            // Trims spaces and tabs at both ends: for two spaces, "abc" and one space, first is 2
            // and the last kept index is 4, so 4 - 2 + 1 = 3 characters remain.
            rest = rest.substr(first, rest.find_last_not_of(" \t") - first + 1);
            VoiceChoice c{true, std::string(rest), announcer::ElevenLabsModel::multilingualV2};
            // An absent model name and an unknown one both end as multilingualV2, without an
            // error.
            if (script.elevenLabsModel)
                c.model = announcer::elevenLabsModel(*script.elevenLabsModel)
                              .value_or(announcer::ElevenLabsModel::multilingualV2);
            return c;
        }
    }
    return {false, voice, announcer::ElevenLabsModel::multilingualV2};
}

} // namespace qf::tutorial

namespace qf::harness {

namespace {
using M = DeckViewModel::PadMode;
// Both lookups below read this one table, so a mode added here works in both directions. Names and
// modes must each stay unique, as the first match wins.
constexpr std::pair<std::string_view, M> caseNames[] = {
    {"hotCue", M::hotCue}, {"loop", M::loop}, {"roll", M::roll},
    {"slicer", M::slicer}, {"jump", M::jump}, {"fx", M::fx},
};
} // namespace

// Names match exactly, including case; an unknown one gives nullopt and leaves the decision to the
// caller.
std::optional<DeckViewModel::PadMode> padModeFromCaseName(std::string_view name) {
    for (const auto& [n, mode] : caseNames)
        if (n == name) return mode;
    return std::nullopt;
}

std::string_view padModeCaseName(DeckViewModel::PadMode mode) {
    for (const auto& [n, m] : caseNames)
        if (m == mode) return n;
    // A mode without an entry gives an empty view. The others point at string literals, so the
    // result stays valid for the whole run.
    return {};
}

} // namespace qf::harness
