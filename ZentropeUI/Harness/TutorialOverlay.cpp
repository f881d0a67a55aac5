#include "ZentropeUI/Harness/TutorialOverlay.h"

#include "Platform/Model/Published.h"
#include "ZentropeUI/Harness/SB2Panel.h"
#include "ZentropeUI/Harness/TapRipple.h"

#include <QPainter>

namespace qf::tutorial {

struct TutorialOverlay::Fades {};

TutorialOverlay::TutorialOverlay(ObservableObject& source, Read read, QWidget* parent)
    : QWidget(parent), read_(std::move(read)), fades_(std::make_unique<Fades>()),
      panel_(std::make_unique<SB2Panel>([this] { update(); })), ripple_(std::make_unique<TapRipple>([this] { update(); })) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&source, &ObservableObject::changed, this, &TutorialOverlay::refresh);
}
TutorialOverlay::~TutorialOverlay() = default;

void TutorialOverlay::refresh() { apply(read_()); }
void TutorialOverlay::apply(const Presentation& next) { state_ = next; update(); }
QHash<QString, QRect> TutorialOverlay::targets() const { return {}; }
double TutorialOverlay::ringOpacity() const { return 0; }
double TutorialOverlay::captionOpacity() const { return 0; }
double TutorialOverlay::cardOpacity() const { return 0; }
double TutorialOverlay::panelOpacity() const { return 0; }
void TutorialOverlay::finishAnimations() {}
void TutorialOverlay::paintEvent(QPaintEvent*) {}
bool TutorialOverlay::eventFilter(QObject*, QEvent*) { return false; }

} // namespace qf::tutorial
