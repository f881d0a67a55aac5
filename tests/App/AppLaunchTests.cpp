// Starts the real binary on the X screen of the Xvfb run and looks at its
// window through the X server (xdotool, xprop, xwd, and a WM_DELETE_WINDOW
// message sent as a window manager would).
#include "Core/Process.h"
#include "Library/LibraryRepository.h"
#include "Library/SQLiteDatabase.h"
#include "../Platform/MediaFixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

QString tool(const QString& program, const QStringList& args, int* rc = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    if (rc) *rc = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool haveX() {
    int rc = -1;
    return !qEnvironmentVariableIsEmpty("DISPLAY") && (tool("xdotool", {"version"}, &rc), rc == 0);
}

QStringList windows() {
    int rc = 0;
    const QString out = tool("xdotool", {"search", "--onlyvisible", "--name", "^Quillfen Pro$"}, &rc);
    return rc == 0 ? out.split('\n', Qt::SkipEmptyParts) : QStringList();
}

QRect geometry(const QString& id) {
    const QString out = tool("xdotool", {"getwindowgeometry", id});
    const auto pos = QRegularExpression(R"(Position: (-?\d+),(-?\d+))").match(out);
    const auto size = QRegularExpression(R"(Geometry: (\d+)x(\d+))").match(out);
    if (!pos.hasMatch() || !size.hasMatch()) return {};
    return QRect(pos.captured(1).toInt(), pos.captured(2).toInt(), size.captured(1).toInt(), size.captured(2).toInt());
}

template <class Done> bool waitFor(Done done) {
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired()) QThread::msleep(100);
    return done();
}

// The close request a window manager sends for the title bar's close button.
void sendDeleteWindow(const QString& id) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto atom = [c](const char* name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        free(reply);
        return a;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id.toUInt();
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // A round trip, so the server has taken the message before we go.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

namespace fs = std::filesystem;

// The X screen as `xwd -root` dumps it (a ZPixmap): header and colour table
// big-endian, the pixels in the header's byte order, each channel at its
// mask. With windows of several visuals on the screen xwd packs 24-bit
// pixels into 3 bytes, so the pixel size is the header's, never the stride's.
QImage screenImage() {
    QProcess p;
    p.start("xwd", {"-root", "-silent"});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
    const QByteArray dump = p.readAllStandardOutput();
    const auto* bytes = reinterpret_cast<const unsigned char*>(dump.constData());
    // An unsigned number of `size` bytes at `at`.
    const auto number = [bytes](qsizetype at, int size, bool msbFirst) {
        std::uint32_t v = 0;
        for (int i = 0; i < size; ++i) v |= std::uint32_t(bytes[at + i]) << 8 * (msbFirst ? size - 1 - i : i);
        return v;
    };
    if (dump.size() < 100) return {};
    const auto field = [&](int i) { return number(i * 4, 4, true); };
    const std::uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const bool msbFirst = field(7) == 1;
    const std::uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const std::uint32_t masks[3] = {field(14), field(15), field(16)};
    const qsizetype first = qsizetype(headerSize) + qsizetype(colours) * 12;
    const int size = int(bitsPerPixel / 8);
    if (format != 2 || (size != 3 && size != 4) || bytesPerLine < width * std::uint32_t(size) ||
        dump.size() < first + qsizetype(bytesPerLine) * height)
        return {};
    const auto channel = [](std::uint32_t v, std::uint32_t mask) {
        if (mask == 0) return 0;
        const int shift = std::countr_zero(mask);
        return int(((v & mask) >> shift) * 255 / (mask >> shift));
    };
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t v = number(first + qsizetype(y) * bytesPerLine + qsizetype(x) * size, size, msbFirst);
            image.setPixel(int(x), int(y), qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2])));
        }
    return image;
}

QImage saveScreen(const QString& name) {
    QImage image = screenImage();
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/app-launch"));
    if (!image.isNull()) image.save(QStringLiteral(QF_SCREENS_DIR "/app-launch/") + name + QStringLiteral(".png"));
    return image;
}

// Kick clicks on every beat over a held chord, as a DJ's test tracks sound.
qf::test::PcmData clickAndChord(double seconds, double bpm) {
    const int rate = 44100;
    const auto frames = std::int64_t(seconds * rate);
    qf::test::PcmData d{2, rate, 16, {}};
    d.samples.resize(std::size_t(frames * 2));
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double sinceBeat = std::fmod(t, 60 / bpm);
        const double click = std::sin(2 * std::numbers::pi * 1000 * sinceBeat) * std::exp(-sinceBeat * 60);
        double chord = 0;
        for (double f : {220.0, 277.18, 329.63}) chord += 0.1 * std::sin(2 * std::numbers::pi * f * t);
        const auto v = std::int32_t(std::lround(std::clamp(0.6 * click + chord, -1.0, 1.0) * 32000));
        d.samples[std::size_t(2 * i)] = d.samples[std::size_t(2 * i + 1)] = v;
    }
    return d;
}

struct StockTrack {
    const char* title;
    const char* artist;
    double bpm;
    int camelot;
};
const std::vector<StockTrack> fourTracks = {{"Amber Line", "Nadia Vell", 120, 8},
                                            {"Blue Hour", "Orrin Kaye", 120, 9},
                                            {"Copper Sky", "The Lowlands", 126, 5},
                                            {"Driftwood", "Mira Sol", 126, 11}};

// Tracks imported and analysed by an earlier run, as a DJ's library holds them.
void stockLibrary(const fs::path& library, const fs::path& music, const std::vector<StockTrack>& tracks = fourTracks) {
    using Track = StockTrack;
    auto repository = qf::LibraryRepository::open(library / "library.sqlite");
    ASSERT_TRUE(repository) << repository.error().description();
    fs::create_directories(music);
    const double seconds = 20;
    for (std::size_t i = 0; i < std::size(tracks); ++i) {
        const Track& t = tracks[i];
        const fs::path path = music / (std::string(t.title) + ".wav");
        qf::test::writeWav(path, clickAndChord(seconds, t.bpm));
        qf::ImportedMetadata meta(t.title);
        meta.artist = t.artist;
        meta.genre = "House";
        meta.duration = seconds;
        meta.fileSize = std::int64_t(fs::file_size(path));
        meta.tagBPM = t.bpm;
        auto row = (*repository)->insert(path.string(), meta, qf::dateFromSecondsSince1970(1'790'000'000.0 + double(i) * 60));
        ASSERT_TRUE(row) << row.error().description();
        const qf::TrackAnalysis analysis(seconds, qf::BeatGrid(t.bpm, 0, 4), 0.9, qf::MusicalKey::fromCamelot(t.camelot, true),
                                         0.8, 6, std::nullopt);
        ASSERT_TRUE((*repository)->saveAnalysis(analysis, row->id));
    }
}

// Every row of the tracks table, every column as text, in id order.
std::vector<std::string> trackRows(const fs::path& file) {
    auto db = qf::SQLiteDatabase::open(file.string(), false);
    if (!db) return {"cannot open: " + db.error().description()};
    auto rows = (*db)->query("SELECT * FROM tracks ORDER BY id", {}, [](const qf::SQLiteDatabase::Statement& s) {
        std::string row;
        for (int c = 0; c < s.columnCount(); ++c) row += s.optionalText(c).value_or("NULL") + '|';
        return row;
    });
    if (!rows) return {"cannot read: " + rows.error().description()};
    return *rows;
}

std::string integrity(const fs::path& file) {
    auto db = qf::SQLiteDatabase::open(file.string(), false);
    if (!db) return db.error().description();
    auto rows = (*db)->query("PRAGMA integrity_check", {},
                             [](const qf::SQLiteDatabase::Statement& s) { return s.text(0); });
    if (!rows) return rows.error().description();
    std::string all;
    for (const auto& r : *rows) all += r;
    return all;
}

bool near(QRgb pixel, QRgb colour, int tolerance = 3);

// The header bar's panel colour and the window's own background.
constexpr QRgb headerPanel = qRgb(22, 24, 29), windowBackground = qRgb(12, 13, 16);

// The main view's top on the screen: the menu bar sits above it, so the first
// scan line of the header's panel near the window's left edge (the window's
// top when none is found in the first 60 lines).
int viewTop(const QImage& screen, const QRect& window) {
    for (int y = window.top(); y < window.top() + 60; ++y)
        if (screen.rect().contains(window.left() + 2, y) && near(screen.pixel(window.left() + 2, y), headerPanel))
            return y;
    return window.top();
}

// Text lines in the track table's title column (right of the row icons, left
// of the artists), below the tab strip and the filter bar: runs of scan lines
// holding light ink. The empty library's placeholder is centred, far from
// this column. Measured from the main view's top, below the menu bar; the
// column starts right of the library sidebar (210 wide, then its line).
int titleLines(const QImage& screen, const QRect& window) {
    const int top = viewTop(screen, window);
    constexpr int sidebar = 210 + 1 + 1;
    const QRect column(window.x() + 45 + sidebar, top + 775, 230, window.bottom() - top - 785);
    int runs = 0;
    bool inRun = false;
    for (int y = column.top(); y <= column.bottom(); ++y) {
        bool ink = false;
        for (int x = column.left(); x <= column.right() && !ink; ++x)
            ink = screen.rect().contains(x, y) && qGray(screen.pixel(x, y)) > 150;
        if (ink && !inRun) ++runs;
        inRun = ink;
    }
    return runs;
}

bool near(QRgb pixel, QRgb colour, int tolerance) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

// Adds "tour.completed": true to the configuration's defaults, keeping the rest.
void markTourCompleted(const QString& config) {
    const QString folder = config + "/Quillfen Pro";
    QDir().mkpath(folder);
    QFile file(folder + "/defaults.json");
    QJsonObject stored;
    if (file.open(QIODevice::ReadOnly)) stored = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    stored.insert("tour.completed", true);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(stored).toJson());
}

struct Launch {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString id;

    // `tour`: let the welcome tour come as on a first launch; otherwise the
    // configuration records it as completed (it would dim the window).
    Launch(const QString& library, const QString& config, const QStringList& more = {}, bool tour = false,
           const QString& locale = {}) {
        if (!tour) markTourCompleted(config);
        auto env = QProcessEnvironment::systemEnvironment();
        if (!locale.isEmpty()) {
            env.insert("LC_ALL", locale);
            env.insert("LANG", locale);
        }
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("QT_LOGGING_RULES", "App.info=true");
        process->setProcessEnvironment(env);
        process->start(QF_QUILLFEN, QStringList{"--library", library} + more);
    }
    // Mapped is not settled: the app places a restored window once more after
    // showing it, which on a busy machine can land after a move made at once.
    // A user drags a window they can see drawn.
    bool waitForPaint() {
        return waitFor([this] {
            const QRect frame = geometry(id);
            const QImage screen = screenImage();
            // The window's own background left of the deck row (the header bar fills the top).
            const QPoint inside = frame.topLeft() + QPoint(2, 300);
            return screen.rect().contains(inside) && near(screen.pixel(inside), qRgb(12, 13, 16));
        });
    }
    bool waitForWindow() {
        // Xvfb resets when its last client leaves, and a start during the
        // reset finds no display: start again, as a user would.
        QByteArray said;
        bool shown = false;
        for (int attempt = 0;; ++attempt) {
            shown = waitFor([this] { return windows().size() == 1 || process->state() == QProcess::NotRunning; }) &&
                    windows().size() == 1;
            if (shown || process->state() != QProcess::NotRunning) break;
            said = process->readAllStandardError();
            if (attempt == 2 || !said.contains("could not connect to display")) break;
            QThread::msleep(200);
            process->start(process->program(), process->arguments());
        }
        if (shown) {
            id = windows().first();
            // Mapped before Qt applied its first configure: wait for the size.
            shown = waitFor([this] { return geometry(id).width() > 0; });
        }
        if (!shown) {
            // What the app said so far, to tell a slow start from a stuck one.
            process->waitForReadyRead(500);
            const QByteArray err = said + process->readAllStandardError();
            std::fprintf(stderr, "no window from quillfen (%s); its log:\n%s\n",
                         process->state() == QProcess::NotRunning ? "ended" : "still running", err.constData());
        }
        return shown;
    }
    // Exit status and how many orderly quits the log shows.
    std::pair<int, int> finish() {
        if (process->state() != QProcess::NotRunning) {
            EXPECT_TRUE(process->waitForFinished(60000));
        }
        const QString err = QString::fromUtf8(process->readAllStandardError());
        return {process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1, int(err.count("quitCleanly"))};
    }
    void terminate() { ::kill(pid_t(process->processId()), SIGTERM); }
    // Asks again while the process runs: a window manager's close request
    // can arrive before the client is ready for it, and the user clicks again.
    void closeAsWindowManager() {
        for (int i = 0; i < 10 && process->state() != QProcess::NotRunning; ++i) {
            sendDeleteWindow(id);
            process->waitForFinished(5000);
        }
    }
};

class AppLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveX()) GTEST_SKIP() << "needs an X display and xdotool (the .xvfb run)";
        ASSERT_TRUE(windows().isEmpty());
    }
    qf::TempDir dir{"qf-app"};
    QString library = QString::fromStdString((dir.path() / "Library").string());
    QString config = QString::fromStdString((dir.path() / "config").string());
};

TEST_F(AppLaunch, FirstWindowHandOverAndSigterm) {
    Launch first(library, config);
    ASSERT_TRUE(first.waitForWindow());
    EXPECT_EQ(geometry(first.id), QRect(20, 10, 1472, 924));
    const QString hints = tool("xprop", {"-id", first.id, "WM_NORMAL_HINTS"});
    EXPECT_TRUE(hints.contains("minimum size: 1100 by 640")) << hints.toStdString();

    Launch second(library, config);
    EXPECT_EQ(second.finish(), std::make_pair(0, 0)); // handed over
    EXPECT_EQ(windows().size(), 1);

    first.terminate();
    EXPECT_EQ(first.finish(), std::make_pair(0, 1));
}

TEST_F(AppLaunch, SavedFrameRestoresAndComesBackFromOffScreen) {
    {
        Launch app(library, config);
        ASSERT_TRUE(app.waitForWindow());
        tool("xdotool", {"windowmove", app.id, "100", "60"});
        ASSERT_TRUE(waitFor([&] { return geometry(app.id).topLeft() == QPoint(100, 60); }));
        app.closeAsWindowManager(); // closing the last window quits
        EXPECT_EQ(app.finish(), std::make_pair(0, 1));
    }
    {
        Launch app(library, config);
        ASSERT_TRUE(app.waitForWindow());
        EXPECT_EQ(geometry(app.id), QRect(100, 60, 1472, 924)); // restored, no first frame
        ASSERT_TRUE(app.waitForPaint());
        tool("xdotool", {"windowmove", app.id, "6000", "5000"});
        ASSERT_TRUE(waitFor([&] { return geometry(app.id).topLeft() == QPoint(6000, 5000); }));
        app.terminate();
        EXPECT_EQ(app.finish(), std::make_pair(0, 1));
    }
    Launch app(library, config);
    ASSERT_TRUE(app.waitForWindow());
    EXPECT_EQ(geometry(app.id), QRect(20, 10, 1472, 924)); // centred on the screen
    app.terminate();
    EXPECT_EQ(app.finish(), std::make_pair(0, 1));
}

// A library of four analysed tracks, opened as a DJ opens it: the window at
// its first frame on the screen with the rows drawn, closed by the window
// manager's close request; then once more, ended by SIGTERM. Each run ends
// with status 0 and leaves a sound file holding the same rows.
TEST_F(AppLaunch, AStockedLibraryShowsItsRowsAndEndsCleanlyClosedOrTerminated) {
    stockLibrary(library.toStdString(), dir.path() / "Music");
    const fs::path file = fs::path(library.toStdString()) / "library.sqlite";
    const auto rows = trackRows(file);
    ASSERT_EQ(rows.size(), 4u);
    {
        Launch app(library, config);
        ASSERT_TRUE(app.waitForWindow());
        const QRect frame = geometry(app.id);
        EXPECT_EQ(frame, QRect(20, 10, 1472, 924));
        // The instance name the menu entry's StartupWMClass names.
        const QString wmClass = tool("xprop", {"-id", app.id, "WM_CLASS"});
        EXPECT_TRUE(wmClass.contains("\"quillfen\"")) << wmClass.toStdString();
        // Painted once the rows are on the screen.
        QImage screen;
        EXPECT_TRUE(waitFor([&] { return (screen = screenImage(), titleLines(screen, frame) == 4); }))
            << titleLines(screen, frame) << " title lines";
        saveScreen("01-four-tracks");
        EXPECT_EQ(screen.size(), QSize(1512, 944));
        // Inside the main view's corners the header bar's panel (top) and the
        // window's own background (bottom); the bare screen around the window.
        // The menu bar lies between the window's top and the view's.
        const QRgb background = windowBackground;
        const int barHeight = viewTop(screen, frame) - frame.top();
        EXPECT_GT(barHeight, 10) << "the menu bar above the view";
        EXPECT_LT(barHeight, 50);
        const QRect view = frame.adjusted(0, barHeight, 0, 0);
        for (QPoint corner : {view.topLeft(), view.topRight(), view.bottomLeft(), view.bottomRight()}) {
            const bool top = corner.y() == view.top();
            const QPoint inside = corner + QPoint(corner.x() == frame.left() ? 2 : -2, top ? 2 : -2);
            const QPoint outside = corner + QPoint(corner.x() == frame.left() ? -2 : 2, top ? -2 - barHeight : 2);
            EXPECT_TRUE(near(screen.pixel(inside), top ? headerPanel : background))
                << inside.x() << "," << inside.y() << " " << std::hex << screen.pixel(inside);
            EXPECT_FALSE(near(screen.pixel(outside), background)) << outside.x() << "," << outside.y();
        }
        app.closeAsWindowManager();
        EXPECT_EQ(app.finish(), std::make_pair(0, 1));
    }
    EXPECT_EQ(integrity(file), "ok");
    EXPECT_EQ(trackRows(file), rows);
    {
        Launch app(library, config);
        ASSERT_TRUE(app.waitForWindow());
        const QRect frame = geometry(app.id);
        EXPECT_TRUE(waitFor([&] { return titleLines(screenImage(), frame) == 4; }));
        saveScreen("02-four-tracks-again");
        app.terminate();
        EXPECT_EQ(app.finish(), std::make_pair(0, 1));
    }
    EXPECT_EQ(integrity(file), "ok");
    EXPECT_EQ(trackRows(file), rows);
}

// A track tagged in Japanese on the real window, at its first frame and at
// the minimum size: the title and artist lines are drawn (the screenshots
// show them without boxes).
TEST_F(AppLaunch, AJapaneseTaggedTrackShowsInTheTable) {
    std::vector<StockTrack> tracks = fourTracks;
    tracks.push_back({"\u6771\u4eac\u306e\u591c (Tokyo Night)", "\u30ca\u30a4\u30c8\u30fb\u30af\u30eb\u30fc", 124, 4});
    stockLibrary(library.toStdString(), dir.path() / "Music", tracks);
    Launch app(library, config);
    ASSERT_TRUE(app.waitForWindow());
    const QRect frame = geometry(app.id);
    QImage screen;
    // Four rows fit under the library's bars at the first frame; the
    // Japanese title sorts first.
    EXPECT_TRUE(waitFor([&] { return (screen = screenImage(), titleLines(screen, frame) == 4); }))
        << titleLines(screen, frame) << " title lines";
    saveScreen("03-japanese-first-frame");
    tool("xdotool", {"windowsize", app.id, "1100", "640"});
    ASSERT_TRUE(waitFor([&] { return geometry(app.id).size() == QSize(1100, 640); }));
    // Repainted at the new size: the window's own background in its new corner.
    EXPECT_TRUE(waitFor([&] {
        const QRect f = geometry(app.id);
        const QImage now = screenImage();
        const QPoint corner = f.bottomRight() - QPoint(2, 2);
        return now.rect().contains(corner) && near(now.pixel(corner), qRgb(12, 13, 16));
    }));
    saveScreen("04-japanese-minimum");
    app.terminate();
    EXPECT_EQ(app.finish(), std::make_pair(0, 1));
}

// Ctrl+Q from the menu bar: the orderly quit runs once, the program ends
// with status 0, and the run is marked as ended (no running flag left in the
// defaults file nor as the library folder's flag file).
TEST_F(AppLaunch, CtrlQQuitsInOrder) {
    Launch app(library, config);
    ASSERT_TRUE(app.waitForWindow());
    ASSERT_TRUE(app.waitForPaint());
    tool("xdotool", {"windowactivate", "--sync", app.id});
    tool("xdotool", {"key", "--window", app.id, "ctrl+q"});
    ASSERT_TRUE(app.process->waitForFinished(5000));
    EXPECT_EQ(app.finish(), std::make_pair(0, 1));
    QFile defaults(config + "/Quillfen Pro/defaults.json");
    if (defaults.open(QIODevice::ReadOnly)) {
        const QJsonObject stored = QJsonDocument::fromJson(defaults.readAll()).object();
        EXPECT_NE(stored.value("session.running"), QJsonValue(true));
    }
    // SessionStore::runningFlagName
    EXPECT_FALSE(QFile::exists(library + "/running"));
}

// "--load" of a FIFO or of a link to /dev/zero under an audio name: the
// window comes up, deck A says the file couldn't be opened (the log shows
// no import), and SIGTERM still ends the program in order.
TEST_F(AppLaunch, ALoadOfAFifoOrADeviceNeitherHangsNorStopsTheQuit) {
    const fs::path fifo = dir.path() / "fifo.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path zero = dir.path() / "zero.mp3";
    fs::create_symlink("/dev/zero", zero);
    int shot = 0;
    for (const fs::path& path : {fifo, zero}) {
        SCOPED_TRACE(path.filename().string());
        Launch app(library, config, {"--load", QString::fromStdString(path.string())});
        ASSERT_TRUE(app.waitForWindow());
        // The message's alert painted.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        saveScreen(QStringLiteral("05-load-hostile-") + QString::number(++shot));
        app.terminate();
        EXPECT_EQ(app.finish(), std::make_pair(0, 1));
    }
}

} // namespace


// ---- the window test hooks on the real binary ----------------------------------------

namespace {

QByteArray runToEnd(Launch& app, int timeoutMs = 60000) {
    EXPECT_TRUE(app.process->waitForFinished(timeoutMs));
    return app.process->readAllStandardOutput();
}

} // namespace

TEST_F(AppLaunch, DumpMenusPrintsTheFileAndLibraryMenus) {
    Launch app(library, config, {"--dump-menus"});
    const QByteArray out = runToEnd(app);
    EXPECT_EQ(app.process->exitCode(), 0);
    QFile expected(QStringLiteral(QF_SOURCE_DIR "/tests/App/dump-menus.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.toStdString(), expected.readAll().toStdString());
}

TEST_F(AppLaunch, TheResizeTestPrintsItsStepsInEveryLocale) {
    QStringList locales{QString()};
    QProcess list;
    list.start("locale", {"-a"});
    list.waitForFinished(5000);
    const QString available = QString::fromUtf8(list.readAllStandardOutput()).toLower();
    if (available.contains("de_de.utf8") || available.contains("de_de.utf-8")) locales << "de_DE.UTF-8";
    else std::fprintf(stderr, "de_DE.UTF-8 is not installed: the comma-locale run is skipped\n");
    const QRegularExpression line(QStringLiteral("^RESIZE step \\d+ width \\d+ height \\d+ took \\d+\\.\\d ms$"));
    for (const QString& locale : locales) {
        Launch app(library, config, {"--resize-test", "--resize-height"}, false, locale);
        const QStringList lines = QString::fromUtf8(runToEnd(app)).split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(app.process->exitCode(), 0) << locale.toStdString();
        EXPECT_EQ(lines.size(), 160) << locale.toStdString();
        for (const QString& l : lines) EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
    }
}

TEST_F(AppLaunch, TheWindowShotShowsTheTourOnAFirstLaunchOnly) {
    for (const bool first : {true, false}) {
        qf::TempDir run{"qf-shot"};
        const QString shot = QString::fromStdString((run.path() / "out.png").string());
        const QString fresh = QString::fromStdString((run.path() / "config").string());
        Launch app(QString::fromStdString((run.path() / "Library").string()), fresh, {"--window-shot", shot}, first);
        runToEnd(app);
        EXPECT_EQ(app.process->exitCode(), 0);
        const QImage png(shot);
        ASSERT_FALSE(png.isNull()) << first;
        // A corner of the header: the panel colour (22, 24, 29), or that under the dim.
        const QRgb corner = png.pixel(png.width() - 3, png.height() - 3);
        if (first) {
            EXPECT_LT(qGray(corner), 8) << first;
            // The step 0 card, raised panel (33, 36, 42), about the centre.
            EXPECT_TRUE(near(png.pixel(png.width() / 2 - 170, png.height() / 2), qRgb(33, 36, 42), 3));
        } else {
            EXPECT_GE(qGray(corner), 10) << first;
        }
    }
}
