// The controls of the main window's panels as its design places them.

#include "app/PanelControls.h"

#include "app/widgets/FloatSpinEdit.h"
#include "app/widgets/ToolPanel.h"
#include "device/Catalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

namespace sdv::layout {

namespace {

// The width given to MakeShowEdit and MakeSpin controls. Unlike MakeList, neither widens for its
// text.
constexpr int EditWidth = 70;
constexpr int ButtonWidth = 70;
constexpr int ButtonHeight = 23;
// Also the ceiling for a radio button's height in MakeRadio: one that wants 24 pixels is cut to
// 20, one that wants 17 keeps 17.
constexpr int RadioPitch = 20;

}  // namespace

QLabel* MakeLabel(TToolSection* s, const char* name, const QString& text, int x, int y, int nextX, int prevEnd)
{
    auto* l = new QLabel(text);
    l->setObjectName(QString::fromLatin1(name));
    s->Place(l, x, y);
    l->adjustSize();
    // A negative nextX means that no control follows, so the label stays where it is. With x 10
    // and nextX 100 a label up to 87 wide stays, as it then ends at 97 or before.
    if (nextX < 0 || x + l->width() <= nextX - LabelGap)
        return l;
    const int left = prevEnd >= 0 ? prevEnd + LabelGap : 0;
    // First choice for a wide text: keep one line and end at nextX - LabelGap. With nextX 100 a
    // label 95 wide moves to 2. If a control ends at 40, left is 43, the label no longer fits and
    // wraps in the 54 pixels between 43 and 97.
    if (nextX - LabelGap - l->width() >= left) {
        l->move(nextX - LabelGap - l->width(), l->y());
        return l;
    }
    // Wrapping has to be on before heightForWidth is asked, or the height would be that of a
    // single line.
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int width = nextX - LabelGap - left;
    const int height = l->heightForWidth(width);
    // The middle of the single line is kept: a label at 50 that grows from 13 to 26 high starts at
    // 50 + 6 - 13 = 43.
    l->setGeometry(left, l->y() + l->height() / 2 - height / 2, width, height);
    return l;
}

QLabel* MakeUnitLabel(TToolSection* s, const char* name, int x, int y, int room)
{
    QLabel* l = MakeLabel(s, name, QStringLiteral("..."), x, y);
    // room is only the lower bound: 30 becomes 42 if the widest of these unit names takes 42. The
    // width is settled here because a label does not resize itself when its text is replaced
    // later.
    for (const int code : {UnitCode::Ppm, UnitCode::VolumePercent, UnitCode::Lel, UnitCode::MgPerM3})
        room = qMax(room, l->fontMetrics().horizontalAdvance(UnitName(code)));
    l->resize(qMax(l->width(), room), l->height());
    return l;
}

QLineEdit* MakeShowEdit(TToolSection* s, const char* name, int x, int y)
{
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    e->setAlignment(Qt::AlignCenter);
    e->setReadOnly(true);
    e->setEnabled(false);
    s->Place(e, x, y, EditWidth, EditHeight);
    return e;
}

TFloatSpinEdit* MakeSpin(TToolSection* s, const char* name, int x, int y, double increment, double min, double max)
{
    auto* e = new TFloatSpinEdit;
    e->setObjectName(QString::fromLatin1(name));
    e->SetIncrement(increment);
    e->SetMinValue(min);
    e->SetMaxValue(max);
    // Set after both limits, so that the starting value is the lower one and lies in range.
    e->SetValue(min);
    s->Place(e, x, y, EditWidth, EditHeight);
    return e;
}

QComboBox* MakeList(TToolSection* s, const char* name, int x, int y, int width, const QStringList& items,
                    const QStringList& sizing)
{
    auto* c = new QComboBox;
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(false);
    c->addItems(items);
    // Filling an empty list selects its first item, so the selection is cleared after addItems,
    // not before.
    c->setCurrentIndex(-1);
    s->Place(c, x, y, width, EditHeight);
    // wider than designed where an item's text needs it (in the window's font)
    QStyleOptionComboBox opt;
    // The style adds the frame and the arrow to each text's width. The sizing texts are measured
    // here but not added as items.
    opt.initFrom(c);
    for (const QString& item : items + sizing) {
        const QSize text(c->fontMetrics().horizontalAdvance(item), c->fontMetrics().height());
        width = qMax(width, c->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, c).width());
    }
    c->resize(width, EditHeight);
    return c;
}

QCheckBox* MakeCheck(TToolSection* s, const char* name, const QString& text, int x, int y, bool textLeft, int width,
                     int nextX)
{
    auto* c = new QCheckBox(text);
    c->setObjectName(QString::fromLatin1(name));
    // Right to left puts the box at the right end of its text, so the right edge is what must
    // hold. At x 100 with width 60, a control needing 80 moves to 80 and still ends at 160, if no
    // nextX is given.
    if (textLeft)
        c->setLayoutDirection(Qt::RightToLeft);
    s->Place(c, x, y);
    c->adjustSize();
    // A wider text than designed widens the box; one with its text on the left keeps
    // its box where it was and grows to the left.
    if (width > 0 && c->width() > width && textLeft)
        c->move(qMax(0, x + width - c->width()), c->y());
    else if (width > 0)
        c->resize(qMax(width, c->width()), c->height());
    if (nextX >= 0 && x + c->width() > nextX - LabelGap)
        c->move(qMax(0, nextX - LabelGap - c->width()), c->y());
    return c;
}

QRadioButton* MakeRadio(TToolSection* s, const char* name, const QString& text, int x, int y)
{
    auto* r = new QRadioButton(text);
    r->setObjectName(QString::fromLatin1(name));
    r->setEnabled(false);
    s->Place(r, x, y);
    r->adjustSize();
    // the buttons stand 20 pixels apart, whatever the face's line height
    r->resize(r->width(), qMin(r->height(), RadioPitch));
    return r;
}

QToolButton* MakeSpeedButton(TToolSection* s, const char* name, const QString& text, int x, int y)
{
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    s->Place(b, x, y, ButtonWidth, ButtonHeight);
    return b;
}

}  // namespace sdv::layout
