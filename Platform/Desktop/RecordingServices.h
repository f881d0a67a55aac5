#pragma once
// Recording fakes of the desktop services, for tests: each keeps what it
// was asked, unchanged, and answers what the test sets.
#include "Desktop/DesktopServices.h"

#include <deque>
#include <vector>

namespace qf::desktop {

class RecordingSavePanel final : public SavePanel {
public:
    struct Call {
        QPointer<QWidget> window;
        SaveRequest request;
        std::function<void(std::optional<QString>)> done;
    };
    void run(QWidget* window, const SaveRequest& request, std::function<void(std::optional<QString>)> done) override {
        calls.push_back({window, request, std::move(done)});
    }
    // Answers the oldest open call (a path, or nothing for Cancel).
    void respond(std::optional<QString> path) {
        if (calls.empty()) return;
        auto done = std::move(calls.front().done);
        answered.push_back(std::move(calls.front().request));
        calls.pop_front();
        done(std::move(path));
    }
    std::deque<Call> calls;
    std::vector<SaveRequest> answered;
};

class RecordingClipboard final : public Clipboard {
public:
    void setText(const QString& text) override { writes.push_back(text); }
    QString text() const override { return writes.empty() ? QString() : writes.back(); }
    std::vector<QString> writes;
};

class RecordingTrash final : public Trash {
public:
    Result<QString> moveToTrash(const QString& path) override {
        moved.push_back(path);
        if (failure) return std::unexpected(*failure);
        return QStringLiteral("/trash/") + QString::number(moved.size());
    }
    std::vector<QString> moved;
    std::optional<Error> failure;
};

class RecordingFileManager final : public FileManager {
public:
    void showItems(const QStringList& paths) override { shown.push_back(paths); }
    std::vector<QStringList> shown;
};

// All four, installed as services() while it lives.
struct RecordingServices {
    RecordingServices() { setServicesForTesting(&view); }
    ~RecordingServices() { setServicesForTesting(nullptr); }
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;

    RecordingSavePanel savePanel;
    RecordingClipboard clipboard;
    RecordingTrash trash;
    RecordingFileManager fileManager;
    Services view{&savePanel, &clipboard, &trash, &fileManager};
};

} // namespace qf::desktop
