#pragma once
// Published properties for main-thread models.
//
// Every assignment, also of the value already held, first announces to the
// model's observers (willChange()), then stores, then runs the property's
// change rule. Initial values (the member initialiser, or initialize())
// announce nothing and run no rule. Views repaint on changed(), coalesced to
// one per turn of the main queue however many assignments that turn made.
// Writers that should publish only on change compare first themselves.
//
// Usage: derive from ObservableObject, then one member and one Q_PROPERTY
// line per property (the member doubles as the property's READ and WRITE):
//
//     class DeckViewModel : public qf::ObservableObject {
//         Q_OBJECT
//         Q_PROPERTY(double volume READ volume WRITE volume NOTIFY changed)
//         Q_PROPERTY(bool keyLock READ keyLock WRITE keyLock NOTIFY changed)
//     public:
//         qf::Published<double> volume{this, 0.85, &DeckViewModel::applyVolume};
//         qf::Published<bool> keyLock{this, false};
//     private:
//         void applyVolume(); // the change rule, after every assignment
//     };
//
//     model.volume = 0.5;          // announce, store, rule
//     double v = model.volume;     // or model.volume()
//     model.volume.modify([](double& v) { v *= 2; }); // in-place change
//     model.volume.initialize(x);  // during construction: silent
//     auto b = model.volume.binding(); // for a control: b.set(x) assigns
//     other.volume = model.volume();   // copy a value with (), not the member
//
// Main thread only.
#include <QObject>

#include <functional>
#include <utility>

namespace qf {

class ObservableObject : public QObject {
    Q_OBJECT
public:
    explicit ObservableObject(QObject* parent = nullptr);

    // Called by Published: announces now, and schedules one changed() for
    // the end of this turn.
    void announceWillChange();

signals:
    // Synchronous, before the new value is stored.
    void willChange();
    // Once per turn of the main queue after one or more assignments.
    void changed();

private:
    bool changePending_ = false;
    unsigned pendingSince_ = 0; // the main queue's reset count when posted
};

// A two-way binding handed to a control: a write is an assignment.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

template <class T>
class Published {
public:
    Published(ObservableObject* owner, T initial = T{}) : owner_(owner), value_(std::move(initial)) {}
    template <class Owner>
    Published(Owner* owner, T initial, void (Owner::*rule)())
        : owner_(owner), value_(std::move(initial)), rule_([owner, rule] { (owner->*rule)(); }) {}
    Published(ObservableObject* owner, T initial, std::function<void()> rule)
        : owner_(owner), value_(std::move(initial)), rule_(std::move(rule)) {}

    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    Published& operator=(T value) {
        assign(std::move(value));
        return *this;
    }

    const T& operator()() const { return value_; }
    void operator()(T value) { assign(std::move(value)); } // the Q_PROPERTY WRITE
    operator const T&() const { return value_; }
    const T& get() const { return value_; }
    const T* operator->() const { return &value_; }

    // An in-place change (insert into a map, change one field): announced
    // and ruled like an assignment.
    template <class F>
    void modify(F&& change) {
        owner_->announceWillChange();
        std::forward<F>(change)(value_);
        if (rule_) rule_();
    }

    // Sets the value silently: for initial values read during construction.
    void initialize(T value) { value_ = std::move(value); }

    // Replaces the change rule (for rules that need more than a member function).
    void setRule(std::function<void()> rule) { rule_ = std::move(rule); }

    Binding<T> binding() {
        return {[this] { return value_; }, [this](const T& v) { assign(v); }};
    }

private:
    void assign(T value) {
        owner_->announceWillChange();
        value_ = std::move(value);
        if (rule_) rule_();
    }

    ObservableObject* owner_;
    T value_;
    std::function<void()> rule_;
};

} // namespace qf
