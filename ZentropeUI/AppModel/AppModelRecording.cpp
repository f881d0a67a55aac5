// Mix recording: the file named after the local start time in the
// recordings folder, the start and stop of the engine's recorder, the
// seconds counter of the tick and how a recording ended.
#include "ZentropeUI/AppModel/AppModel.h"

#include "Core/Log.h"
#include "Desktop/DesktopServices.h"
#include "Media/AacFileWriter.h"
#include "Tasks/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <cmath>

namespace qf {

namespace {

// Names that cannot all be taken within one second.
constexpr int kMaxNameTries = 1000;

bool taken(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

// "Mix <stamp>.m4a", then "Mix <stamp> 2.m4a", "… 3", …
QString recordingName(const QString& stamp, int n) {
    QString name = QStringLiteral("Mix ") + stamp;
    if (n > 1) name += QLatin1Char(' ') + QString::number(n);
    return name + QStringLiteral(".m4a");
}

} // namespace

QString AppModel::recordingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + QStringLiteral("/Quillfen Recordings");
}

void AppModel::toggleRecording() {
    if (isRecording())
        stopRecording();
    else
        startRecording();
}

void AppModel::startRecording() {
    // Qt formats the pattern with ASCII digits whatever the locale, so the
    // name does not change with the user's number system.
    const QString stamp = WallClock::now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    const QDir folder(recordingsFolder());
    const auto& layout = engine_->connectedLayout();
    const double rate = layout && layout->sampleRate > 0 ? layout->sampleRate : DJEngine::kFallbackSampleRate;

    auto& recorder = engine_->recorder();
    const QPointer<AppModel> weak(this);
    recorder.onFailure = [weak](const MixRecorder::Recording& r) {
        if (weak) weak->recordingEnded(r);
    };
    // The recorder never replaces a file: a name taken meanwhile is a
    // refusal, and the next name is tried.
    Result<void> started = makeError(0, "no free name");
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const QString path = folder.filePath(recordingName(stamp, n));
        if (taken(path)) continue;
        started = recorder.start(path.toStdString(), rate);
        if (started || started.error().code != media::AacFileWriter::errorExists) break;
    }
    if (!started) {
        log::error(log::Category::App, "Recording start failed: " + started.error().description());
        engineError = QStringLiteral("Couldn’t start recording: ") + QString::fromStdString(started.error().description());
        return;
    }
    isRecording = true;
    engineError = std::nullopt;
}

void AppModel::stopRecording() {
    if (auto r = engine_->recorder().stop())
        recordingEnded(*r);
    else
        recordingEnded({});
}

void AppModel::recordingEnded(const MixRecorder::Recording& r) {
    using Status = MixRecorder::Recording::Status;
    if (!r.path.empty()) {
        const QString path = QString::fromStdString(r.path.string());
        if (QFileInfo::exists(path)) lastRecording = QUrl::fromLocalFile(path);
    }
    isRecording = false;
    recordingSeconds = 0.0;
    switch (r.status) {
    case Status::saved:
        break;
    case Status::incomplete:
        engineError = QStringLiteral("The recording was saved with gaps: ") +
                      QString::number(r.lostSeconds + r.failedSeconds, 'f', 1) +
                      QStringLiteral(" s of the mix couldn’t be written.");
        break;
    case Status::failed:
        engineError = QStringLiteral("Couldn’t save the recording: ") +
                      QString::fromStdString(r.error ? r.error->description() : std::string());
        break;
    }
}

void AppModel::recordingTick() {
    if (!isRecording()) return;
    const double seconds = std::floor(engine_->recorder().duration());
    if (seconds != recordingSeconds()) recordingSeconds = seconds;
}

void AppModel::showRecordingsInFileManager() {
    auto* manager = desktop::services().fileManager;
    if (!manager) return;
    if (lastRecording() && QFileInfo::exists(lastRecording()->toLocalFile())) {
        manager->showItems({lastRecording()->toLocalFile()});
        return;
    }
    const QString folder = recordingsFolder();
    QDir().mkpath(folder); // a failure shows in the file manager
    manager->openFolder(folder);
}

} // namespace qf
