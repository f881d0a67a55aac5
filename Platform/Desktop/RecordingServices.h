#pragma once
// Recording fakes of the desktop services, for tests: each keeps what it
// was asked, unchanged, and answers what the test sets.
#include "Desktop/DesktopServices.h"

#include <QPointer>
#include <QWidget> // QPointer<QWidget> needs the whole type

#include <algorithm>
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
    void openFolder(const QString& folder) override { opened.push_back(folder); }
    std::vector<QStringList> shown;
    std::vector<QString> opened;
};

class RecordingPanels final : public Panels {
public:
    struct Call {
        OpenRequest request;
        std::function<void(QStringList)> completion;
    };
    void chooseFiles(const OpenRequest& request, std::function<void(QStringList)> completion) override {
        calls.push_back({request, std::move(completion)});
    }
    // Answers the oldest open call as the system panel would: paths of other
    // types are dropped, and an empty list (or Cancel, `std::nullopt`) calls nothing.
    void respond(std::optional<QStringList> paths) {
        if (calls.empty()) return;
        Call call = std::move(calls.front());
        calls.pop_front();
        answered.push_back(call.request);
        if (!paths) return;
        QStringList kept;
        for (const QString& p : *paths)
            if (std::any_of(call.request.types.begin(), call.request.types.end(), [&](const FileType& t) { return t.matches(p); }))
                kept.push_back(p);
        if (!kept.isEmpty()) call.completion(kept);
    }
    std::deque<Call> calls;
    std::vector<OpenRequest> answered;

    struct FolderCall {
        FolderRequest request;
        std::function<void(QString)> completion;
    };
    void chooseFolder(const FolderRequest& request, std::function<void(QString)> completion) override {
        folderCalls.push_back({request, std::move(completion)});
    }
    std::deque<FolderCall> folderCalls;
};

class RecordingWebPages final : public WebPages {
public:
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return accept ? accept(url) : true;
    }
    std::vector<QUrl> opened;
    // Whether an address opens; unset, every one does.
    std::function<bool(const QUrl&)> accept;
};

// All of them, installed as services() while it lives.
struct RecordingServices {
    RecordingServices() { setServicesForTesting(&view); }
    ~RecordingServices() { setServicesForTesting(nullptr); }
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;

    RecordingSavePanel savePanel;
    RecordingClipboard clipboard;
    RecordingTrash trash;
    RecordingFileManager fileManager;
    RecordingPanels panels;
    RecordingWebPages webPages;
    Services view{&savePanel, &clipboard, &trash, &fileManager, &panels, &webPages};
};

} // namespace qf::desktop
