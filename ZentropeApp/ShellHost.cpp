/*
 * Keeps a few presentation values and calls the observers after each setter, even when the value
 * is unchanged. Loads, drops and imports change none of it and notify nobody.
 */
#include "ZentropeApp/ShellHost.h"

#include "Core/Log.h"

namespace qf::app {

void ShellHost::observe(QObject* owner, std::function<void()> onChange) {
    // The owner is stored as a QPointer: once it is destroyed, announce() skips its callback,
    // though the entry stays in the list. An observer registered with a null owner is never
    // called.
    observers_.emplace_back(owner, std::move(onChange));
}

void ShellHost::announce() {
    // Over a copy: an observer may add another.
    const auto observers = observers_;
    for (const auto& [owner, fn] : observers)
        if (owner) fn();
}

void ShellHost::setNotice(std::optional<QString> notice) {
    notice_ = std::move(notice);
    announce();
}

void ShellHost::setImporterPresented(bool presented) {
    importerPresented_ = presented;
    announce();
}

void ShellHost::setImporterMode(ImporterMode mode) {
    importerMode_ = mode;
    announce();
}

void ShellHost::loadFile(const QUrl&, int deck) {
    log::info(log::Category::App, "No deck to load into yet (deck " + std::to_string(deck) + ")");
}

bool ShellHost::handleDrop(const QList<QUrl>&) { return false; }

void ShellHost::handleImport(const std::expected<QList<QUrl>, QString>&) {
    log::info(log::Category::App, std::string_view("No library to import into yet"));
}

void ShellHost::quitCleanly() { log::notice(log::Category::App, std::string_view("quitCleanly")); }

} // namespace qf::app
