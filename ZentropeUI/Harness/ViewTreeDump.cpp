// The view-tree dump: what the custom-drawn views of the first visible
// window show now, one PNG a view, then deck A's playhead on stdout.
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/HarnessJobs.h"
#include "ZentropeUI/Harness/HarnessText.h"
#include "ZentropeUI/Harness/OutputLine.h"

#include <QApplication>
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <array>
#include <cmath>
#include <string_view>

namespace qf::harness {

namespace {

constexpr std::array<std::string_view, 5> kDumpedClasses = {
    "TiledWaveformView", "OverviewProgressView", "SpinningPrintView", "LevelMeterView", "FrameCanvas"};
constexpr double kDumpScale = 2;

// The class name is the one in the Qt meta-object, so the view points into static text and
// outlives the call. A name such as qf::LevelMeterView is cut after its last colons to
// LevelMeterView, which the list can match exactly.
std::string_view unqualifiedClassName(const QWidget& widget) {
    std::string_view name = widget.metaObject()->className();
    if (const auto colons = name.rfind("::"); colons != std::string_view::npos) name.remove_prefix(colons + 2);
    return name;
}

bool isDumpedClass(std::string_view name) {
    for (auto listed : kDumpedClasses)
        if (listed == name) return true;
    return false;
}

// The first visible plain window, in creation order, that is a widget's.
QWidget* dumpedWindow() {
    const auto widgets = QApplication::topLevelWidgets();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() != Qt::Window || !window->isVisible()) continue;
        // A widget without a native window has a null handle and so can't match. A visible window
        // that belongs to no widget is passed over and the search goes on.
        for (QWidget* w : widgets)
            if (w->windowHandle() == window) return w;
    }
    return nullptr;
}

// The widget with its children, at twice its size, on the panel colour.
void dumpOne(QWidget& widget, std::string_view name, const QDir& folder, int& counter) {
    // A 150 by 40 widget gives a 300 by 80 image. A height of 0 gives a null image, which is left
    // before the counter moves.
    const int width = int(std::trunc(widget.width() * kDumpScale));
    const int height = int(std::trunc(widget.height() * kDumpScale));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return;
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Theme::panel());
    // With the ratio set before painting, the painter works in the widget's own coordinates and
    // the drawing fills the doubled image.
    image.setDevicePixelRatio(kDumpScale);
    {
        // The painter must end before the image is encoded, hence the inner scope. DrawChildren
        // without the window background flag leaves the panel colour wherever the widget paints
        // nothing.
        QPainter painter(&image);
        widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "png").write(image)) return;
    QFile file(folder.filePath(QString::number(counter) + u'-' + QLatin1StringView(name.data(), qsizetype(name.size())) +
                               QStringLiteral(".png")));
    // The number goes up even when the file can't be opened, so a gap in the numbering marks a
    // failed write; a failed encoding above leaves no gap.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(png);
    ++counter;
}

// Depth first: the widget, then its children back to front.
void visitForDump(QWidget& widget, const QDir& folder, int& counter) {
    const std::string_view name = unqualifiedClassName(widget);
    if (isDumpedClass(name) && widget.isVisible() && widget.width() > 1) dumpOne(widget, name, folder, counter);
    // Children are visited whether or not their parent was dumped, so a listed view inside another
    // appears in the parent's image and in its own. Child windows such as dialogs are left out.
    for (QObject* child : widget.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow()) visitForDump(*w, folder, counter);
    }
}

} // namespace

void dumpViewTree(AppModel& model, const QString& folder) {
    QDir().mkpath(folder);
    QWidget* window = dumpedWindow();
    if (!window) return;
    int counter = 0;
    visitForDump(*window, QDir(folder), counter);
    const double time = model.decks().empty() ? 0.0 : model.deckA().deck->currentTime();
    printLine("time " + shortestText(time));
}

} // namespace qf::harness
