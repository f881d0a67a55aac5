// The main view's side of the hub: its presentations (the notice, the file
// importer) and the loading and importing its drops and the importer ask for.
#include "ZentropeUI/AppModel/AppModel.h"

namespace qf {

// The app model as MainViewHost: every field is the model's own published one.
class AppModel::Host final : public MainViewHost {
public:
    explicit Host(AppModel& model) : model_(model) {}

    // The owner is the connection's context object, so destroying it ends the callbacks. The
    // signal does not say which field changed, so onChange has to read again what it shows.
    void observe(QObject* owner, std::function<void()> onChange) override {
        QObject::connect(&model_, &ObservableObject::changed, owner, std::move(onChange));
    }
    std::optional<QString> notice() const override { return model_.notice(); }
    void setNotice(std::optional<QString> notice) override { model_.notice = std::move(notice); }
    bool isImporterPresented() const override { return model_.isImporterPresented(); }
    void setImporterPresented(bool presented) override { model_.isImporterPresented = presented; }
    ImporterMode importerMode() const override { return model_.importerMode(); }
    void setImporterMode(ImporterMode mode) override { model_.importerMode = mode; }
    void loadFile(const QUrl& url, int deck) override { model_.loadFile(url, deck); }
    // False comes back only for an empty list; a drop that ends in an error message on a deck
    // still counts as handled.
    bool handleDrop(const QList<QUrl>& urls) override { return model_.handleDrop(urls); }
    // The importer mode is read when the result arrives, so it must still be the one the importer
    // was opened with.
    void handleImport(const std::expected<QList<QUrl>, QString>& result) override { model_.handleImport(result); }
    std::optional<SessionSnapshot> restoreOffer() const override { return model_.restoreOffer(); }
    // The model takes its own copy, which matters because it clears restoreOffer before it reads
    // the decks from the snapshot.
    void restoreSession(const SessionSnapshot& offer) override { model_.restoreSession(offer); }
    // Also ends the pending state that holds back the autosave and the quit's session step.
    void declineSessionRestore() override { model_.declineSessionRestore(); }
    std::optional<OutputBanner> outputBanner() const override { return model_.outputBanner(); }
    QString currentOutputName() const override {
        const auto& device = model_.currentOutputDevice();
        return device ? QString::fromStdString(device->name) : QString();
    }
    void switchBackToChosenOutput() override { model_.switchBackToChosenOutput(); }
    // Dismissing a banner that offers a returned device also records the refusal in the fallback
    // state.
    void dismissOutputBanner() override { model_.dismissOutputBanner(); }
    bool showShortcuts() const override { return model_.showShortcuts(); }
    void setShowShortcuts(bool shown) override { model_.showShortcuts = shown; }
    std::optional<int> tourStep() const override { return model_.tourStep(); }
    void setTourStep(std::optional<int> step) override { model_.tourStep = step; }
    void endTour() override { model_.endTour(); }

private:
    AppModel& model_;
};

// Built on the first call and kept in the model, so later calls return the same host.
MainViewHost& AppModel::mainViewHost() {
    if (!host_) host_ = std::make_unique<Host>(*this);
    return *host_;
}

} // namespace qf
