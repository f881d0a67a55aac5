#include "ZentropeUI/AnnouncerPanel/AnnouncerLibrary.h"

#include "ZentropeUI/AnnouncerPanel/APIKeySheet.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerLibraryPane.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerView.h"

#include <QPointer>

namespace qf {

namespace {

// Follows the tab's flag: opens a new sheet when it turns true, closes the
// open one when it turns false.
class KeySheetPresenter : public QObject {
public:
    KeySheetPresenter(AnnouncerView& view, AnnouncerViewModel& model) : QObject(&view), view_(view), model_(model) {
        setObjectName(QStringLiteral("keySheetPresenter"));
        connect(&view_, &AnnouncerView::viewStateChanged, this, &KeySheetPresenter::follow);
        follow();
    }
    // The tab is made afresh on each visit: its sheet goes with it.
    ~KeySheetPresenter() override {
        if (!sheet_) return;
        // The tab is half gone: its flag is not told.
        QObject::disconnect(sheet_, nullptr, this, nullptr);
        sheet_->close();
    }
    APIKeySheet* sheet() const { return sheet_; }

private:
    void follow() {
        if (!view_.showingKeySheet()) {
            if (sheet_) sheet_->close();
            return;
        }
        if (sheet_) return;
        auto* sheet = new APIKeySheet(model_, view_.window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet_ = sheet;
        QPointer<AnnouncerView> view(&view_);
        connect(sheet, &QDialog::finished, this, [view] {
            if (view) view->setShowingKeySheet(false);
        });
        sheet->open();
    }

    AnnouncerView& view_;
    AnnouncerViewModel& model_;
    QPointer<APIKeySheet> sheet_;
};

// By name: the presenter has no meta-object of its own to cast by.
KeySheetPresenter* presenterOf(AnnouncerView& view) {
    return static_cast<KeySheetPresenter*>(
        view.findChild<QObject*>(QStringLiteral("keySheetPresenter"), Qt::FindDirectChildrenOnly));
}

} // namespace

AnnouncerLibraryPane* installAnnouncerLibrary(AnnouncerView& view, AnnouncerViewModel& model, AppModel&) {
    auto* pane = new AnnouncerLibraryPane(view, model);
    view.setLibraryPane(pane);
    if (!presenterOf(view)) new KeySheetPresenter(view, model);
    return pane;
}

APIKeySheet* shownKeySheet(AnnouncerView& view) {
    KeySheetPresenter* presenter = presenterOf(view);
    return presenter ? presenter->sheet() : nullptr;
}

} // namespace qf
