#pragma once
// One process-wide clock drives every animation that moves with the music.
// It runs only while a deck plays or scratches (the app tick switches it).
// Targets are held weakly and called in list order over a copy taken when
// the tick begins; the half-frame hook runs first on even frames; the frame
// counter never resets. Main thread.
#include "ZentropeUI/Foundation/TickSource.h"

#include "Settings/UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qf {

class FrameTickTarget {
public:
    virtual void frameTick() = 0;

protected:
    ~FrameTickTarget() = default;
};

class FrameClock {
public:
    enum class Rate : int { everyFrame = 1, halfRate = 2, quarterRate = 4 };
    static std::optional<Rate> rateFromRaw(int raw);

    static constexpr int normalRate = 60;
    static constexpr int lowRate = 30;

    // The app's clock, on the timer source and the standard defaults.
    static FrameClock& shared();

    // defaults: where "display.lowFrameRate" lives; null means the standard store.
    explicit FrameClock(std::unique_ptr<TickSource> source, UserDefaults* defaults = nullptr);
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // Starts or stops; nothing when the state already matches.
    void setRunning(bool running);
    bool isRunning() const { return running_; }

    // Called on every even frame, before the targets of that tick.
    std::function<void()> onHalfFrame;

    // "display.lowFrameRate": read on every access; writing it restarts a
    // running clock at the new rate.
    bool lowFrameRate() const;
    void setLowFrameRate(bool low);

    // Registers target (a QObject implementing FrameTickTarget), replacing an
    // earlier registration of the same object; the new entry goes last.
    template <class T>
        requires std::derived_from<T, QObject> && std::derived_from<T, FrameTickTarget>
    void add(T* target, Rate rate) {
        addEntry(target, static_cast<FrameTickTarget*>(target), rate);
    }
    void remove(const QObject* target);

    std::int64_t frame() const { return std::int64_t(frame_); }
    // Registered entries, including those whose object is gone (for tests).
    std::size_t targetCount() const { return targets_.size(); }

    // One display tick; the source calls it.
    void step();

private:
    struct Entry {
        QPointer<QObject> object;
        FrameTickTarget* target;
        int rate;
    };
    void addEntry(QObject* object, FrameTickTarget* target, Rate rate);
    void startSource();

    std::unique_ptr<TickSource> source_;
    std::vector<Entry> targets_;
    std::uint64_t frame_ = 0; // wraps instead of overflowing
    UserDefaults* defaults_;
    bool running_ = false;
};

} // namespace qf
