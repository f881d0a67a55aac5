#pragma once
// The "Keyboard Shortcuts" sheet: the keyboard glyph, the title and "Done"
// over three groups of key caps and actions (ShellKeys::shortcutGroups())
// and a footer. The key column is as wide as the widest key cap (92 at
// least); the actions wrap in 178 and are never cut. Its content never
// changes while shown. The main view presents it in a window-modal dialog.
// Main thread.
#include <QFont>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <vector>

class QPushButton;

namespace qf {

class ShortcutsView : public QWidget {
    Q_OBJECT
public:
    static constexpr double padding = 18;
    static constexpr double partSpacing = 14;
    static constexpr double groupSpacing = 28;
    static constexpr double lineSpacing = 6;
    static constexpr double keyGap = 10;
    static constexpr double actionWidth = 178;
    static constexpr double minimumKeyColumn = 92;

    struct Row {
        QString keys;
        QString action;
        QRectF cap;            // the key cap, text padded 6 / 2 inside it
        double baseline = 0;   // both texts' first baseline
        QRectF actionRect;     // the wrapped action, every line
        QStringList lines;     // the action's lines
    };
    struct Group {
        QString title; // upper-cased
        QRectF titleRect;
        double titleBaseline = 0;
        std::vector<Row> rows;
        double width = 0;
    };
    struct Layout {
        double keyColumn = minimumKeyColumn;
        QSizeF size;
        QRectF icon;
        QRectF title;
        double titleBaseline = 0;
        std::vector<Group> groups;
        QRectF footer;
        QStringList footerLines;
        double footerBaseline = 0;
    };

    explicit ShortcutsView(QWidget* parent = nullptr);
    const Layout& layout() const { return layout_; }
    QPushButton* doneButton() const { return done_; }
    QSize sizeHint() const override;

    static QFont titleFont();
    static QFont groupFont();
    static QFont keyFont();
    static QFont actionFont();
    static QFont footerFont();

signals:
    void doneClicked();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Layout layout_;
    QPushButton* done_;
};

} // namespace qf
