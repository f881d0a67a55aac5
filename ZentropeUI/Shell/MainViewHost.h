#pragma once
// What the main view needs of the app model: the presentations it drives
// (the notice alert, the file importer) and the calls its drops and the
// importer make. The app model implements it; tests drive a fake.
// Main thread.
#include "ZentropeUI/AppModel/OutputFallback.h"
#include "ZentropeUI/AppModel/SessionSnapshot.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <expected>
#include <functional>
#include <optional>

namespace qf {

struct ImporterMode {
    enum class Kind { importToLibrary, loadDeck };
    Kind kind = Kind::importToLibrary;
    int deck = 0; // for loadDeck
    static ImporterMode importToLibrary() { return {}; }
    static ImporterMode loadDeck(int deck) { return {Kind::loadDeck, deck}; }
};

class MainViewHost {
public:
    virtual ~MainViewHost() = default;

    // `onChange` runs, for as long as `owner` lives, after any field below
    // may have changed.
    virtual void observe(QObject* owner, std::function<void()> onChange) = 0;

    virtual std::optional<QString> notice() const = 0;
    virtual void setNotice(std::optional<QString> notice) = 0;
    virtual bool isImporterPresented() const = 0;
    virtual void setImporterPresented(bool presented) = 0;
    virtual ImporterMode importerMode() const = 0;
    virtual void setImporterMode(ImporterMode mode) = 0;

    // A file dropped on deck `deck` (0 = A); the model decides whether it loads.
    virtual void loadFile(const QUrl& url, int deck) = 0;
    // Files dropped on the window; true when the drop is taken.
    virtual bool handleDrop(const QList<QUrl>& urls) = 0;
    // The importer's choice, or its error.
    virtual void handleImport(const std::expected<QList<QUrl>, QString>& result) = 0;

    // The crashed run's decks while the restore question stands, and its
    // two answers.
    virtual std::optional<SessionSnapshot> restoreOffer() const { return std::nullopt; }
    virtual void restoreSession(const SessionSnapshot&) {}
    virtual void declineSessionRestore() {}

    // The output banner while one stands, the name of the output in use, and
    // the banner's two answers.
    virtual std::optional<OutputBanner> outputBanner() const { return std::nullopt; }
    virtual QString currentOutputName() const { return {}; }
    virtual void switchBackToChosenOutput() {}
    virtual void dismissOutputBanner() {}

    // The keyboard shortcuts sheet stands while true; closing it sets false.
    virtual bool showShortcuts() const { return false; }
    virtual void setShowShortcuts(bool) {}

    // The welcome tour's step while it runs (shown for 0 … 7 only), and its
    // end, which records the tour as completed.
    virtual std::optional<int> tourStep() const { return std::nullopt; }
    virtual void setTourStep(std::optional<int>) {}
    virtual void endTour() {}
};

} // namespace qf
