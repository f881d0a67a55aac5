/*
 * Builds the Announcer tab: a composer beside a thin rule and a fixed-width column that takes the
 * library pane. The widgets are made once, in the constructors; clicks and edits write to the view
 * model, call its actions or set the view's own state. The model's changed signal then runs
 * refresh(), which copies the model back into the widgets, so a click handler does not light its
 * own chip. The drops volume is separate: it lives in the app model and has its own refresh. The
 * rows must all exist before the first refresh, which uses their widgets without null checks.
 */
#include "ZentropeUI/AnnouncerPanel/AnnouncerView.h"

#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/PlainAlert.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace qf {

namespace {

using announcer::VoiceEngine;
using announcer::VoiceFXPreset;
using announcer::SoundRef;
using announcer::StingerSound;
using Weight = Theme::Weight;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Wraps a lookup, not a colour: whoever holds it asks the theme when it needs the ink, as
// SymbolGlyph does at each paint, so a theme change is picked up.
ThemeColor mutedInk() {
    return ThemeColor([] { return Theme::labelText(); });
}
ThemeColor dimmedInk() {
    return ThemeColor([] { return Theme::dimText(); });
}
ThemeColor warningInk() { return ThemeColor(Theme::warning); }

const QColor& fieldFill() {
    static const QColor fill = QColor::fromRgbF(0, 0, 0, 0.35f);
    return fill;
}

// The layout is installed on the row, which then owns it. Margins are zeroed because a style's
// default ones would push the controls out of line with the other rows; DropNameField sets its own
// afterwards.
QHBoxLayout* rowLayout(QWidget* row, int spacing) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A vertical 1-wide rule in the stroke colour.
class Rule : public PaintedWidget {
public:
    // A positive height gives a fixed rule, 18 in the engine row; 0 gives one that stretches with
    // its layout, as between the composer and the library column.
    Rule(int height, QWidget* parent = nullptr) : PaintedWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (height > 0) setFixedSize(1, height);
        else {
            setFixedWidth(1);
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        }
    }
    void paintControl(QPainter& p, QSizeF size) const override { p.fillRect(QRectF(QPointF(0, 0), size), Theme::stroke); }
};

// A symbol of `side` points, a picture only.
class SymbolGlyph : public PaintedWidget {
public:
    SymbolGlyph(Symbol symbol, double side, ThemeColor color, QWidget* parent = nullptr)
        : PaintedWidget(parent), symbol_(symbol), side_(side), color_(std::move(color)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    }
    void paintControl(QPainter& p, QSizeF size) const override {
        drawSymbol(p, symbol_, QRectF(QPointF(0, 0), size), color_());
    }

private:
    Symbol symbol_;
    double side_;
    ThemeColor color_;
};

// The fixed policy holds the text at its size hint, so code that changes the text later calls
// updateGeometry() to have the layout take the new width.
PaintedText* makeText(const QString& text, const QFont& font, ThemeColor color) {
    auto* t = new PaintedText(text, font, std::move(color), Qt::AlignLeft | Qt::AlignVCenter);
    t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return t;
}

// There is no default case, so a compiler that checks enum switches can point here when an engine
// is added. A value outside the list gives an empty tooltip.
QString engineTooltip(VoiceEngine engine) {
    switch (engine.value()) {
    case VoiceEngine::elevenLabs:
        return QStringLiteral("Studio-quality AI voices from ElevenLabs (needs your API key, uses credits)");
    case VoiceEngine::supertonic:
        return QStringLiteral(
            "Supertonic 3: free, offline AI voices that run on your computer (one-time ~400 MB download)");
    case VoiceEngine::system: return QStringLiteral("Built-in system voices (offline, free)");
    }
    return {};
}

QString modelShortName(announcer::ElevenLabsModel model) {
    switch (model) {
    case announcer::ElevenLabsModel::multilingualV2: return QStringLiteral("Multilingual v2");
    case announcer::ElevenLabsModel::flashV25: return QStringLiteral("Flash v2.5");
    case announcer::ElevenLabsModel::v3: return QStringLiteral("v3");
    }
    return {};
}

// Makes a throwaway voice from the ID, so no catalogue search is needed. It lives to the end of
// the expression, long enough for qs to copy a name that may point into it.
QString supertonicVoiceName(const std::string& id) { return qs(announcer::SupertonicVoice{id}.name()); }

// A code the catalogue does not list is returned as it is, so the button shows the stored code and
// not a blank.
QString supertonicLanguageName(const std::string& code) {
    for (const auto& language : announcer::SupertonicCatalog::languages())
        if (language.code == code) return qs(language.name);
    return QString::fromStdString(code);
}

// The tick is part of the title, not a checked state, so it shows the choice as it was when the
// menu was filled.
QString marked(QString title, bool current) { return current ? title + QStringLiteral("  ✓") : title; }

// Menu section titles: addSection draws its text under the styles we run on,
// but sizes the menu by its items only, so the menu is widened to the title.
void addMenuSection(QMenu& menu, const QString& title) {
    menu.addSection(escapedMenuText(title));
    const int wide = int(std::ceil(QFontMetricsF(menu.font()).horizontalAdvance(title))) + 32;
    // Keeps the widest so far: after a section that needed 140, one that needs 90 leaves the menu
    // at 140.
    menu.setMinimumWidth(std::max(menu.minimumWidth(), wide));
}

// A hint of at most two lines that asks no more width than its one line,
// so the buttons after it follow it.
WrappedText* makeHint(const QString& text) {
    const QFont font = Theme::font(11, Weight::regular);
    auto* hint = new WrappedText(font, 2);
    hint->setText(text);
    // Rounded up plus 2, so that a fraction of a pixel cannot force a wrap: a text 401.3 wide may
    // take 404.
    hint->setMaximumWidth(int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 2);
    return hint;
}

// Counts characters as a reader sees them: an e followed by a combining accent is two QChars but
// counts as 1. toNextBoundary() gives -1 past the end, so empty text counts 0.
int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

} // namespace

// Also the grouping key of the system voice menu. "en-US" becomes en_US for QLocale and reads
// "English (United States)"; "en" alone reads "English".
QString voiceLanguageName(const QString& code) {
    QString name = code;
    const QLocale locale(QString(code).replace(QLatin1Char('-'), QLatin1Char('_')));
    // QLocale falls back to the C locale for a code it does not know; such a code, or an empty
    // one, is shown unchanged.
    if (locale.language() == QLocale::C || code.isEmpty()) return code;
    name = QLocale::languageToString(locale.language());
    // QLocale fills in a likely territory for a bare language, so it is named only when the code
    // itself has one; otherwise "es" would claim a country.
    if (code.contains(QLatin1Char('-')) || code.contains(QLatin1Char('_')))
        name += QStringLiteral(" (") + QLocale::territoryToString(locale.territory()) + QStringLiteral(")");
    return name;
}

// Covers ranges so that a stored count outside the menu still has a name: the menu's 5, 8 and 16
// give Fast, Standard and Best, and 12 gives Standard.
QString supertonicQualityLabel(std::int64_t steps) {
    if (steps <= 5) return QStringLiteral("Fast");
    if (steps <= 15) return QStringLiteral("Standard");
    return QStringLiteral("Best");
}

int downloadPercent(double progress) {
    // Clamping passes NaN through, and turning NaN into an int is undefined, so anything not
    // finite counts as 0.
    const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    // Cut, not rounded: 0.999 shows 99, so 100 does not appear early.
    return int(std::trunc(p * 100));
}

// ---------------------------------------------------------------- fields

namespace {
// The field's text in the strong ink, its placeholder in the dim one; read
// when the field's frame paints, so a theme change reaches it.
void followInks(QWidget* field) {
    // Runs from paintEvent, so the common case must leave the palette alone; setting one makes the
    // field update itself again.
    QPalette pal = field->palette();
    if (pal.color(QPalette::Text) == Theme::text() && pal.color(QPalette::PlaceholderText) == Theme::dimText()) return;
    // Without a colour group, setColor covers active, inactive and disabled alike, so the ink
    // stays the same when the window loses focus.
    pal.setColor(QPalette::Text, Theme::text());
    pal.setColor(QPalette::PlaceholderText, Theme::dimText());
    field->setPalette(pal);
}
} // namespace

const QString& ScriptField::placeholderText() {
    static const QString text =
        QStringLiteral("Type what the announcer should say… e.g. “¡Wepa! Make some noise for DJ Quillfen!”");
    return text;
}

namespace {
// An overlay above the editor, with the editor's font so the two line up. Clicks pass through it,
// so a click on the hint puts the caret in the script.
class Placeholder : public PaintedWidget {
public:
    explicit Placeholder(QWidget* parent) : PaintedWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void paintControl(QPainter& p, QSizeF size) const override {
        p.setFont(Theme::font(15, Weight::medium));
        p.setPen(Theme::dimText());
        p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   ScriptField::placeholderText());
    }
};
} // namespace

// The editor is laid out 6 in from the edge, with no frame or background of its own, over the
// rounded box that paintEvent draws. The placeholder is outside the layout and gets its place in
// resizeEvent.
ScriptField::ScriptField(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    editor_ = new QPlainTextEdit;
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(Theme::font(15, Weight::medium));
    editor_->setAccessibleName(QStringLiteral("Announcer script"));
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    editor_->setMinimumHeight(0);
    layout->addWidget(editor_);
    placeholder_ = new Placeholder(this);
}

void ScriptField::paintEvent(QPaintEvent*) {
    followInks(editor_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fieldFill());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

void ScriptField::resizeEvent(QResizeEvent*) {
    // Twice the layout's margin, to start near the editor's text: a 400 by 120 field gives a 376
    // by 96 placeholder. It is raised to stay above the editor.
    placeholder_->setGeometry(rect().adjusted(12, 12, -12, -12));
    placeholder_->raise();
}

DropNameField::DropNameField(QWidget* parent) : QWidget(parent) {
    auto* layout = rowLayout(this, 0);
    layout->setContentsMargins(8, 0, 8, 0);
    edit_ = new QLineEdit;
    edit_->setFrame(false);
    edit_->setPlaceholderText(QStringLiteral("Drop name"));
    edit_->setFixedSize(130, 28);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    layout->addWidget(edit_);
    setFixedSize(130 + 16, 28);
}

void DropNameField::paintEvent(QPaintEvent*) {
    followInks(edit_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fieldFill());
    p.drawRoundedRect(QRectF(rect()), 7, 7);
}

DownloadBar::DownloadBar(QWidget* parent) : PaintedWidget(parent) {
    setFixedSize(barWidth, 6);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DownloadBar::setFraction(double fraction) {
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // refresh() calls this on each model change during a download, so an unchanged fraction asks
    // for no repaint.
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
}

void DownloadBar::paintControl(QPainter& p, QSizeF size) const {
    const double r = size.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.12f));
    p.drawRoundedRect(QRectF(QPointF(0, 0), size), r, r);
    // Returns before the minimum width below applies; a bar at 0 would otherwise show a dot.
    if (fraction_ <= 0) return;
    p.setBrush(Theme::deckA());
    // Never narrower than it is high, 6 here, so the round ends keep their shape at the first few
    // percent.
    p.drawRoundedRect(QRectF(0, 0, std::max(size.height(), size.width() * fraction_), size.height()), r, r);
}

// ---------------------------------------------------------------- composer

AnnouncerComposer::AnnouncerComposer(AnnouncerView& view, QWidget* parent)
    : QWidget(parent), view_(view), model_(view.model()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    script = new ScriptField;
    QPointer<AnnouncerViewModel> model(&model_);
    connect(script->editor(), &QPlainTextEdit::textChanged, this, [this] {
        const QString text = script->editor()->toPlainText();
        // Writes only a real difference, so a change that already matches the model sets off no
        // further refresh.
        if (text != model_.script()) model_.script = text;
    });
    column->addWidget(script, 1);
    volumeRow = makeVolumeRow();
    column->addWidget(volumeRow);
    engineRow = makeEngineRow();
    column->addWidget(engineRow);
    infoRow = makeInfoRow();
    column->addWidget(infoRow);
    effectsRow = makeEffectsRow();
    column->addWidget(effectsRow);
    dropRow = makeDropRow();
    column->addWidget(dropRow);

    connect(&model_, &ObservableObject::changed, this, &AnnouncerComposer::refresh);
    connect(&view_.app(), &ObservableObject::changed, this, &AnnouncerComposer::refreshVolume);
    // The signals report later changes only; this fills in the state the models already have.
    refresh();
    refreshVolume();
}

QWidget* AnnouncerComposer::makeVolumeRow() {
    auto* row = new QWidget;
    auto* layout = rowLayout(row, 8);
    layout->addWidget(makeText(QStringLiteral("DROPS VOLUME"), Theme::labelFont(), mutedInk()), 0, Qt::AlignVCenter);
    volume = new LineSlider(false);
    volume->setFixedWidth(140);
    volume->setTint(warningInk());
    volume->setToolTip(QStringLiteral("Volume of announcer drops and sound effects when they play"));
    volume->setAccessibleName(QStringLiteral("Drops volume"));
    // The binding checks the pointer, so a slider used after the app model is gone reads 0 and
    // writes nothing.
    QPointer<AppModel> app(&view_.app());
    volume->setBinding({[app] { return app ? app->dropsVolume() : 0.0; },
                        [app](double v) {
                            if (app) app->dropsVolume = std::clamp(v, 0.0, 1.0);
                        }});
    layout->addWidget(volume, 0, Qt::AlignVCenter);
    volumeReadout = makeText(QString(), Theme::smallValueFont(), mutedInk());
    layout->addWidget(volumeReadout, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

// Builds the controls of all engines side by side; refresh() shows the group of the chosen one and
// hides the others. The groups keep their widgets, so switching engine and back rebuilds nothing.
QWidget* AnnouncerComposer::makeEngineRow() {
    auto* row = new QWidget;
    auto* layout = rowLayout(row, 8);
    for (const VoiceEngine engine : AnnouncerViewModel::availableEngines()) {
        auto* chip = new ChipButton(escapedMenuText(qs(engine.displayName())), ThemeColor::of(ThemePalette::Role::deckA));
        chip->setToolTip(engineTooltip(engine));
        chip->setAccessibleName(qs(engine.displayName()));
        // Sets the model only; refresh() then lights the chip, which keeps the chips right however
        // the engine was changed.
        connect(chip, &QAbstractButton::clicked, this, [this, engine] { model_.engine = engine; });
        // Each chip carries its engine's number for refresh() to compare, so the chips need not
        // match the order of a list.
        chip->setProperty("engine", int(engine.value()));
        engineChips.push_back(chip);
        layout->addWidget(chip, 0, Qt::AlignVCenter);
    }
    engineRule = new Rule(18);
    layout->addWidget(engineRule, 0, Qt::AlignVCenter);

    // Supertonic: voice, language, speed, quality.
    supertonicControls = new QWidget;
    {
        auto* l = rowLayout(supertonicControls, 8);
        supertonicVoiceMenu = new MenuButton(Theme::font(12, Weight::semibold));
        supertonicVoiceMenu->setLeadingSymbol(Symbol::personWave);
        supertonicVoiceMenu->setToolTip(QStringLiteral("Supertonic voice (5 male, 5 female)"));
        supertonicVoiceMenu->buildMenu = [this](QMenu& menu) {
            const auto& voices = announcer::SupertonicCatalog::voices();
            // Two passes over the catalogue, 1 then 0, give the male voices first and then the
            // female ones, each in catalogue order.
            for (int male = 1; male >= 0; --male) {
                addMenuSection(menu, male ? QStringLiteral("Male") : QStringLiteral("Female"));
                for (const auto& voice : voices) {
                    if (voice.isMale() != bool(male)) continue;
                    const std::string id = voice.id;
                    menu.addAction(marked(qs(voice.name()), model_.supertonic().voiceID == id), this, [this, id] {
                        // modify() changes one field in place, so the language, speed and steps
                        // stay as they were.
                        model_.supertonic.modify([&](announcer::SupertonicSettings& s) { s.voiceID = id; });
                    });
                }
            }
        };
        languageMenu = new MenuButton(Theme::font(12, Weight::semibold));
        languageMenu->setToolTip(QStringLiteral("Language of the script — pick Español for Spanish drops"));
        languageMenu->buildMenu = [this](QMenu& menu) {
            for (const auto& language : announcer::SupertonicCatalog::languages()) {
                const std::string code(language.code);
                menu.addAction(marked(escapedMenuText(qs(language.name)), model_.supertonic().language == code), this,
                               [this, code] {
                                   model_.supertonic.modify([&](announcer::SupertonicSettings& s) { s.language = code; });
                               });
            }
        };
        // Speed is a field inside the settings value, so its binding is written by hand; rate and
        // pitch below are properties of their own and give a binding directly.
        supertonicSpeed = new LabeledSlider(QStringLiteral("SPEED"), 0.8, 1.4,
                                            {[this] { return model_.supertonic().speed; },
                                             [this](double v) {
                                                 model_.supertonic.modify([&](announcer::SupertonicSettings& s) { s.speed = v; });
                                             }});
        qualityMenu = new MenuButton(Theme::font(11, Weight::semibold));
        qualityMenu->setToolTip(QStringLiteral("Quality: more steps sound cleaner but take longer"));
        qualityMenu->buildMenu = [this](QMenu& menu) {
            const std::pair<const char*, int> items[] = {{"Fast (5 steps)", 5}, {"Standard (8 steps)", 8}, {"Best (16 steps)", 16}};
            // The lambda takes steps through an initialiser, since C++17 does not let one capture
            // a structured binding by name.
            for (const auto& [title, steps] : items)
                menu.addAction(QString::fromUtf8(title), this, [this, steps = steps] {
                    model_.supertonic.modify([&](announcer::SupertonicSettings& s) { s.steps = steps; });
                });
        };
        for (QWidget* w : std::initializer_list<QWidget*>{supertonicVoiceMenu, languageMenu, supertonicSpeed, qualityMenu})
            l->addWidget(w, 0, Qt::AlignVCenter);
    }
    layout->addWidget(supertonicControls, 0, Qt::AlignVCenter);

    // System voices: the voice menu, SPEED and PITCH.
    systemControls = new QWidget;
    {
        auto* l = rowLayout(systemControls, 8);
        systemVoiceMenu = new MenuButton(Theme::font(12, Weight::semibold));
        systemVoiceMenu->setLeadingSymbol(Symbol::personWave);
        systemVoiceMenu->setToolTip(QStringLiteral("Announcer voice (★ = suits announcing)."));
        systemVoiceMenu->buildMenu = [this](QMenu& menu) { fillSystemVoiceMenu(menu); };
        rateSlider = new LabeledSlider(QStringLiteral("SPEED"), 0.3, 0.6, model_.rate.binding());
        pitchSlider = new LabeledSlider(QStringLiteral("PITCH"), 0.6, 1.3, model_.pitch.binding());
        l->addWidget(systemVoiceMenu, 0, Qt::AlignVCenter);
        l->addWidget(rateSlider, 0, Qt::AlignVCenter);
        l->addWidget(pitchSlider, 0, Qt::AlignVCenter);
    }
    layout->addWidget(systemControls, 0, Qt::AlignVCenter);

    // The cloud: voice chips, model menu, key pill.
    cloudControls = new QWidget;
    {
        auto* l = rowLayout(cloudControls, 6);
        const std::string zorvik = announcer::ElevenLabsCatalog::zorvik().id;
        for (const auto& voice : announcer::ElevenLabsCatalog::voices()) {
            auto* chip = new ChipButton(escapedMenuText(QString::fromStdString(voice.name)), warningInk());
            chip->setLeadingSymbol(voice.id == zorvik ? Symbol::personFill : Symbol::person);
            chip->setToolTip(QString::fromStdString(voice.summary));
            chip->setAccessibleName(QString::fromStdString(voice.name));
            const QString id = QString::fromStdString(voice.id);
            connect(chip, &QAbstractButton::clicked, this, [this, id] { model_.elevenVoiceID = id; });
            chip->setContextMenuPolicy(Qt::CustomContextMenu);
            // Taken before push_back, so it is this chip's own place: 0 for the first, 1 for the
            // second. It doubles as the catalogue index, so the chips must stay one for each voice
            // and in catalogue order; refresh() relies on the same match.
            const std::size_t index = cloudVoiceChips.size();
            connect(chip, &QWidget::customContextMenuRequested, chip, [this, chip, index](const QPoint& at) {
                // exec() blocks until the menu closes, and the temporary that owns the menu lives
                // until then.
                makeVoicePageMenu(index)->exec(chip->mapToGlobal(at));
            });
            cloudVoiceChips.push_back(chip);
            l->addWidget(chip, 0, Qt::AlignVCenter);
        }
        cloudModelMenu = new MenuButton(Theme::font(11, Weight::semibold));
        cloudModelMenu->setToolTip(QStringLiteral("ElevenLabs model"));
        cloudModelMenu->buildMenu = [this](QMenu& menu) {
            for (const auto m : announcer::allElevenLabsModels)
                menu.addAction(marked(escapedMenuText(qs(announcer::label(m))), model_.elevenModel() == m), this,
                               [this, m] { model_.elevenModel = m; });
        };
        keyButton = new PillButton(QStringLiteral("API Key…"));
        keyButton->setLeadingSymbol(Symbol::key);
        keyButton->setToolTip(QStringLiteral("Manage your ElevenLabs API key"));
        // Only raises a flag on the view, which announces it; no sheet is opened here.
        connect(keyButton, &QAbstractButton::clicked, this, [this] { view_.setShowingKeySheet(true); });
        l->addWidget(cloudModelMenu, 0, Qt::AlignVCenter);
        l->addWidget(keyButton, 0, Qt::AlignVCenter);
    }
    layout->addWidget(cloudControls, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

std::unique_ptr<QMenu> AnnouncerComposer::makeVoicePageMenu(std::size_t voice) {
    auto menu = std::make_unique<QMenu>();
    const auto& voices = announcer::ElevenLabsCatalog::voices();
    // An index past the catalogue yields an empty menu.
    if (voice >= voices.size()) return menu;
    menu->addAction(QStringLiteral("Open Voice Page"), this, [this, v = voices[voice]] { model_.openVoicePage(v); });
    return menu;
}

void AnnouncerComposer::fillSystemVoiceMenu(QMenu& menu) {
    // Groups by language name, ranked en 0, es 1, others 2 (a stable sort on
    // the rank); groups of one rank go by title.
    struct Group {
        int rank;
        QString title;
        std::vector<announcer::VoiceOption> voices;
    };
    // Keyed by title, so the map both merges voices of one language and sorts the groups by name.
    // en-US and en-GB have different titles and so stay two groups.
    std::map<QString, Group> byTitle;
    for (const auto& voice : model_.voices()) {
        const QString code = QString::fromStdString(voice.language);
        const QString title = voiceLanguageName(code);
        auto [it, added] = byTitle.try_emplace(title);
        if (added) {
            it->second.title = title;
            it->second.rank = code.startsWith(QStringLiteral("en")) ? 0 : code.startsWith(QStringLiteral("es")) ? 1 : 2;
        }
        it->second.voices.push_back(voice);
    }
    std::vector<Group> groups;
    for (auto& [title, group] : byTitle) groups.push_back(std::move(group));
    // Being stable, the sort keeps title order within a rank: English, French, German and Spanish
    // have ranks 0, 2, 2 and 1 and come out as English, Spanish, French, German.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.rank < b.rank; });
    for (const Group& group : groups) {
        addMenuSection(menu, group.title);
        for (const auto& voice : group.voices) {
            QString title = escapedMenuText(QString::fromStdString(voice.displayName()));
            if (voice.isRecommended) title = QStringLiteral("★ ") + title;
            const QString id = QString::fromStdString(voice.id);
            menu.addAction(title, this, [this, id] { model_.voiceID = id; });
        }
    }
}

// Stacks six alternatives in one column; refresh() shows those that fit the engine and its state.
// Hidden widgets take no room in a layout.
QWidget* AnnouncerComposer::makeInfoRow() {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    downloading = new QWidget;
    {
        auto* l = rowLayout(downloading, 8);
        downloadBar = new DownloadBar;
        downloadText = makeText(QString(), Theme::font(11, Weight::regular), mutedInk());
        cancelButton = new TextButton(QStringLiteral("Cancel"), Theme::font(11, Weight::regular), ThemeColor::of(ThemePalette::Role::deckA));
        connect(cancelButton, &QAbstractButton::clicked, this, [this] { model_.cancelSupertonicDownload(); });
        l->addWidget(downloadBar, 0, Qt::AlignVCenter);
        l->addWidget(downloadText, 0, Qt::AlignVCenter);
        l->addWidget(cancelButton, 0, Qt::AlignVCenter);
        l->addStretch(1);
    }
    notInstalled = new QWidget;
    {
        auto* l = rowLayout(notInstalled, 6);
        l->addWidget(new SymbolGlyph(Symbol::arrowDownCircle, 14, ThemeColor::of(ThemePalette::Role::deckA)), 0, Qt::AlignVCenter);
        notInstalledText = makeHint(QStringLiteral(
            "Supertonic runs on your computer — free and offline. Download the voice model once (~400 MB)."));
        l->addWidget(notInstalledText, 1, Qt::AlignVCenter);
        downloadButton = new PillButton(QStringLiteral("Download Model"));
        connect(downloadButton, &QAbstractButton::clicked, this, [this] { model_.downloadSupertonic(); });
        l->addWidget(downloadButton, 0, Qt::AlignVCenter);
        // The hint stops growing at its maximum width; this spacer then takes what is left, so the
        // button stays next to the text.
        l->addStretch(0);
    }
    installed = new QWidget;
    {
        auto* l = rowLayout(installed, 6);
        l->addWidget(new SymbolGlyph(Symbol::checkmarkCircle, 13, ThemeColor::of(ThemePalette::Role::play)), 0, Qt::AlignVCenter);
        installedText = makeText(QStringLiteral("Supertonic 3 model installed · offline · Supertone, OpenRAIL-M licence"),
                                 Theme::font(10, Weight::regular), dimmedInk());
        l->addWidget(installedText, 0, Qt::AlignVCenter);
        removeButton = new TextButton(QStringLiteral("Remove"), Theme::font(10, Weight::regular), mutedInk());
        removeButton->setToolTip(QStringLiteral("Delete the downloaded model to free ~400 MB"));
        connect(removeButton, &QAbstractButton::clicked, this, [this] { model_.removeSupertonic(); });
        l->addWidget(removeButton, 0, Qt::AlignVCenter);
        l->addStretch(1);
    }
    systemHint = new QWidget;
    {
        auto* l = rowLayout(systemHint, 6);
        l->addWidget(new SymbolGlyph(Symbol::sparkles, 14, warningInk()), 0, Qt::AlignVCenter);
        systemHintText = makeHint(QStringLiteral(
            "For a better announcer sound, use Supertonic (free, offline) — or add more system voices."));
        l->addWidget(systemHintText, 1, Qt::AlignVCenter);
        getVoicesButton = new PillButton(QStringLiteral("Get Voices…"));
        connect(getVoicesButton, &QAbstractButton::clicked, this, [this] { model_.openVoiceSettings(); });
        refreshButton = new TextButton(QString(), Theme::font(13, Weight::regular), mutedInk());
        refreshButton->setLeadingSymbol(Symbol::arrowClockwise);
        refreshButton->setToolTip(QStringLiteral("Refresh the voice list after downloading"));
        refreshButton->setAccessibleName(QStringLiteral("Refresh voices"));
        connect(refreshButton, &QAbstractButton::clicked, this, [this] { model_.reloadVoices(); });
        l->addWidget(getVoicesButton, 0, Qt::AlignVCenter);
        l->addWidget(refreshButton, 0, Qt::AlignVCenter);
        l->addStretch(0);
    }
    cloudSettings = new QWidget;
    {
        auto* l = rowLayout(cloudSettings, 10);
        // Makes a binding for one field, given as a pointer to member, so three sliders share the
        // same read and write code. The write goes through modify(), which leaves the other fields
        // alone.
        const auto setting = [this](double announcer::ElevenLabsSettings::*field) -> Binding<double> {
            return {[this, field] { return model_.elevenSettings().*field; },
                    [this, field](double v) { model_.elevenSettings.modify([&](announcer::ElevenLabsSettings& s) { s.*field = v; }); }};
        };
        cloudSpeed = new LabeledSlider(QStringLiteral("SPEED"), 0.7, 1.2, setting(&announcer::ElevenLabsSettings::speed));
        cloudSpeed->setToolTip(QStringLiteral("Delivery speed (1.0 = natural)"));
        cloudStyle = new LabeledSlider(QStringLiteral("EXPRESSION"), 0, 1, setting(&announcer::ElevenLabsSettings::style));
        cloudStyle->setToolTip(QStringLiteral("Style exaggeration — higher sounds more hyped"));
        cloudStability =
            new LabeledSlider(QStringLiteral("STABILITY"), 0, 1, setting(&announcer::ElevenLabsSettings::stability));
        cloudStability->setToolTip(QStringLiteral("Lower = more emotional range, higher = steadier and more consistent"));
        characterCount = makeText(QString(), Theme::font(10, Weight::regular), dimmedInk());
        characterCount->setToolTip(QStringLiteral(
            "ElevenLabs bills by character. Previews are cached, so saving the same drop costs nothing extra."));
        l->addWidget(cloudSpeed, 0, Qt::AlignVCenter);
        l->addWidget(cloudStyle, 0, Qt::AlignVCenter);
        l->addWidget(cloudStability, 0, Qt::AlignVCenter);
        l->addStretch(1);
        l->addWidget(characterCount, 0, Qt::AlignVCenter);
    }
    keyHint = new QWidget;
    {
        auto* l = rowLayout(keyHint, 6);
        l->addWidget(new SymbolGlyph(Symbol::key, 14, warningInk()), 0, Qt::AlignVCenter);
        auto* text = makeHint(QStringLiteral(
            "Add your ElevenLabs API key to use Zorvik and Ilvana. It’s stored securely in your keyring."));
        // refresh() finds this text by its name to recolour it, so the two names must agree.
        text->setObjectName(QStringLiteral("keyHintText"));
        l->addWidget(text, 1, Qt::AlignVCenter);
        addKeyButton = new PillButton(QStringLiteral("Add API Key…"));
        connect(addKeyButton, &QAbstractButton::clicked, this, [this] { view_.setShowingKeySheet(true); });
        l->addWidget(addKeyButton, 0, Qt::AlignVCenter);
        l->addStretch(0);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{downloading, notInstalled, installed, systemHint, cloudSettings, keyHint})
        column->addWidget(w);
    return row;
}

QWidget* AnnouncerComposer::makeEffectsRow() {
    auto* row = new QWidget;
    auto* layout = rowLayout(row, 8);
    fxSwitch = new SmallSwitch(QStringLiteral("FX"));
    fxSwitch->setLabelFont(Theme::font(12, Weight::heavy));
    fxSwitch->setTint(warningInk());
    fxSwitch->setToolTip(QStringLiteral("Special effects on/off — voice FX and stingers"));
    fxSwitch->onToggled = [this](bool on) { model_.effectsOn = on; };
    layout->addWidget(fxSwitch, 0, Qt::AlignVCenter);

    presetScroller = new QScrollArea;
    presetScroller->setFrameShape(QFrame::NoFrame);
    presetScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    presetScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not resizable, so the strip keeps its natural width and is scrolled when the row is
    // narrower, instead of having its chips squeezed.
    presetScroller->setWidgetResizable(false);
    presetScroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    presetScroller->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto* chips = rowLayout(strip, 4);
    // refresh() pairs chip i with case i of the same list, so every case needs a chip, added in
    // this order.
    for (const VoiceFXPreset preset : VoiceFXPreset::allCases) {
        auto* chip = new ChipButton(escapedMenuText(qs(preset.rawValue())), warningInk());
        chip->setToolTip(qs(preset.summary()));
        chip->setAccessibleName(qs(preset.rawValue()));
        connect(chip, &QAbstractButton::clicked, this, [this, preset] { model_.preset = preset; });
        presetChips.push_back(chip);
        chips->addWidget(chip);
    }
    strip->adjustSize();
    presetScroller->setWidget(strip);
    strip->setAutoFillBackground(false); // setWidget fills it; the panel shows through the gaps
    presetScroller->setFixedHeight(strip->sizeHint().height());
    presetScroller->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(presetScroller, 1, Qt::AlignVCenter);
    return row;
}

void AnnouncerComposer::fillStingerMenu(QMenu& menu, bool intro) {
    // Copied into every action, because the actions run after this function and its locals are
    // gone.
    const auto choose = [this, intro](std::optional<SoundRef> sound) {
        if (intro) model_.intro = sound;
        else model_.outro = sound;
    };
    menu.addAction(QStringLiteral("None"), this, [choose] { choose(std::nullopt); });
    addMenuSection(menu, QStringLiteral("Built-in"));
    for (const StingerSound stinger : StingerSound::allCases)
        menu.addAction(escapedMenuText(qs(stinger.rawValue())), this, [choose, stinger] { choose(SoundRef::builtin(stinger)); });
    const auto& sounds = model_.customSounds();
    // Without sounds of the user's own the menu ends here, so no title stands over an empty
    // section.
    if (sounds.empty()) return;
    addMenuSection(menu, QStringLiteral("Your sounds"));
    for (const auto& sound : sounds) {
        // The choice is stored by file name, not by the name shown, so two sounds that read alike
        // stay distinct.
        const std::string file = sound.fileName;
        menu.addAction(escapedMenuText(QString::fromStdString(sound.name())), this,
                       [choose, file] { choose(SoundRef::custom(file)); });
    }
}

QWidget* AnnouncerComposer::makeDropRow() {
    auto* row = new QWidget;
    auto* layout = rowLayout(row, 10);
    introMenu = new MenuButton(Theme::font(12, Weight::semibold));
    introMenu->setCaption(QStringLiteral("INTRO"));
    introMenu->setToolTip(QStringLiteral("Intro stinger (needs FX on)"));
    introMenu->buildMenu = [this](QMenu& menu) { fillStingerMenu(menu, true); };
    outroMenu = new MenuButton(Theme::font(12, Weight::semibold));
    outroMenu->setCaption(QStringLiteral("OUTRO"));
    outroMenu->setToolTip(QStringLiteral("Outro stinger (needs FX on)"));
    outroMenu->buildMenu = [this](QMenu& menu) { fillStingerMenu(menu, false); };
    layout->addWidget(introMenu, 0, Qt::AlignVCenter);
    layout->addWidget(outroMenu, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    nameField = new DropNameField;
    // textEdited comes from the user's typing and not from setText(), so refresh() can fill the
    // field without writing back to the model.
    connect(nameField->edit(), &QLineEdit::textEdited, this, [this](const QString& text) { model_.dropName = text; });
    layout->addWidget(nameField, 0, Qt::AlignVCenter);
    previewButton = new PillButton(QStringLiteral("Preview"));
    previewButton->setLeadingSymbol(Symbol::play);
    previewButton->setToolTip(QStringLiteral("Render and play through the DROPS channel (this goes to the master output)"));
    // Calls preview() also while the button reads Stop; telling start from stop is left to the
    // model.
    connect(previewButton, &QAbstractButton::clicked, this, [this] { model_.preview(); });
    layout->addWidget(previewButton, 0, Qt::AlignVCenter);
    saveButton = new ChipButton(QStringLiteral("Save Drop"), warningInk());
    saveButton->setLeadingSymbol(Symbol::trayArrowDown);
    saveButton->setOn(true);
    saveButton->setToolTip(QStringLiteral("Save to your drops so you can fire it during a set"));
    connect(saveButton, &QAbstractButton::clicked, this, [this] { model_.saveDrop(); });
    layout->addWidget(saveButton, 0, Qt::AlignVCenter);
    spinner = new SmallSpinner;
    spinner->setVisible(false);
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    return row;
}

void AnnouncerComposer::refreshVolume() {
    const double v = view_.app().dropsVolume();
    // A value that is not finite would be undefined as an integer, so it shows as 0.
    const double shown = std::isfinite(v) ? v : 0.0;
    volumeReadout->setText(QString::number(qint64(std::trunc(shown * 100))));
    volumeReadout->updateGeometry();
    volume->update();
}

// Copies the whole model state into the widgets, whatever changed, so it must be cheap to repeat
// and must not write to the model: a write would send changed again and come back here. The parts
// therefore set widgets outright or compare first.
void AnnouncerComposer::refresh() {
    const AnnouncerViewModel& m = model_;
    // Row 1: the text is replaced only when it differs, so the caret stays.
    if (script->editor()->toPlainText() != m.script()) {
        // setPlainText() emits textChanged, which would send the text straight back to the model;
        // the blocker keeps this a one-way copy. Typing does not get here, since by then the model
        // has the same text.
        const QSignalBlocker quiet(script->editor());
        script->editor()->setPlainText(m.script());
    }
    script->placeholder()->setVisible(m.script().isEmpty());

    // Row 3.
    const VoiceEngine engine = m.engine();
    for (ChipButton* chip : engineChips) chip->setOn(chip->property("engine").toInt() == int(engine.value()));
    supertonicControls->setVisible(engine == VoiceEngine::supertonic);
    systemControls->setVisible(engine == VoiceEngine::system);
    cloudControls->setVisible(engine == VoiceEngine::elevenLabs);
    const auto& st = m.supertonic();
    supertonicVoiceMenu->setLabel(supertonicVoiceName(st.voiceID));
    languageMenu->setLabel(supertonicLanguageName(st.language));
    qualityMenu->setLabel(supertonicQualityLabel(st.steps));
    const auto selected = m.selectedVoice();
    // With no voice selected the button falls back to a plain word, so it still has a label.
    systemVoiceMenu->setLabel(selected ? QString::fromStdString(selected->displayName()) : QStringLiteral("Voice"));
    for (std::size_t i = 0; i < cloudVoiceChips.size(); ++i)
        cloudVoiceChips[i]->setOn(QString::fromStdString(announcer::ElevenLabsCatalog::voices()[i].id) == m.elevenVoiceID());
    cloudModelMenu->setLabel(modelShortName(m.elevenModel()));
    keyButton->setText(m.hasAPIKey() ? QStringLiteral("Key ✓") : QStringLiteral("API Key…"));
    keyButton->updateGeometry();
    // Sliders of hidden engines are refreshed too, so they are right at once when their group is
    // shown.
    for (LabeledSlider* s : {supertonicSpeed, rateSlider, pitchSlider, cloudSpeed, cloudStyle, cloudStability}) s->refresh();

    // Row 4.
    const auto progress = m.supertonicDownload();
    const bool st4 = engine == VoiceEngine::supertonic;
    // For Supertonic exactly one of these three shows, and a running download outranks the
    // installed state: progress set gives the bar; otherwise the model is either missing or
    // installed.
    downloading->setVisible(st4 && progress.has_value());
    notInstalled->setVisible(st4 && !progress && !m.supertonicInstalled());
    installed->setVisible(st4 && !progress && m.supertonicInstalled());
    if (progress) {
        downloadBar->setFraction(*progress);
        downloadText->setText(QStringLiteral("Downloading Supertonic… ") + QString::number(downloadPercent(*progress)) +
                              QStringLiteral("% of ~400 MB"));
        downloadText->updateGeometry();
    }
    // These texts are given a plain colour, not a lookup, so the label ink is set again on each
    // refresh.
    notInstalledText->setColor(Theme::labelText());
    systemHintText->setColor(Theme::labelText());
    if (auto* t = keyHint->findChild<WrappedText*>(QStringLiteral("keyHintText"))) t->setColor(Theme::labelText());
    systemHint->setVisible(engine == VoiceEngine::system && !m.hasHighQualityVoice());
    cloudSettings->setVisible(engine == VoiceEngine::elevenLabs);
    keyHint->setVisible(engine == VoiceEngine::elevenLabs && !m.hasAPIKey());
    characterCount->setText(QString::number(graphemeCount(m.script())) + QStringLiteral(" characters"));
    characterCount->updateGeometry();
    // isVisible() is false for everything while the tab itself is hidden, so the test asks only
    // whether a part would show inside its row. The key hint needs no test, as it appears only
    // along with the cloud settings. With none shown, as for system voices with a high quality one
    // present, the row goes and leaves no gap.
    infoRow->setVisible(downloading->isVisibleTo(infoRow) || notInstalled->isVisibleTo(infoRow) ||
                        installed->isVisibleTo(infoRow) || systemHint->isVisibleTo(infoRow) ||
                        cloudSettings->isVisibleTo(infoRow));

    // Row 5.
    const bool fx = m.effectsOn();
    fxSwitch->setOn(fx);
    presetScroller->setEnabled(fx);
    for (std::size_t i = 0; i < presetChips.size(); ++i) {
        // With FX off no chip is lit, though the model keeps its preset, so switching FX on lights
        // the same one again.
        presetChips[i]->setOn(fx && VoiceFXPreset::allCases[i] == m.preset());
        presetChips[i]->setFaded(!fx);
    }

    // Row 6.
    const auto stingerLabel = [](const std::optional<SoundRef>& sound) {
        return sound ? QString::fromStdString(sound->displayName()) : QStringLiteral("None");
    };
    introMenu->setLabel(stingerLabel(m.intro()));
    outroMenu->setLabel(stingerLabel(m.outro()));
    introMenu->setEnabled(fx);
    outroMenu->setEnabled(fx);
    // Setting the same text would move the cursor while the user types, so equal text is left
    // alone.
    if (nameField->edit()->text() != m.dropName()) nameField->edit()->setText(m.dropName());
    // Asks for the preview's own ID, so a library row that is playing does not turn this button
    // into Stop.
    const bool playingPreview = m.playingID() == AnnouncerViewModel::previewID();
    previewButton->setText(playingPreview ? QStringLiteral("Stop") : QStringLiteral("Preview"));
    previewButton->setLeadingSymbol(playingPreview ? Symbol::stop : Symbol::play);
    spinner->setVisible(m.isRendering());
}

// ---------------------------------------------------------------- the tab

namespace {
// Holds the composer at its full height at least, so at the panel's
// smallest height the lower rows are cut off instead of drawn over each other.
class ComposerHost : public QWidget {
public:
    explicit ComposerHost(QWidget* composer) : composer_(composer) {
        composer_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // A minimum height of 0 lets the panel shrink below what the composer needs; resizeEvent deals
    // with the difference.
    QSize minimumSizeHint() const override { return {composer_->minimumSizeHint().width(), 0}; }
    QSize sizeHint() const override { return composer_->sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // If the composer needs 300 and the host has 240, it is laid out at 300 and its lowest 60
        // are clipped by the host.
        composer_->setGeometry(0, 0, width(), std::max(height(), composer_->minimumSizeHint().height()));
    }

private:
    QWidget* composer_;
};
} // namespace

AnnouncerView::AnnouncerView(AnnouncerViewModel& model, AppModel& app, QWidget* parent)
    : QWidget(parent), model_(model), app_(app) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(spacing);
    // The composer reads model() and app() from this view while it is built, which works because
    // both are set in the initialiser list above.
    composer_ = new AnnouncerComposer(*this);
    row->addWidget(new ComposerHost(composer_), 1);
    rule_ = new Rule(0);
    row->addWidget(rule_);
    // Stays empty until setLibraryPane() puts a pane in; its fixed width keeps the composer's size
    // the same before and after.
    column_ = new QWidget;
    column_->setFixedWidth(paneWidth);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(column_);
    connect(&model_, &ObservableObject::changed, this, &AnnouncerView::presentError);
    // Once the view is in its window, which the alert is modal over.
    QMetaObject::invokeMethod(this, &AnnouncerView::presentError, Qt::QueuedConnection);
}

AnnouncerView::~AnnouncerView() {
    // The alert stands over the window, not inside this view, so it is closed here rather than
    // left behind with the tab gone.
    if (alert_) alert_->close();
}

void AnnouncerView::setLibraryTab(int tab) {
    // Equal values return without a signal, here and in the two setters below, so a listener that
    // sets the same state again cannot start a loop.
    if (tab == libraryTab_) return;
    libraryTab_ = tab;
    emit viewStateChanged();
}

void AnnouncerView::setDropTargeted(bool targeted) {
    if (targeted == dropTargeted_) return;
    dropTargeted_ = targeted;
    emit viewStateChanged();
}

void AnnouncerView::setShowingKeySheet(bool showing) {
    if (showing == showingKeySheet_) return;
    showingKeySheet_ = showing;
    emit viewStateChanged();
}

// The pane given here belongs to the view from now on. Setting the same one again must return
// early, or the delete below would destroy the pane just passed in.
void AnnouncerView::setLibraryPane(QWidget* pane) {
    if (pane == pane_) return;
    // Deleting a widget also takes it out of its layout. Null is allowed and leaves the column
    // empty.
    delete pane_;
    pane_ = pane;
    if (pane_) column_->layout()->addWidget(pane_);
}

// Runs on every model change with whatever message the model holds. The callback clears that
// message so that it is not presented again, and holds the model weakly, since it may run after
// the model is gone.
void AnnouncerView::presentError() {
    QPointer<AnnouncerViewModel> model(&model_);
    showPlainAlert(alert_, window(), QStringLiteral("Announcer"), model_.errorMessage(), [model] {
        if (model) model->errorMessage.modify([](AnnouncerViewModel::OptionalText& e) { e.reset(); });
    });
}

} // namespace qf
