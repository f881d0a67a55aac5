#pragma once
// One peak meter with decay and clip hold, in single precision. It calls its
// observers directly (not a published property), so a level change redraws
// the meter alone. Uptime seconds time the clip hold. A QObject only so that
// views can hold it weakly. Main thread.
#include <QObject>
#include <functional>
#include <vector>

namespace qf {

class LevelMeterModel : public QObject {
public:
    using QObject::QObject;

    static constexpr float decay = 0.82f;
    static constexpr float floor = 0.001f;
    static constexpr float changeThreshold = 0.002f;
    static constexpr double clipHoldSeconds = 1.5;

    float level() const { return level_; }
    bool isClipping() const { return isClipping_; }

    // A new peak reading. A rise is stored when it moves the level by more
    // than the threshold; the decay on every reading. Observers hear of a
    // level more than the threshold from the one they last heard of, of the
    // level reaching 0, and of a flip of the clip state. A NaN reading counts
    // as silence.
    void ingest(float peak, bool clipped);

    // Registers notify for owner, replacing the owner's earlier entries; the
    // new entry goes last.
    void observe(const void* owner, std::function<void()> notify);
    // Removes every entry of owner.
    void removeObserver(const void* owner);
    std::size_t observerCount() const { return observers_.size(); }
    const void* observerOwner(std::size_t i) const { return observers_[i].owner; }

private:
    struct Observer {
        const void* owner;
        std::function<void()> notify;
    };
    float level_ = 0;
    float notified_ = 0; // the level the observers last heard of
    bool isClipping_ = false;
    double clippedAt_ = -10;
    std::vector<Observer> observers_;
};

} // namespace qf
