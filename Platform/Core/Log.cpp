/*
 * Turns a category and a text into a line of Qt logging or, while a test sink lives, into an entry
 * in that sink's list instead. The UTF-8 overload converts and hands over to the QString one,
 * which looks at the sink first, so lines are captured before Qt's filter rules can drop them. One
 * mutex guards the sink pointer and its list.
 */
#include "Core/Log.h"

#include <array>
#include <mutex>

namespace qf::log {
namespace {

// Indexed by the enum's value, so the order must match Category; a name inserted in one list alone
// would mislabel those after it.
constexpr std::array<const char*, 22> kNames = {
    "Engine", "Decoder", "Cue", "Recorder", "Sampler", "App", "DeckUI", "Stems", "LibraryUI", "Library", "Artwork",
    "Watch", "BridgeClips", "Bridge", "Automix", "Controller", "MIDI", "Drops", "ElevenLabs", "Supertonic", "Themes", "Skins",
};

std::mutex g_sinkMutex;
std::vector<Line>* g_sink = nullptr;

} // namespace

const char* categoryName(Category c) { return kNames[std::size_t(c)]; }

const QLoggingCategory& category(Category c) {
    // Built once; QLoggingCategory keeps the name pointer, which is static here.
    static const std::array<QLoggingCategory*, kNames.size()> cats = [] {
        // Never deleted, so returned references stay valid until the process ends.
        std::array<QLoggingCategory*, kNames.size()> a{};
        for (std::size_t i = 0; i < kNames.size(); ++i) a[i] = new QLoggingCategory(kNames[i]);
        return a;
    }();
    return *cats[std::size_t(c)];
}

void write(Category c, Level level, std::string_view utf8) {
    write(c, level, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

void write(Category c, Level level, const QString& text) {
    {
        // Released before Qt is called, so a Qt message handler may itself log.
        std::lock_guard lock(g_sinkMutex);
        if (g_sink) {
            g_sink->push_back({categoryName(c), level, text.toStdString()});
            return;
        }
    }
    const auto& cat = category(c);
    switch (level) {
    case Level::Info: qCDebug(cat).noquote() << text; break;
    case Level::Default: qCInfo(cat).noquote() << text; break;
    case Level::Error: qCCritical(cat).noquote() << text; break;
    }
}

TestSink::TestSink() {
    std::lock_guard lock(g_sinkMutex);
    g_sink = new std::vector<Line>();
}

TestSink::~TestSink() {
    std::lock_guard lock(g_sinkMutex);
    delete g_sink;
    g_sink = nullptr;
}

std::vector<Line> TestSink::lines() const {
    // The copy lets the counting methods walk the lines unlocked while other threads log.
    std::lock_guard lock(g_sinkMutex);
    return g_sink ? *g_sink : std::vector<Line>{};
}

int TestSink::count(std::string_view category, std::string_view message) const {
    int n = 0;
    for (const auto& l : lines())
        if (l.category == category && l.message == message) ++n;
    return n;
}

bool TestSink::contains(std::string_view category, std::string_view message) const {
    return count(category, message) > 0;
}

bool TestSink::containsPrefix(std::string_view category, std::string_view prefix) const {
    for (const auto& l : lines())
        if (l.category == category && std::string_view(l.message).starts_with(prefix)) return true;
    return false;
}

void TestSink::clear() {
    std::lock_guard lock(g_sinkMutex);
    if (g_sink) g_sink->clear();
}

} // namespace qf::log
