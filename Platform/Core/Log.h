#pragma once
// Logging over QLoggingCategory, one category per component. Never call from
// a render thread: formatting allocates and the sink locks.
#include <QLoggingCategory>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace qf::log {

enum class Category {
    Engine, Decoder, Cue, Recorder, Sampler, App, DeckUI, Stems, LibraryUI, Library, Artwork,
    Watch, BridgeClips, Bridge, Automix, Controller, MIDI, Drops, ElevenLabs, Supertonic, Themes, Skins,
};

// The three levels of the program's log. Info maps to Qt's debug level,
// Default to info and Error to critical, so Qt filter rules still apply.
enum class Level { Info, Default, Error };

const QLoggingCategory& category(Category c);
const char* categoryName(Category c);

void write(Category c, Level level, std::string_view utf8);
void write(Category c, Level level, const QString& text);
// A literal takes the UTF-8 path; without this, Clang finds the two above equally good.
inline void write(Category c, Level level, const char* utf8) { write(c, level, std::string_view(utf8)); }

template <class Text> void info(Category c, const Text& t) { write(c, Level::Info, t); }
template <class Text> void notice(Category c, const Text& t) { write(c, Level::Default, t); }
template <class Text> void error(Category c, const Text& t) { write(c, Level::Error, t); }

struct Line {
    std::string category;
    Level level;
    std::string message;
};

// Captures every line written while it lives (and still forwards nothing to
// stderr), so a test can assert that a line was logged. One at a time.
class TestSink {
public:
    TestSink();
    ~TestSink();
    TestSink(const TestSink&) = delete;
    TestSink& operator=(const TestSink&) = delete;

    std::vector<Line> lines() const;
    bool contains(std::string_view category, std::string_view message) const;
    int count(std::string_view category, std::string_view message) const;
    bool containsPrefix(std::string_view category, std::string_view prefix) const;
    void clear();
};

} // namespace qf::log
