// Starts the real binary on the X screen of the Xvfb run and looks at its
// window through the X server (xdotool, xprop, and a WM_DELETE_WINDOW
// message sent as a window manager would).
#include "Core/Process.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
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

struct Launch {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString id;

    Launch(const QString& library, const QString& config) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("QT_LOGGING_RULES", "App.info=true");
        process->setProcessEnvironment(env);
        process->start(QF_QUILLFEN, {"--library", library});
    }
    bool waitForWindow() {
        if (!waitFor([] { return windows().size() == 1; })) return false;
        id = windows().first();
        // Mapped before Qt applied its first configure: wait for the size.
        return waitFor([this] { return geometry(id).width() > 0; });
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

} // namespace
