#pragma once
// The tutorial recorder: "--tutorial lesson.json" plays a lesson script on
// the running window while the window and the master mix are recorded,
// then has the narration, the mix and the picture assembled into one MP4.
//
// Its published state is what the overlay draws over the window (the
// caption, the ring, the tap ripple, the title card, the lesson badge and
// the drawn controller panel). It changes on the main thread only, and only
// while a run plays; without "--tutorial" the director never runs and every
// value keeps its initial one.
//
// One director a process: shared(). Tests make their own and run it with
// fakes through Services. Main thread.
#include "Model/Published.h"
#include "ZentropeUI/Harness/DevFlags.h"
#include "ZentropeUI/Harness/DuckEnvelope.h"
#include "ZentropeUI/Harness/Job.h"
#include "ZentropeUI/Harness/TutorialError.h"
#include "ZentropeUI/Harness/TutorialNarration.h"
#include "ZentropeUI/Harness/TutorialPresentation.h"
#include "ZentropeUI/Harness/TutorialScript.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qf {

class AppModel;

namespace tutorial {
class FrameCapture;
}

class TutorialDirector : public ObservableObject {
    Q_OBJECT
public:
    // A full-window title card; a tap ripple or a key flash of the drawn
    // panel (every action takes a new serial, so two taps on one target differ).
    using Card = tutorial::Card;
    using Tap = tutorial::Tap;
    using OptionalText = std::optional<QString>;
    using OptionalCard = std::optional<Card>;
    using OptionalTap = std::optional<Tap>;
    using KeySet = QSet<QString>;

    // What a run uses of the process; empty members are the program's own.
    struct Services {
        using CaptureFactory = std::function<tutorial::Result<std::unique_ptr<tutorial::FrameCapture>>(
            QWidget* window, const std::filesystem::path& path, int width, int height)>;
        // The window recorder (empty: FrameCapture at 30 frames a second).
        CaptureFactory capture;
        // The local voice engine (empty: the program's own).
        tutorial::LocalVoice localVoice;
        // What the cloud voice talks to (empty members: the program's own).
        tutorial::CloudVoiceAccess cloud;
        // How the run ends: with no failure after "TUTORIAL done: …", else
        // with the failure after "TUTORIAL failed: …" was printed (empty:
        // quit the application, or exit 1 at once).
        std::function<void(std::optional<tutorial::Failure>)> finished;
        // The chosen window, before it is sized (empty: the largest
        // visible top-level widget window).
        std::function<QWidget*()> chooseWindow;
    };

    explicit TutorialDirector(QObject* parent = nullptr);
    TutorialDirector(Services services, QObject* parent = nullptr);
    ~TutorialDirector() override;

    // The process's director, made on first use.
    static TutorialDirector& shared();
    // True with "--tutorial" among the launch arguments.
    static bool isActive() { return DevFlags::tutorial(); }

    // Called once by the application's launch jobs, at the end of the app
    // model's launch arguments: returns at once without "--tutorial";
    // otherwise reads the piped key when asked ("--elevenlabs-key-stdin"),
    // then starts the recording job on the shared director and returns.
    static void runIfRequested(AppModel& model);

    // The window a run records: of the visible top-level windows of widgets
    // (normal windows, not tools or popups), the largest; the earlier of
    // two equal ones. None without any.
    static QWidget* recordableWindow();

    // The launch with its arguments, on this director (tests). `input` is
    // what "--elevenlabs-key-stdin" reads one line of.
    void launch(AppModel& model, const QStringList& arguments, std::istream& input,
                const std::filesystem::path& workingDirectory);

    // Performs one action at once on the model's decks; the tap and the
    // flash are published first, with the next serial.
    void perform(const tutorial::Action& action);

    // ---- published state (the overlay's) ----
    Published<OptionalText> caption{this};
    Published<OptionalText> highlight{this};
    Published<OptionalTap> tap{this};
    Published<OptionalCard> card{this};
    Published<OptionalText> lessonTitle{this};
    Published<bool> showSB2{this, false};
    Published<KeySet> sb2Lit{this};
    Published<OptionalTap> sb2Flash{this};
    Published<OptionalText> sb2Hint{this};
    Published<OptionalText> sb2Over{this};

    // The ten published values, read at once (the overlay's reading).
    tutorial::Presentation presentation() const;

    // ---- plain state ----
    std::int64_t serial() const { return serial_; }
    const std::optional<std::string>& pipedKey() const { return pipedKey_; }
    QWidget* window() const { return window_.data(); }
    // The narration clips placed on the recording's timeline (after a run).
    const std::vector<tutorial::VoicePlacement>& placedClips() const { return placed_; }

    // Starts the run of a decoded script on `model`, to `output` (its work
    // folder beside it), and returns. launch() starts it after reading the
    // script; tests start it directly.
    void run(tutorial::Script script, AppModel& model, std::filesystem::path output);

private:
    harness::Job launchJob(std::filesystem::path script, std::filesystem::path output);
    harness::Job runJob(tutorial::Script script, std::filesystem::path output);
    harness::Task<tutorial::Result<void>> record(tutorial::Script script, std::filesystem::path output);
    void failOn(std::exception_ptr error);
    void end(std::optional<tutorial::Failure> failure, const std::filesystem::path& output);
    bool settled() const;
    void publishStep(const tutorial::Step& step);

    Services services_;
    std::int64_t serial_ = 0;
    std::optional<std::string> pipedKey_;
    QPointer<AppModel> model_;
    QPointer<QWidget> window_;
    std::vector<tutorial::VoicePlacement> placed_;
};

} // namespace qf
