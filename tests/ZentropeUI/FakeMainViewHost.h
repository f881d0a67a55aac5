/*
 * Stands in for the app behind the main view, so a test can set what the view shows and read back
 * what the view asked for. A setter stores its value first and then runs the observers, so a
 * callback that reads the host sees the new state. Loads, drops and imports are appended to public
 * vectors in call order and announce nothing.
 */
#pragma once
// A stand-in app model for the main view: records the calls, holds the
// presentation fields and announces their changes at once.
#include "FakeObservers.h"
#include "ZentropeUI/Models/MainViewHost.h"

#include <QPointer>
#include <vector>

namespace qf::test {

class FakeMainViewHost : public MainViewHost {
public:
    void observe(QObject* owner, std::function<void()> onChange) override { observers.add(owner, std::move(onChange)); }
    void announce() { observers.announce(); }

    std::optional<QString> notice() const override { return notice_; }
    // Announces even when the new value equals the old one.
    void setNotice(std::optional<QString> n) override {
        notice_ = std::move(n);
        announce();
    }
    bool isImporterPresented() const override { return presented_; }
    void setImporterPresented(bool p) override {
        presented_ = p;
        announce();
    }
    ImporterMode importerMode() const override { return mode_; }
    void setImporterMode(ImporterMode m) override {
        mode_ = m;
        announce();
    }
    void loadFile(const QUrl& url, int deck) override { loads.push_back({url, deck}); }
    bool handleDrop(const QList<QUrl>& urls) override {
        drops.push_back(urls);
        return acceptDrops;
    }
    void handleImport(const std::expected<QList<QUrl>, QString>& result) override { imports.push_back(result); }

    FakeObservers observers;
    std::vector<std::pair<QUrl, int>> loads;
    std::vector<QList<QUrl>> drops;
    std::vector<std::expected<QList<QUrl>, QString>> imports;
    // What handleDrop answers. The drop is recorded either way, so a refused drop can still be
    // inspected.
    bool acceptDrops = true;

private:
    std::optional<QString> notice_;
    bool presented_ = false;
    ImporterMode mode_;
};

} // namespace qf::test
