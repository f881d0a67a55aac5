#pragma once
// Stands in for the app model until it exists: keeps the presentation
// fields, refuses drops and ignores imports (each logged).
#include "ZentropeUI/Models/MainViewHost.h"

#include <QPointer>
#include <vector>

namespace qf::app {

class ShellHost : public MainViewHost {
public:
    void observe(QObject* owner, std::function<void()> onChange) override;
    std::optional<QString> notice() const override { return notice_; }
    void setNotice(std::optional<QString> notice) override;
    bool isImporterPresented() const override { return importerPresented_; }
    void setImporterPresented(bool presented) override;
    ImporterMode importerMode() const override { return importerMode_; }
    void setImporterMode(ImporterMode mode) override;
    void loadFile(const QUrl& url, int deck) override;
    bool handleDrop(const QList<QUrl>& urls) override;
    void handleImport(const std::expected<QList<QUrl>, QString>& result) override;

    // What the app model's orderly quit will do; here only its log line.
    void quitCleanly();

private:
    void announce();

    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> observers_;
    std::optional<QString> notice_;
    bool importerPresented_ = false;
    ImporterMode importerMode_;
};

} // namespace qf::app
