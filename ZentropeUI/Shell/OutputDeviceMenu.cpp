/*
 * Shows the current output on a painted button and offers the outputs in a popup menu. refresh
 * compares the raw device name, engine status and cue state with those last shown, and only on a
 * difference rebuilds the label, its two widths and the tooltip. The static items function turns
 * device data into a plain list, and rebuildMenu turns that list into actions. That happens before
 * the menu shows and again on a refresh while it is visible. A choice goes straight to the model's
 * preferredOutputUID.
 */
#include "ZentropeUI/Shell/OutputDeviceMenu.h"

#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QMenu>
#include <cmath>

namespace qf {

namespace {

QString deviceName(const AudioOutputDevice& d) { return QString::fromStdString(d.name); }
QString deviceUid(const AudioOutputDevice& d) { return QString::fromStdString(d.uid); }
// Menu titles treat "&" as a mnemonic mark.
QString menuTitle(QString text) { return text.replace(u'&', QStringLiteral("&&")); }
// One line of outside text.
QString menuLine(QString text) {
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return text;
}

} // namespace

QString OutputDeviceMenu::systemName(const AppModel::Devices& devices, std::optional<std::uint32_t> defaultID) {
    // With no default ID, or one that matches no listed device, the generic name below is used.
    if (defaultID)
        for (const AudioOutputDevice& d : devices)
            if (d.id == *defaultID) return deviceName(d);
    return QStringLiteral("System Output");
}

std::vector<OutputDeviceMenu::Item> OutputDeviceMenu::items(const AppModel::Devices& devices,
                                                            const AppModel::OptionalDevice& current,
                                                            const AppModel::OptionalText& preferredUID,
                                                            std::optional<std::uint32_t> defaultID) {
    const QString check = QStringLiteral("\u2713 ");
    // No UID and an empty UID both mean following the system.
    const bool followsSystem = !preferredUID || preferredUID->isEmpty();
    std::vector<Item> out;
    // The system item comes first and has no uid, so choosing it clears the preference.
    out.push_back({Item::Kind::choice,
                   (followsSystem ? check : QString()) + QStringLiteral("Same as System (") +
                       systemName(devices, defaultID) + u')',
                   std::nullopt});
    out.push_back({Item::Kind::divider, {}, std::nullopt});
    const AudioOutputDevice* cueDevice = nullptr;
    for (const AudioOutputDevice& d : devices) {
        // followsSystem is tested first because preferredUID may hold nothing to dereference. If
        // the preferred device is not in the list, no row gets the check mark.
        const bool chosen = !followsSystem && *preferredUID == deviceUid(d);
        QString title = (chosen ? check : QString()) + deviceName(d);
        // The cue plays on outputs 3–4, so a device needs at least four channels. The first such
        // device is the one the closing note names; the pointer refers into `devices`, which
        // outlives it here.
        if (d.outputChannels >= 4) {
            title += QStringLiteral("  \u2014 speakers + headphone cue");
            if (!cueDevice) cueDevice = &d;
        }
        out.push_back({Item::Kind::choice, title, deviceUid(d)});
    }
    if (cueDevice) {
        // With one 2-channel and one 4-channel device the list is: system choice, divider, two
        // devices, divider, note. Without a 4-channel device it ends after the devices.
        out.push_back({Item::Kind::divider, {}, std::nullopt});
        const bool inUse = current && current->id == cueDevice->id;
        out.push_back({Item::Kind::note,
                       inUse ? deviceName(*cueDevice) + QStringLiteral(": speakers on its MASTER OUT, headphones in its PHONES jack")
                             : QStringLiteral("For headphone cue, choose ") + deviceName(*cueDevice) +
                                   QStringLiteral(" and plug headphones into it"),
                       std::nullopt});
    }
    return out;
}

OutputDeviceMenu::OutputDeviceMenu(AppModel& app, QWidget* parent)
    : PaintedButton(parent), app_(app), font_(Theme::font(11, Theme::Weight::medium)) {
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, &OutputDeviceMenu::openMenu);
    // Fills the label and widths at once, so sizeHint is usable before the model first changes.
    refresh();
}

// The QPointer is null if the menu was never made or is already gone, and deleting null does
// nothing. Otherwise the menu goes now, while this object's members still exist.
OutputDeviceMenu::~OutputDeviceMenu() { delete menu_; }

void OutputDeviceMenu::refresh() {
    const auto& current = app_.currentOutputDevice();
    const std::string raw = current ? current->name : std::string();
    const QString& status = app_.engineStatus();
    const bool cue = app_.isCueAvailable();
    // shownOnce_ forces the first pass: with no device, no status and no cue, the new values would
    // equal the fields' initial ones.
    if (!shownOnce_ || raw != rawName_ || status != rawStatus_ || cue != cue_) {
        shownOnce_ = true;
        rawName_ = raw;
        rawStatus_ = status;
        QString n = current ? menuLine(deviceName(*current)) : QStringLiteral("Output");
        // The middle is cut, so both the start and the end of a long name stay readable.
        if (current) n = QFontMetricsF(font_).elidedText(n, Qt::ElideMiddle, nameLimit);
        name_ = n;
        status_ = menuLine(status);
        cue_ = cue;
        // Must follow the assignments to name_ and status_, which measure reads through labelText.
        idealWidths_ = {measure(true), measure(false)};
        setToolTip(cue ? QStringLiteral("Master on outputs 1\u20132, headphone cue on 3\u20134. Click to choose the audio output.")
                       : QStringLiteral("Click to choose the audio output. Headphone cue needs a device with 4 outputs, "
                                        "like the DDJ-SB2."));
        setAccessibleName(labelText(false));
        updateGeometry();
        update();
    }
    // Outside the test above, because the device list or the preference can change while the label
    // stays the same.
    if (menu_ && menu_->isVisible()) rebuildMenu();
}

void OutputDeviceMenu::setDetails(bool details) {
    if (details == details_) return;
    details_ = details;
    // sizeHint depends on details_, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QString OutputDeviceMenu::labelText(bool details) const {
    // "Speakers" with status "Running" gives "Speakers · Running"; an empty status leaves the name
    // without a dangling separator.
    return details && !status_.isEmpty() ? name_ + QStringLiteral(" \u00b7 ") + status_ : name_;
}

double OutputDeviceMenu::idealWidth(bool details) const { return details ? idealWidths_.first : idealWidths_.second; }

double OutputDeviceMenu::measure(bool details) const {
    // Glyph, gap and text rounded up: a text 80.2 wide gives 12 + 5 + 81 = 98.
    return glyphSize + glyphGap + std::ceil(QFontMetricsF(font_).horizontalAdvance(labelText(details)));
}

QSize OutputDeviceMenu::sizeHint() const { return {int(std::ceil(idealWidth(details_))), 22}; }

void OutputDeviceMenu::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (isDown()) p.setOpacity(0.6);
    const QColor ink = Theme::labelText();
    const double cy = size.height() / 2;
    drawSymbol(p, cue_ ? Symbol::headphones : Symbol::speakerWaves, QRectF(0, cy - glyphSize / 2, glyphSize, glyphSize), ink);
    p.setFont(font_);
    p.setPen(ink);
    // The box takes what the glyph and gap leave. Eliding on the right cuts the status before the
    // name, and the extra unit of width keeps a text that just fits from being cut by rounding.
    const QRectF textBox(glyphSize + glyphGap, 0, size.width() - glyphSize - glyphGap, size.height());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(font_).elidedText(labelText(details_), Qt::ElideRight, textBox.width() + 1));
    p.restore();
}

void OutputDeviceMenu::openMenu() {
    // The menu is made on the first press and kept. Since aboutToShow fills it, it opens with
    // current devices even if no refresh came in between.
    if (!menu_) {
        menu_ = new QMenu(this);
        connect(menu_, &QMenu::aboutToShow, this, &OutputDeviceMenu::rebuildMenu);
    }
    // popup returns at once, so the event loop and model changes go on while the menu is open.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

void OutputDeviceMenu::rebuildMenu() {
    if (!menu_) return;
    // Also deletes the old actions, which the menu owns, along with their captured uids.
    menu_->clear();
    // The actions hold this guarded pointer rather than app_, so a choice made after the model is
    // gone does nothing.
    const QPointer<AppModel> model(&app_);
    for (const Item& item : items(app_.outputDevices(), app_.currentOutputDevice(), app_.preferredOutputUID(),
                                  AudioDevices::defaultOutputID())) {
        switch (item.kind) {
        case Item::Kind::divider: menu_->addSeparator(); break;
        // Disabled, so the note can be read but not chosen.
        case Item::Kind::note: menu_->addAction(menuTitle(item.title))->setEnabled(false); break;
        case Item::Kind::choice:
            // The uid is copied into the lambda because `item` ends with the loop.
            menu_->addAction(menuTitle(item.title), this, [model, uid = item.uid] {
                if (model) model->preferredOutputUID = uid;
            });
            break;
        }
    }
}

} // namespace qf
