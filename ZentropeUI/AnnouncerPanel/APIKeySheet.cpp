/*
 * Lays out the dialog for the voice service's key as one fixed-width column and keeps it in step
 * with the model. Data runs two ways: save() trims the typed text, passes it to the model and
 * empties the field, while refresh() reads back whether a key exists and what status to show. The
 * model's change signal and edits of the field both lead to refresh(), which ends in fitHeight()
 * because a row that appears or vanishes changes the height needed. The constructor calls
 * refresh() last, since it touches widgets made near the end.
 */
#include "ZentropeUI/AnnouncerPanel/APIKeySheet.h"

#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/StockPalette.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

namespace {

// The host of the service's web site, as its help texts name it.
constexpr const char* serviceWebHost = "elevenlabs.io";

// Plain text keeps markup in a status from the model literal, and word wrap makes the label's
// height depend on its width, which fitHeight() has to allow for.
QLabel* sheetText(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::font(pixelSize, Theme::Weight::regular));
    return label;
}

void setSheetInk(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// Spaces and tabs always; line breaks too when `lineBreaks`.
QString trimmedKeyText(const QString& text, bool lineBreaks) {
    const auto blank = [lineBreaks](QChar c) {
        return c == u' ' || c == u'\t' || (lineBreaks && (c == u'\r' || c == u'\n'));
    };
    // With `lineBreaks`, " k1 \n" gives "k1"; without it the final \n stops the scan from the end
    // and "k1 \n" remains. In text of blanks alone `from` reaches `to`, and the result is empty.
    qsizetype from = 0, to = text.size();
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    return text.mid(from, to - from);
}

QPixmap keySheetSymbol(const QColor& color, int side, double ratio) {
    // The pixmap holds device pixels: side 14 at ratio 2 makes 28 by 28. With the ratio set before
    // the painter opens, drawing still uses 0 to 14. The fill is needed because a new pixmap's
    // content is undefined.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawSymbol(p, Symbol::key, QRectF(0, 0, side, side), color);
    return pixmap;
}

} // namespace

QString APIKeySheet::helpText() {
    return QStringLiteral("Paste your key from ") + QLatin1String(serviceWebHost) +
           QStringLiteral(" \u25B8 Settings \u25B8 API Keys. It needs Text to Speech and Voices (read) access. The key "
                          "is saved in your keyring \u2014 never in a file or preference.");
}

const QString& APIKeySheet::voiceNote() {
    static const QString text = QStringLiteral(
        "Zorvik and Ilvana come from the ElevenLabs Voice Library. If a test says a voice isn\u2019t available, open "
        "its page and click \u201CAdd to My Voices\u201D:");
    return text;
}

const QString& APIKeySheet::keyFormPlaceholder() {
    static const QString text = QStringLiteral("sk_\u2026");
    return text;
}

const QString& APIKeySheet::savedKeyPlaceholder() {
    static const QString text = QStringLiteral("A key is saved \u2014 paste a new one to replace it");
    return text;
}

APIKeySheet::APIKeySheet(AnnouncerViewModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("apiKeySheet"));
    setWindowTitle(QStringLiteral("ElevenLabs API Key"));
    setWindowModality(Qt::WindowModal);
    applyStockPalette(this, Theme::panelRaised());
    setAutoFillBackground(true);
    // The panel's lightness picks the line: black at 60 of 255, about 24 %, on a light panel,
    // white at 46, about 18 %, on a dark one.
    const QColor border = Theme::panelIsLight() ? QColor(0, 0, 0, 60) : QColor(255, 255, 255, 46);
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                 " padding: 3px 12px; } QPushButton:disabled { color: %4; }"
                                 " QPushButton:default { border-color: %5; }"
                                 " QPushButton#apiKeyRemove { color: %6; }")
                      .arg(Theme::panelRaised().name(QColor::HexArgb), Theme::text().name(QColor::HexArgb),
                           border.name(QColor::HexArgb), Theme::dimText().name(QColor::HexArgb),
                           Theme::deckA().name(QColor::HexArgb), Theme::systemRed.name(QColor::HexArgb)));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    // 1. The title.
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(keySheetSymbol(Theme::text(), 14, devicePixelRatioF()));
    auto* heading = new QLabel(QStringLiteral("ElevenLabs API Key"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Theme::font(13, Theme::Weight::bold));
    // Every label's ink is its own: under the sheet's style sheet a label
    // would take the application's.
    setSheetInk(heading, Theme::text());
    title->addWidget(symbol);
    title->addWidget(heading);
    title->addStretch(1);
    column->addLayout(title);

    // 2. The help text.
    auto* help = sheetText(helpText(), 12, this);
    setSheetInk(help, Theme::dimText());
    column->addWidget(help);

    // 3. The field.
    field_ = new QLineEdit(this);
    field_->setEchoMode(QLineEdit::Password);
    field_->setFixedWidth(fieldWidth);
    field_->setFont(Theme::font(12, Theme::Weight::regular));
    field_->setAccessibleName(QStringLiteral("API key"));
    column->addWidget(field_);
    // Return goes straight to save(), whether or not the Save button is enabled; save() itself
    // turns away blank text. If the dialog then clicks its default button too, the field is
    // already empty and nothing is saved twice.
    connect(field_, &QLineEdit::returnPressed, this, &APIKeySheet::save);
    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });

    // 4. The buttons.
    const auto button = [this](const QString& text) {
        auto* b = new QPushButton(text, this);
        // Push buttons in a dialog are auto-default unless told otherwise; with that off, Save
        // stays the one that Return presses. Taking no focus, the buttons leave the cursor in the
        // field.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    getKey_ = button(QStringLiteral("Get a Key\u2026"));
    remove_ = button(QStringLiteral("Remove Key"));
    remove_->setObjectName(QStringLiteral("apiKeyRemove"));
    test_ = button(QStringLiteral("Test Key"));
    save_ = button(QStringLiteral("Save"));
    save_->setDefault(true);
    buttons->addWidget(getKey_);
    buttons->addStretch(1);
    buttons->addWidget(remove_);
    buttons->addWidget(test_);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    connect(getKey_, &QPushButton::clicked, this, [this] { model_.openAPIKeyPage(); });
    connect(remove_, &QPushButton::clicked, this, [this] { model_.removeAPIKey(); });
    connect(test_, &QPushButton::clicked, this, [this] { model_.testAPIKey(); });
    connect(save_, &QPushButton::clicked, this, &APIKeySheet::save);

    // 5. The status line.
    status_ = sheetText(QString(), 11, this);
    column->addWidget(status_);

    // 6. A rule.
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, Theme::stroke);
    rule->setPalette(rulePalette);
    column->addWidget(rule);

    // 7. The voice note.
    auto* note = sheetText(voiceNote(), 11, this);
    setSheetInk(note, Theme::dimText());
    column->addWidget(note);

    // 8. The voice pages and Done.
    auto* voices = new QHBoxLayout;
    voices->setSpacing(8);
    for (const announcer::ElevenLabsVoice& voice : announcer::ElevenLabsCatalog::voices()) {
        auto* b = button(QStringLiteral("Open ") + QString::fromStdString(voice.name) + QStringLiteral("\u2019s Page"));
        // The voice is captured by value, as the click comes after the loop's reference has ended.
        connect(b, &QPushButton::clicked, this, [this, voice] { model_.openVoicePage(voice); });
        voiceButtons_.push_back(b);
        voices->addWidget(b);
    }
    voices->addStretch(1);
    done_ = button(QStringLiteral("Done"));
    // reject() ends the dialog with its finished signal, on which KeySheetPresenter clears the
    // tab's flag.
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);
    voices->addWidget(done_);
    column->addLayout(voices);

    connect(&model_, &ObservableObject::changed, this, &APIKeySheet::refresh);
    refresh();
}

void APIKeySheet::save() {
    const QString key = trimmedKeyText(field_->text(), true);
    if (key.isEmpty()) return;
    model_.saveAPIKey(key);
    // Clearing comes after the hand-over and sets off textChanged, so refresh() runs once more and
    // disables Save.
    field_->clear();
}

void APIKeySheet::refresh() {
    const bool hasKey = model_.hasAPIKey();
    // Without a key the field shows a key's form, and Remove Key and Test Key are hidden; all
    // three follow the same reading of the model.
    field_->setPlaceholderText(hasKey ? savedKeyPlaceholder() : keyFormPlaceholder());
    remove_->setVisible(hasKey);
    test_->setVisible(hasKey);
    save_->setEnabled(!trimmedKeyText(field_->text(), false).isEmpty());
    const std::optional<QString> status = model_.keyStatus();
    // No value hides the line, and the layout then gives it no room. A ballot cross, U+2717,
    // anywhere in the text turns it orange; other texts stay dim.
    status_->setVisible(status.has_value());
    if (status) {
        status_->setText(*status);
        setSheetInk(status_, status->contains(QChar(0x2717)) ? Theme::orange : Theme::dimText());
    }
    fitHeight();
}

void APIKeySheet::fitHeight() {
    // A fixed width; the height that of the wrapped content.
    QLayout* column = layout();
    // Applies pending layout changes first, so labels just shown, hidden or refilled count. The
    // wrapped labels then get the sheet's width less both margins, 470 - 2 * 20 = 430, and the
    // height returned includes the margins.
    column->activate();
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(sheetWidth)
                                                   : column->totalSizeHint().height();
    setFixedSize(sheetWidth, height);
}

} // namespace qf
