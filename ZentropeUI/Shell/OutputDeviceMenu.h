#pragma once
// The header's output menu: a flat button showing the device in use (and,
// with details, the engine's status) with a headphones glyph while a cue is
// available; a press pops the list of outputs to choose from. Its items
// are rebuilt when it opens and on every change of the app model while it
// is open. Choosing writes AppModel::preferredOutputUID, which switches at
// once. Main thread.
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Foundation/Painted.h"

#include <QFont>
#include <QPointer>
#include <vector>

class QMenu;

namespace qf {

class OutputDeviceMenu : public PaintedButton {
public:
    static constexpr double glyphSize = 12;
    static constexpr double glyphGap = 5;
    // Longer device names are elided in the middle in the label.
    static constexpr double nameLimit = 240;

    struct Item {
        enum class Kind { choice, divider, note };
        Kind kind = Kind::choice;
        QString title;            // as shown (a single "&" is an "&")
        std::optional<QString> uid; // the choice's preferredOutputUID; none is the system item
        bool operator==(const Item&) const = default;
    };
    // The name shown for the system's output.
    static QString systemName(const AppModel::Devices& devices, std::optional<std::uint32_t> defaultID);
    // The menu's items, in order.
    static std::vector<Item> items(const AppModel::Devices& devices, const AppModel::OptionalDevice& current,
                                   const AppModel::OptionalText& preferredUID, std::optional<std::uint32_t> defaultID);

    explicit OutputDeviceMenu(AppModel& app, QWidget* parent = nullptr);
    ~OutputDeviceMenu() override;

    // Re-reads the app model; repaints only when the label changes.
    void refresh();
    // The label with or without the engine's status, and its ideal width.
    void setDetails(bool details);
    bool details() const { return details_; }
    QString labelText(bool details) const;
    double idealWidth(bool details) const;
    bool showsHeadphones() const { return cue_; }

    // Opens the menu at the button's bottom-left; the open menu, or null.
    void openMenu();
    QMenu* menu() const { return menu_; }

    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    void rebuildMenu();
    double measure(bool details) const;

    AppModel& app_;
    QFont font_;
    QString name_, status_;
    bool cue_ = false;
    bool shownOnce_ = false;
    std::string rawName_;
    QString rawStatus_;
    std::pair<double, double> idealWidths_{0, 0}; // with and without details
    bool details_ = true;
    QPointer<QMenu> menu_;
};

} // namespace qf
