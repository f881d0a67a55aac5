/*
 * Gives a stock Qt widget the theme's colours by editing a copy of its palette and setting it
 * back. The colours are read at the time of the call, so a theme change shows only after calling
 * it again.
 */
#include "ZentropeUI/Foundation/StockPalette.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QPalette>
#include <QWidget>

namespace qf {

void applyStockPalette(QWidget* widget, const QColor& base) {
    // Starting from the widget's own palette keeps the roles not set below.
    QPalette themed = widget->palette();
    // Active and Inactive get the same colours, so the widget looks alike when its window loses
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        themed.setColor(group, QPalette::Window, Theme::panel());
        themed.setColor(group, QPalette::WindowText, Theme::text());
        themed.setColor(group, QPalette::Base, base);
        themed.setColor(group, QPalette::AlternateBase, Theme::panelRaised());
        themed.setColor(group, QPalette::Text, Theme::text());
        themed.setColor(group, QPalette::Button, Theme::panelRaised());
        themed.setColor(group, QPalette::ButtonText, Theme::text());
        themed.setColor(group, QPalette::Highlight, Theme::deckA());
        themed.setColor(group, QPalette::HighlightedText, Qt::white);
        themed.setColor(group, QPalette::PlaceholderText, Theme::dimText());
        themed.setColor(group, QPalette::Light, Theme::stroke);
        themed.setColor(group, QPalette::Midlight, Theme::stroke);
        themed.setColor(group, QPalette::Mid, Theme::stroke);
        themed.setColor(group, QPalette::Dark, Theme::stroke);
    }
    // Disabled changes just these four roles; its others, such as Base and Window, stay as the
    // widget had them.
    themed.setColor(QPalette::Disabled, QPalette::WindowText, Theme::dimText());
    themed.setColor(QPalette::Disabled, QPalette::Text, Theme::dimText());
    themed.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::dimText());
    themed.setColor(QPalette::Disabled, QPalette::Button, Theme::panelRaised());
    widget->setPalette(themed);
}

} // namespace qf
