#pragma once
// The observer list of the stand-in app models: observe() as the models
// declare it, announce() calls every observer whose owner lives.
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace qf::test {

struct FakeObservers {
    void add(QObject* owner, std::function<void()> onChange) { list.push_back({owner, std::move(onChange)}); }
    void announce() {
        for (auto& [owner, fn] : std::vector(list))
            if (owner) fn();
    }
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> list;
};

} // namespace qf::test
