/*
 * Builds the learn window's content: a row for each action in the catalogue, grouped in sections,
 * with a banner, a hint and filter controls. Learn, forget and cancel clicks only send requests to
 * the hub; its changed signal runs refresh, which compares the hub's bindings, waiting action and
 * hint with the shown copies and updates what differs. applyFilter hides rows and reorders
 * sections without making or destroying any. rows_ and sections_ refer to each other by index and
 * are filled once, in the constructor; sectionOrder_ must always match the layout's present order.
 */
#include "ZentropeUI/Controllers/MIDILearnView.h"
#include "ZentropeUI/Foundation/ThinScrollBars.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "Controller/ControllerManager.h"
#include "Controller/LearnCatalog.h"
#include "ZentropeUI/Controllers/ControllerViewParts.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/FrameCanvas.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace qf {

namespace {

// The banner's 12-point arc, turning on the frame clock's ticks (a hidden
// banner paints nothing): one turn every 0.9 s.
void drawLearnSpinner(QPainter& p, QSizeF size) {
    using namespace std::chrono;
    // The phase comes from the clock and not from a counter, so dropped or late frames do not
    // change the speed: 225 ms into a turn gives 0.25.
    const double turn = double(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() % 900) / 900;
    p.setRenderHint(QPainter::Antialiasing);
    // Half the 2-wide pen lies outside the path, so a 12-point canvas gets a ring 9 across whose
    // outer edge stays 0.5 inside the bounds.
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(withAlpha(Theme::text(), 0.25), 2));
    p.drawEllipse(r);
    p.setPen(QPen(Theme::text(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The start
    // falls as turn grows, so the arc runs clockwise: turn 0 starts at 90 degrees, the top, and
    // turn 0.25 at 0, the right. The arc spans 100 degrees.
    p.drawArc(r, int((90 - turn * 360) * 16), 100 * 16);
}

// The banner's rounded tint.
class LearnBanner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, withAlpha(Theme::deckA(), 0.15));
    }
};

// One section's rounded group.
class LearnGroupFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, Theme::panelRaised());
    }
};

// The borderless x-mark button.
class LearnForgetButton : public PaintedButton {
public:
    explicit LearnForgetButton(QWidget* parent) : PaintedButton(parent) {
        setToolTip(QStringLiteral("Forget this control"));
        setAccessibleName(QStringLiteral("Forget this control"));
        setFixedSize(16, 16);
    }
    void paintControl(QPainter& p, QSizeF size) const override {
        if (!isEnabled()) return; // fully transparent, keeping its place
        p.setOpacity(isDown() ? 0.6 : 1.0);
        drawIcon(p, u"xmark.circle.fill", QRectF(QPointF(1, 1), size - QSizeF(2, 2)), Theme::dimText());
    }
};

const QString learnExplanation = QStringLiteral(
    "Click <b>Learn</b>, then move a knob or fader, or press a button, on any MIDI controller. Learned controls work "
    "with any device and replace the built-in DDJ-SB2 mapping for that control. Knobs and faders need an absolute "
    "control (not a jog wheel or endless encoder).");

} // namespace

// ---------------------------------------------------------------- the row

LearnRow::LearnRow(const LearnAction& action, QWidget* parent) : QWidget(parent), action_(action) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 1, 10, 1);
    row->setSpacing(8);
    // The kind decides only the glyph here: a slider for a continuous action, a button for the
    // others.
    const bool continuous = action.kind == LearnAction::Kind::continuous;
    auto* glyph = new GlyphView(continuous ? QStringLiteral("slider.horizontal.3") : QStringLiteral("button.programmable"),
                                13, ThemeColor([] { return Theme::dimText(); }), this);
    glyph->setFixedSize(16, 16);
    row->addWidget(glyph);
    title_ = plainLabel(textOf(action.title), Theme::font(12, Theme::Weight::regular), Theme::text(), this);
    row->addWidget(title_);
    row->addStretch(1);
    label_ = plainLabel(QStringLiteral("\u2014"), Theme::font(11, Theme::Weight::regular), Theme::dimText(), this);
    row->addWidget(label_);
    learn_ = new SmallButton(QStringLiteral("Learn"), this);
    // Wide enough for "Listening…", so the row does not move when it waits.
    learn_->setFixedSize(SmallButton(QStringLiteral("Listening\u2026")).sizeHint());
    row->addWidget(learn_);
    auto* forget = new LearnForgetButton(this);
    // A hidden widget normally gives up its place in a layout. Keeping it stops the binding label
    // and the Learn button from shifting when a control is learned or forgotten.
    QSizePolicy keep = forget->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    forget->setSizePolicy(keep);
    forget_ = forget;
    row->addWidget(forget_);
    // onLearn and onForget are looked up at the click, so the owner may set them after
    // construction; while one is empty its button does nothing.
    connect(learn_, &QAbstractButton::clicked, this, [this] {
        if (onLearn) onLearn();
    });
    connect(forget_, &QAbstractButton::clicked, this, [this] {
        if (onForget) onForget();
    });
    setFixedHeight(24);
    // Fills shownBinding_ with "no binding", which puts the forget button into its hidden state
    // before the first refresh.
    setState(std::nullopt, false);
}

void LearnRow::setState(const std::optional<MIDIBinding>& binding, bool waiting) {
    // shownBinding_ has two levels: the outer one is empty until the first call, the inner one is
    // empty when the action has no binding. The first call therefore always applies, even for an
    // unbound action.
    if (!shownBinding_ || *shownBinding_ != binding) {
        shownBinding_ = binding;
        label_->setText(binding ? textOf(binding->label()) : QStringLiteral("\u2014"));
        setInk(label_, binding ? Theme::play() : Theme::dimText());
        forget_->setEnabled(binding.has_value());
        forget_->setVisible(binding.has_value());
    }
    if (waiting != waiting_ || learn_->text().isEmpty()) {
        waiting_ = waiting;
        learn_->setText(waiting ? QStringLiteral("Listening\u2026") : QStringLiteral("Learn"));
        // The tint behind the row is painted by the row itself, so the new button text alone would
        // not bring it up or take it away.
        update();
    }
}

void LearnRow::paintEvent(QPaintEvent*) {
    ++paints_;
    if (!waiting_) return;
    QPainter p(this);
    p.fillRect(rect(), withAlpha(Theme::deckA(), 0.12));
}

// ---------------------------------------------------------------- the window

QString MIDILearnView::query(const QString& search) {
    // Only spaces and tabs at the two ends are cut; inner ones stay part of the search. For two
    // spaces, "Cue" and a tab, start stops at 2 and end at 5, which gives "cue". Blank input ends
    // as an empty query.
    qsizetype start = 0, end = search.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(search[start])) ++start;
    while (end > start && blank(search[end - 1])) --end;
    return search.mid(start, end - start).toLower();
}

bool MIDILearnView::matches(const LearnAction& action, const QString& query) {
    // The query must already be in lower case, as query() returns it, since only the action's own
    // texts are lowered here. A hit on the group name keeps all rows of that group, whatever their
    // titles.
    if (query.isEmpty()) return true;
    return textOf(action.title).toLower().contains(query) || textOf(action.group).toLower().contains(query);
}

MIDILearnView::MIDILearnView(ControllerManager& controllers, QWidget* parent)
    : QWidget(parent), controllers_(&controllers) {
    setFixedSize(windowWidth, windowHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* dial = new GlyphView(QStringLiteral("dial.medium.fill"), 18, ThemeColor([] { return Theme::deckA(); }), this);
    dial->setFixedSize(18, 18);
    header->addWidget(dial);
    header->addWidget(plainLabel(QStringLiteral("MIDI Learn"), Theme::font(15, Theme::Weight::bold), Theme::text(), this));
    header->addStretch(1);
    count_ = plainLabel({}, Theme::font(11, Theme::Weight::regular), Theme::labelText(), this);
    header->addWidget(count_);
    column->addLayout(header);

    explanation_ = new QLabel(learnExplanation, this);
    // The explanation carries bold tags, so this label is rich text, unlike those made by
    // plainLabel.
    explanation_->setTextFormat(Qt::RichText);
    explanation_->setTextInteractionFlags(Qt::NoTextInteraction);
    explanation_->setWordWrap(true);
    explanation_->setFont(Theme::font(11, Theme::Weight::regular));
    setInk(explanation_, Theme::labelText());
    column->addWidget(explanation_);

    banner_ = new LearnBanner(this);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(8, 8, 8, 8);
    bannerRow->setSpacing(8);
    auto* spinner = new FrameCanvas(FrameClock::Rate::halfRate, drawLearnSpinner, {}, banner_);
    spinner->setFixedSize(12, 12);
    bannerRow->addWidget(spinner);
    bannerText_ = new QLabel(banner_);
    bannerText_->setTextFormat(Qt::RichText);
    bannerText_->setTextInteractionFlags(Qt::NoTextInteraction);
    bannerText_->setWordWrap(true);
    bannerText_->setFont(Theme::font(12, Theme::Weight::regular));
    setInk(bannerText_, Theme::text());
    bannerRow->addWidget(bannerText_, 1);
    cancel_ = new SmallButton(QStringLiteral("Cancel"), banner_);
    cancel_->setFixedSize(cancel_->sizeHint());
    bannerRow->addWidget(cancel_);
    banner_->hide();
    column->addWidget(banner_);
    // Only the hub is told. The banner goes away when the hub's change comes back through refresh.
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (controllers_) controllers_->cancelLearning();
    });

    hint_ = plainLabel({}, Theme::font(11, Theme::Weight::regular), Theme::warning, this);
    hint_->setWordWrap(true);
    hint_->hide();
    column->addWidget(hint_);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search actions"));
    search_->setFixedWidth(searchWidth);
    search_->setFrame(true);
    // The field takes focus only from a click, so opening the window or pressing Tab does not put
    // the keyboard into it and deck keys keep working.
    search_->setFocusPolicy(Qt::ClickFocus);
    search_->setFont(Theme::font(12, Theme::Weight::regular));
    tools->addWidget(search_);
    onlyLearned_ = new QCheckBox(QStringLiteral("Only learned"), this);
    onlyLearned_->setFocusPolicy(Qt::NoFocus);
    onlyLearned_->setFont(Theme::font(12, Theme::Weight::regular));
    tools->addWidget(onlyLearned_);
    tools->addStretch(1);
    clearAll_ = new PillButton(QStringLiteral("Clear All\u2026"), this);
    clearAll_->setFixedSize(clearAll_->sizeHint().width(), 26);
    tools->addWidget(clearAll_);
    column->addLayout(tools);
    connect(search_, &QLineEdit::textChanged, this, &MIDILearnView::applyFilter);
    connect(onlyLearned_, &QCheckBox::toggled, this, &MIDILearnView::applyFilter);
    connect(clearAll_, &QAbstractButton::clicked, this, &MIDILearnView::confirmClearAll);

    list_ = new QScrollArea(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setWidgetResizable(true);
    list_->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    sectionsLayout_ = new QVBoxLayout(content);
    sectionsLayout_->setContentsMargins(0, 0, 0, 0);
    sectionsLayout_->setSpacing(4);
    // The rows are made once per window; the filter only shows and hides them.
    for (const LearnAction& action : LearnCatalog::actions()) {
        const QString group = textOf(action.group);
        // A section is made when its group name first turns up, so sections start in the order of
        // the catalogue. A later action of the same group joins the existing section even if other
        // groups came between.
        auto section = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) { return s.name == group; });
        if (section == sections_.end()) {
            Section s;
            s.name = group;
            s.header = plainLabel(group, Theme::font(11, Theme::Weight::semibold), Theme::dimText(), content);
            s.header->setContentsMargins(10, 8, 0, 2);
            s.group = new LearnGroupFrame(content);
            auto* rowsLayout = new QVBoxLayout(s.group);
            rowsLayout->setContentsMargins(0, 4, 0, 4);
            rowsLayout->setSpacing(0);
            sections_.push_back(std::move(s));
            // push_back may move the vector's storage, which makes the old iterator invalid, so it
            // is taken again from the end.
            section = sections_.end() - 1;
        }
        auto* row = new LearnRow(action, section->group);
        section->group->layout()->addWidget(row);
        // The callbacks hold their own copy of the id, as they run long after this loop pass has
        // ended.
        const std::string id = action.id;
        row->onLearn = [this, id] {
            if (!controllers_) return;
            // The button is a toggle: pressing it on the row that is already waiting ends the
            // wait, and on another row it asks the hub to learn that action.
            if (controllers_->learning() == id)
                controllers_->cancelLearning();
            else
                controllers_->startLearning(id);
        };
        row->onForget = [this, id] {
            if (controllers_) controllers_->clearLearned(id);
        };
        section->rows.push_back(rows_.size());
        // The row keeps the address of the catalogue's entry, so the catalogue's list must stay in
        // place for as long as the view lives. The section is stored as an index because sections_
        // may still grow and move.
        rows_.push_back({&action, row, std::size_t(section - sections_.begin())});
    }
    // Each section adds exactly two widgets, header then group, so section k sits at layout
    // positions 2k and 2k + 1. applyFilter relies on this, and on the stretch staying last.
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        sectionsLayout_->addWidget(sections_[i].header);
        sectionsLayout_->addWidget(sections_[i].group);
        sectionOrder_.push_back(i);
    }
    sectionsLayout_->addStretch(1);
    list_->setWidget(content);
    list_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false); // setWidget turned it on
    list_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }") + thinScrollBarStyle());
    column->addWidget(list_, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    done_ = new PillButton(QStringLiteral("Done"), this);
    done_->setFixedSize(std::max(done_->sizeHint().width(), 72), 26);
    footer->addWidget(done_);
    column->addLayout(footer);
    connect(done_, &QAbstractButton::clicked, this, &MIDILearnView::done);

    connect(&controllers, &ObservableObject::changed, this, &MIDILearnView::refresh);
    // Runs last because refresh touches the banner, the hint, the tools and every row, which must
    // all exist by now.
    refresh();
}

const LearnAction* MIDILearnView::waitingAction() const {
    // Also covers a hub that is gone; a null result is what hides the banner and the hint in
    // refresh.
    if (!controllers_ || !controllers_->learning()) return nullptr;
    return LearnCatalog::action(*controllers_->learning());
}

void MIDILearnView::refresh() {
    if (!controllers_) return;
    const ControllerManager& hub = *controllers_;
    const std::vector<MIDIBinding>& bindings = hub.learnMap().bindings;
    // Whole copies are compared because the hub's signal does not say what changed. A signal that
    // concerns something else, such as the device connection, ends at the return below without
    // touching a widget.
    const bool bindingsChanged = !shownBindings_ || *shownBindings_ != bindings;
    const bool learningChanged = !shownOnce_ || shownLearning_ != hub.learning();
    const bool hintChanged = !shownOnce_ || shownHint_ != hub.learnHint();
    if (!bindingsChanged && !learningChanged && !hintChanged) return;
    shownOnce_ = true;
    // Copied before shownLearning_ is overwritten, so that the loop below can tell which row was
    // waiting until now.
    const std::optional<std::string> previous = shownLearning_;
    shownLearning_ = hub.learning();
    shownHint_ = hub.learnHint();

    if (bindingsChanged) {
        shownBindings_ = bindings;
        count_->setText(QString::number(qlonglong(bindings.size())) + QStringLiteral(" learned"));
        clearAll_->setEnabled(!bindings.empty());
        clearAll_->setDrawOpacity(bindings.empty() ? disabledOpacity : 1.0);
    }
    const MIDILearnMap& map = hub.learnMap();
    for (Row& row : rows_) {
        const std::string& id = row.action->id;
        const bool waiting = shownLearning_ && *shownLearning_ == id;
        const bool wasWaiting = previous && *previous == id;
        // A new hint alone leaves the rows untouched. When the waiting action changes every row is
        // called, but setState compares again, so only the row that stops waiting and the one that
        // starts are altered.
        if (bindingsChanged || waiting != wasWaiting || learningChanged) row.widget->setState(map.binding(id), waiting);
    }
    const LearnAction* action = waitingAction();
    if (action) {
        // The label renders rich text, so group and title are escaped; otherwise a "<" or "&" in
        // them would be read as markup and part of the name could vanish.
        bannerText_->setText(QStringLiteral("Move a control for <b>") + textOf(action->group).toHtmlEscaped() +
                             QStringLiteral(" \u00b7 ") + textOf(action->title).toHtmlEscaped() +
                             QStringLiteral("</b>\u2026"));
    }
    // isVisibleTo answers for the banner's own state even before the window is on screen, when
    // isVisible would be false in any case.
    if (banner_->isVisibleTo(this) != (action != nullptr)) banner_->setVisible(action != nullptr);
    // A hint counts only while an action waits, so one still held by the hub after the wait does
    // not stay on screen.
    const bool showHint = action && hub.learnHint() && !hub.learnHint()->empty();
    if (showHint) hint_->setText(textOf(*hub.learnHint()));
    if (hint_->isVisibleTo(this) != showHint) hint_->setVisible(showHint);
    // Search results depend on titles and groups alone, so a changed binding can alter the list
    // only while "Only learned" is ticked.
    if (bindingsChanged && onlyLearned_->isChecked()) applyFilter();
}

void MIDILearnView::applyFilter() {
    if (!controllers_) return;
    const QString q = query(search_->text());
    const bool only = onlyLearned_->isChecked();
    const MIDILearnMap& map = controllers_->learnMap();
    std::vector<bool> sectionShown(sections_.size(), false);
    std::vector<std::size_t> order;
    // Walking the rows in catalogue order also yields the order of the sections: each is noted
    // when its first shown row comes by. With rows A1, B1, A2 and a filter that drops A1, B1 comes
    // first and the order becomes B, A.
    for (const Row& row : rows_) {
        const bool shown = (!only || map.binding(row.action->id)) && matches(*row.action, q);
        // Asked relative to the row's own parent, because a hidden section would make every row in
        // it look hidden and the comparison would go wrong.
        if (row.widget->isVisibleTo(row.widget->parentWidget()) != shown) row.widget->setVisible(shown);
        if (shown && !sectionShown[row.section]) {
            sectionShown[row.section] = true;
            order.push_back(row.section);
        }
    }
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const bool shown = sectionShown[i];
        if (sections_[i].header->isVisibleTo(this) != shown) sections_[i].header->setVisible(shown);
        if (sections_[i].group->isVisibleTo(this) != shown) sections_[i].group->setVisible(shown);
    }
    // Sections follow their first remaining action; hidden ones keep their place after.
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (!sectionShown[i]) order.push_back(i);
    // order now names every section exactly once, so it can be compared with the present order;
    // while typing leaves it unchanged, the layout is not touched.
    if (order != sectionOrder_) {
        sectionOrder_ = order;
        // Positions below 2k are already final at each pass, so sections settle from the top down.
        // For the order 1, 0 the first pass puts section 1 at positions 0 and 1, and the second
        // puts section 0 at 2 and 3, still before the stretch.
        for (std::size_t k = 0; k < order.size(); ++k) {
            const Section& s = sections_[order[k]];
            sectionsLayout_->removeWidget(s.header);
            sectionsLayout_->removeWidget(s.group);
            sectionsLayout_->insertWidget(int(2 * k), s.header);
            sectionsLayout_->insertWidget(int(2 * k + 1), s.group);
        }
    }
}

bool MIDILearnView::cancelIfWaiting() {
    // Goes by the banner, which is what the user sees as waiting. The result tells the dialog
    // whether Escape was used up here or should close the window.
    if (!controllers_ || !banner_->isVisibleTo(this)) return false;
    controllers_->cancelLearning();
    return true;
}

void MIDILearnView::done() {
    // Only lowers the hub's flag. The host sees the change and closes the dialog, so the view
    // needs no link to the window around it.
    if (controllers_ && controllers_->isLearnWindowShown()) controllers_->isLearnWindowShown = false;
}

void MIDILearnView::confirmClearAll() {
    // Refuses a second box while one is up, and does not ask when there is nothing to clear.
    if (confirmation_ || !controllers_ || controllers_->learnMap().bindings.empty()) return;
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Remove every learned control?"));
    box->setInformativeText(QStringLiteral("The built-in DDJ-SB2 mapping stays."));
    QPushButton* clear = box->addButton(QStringLiteral("Clear All"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Return never clears by accident.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // open returns at once, so the answer is handled here later, by which time the hub may be
    // gone. Only a click on Clear All clears; Cancel, Escape and closing the box change nothing.
    connect(box, &QMessageBox::finished, this, [this, box, clear] {
        if (box->clickedButton() == clear && controllers_) controllers_->clearAllLearned();
    });
    confirmation_ = box;
    box->open();
}

LearnRow* MIDILearnView::row(std::string_view actionID) const {
    // A linear search by id; an id without a row gives null, which the caller must check.
    for (const Row& r : rows_)
        if (r.action->id == actionID) return r.widget;
    return nullptr;
}

std::vector<LearnRow*> MIDILearnView::rows() const {
    std::vector<LearnRow*> out;
    for (const Row& r : rows_) out.push_back(r.widget);
    return out;
}

std::vector<std::pair<QString, QStringList>> MIDILearnView::shownSections() const {
    std::vector<std::pair<QString, QStringList>> out;
    // sectionOrder_ also lists the hidden sections, after the shown ones, so they are skipped
    // here. Titles keep the catalogue's order within their section.
    for (std::size_t index : sectionOrder_) {
        const Section& s = sections_[index];
        if (!s.group->isVisibleTo(this)) continue;
        QStringList titles;
        for (std::size_t r : s.rows)
            if (rows_[r].widget->isVisibleTo(this)) titles.push_back(rows_[r].widget->titleLabel()->text());
        out.push_back({s.name, titles});
    }
    return out;
}

} // namespace qf
