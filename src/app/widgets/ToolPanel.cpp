/*
 * Draws a tool panel as a caption bar over a vertical stack of sections, some of which fold down
 * to their header. Sections keep a fixed design position and height, while the panel computes
 * their actual geometry anew when one is added or folded, when the stretch section changes, or
 * when the panel is resized. Folding starts in the section, goes through the panel's layout and
 * ends with a signal. A separate widget can show the same caption bar elsewhere; it borrows the
 * panel's painting and follows its signal and visibility.
 */
#include "app/widgets/ToolPanel.h"

#include "app/Images.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPolygonF>

#include <algorithm>

namespace sdv {

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void TPanel::SetCaption(const QString& text)
{
    caption_ = text;
    update();
}

// The frame is painted by the base class first, with a painter of its own that has finished before
// this one opens on the same widget.
void TPanel::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    if (caption_.isEmpty())
        return;
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

// ---------------------------------------------------------------- TToolSection

TToolSection::TToolSection(TToolPanel* panel, const QString& caption, int height, bool collapsible,
                           int imageIndex, int designTop)
    : QWidget(panel),
      panel_(panel),
      caption_(caption),
      designHeight_(height),
      designTop_(designTop),
      collapsible_(collapsible),
      imageIndex_(imageIndex)
{
    setAutoFillBackground(false);
}

void TToolSection::SetCaption(const QString& text)
{
    caption_ = text;
    update(0, 0, width(), CaptionHeight);
}

void TToolSection::SetImageIndex(int index)
{
    imageIndex_ = index;
    update(0, 0, width(), CaptionHeight);
}

// A fixed section ignores the call, and an unchanged state emits nothing. The state is set before
// Relayout(), which reads it, and the signal comes last, so that listeners find the new geometry
// in place.
void TToolSection::SetCollapsed(bool on)
{
    if (!collapsible_ || on == collapsed_)
        return;
    collapsed_ = on;
    panel_->Relayout();
    update();
    emit CollapsedChanged(collapsed_);
}

// y counts from the top of the panel with all sections unfolded, not from the section: with
// designTop_ 120, y 150 lands at 30 inside the section. setParent hides the widget, so one placed
// in a section already on the screen needs a show() from the caller.
void TToolSection::Place(QWidget* w, int x, int y)
{
    w->setParent(this);
    w->move(x, y - designTop_);
}

void TToolSection::Place(QWidget* w, int x, int y, int width, int height)
{
    w->setParent(this);
    w->setGeometry(x, y - designTop_, width, height);
}

// Leaves room for the icon and the chevron: at width 200 with both, the text runs from x 24 to
// 180, 156 wide. The icon test must stay the same as in paintEvent, or the text would overlap the
// icon or leave a gap.
QRect TToolSection::CaptionTextRect() const
{
    int x = 4;
    const TImageList* images = panel_->Images();
    if (images && imageIndex_ >= 0 && imageIndex_ < images->Count())
        x += 16 + 4;
    const int right = collapsible_ ? width() - 20 : width() - 4;
    return {x, 0, right - x, CaptionHeight};
}

// Paints the header only; the body shows the panel's background and the placed widgets.
void TToolSection::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool on = isEnabled();
    const QRect bar(0, 0, width(), CaptionHeight);

    QLinearGradient g(0, 0, 0, CaptionHeight);
    g.setColorAt(0, on ? QColor(246, 249, 253) : QColor(244, 244, 244));
    g.setColorAt(1, on ? QColor(203, 216, 234) : QColor(222, 222, 222));
    p.fillRect(bar, g);
    p.setPen(on ? QColor(140, 160, 190) : QColor(180, 180, 180));
    p.drawLine(0, CaptionHeight - 1, width() - 1, CaptionHeight - 1);
    p.drawLine(0, 0, width() - 1, 0);

    const TImageList* images = panel_->Images();
    if (images && imageIndex_ >= 0 && imageIndex_ < images->Count()) {
        const QPixmap pm = images->Pixmap(imageIndex_);
        // Going through QIcon gives the greyed picture of a disabled section without a second
        // image.
        const QIcon icon(pm);
        icon.paint(&p, QRect(4, (CaptionHeight - 16) / 2, 16, 16), Qt::AlignCenter,
                   on ? QIcon::Normal : QIcon::Disabled);
    }
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(palette().color(on ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(CaptionTextRect(), Qt::AlignVCenter | Qt::AlignLeft, caption_);

    if (collapsible_) {
        // a chevron: pointing up while unfolded (click folds), down while folded
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(on ? QColor(60, 80, 110) : QColor(160, 160, 160), 1.6));
        const double cx = width() - 11.0, cy = CaptionHeight / 2.0;
        // y grows downwards: unfolded, d is -2, so the ends lie at cy + 2 and the tip at cy - 2,
        // which points up.
        const double d = collapsed_ ? 2.0 : -2.0;
        p.drawPolyline(QPolygonF({QPointF(cx - 4, cy - d), QPointF(cx, cy + d), QPointF(cx + 4, cy - d)}));
    }
}

// Only a left click in the header folds; clicks in the body and on fixed sections go to the base
// class.
void TToolSection::mousePressEvent(QMouseEvent* e)
{
    if (collapsible_ && e->button() == Qt::LeftButton && e->position().y() < CaptionHeight) {
        SetCollapsed(!collapsed_);
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

// ---------------------------------------------------------------- TToolPanel

TToolPanel::TToolPanel(QWidget* parent) : QWidget(parent)
{
    // A disabled panel stays readable: its texts are greyed, not washed out.
    QPalette pal = palette();
    const QColor grey(118, 118, 118);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, grey);
    setPalette(pal);
}

void TToolPanel::SetCaption(const QString& text)
{
    caption_ = text;
    update(0, 0, width(), CaptionHeight);
    // Tells a TToolPanelCaption to repaint, since the update above reaches only the panel itself.
    emit CaptionChanged();
}

// The sections fetch the list through the panel whenever they paint, so it must stay alive while
// the panel uses it.
void TToolPanel::SetImages(const TImageList* images)
{
    images_ = images;
    update();
}

TToolSection* TToolPanel::AddSection(const QString& caption, int height, bool collapsible, int imageIndex)
{
    // Adds up design heights even for folded sections, so the coordinates passed to Place() do not
    // depend on what is folded at the moment.
    int top = CaptionHeight;
    for (const TToolSection* s : sections_)
        top += s->DesignHeight();
    auto* s = new TToolSection(this, caption, height, collapsible, imageIndex, top);
    sections_.push_back(s);
    Relayout();
    // A child added to a parent that is already visible stays hidden until it is shown.
    s->show();
    return s;
}

// An index out of range gives null, which LeastHeight() uses to detect that there is no stretch
// section.
TToolSection* TToolPanel::Section(int index) const
{
    if (index < 0 || index >= SectionCount())
        return nullptr;
    return sections_[static_cast<std::size_t>(index)];
}

// Counts the stretch section at its design height, not at its current one; Relayout() gets the
// spare height from that difference.
int TToolPanel::ContentHeight() const
{
    int h = CaptionHeight;
    for (const TToolSection* s : sections_)
        h += s->Collapsed() ? TToolSection::CaptionHeight : s->DesignHeight();
    return h;
}

// The height down to which the stretch section can give way; without one, or with it folded,
// nothing can shrink and the full content height is needed.
int TToolPanel::LeastHeight() const
{
    const TToolSection* s = Section(stretch_);
    if (!s || s->Collapsed())
        return ContentHeight();
    return ContentHeight() - s->DesignHeight() + std::min(s->DesignHeight(), TToolSection::CaptionHeight + MinStretchBody);
}

QRect TToolPanel::CaptionTextRect() const { return QRect(0, 0, width(), CaptionHeight).adjusted(4, 0, -4, 0); }

QSize TToolPanel::sizeHint() const { return {width() > 0 ? width() : 200, ContentHeight()}; }

void TToolPanel::SetStretchSection(int index)
{
    stretch_ = index;
    Relayout();
}

// The unfolded stretch section takes the whole difference, which may be negative. With content 500
// and a design height of 200, a panel 560 high gives it 260 and one 400 high gives it 100, but not
// less than its header plus MinStretchBody. Without such a section the others keep their heights,
// and the rest stays empty or is cut off at the bottom.
void TToolPanel::Relayout()
{
    const int spare = height() - ContentHeight();
    int y = CaptionHeight;
    for (int i = 0; i < SectionCount(); ++i) {
        TToolSection* s = sections_[static_cast<std::size_t>(i)];
        int h = s->Collapsed() ? TToolSection::CaptionHeight : s->DesignHeight();
        if (i == stretch_ && !s->Collapsed())
            h = std::max(h + spare, TToolSection::CaptionHeight + MinStretchBody);
        s->setGeometry(0, y, width(), h);
        y += h;
    }
    update();
}

void TToolPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Relayout();
}

void TToolPanel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        update();
        // The separate caption bar takes its colours from the panel's enabled state but is not its
        // child, so it has to be told.
        emit CaptionChanged();
    }
}

// Used for the panel itself and for TToolPanelCaption, so it draws relative to bar and takes font,
// text and state from the panel. save() and restore() keep the caller's font and pen as they were.
void TToolPanel::PaintCaptionBar(QPainter& p, const QRect& bar) const
{
    const bool on = isEnabled();
    QLinearGradient g(0, bar.top(), 0, bar.top() + CaptionHeight);
    g.setColorAt(0, on ? QColor(92, 128, 186) : QColor(170, 170, 170));
    g.setColorAt(1, on ? QColor(46, 80, 140) : QColor(130, 130, 130));
    p.fillRect(bar, g);
    QFont f = font();
    f.setBold(true);
    p.save();
    p.setFont(f);
    p.setPen(on ? Qt::white : QColor(235, 235, 235));
    p.drawText(bar.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, caption_);
    p.restore();
}

void TToolPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    PaintCaptionBar(p, QRect(0, 0, width(), CaptionHeight));
    p.setPen(QColor(150, 150, 150));
    // The outline goes on last, over the caption bar; it is one pixel smaller because drawRect
    // with a thin pen reaches one pixel past the given width and height.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------- TToolPanelCaption

TToolPanelCaption::TToolPanelCaption(TToolPanel* panel, QWidget* parent)
    : QWidget(parent), panel_(panel), watched_(panel)
{
    setFont(panel->font());
    connect(panel, &TToolPanel::CaptionChanged, this, qOverload<>(&QWidget::update));
    // shown and hidden with the panel
    panel->installEventFilter(this);
}

// These two events concern the panel's own show and hide, not those of its ancestors. The base
// class result is returned, so the panel still receives the event.
bool TToolPanelCaption::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == watched_ && (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent))
        setVisible(e->type() == QEvent::ShowToParent);
    return QWidget::eventFilter(watched, e);
}

void TToolPanelCaption::paintEvent(QPaintEvent*)
{
    if (!panel_)
        return;
    QPainter p(this);
    panel_->PaintCaptionBar(p, rect());
    // the panel's frame, on the three sides the bar has of it
    p.setPen(QColor(150, 150, 150));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
}

}  // namespace sdv
