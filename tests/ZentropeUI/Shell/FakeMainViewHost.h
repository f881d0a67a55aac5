/*
 * Lets a main view be driven and inspected without the app model. Presentation setters store the
 * new value first and announce afterwards, so an observer that reads back through the getters sees
 * the new state; they do not compare, so setting an equal value announces again. File loads, drops
 * and imports are only appended to public vectors in call order and announce nothing. A test
 * raises a restore offer or an output banner itself, and the view's answer is counted or stored
 * before the offer or banner is cleared.
 */
#pragma once
// A stand-in app model for the main view: records the calls, holds the
// presentation fields and announces their changes at once.
#include "../support/FakeObservers.h"
#include "ZentropeUI/Shell/MainViewHost.h"

#include <QPointer>
#include <vector>

namespace qf::test {

class FakeMainViewHost : public MainViewHost {
public:
    void observe(QObject* owner, std::function<void()> onChange) override { observers.add(owner, std::move(onChange)); }
    void announce() { observers.announce(); }

    std::optional<QString> notice() const override { return notice_; }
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
    // The drop is recorded even when it is refused; a test sets acceptDrops beforehand to choose
    // the answer the view gets.
    bool handleDrop(const QList<QUrl>& urls) override {
        drops.push_back(urls);
        return acceptDrops;
    }
    void handleImport(const std::expected<QList<QUrl>, QString>& result) override { imports.push_back(result); }
    std::optional<SessionSnapshot> restoreOffer() const override { return offer_; }
    void setRestoreOffer(std::optional<SessionSnapshot> offer) {
        offer_ = std::move(offer);
        announce();
    }
    // Both answers clear the offer, as the model's do.
    void restoreSession(const SessionSnapshot& offer) override {
        restored.push_back(offer);
        setRestoreOffer(std::nullopt);
    }
    void declineSessionRestore() override {
        ++declines;
        setRestoreOffer(std::nullopt);
    }

    std::optional<OutputBanner> outputBanner() const override { return banner_; }
    QString currentOutputName() const override { return current; }
    void setOutputBanner(std::optional<OutputBanner> banner) {
        banner_ = std::move(banner);
        announce();
    }
    // Both answers clear the banner, as the model's do.
    void switchBackToChosenOutput() override {
        ++switchBacks;
        setOutputBanner(std::nullopt);
    }
    void dismissOutputBanner() override {
        ++dismissals;
        setOutputBanner(std::nullopt);
    }

    bool showShortcuts() const override { return shortcuts_; }
    void setShowShortcuts(bool shown) override {
        shortcuts_ = shown;
        announce();
    }

    std::optional<int> tourStep() const override { return tour; }
    void setTourStep(std::optional<int> step) override {
        tour = step;
        tourSets.push_back(step);
        announce();
    }
    // Ending the tour clears the step without adding to tourSets, so a test can tell it from
    // setTourStep with no value, which leaves an empty entry there and does not raise tourEnds.
    void endTour() override {
        ++tourEnds;
        tour = std::nullopt;
        announce();
    }

    FakeObservers observers;
    std::optional<int> tour;
    std::vector<std::optional<int>> tourSets;
    int tourEnds = 0;
    QString current;
    int switchBacks = 0;
    int dismissals = 0;
    // Each pair keeps the deck number just as the caller passed it, with no range check.
    std::vector<std::pair<QUrl, int>> loads;
    std::vector<QList<QUrl>> drops;
    std::vector<std::expected<QList<QUrl>, QString>> imports;
    bool acceptDrops = true;
    std::vector<SessionSnapshot> restored;
    int declines = 0;

private:
    bool shortcuts_ = false;
    std::optional<QString> notice_;
    bool presented_ = false;
    ImporterMode mode_;
    std::optional<SessionSnapshot> offer_;
    std::optional<OutputBanner> banner_;
};

} // namespace qf::test
