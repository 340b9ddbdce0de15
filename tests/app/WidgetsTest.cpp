// The widget layer: the float spin edit, the tool panel with its sections, the
// drawn images.

#include "app/Images.h"
#include "app/widgets/FloatSpinEdit.h"
#include "app/widgets/ToolPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

// A number as the edit writes it: the user's decimal separator, no group separator.
QString Num(double v, int decimals)
{
    // OR-ing the flag in keeps the locale's other options. Without it a locale that groups
    // thousands could write 12345.7 as "12,345.7", and the texts compared below would differ.
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() | QLocale::OmitGroupSeparator);
    return loc.toString(v, 'f', decimals);
}

// ---------------------------------------------------------------- TFloatSpinEdit

TEST(FloatSpinEdit, SetValueIsLimitedAndWrittenWithItsDecimals)
{
    TFloatSpinEdit e;
    e.SetMinValue(1);
    e.SetMaxValue(100);
    e.SetDecimals(2);
    // Pairs of the value given and the value expected. With limits 1 to 100, 0.5 and -3 are raised
    // to 1 and 100.01 is lowered to 100, while the limits themselves pass; 12.345 and 12.344 fall
    // on either side of the rounding to two decimals.
    const struct {
        double in, out;
    } rows[] = {{50, 50}, {0.5, 1}, {1, 1}, {100, 100}, {100.01, 100}, {-3, 1}, {12.345, 12.35}, {12.344, 12.34}};
    for (const auto& r : rows) {
        e.SetValue(r.in);
        EXPECT_EQ(e.Text(), Num(r.out, 2)) << r.in;
        // The stored value is rounded as well, not just the text: after 12.345 the edit must hold
        // 12.35.
        EXPECT_DOUBLE_EQ(e.Value(), r.out) << r.in;
    }
    // Comparisons with NaN are false, so a plain range check would let it through. The edit has to
    // end at the minimum instead.
    e.SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(e.Value(), 1);
}

TEST(FloatSpinEdit, EqualLimitsMeanNoLimit)
{
    // Neither limit is set, so the test rests on both starting out equal.
    TFloatSpinEdit e;
    e.SetDecimals(1);
    e.SetValue(-12345.67);
    EXPECT_DOUBLE_EQ(e.Value(), -12345.7);
    EXPECT_EQ(e.Text(), Num(-12345.7, 1));  // no group separator
}

TEST(FloatSpinEdit, ChangingALimitLimitsTheValueAgain)
{
    TFloatSpinEdit e;
    e.SetMaxValue(100);
    e.SetValue(80);
    e.SetMaxValue(50);
    EXPECT_DOUBLE_EQ(e.Value(), 50);
    // The value is 50 here, so a minimum of 10 leaves it alone, and 20 fits into 10 to 50. Only
    // raising the minimum to 30 pushes the value up.
    e.SetMinValue(10);
    e.SetValue(20);
    e.SetMinValue(30);
    EXPECT_DOUBLE_EQ(e.Value(), 30);
    // a value inside the new limits is left as it is
    e.SetMaxValue(200);
    EXPECT_DOUBLE_EQ(e.Value(), 30);
}

TEST(FloatSpinEdit, DecimalsAndGeneralFormat)
{
    TFloatSpinEdit e;
    e.SetMaxValue(1000);
    e.SetDecimals(0);
    // 12.5 lies exactly halfway between 12 and 13, so the expected text is computed rather than
    // written out. Whichever way it rounds, Value() must agree with the text.
    e.SetValue(12.5);
    EXPECT_EQ(e.Text(), Num(12.5, 0));
    EXPECT_EQ(e.Value(), QLocale().toDouble(e.Text()));  // the value is the number shown
    e.SetDecimals(3);
    e.SetValue(0.125);
    EXPECT_EQ(e.Text(), Num(0.125, 3));
    e.SetValueFormat(TFloatSpinEdit::TValueFormat::General);
    // The decimals are still 3, but the general format ignores them: the fixed format would write
    // 50 with three zeros after the separator.
    e.SetValue(50);
    EXPECT_EQ(e.Text(), "50");
    e.SetValue(2.5);
    EXPECT_EQ(e.Text(), QLocale().toString(2.5, 'g', QLocale::FloatingPointShortest));
    EXPECT_DOUBLE_EQ(e.Value(), 2.5);
}

TEST(FloatSpinEdit, ValueIsTheNumberTypedEvenOutsideTheLimitsAlsoWhenTheEditIsLeft)
{
    TFloatSpinEdit e;
    e.SetMinValue(1);
    e.SetMaxValue(100);
    // SetText does not limit the way SetValue does: 250 stays readable although the maximum is
    // 100.
    e.SetText("250");
    EXPECT_DOUBLE_EQ(e.Value(), 250);  // a key handler can see the number is too large
    // Comma and point are both read as the decimal separator, so at least one of these two texts
    // differs from what the locale itself would write.
    e.SetText("12,5");
    EXPECT_DOUBLE_EQ(e.Value(), 12.5);
    e.SetText("12.5");
    EXPECT_DOUBLE_EQ(e.Value(), 12.5);
    e.SetText("");
    EXPECT_DOUBLE_EQ(e.Value(), 1);  // no number: the minimum
    e.SetText("abc");
    EXPECT_DOUBLE_EQ(e.Value(), 1);

    QWidget top;
    auto* edit = new TFloatSpinEdit(&top);
    auto* other = new QLineEdit(&top);
    edit->SetMaxValue(100);
    top.show();
    edit->setFocus();
    edit->SetText("250");
    // Sent straight to the edit, so the outcome does not depend on the platform having made the
    // window active. sendEvent does not take ownership, which lets one event on the stack serve
    // twice.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
    // what was typed stays: a write refuses it rather than sending another number
    EXPECT_EQ(edit->Text(), QStringLiteral("250"));
    EXPECT_DOUBLE_EQ(edit->Value(), 250);
    edit->SetText(QString());
    QCoreApplication::sendEvent(edit, &out);
    EXPECT_EQ(edit->Text(), QString());
    // the arrows step back within the limits
    edit->SetText(QStringLiteral("250"));
    // One step down from 250 lands on the maximum, not one increment below 250.
    edit->stepDown();
    EXPECT_DOUBLE_EQ(edit->Value(), 100);
    (void)other;
}

TEST(FloatSpinEdit, StepsByIncrementAndPageIncrementWithinTheLimits)
{
    TFloatSpinEdit e;
    e.SetMinValue(0);
    e.SetMaxValue(1);
    e.SetDecimals(1);
    e.SetIncrement(0.1);
    e.SetPageIncrement(0.5);
    // The run is 0.5, up to 0.6, twice down to 0.4, a page up to 0.9; the next page would reach
    // 1.4 and is cut to 1.0, where a further step up changes nothing.
    e.SetValue(0.5);
    e.stepUp();
    EXPECT_DOUBLE_EQ(e.Value(), 0.6);
    e.stepDown();
    e.stepDown();
    EXPECT_DOUBLE_EQ(e.Value(), 0.4);
    QTest::keyClick(&e, Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(e.Value(), 0.9);
    QTest::keyClick(&e, Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(e.Value(), 1.0);
    e.stepUp();
    EXPECT_DOUBLE_EQ(e.Value(), 1.0);
}

TEST(FloatSpinEdit, KeyHandlerSeesEnterAsThirteen)
{
    TFloatSpinEdit e;
    QList<int> keys;
    // Qt has different codes for Return and the keypad's Enter, yet the handler must get 13, the
    // carriage return, for both. Other keys arrive with their Qt code, as the 5 does.
    e.OnKeyDown = [&](int key, Qt::KeyboardModifiers) { keys << key; };
    QTest::keyClick(&e, Qt::Key_Return);
    QTest::keyClick(&e, Qt::Key_Enter);
    QTest::keyClick(&e, Qt::Key_5);
    EXPECT_EQ(keys, QList<int>({13, 13, Qt::Key_5}));
}

TEST(FloatSpinEdit, TypingRefusesWhatIsNoNumber)
{
    TFloatSpinEdit e;
    e.SetMaxValue(1000);
    // The edit is emptied first so that the typed characters do not join a text already there. Of
    // "1x2,5" only the x is dropped, and the comma stays as typed.
    e.SetText(QString());
    QTest::keyClicks(&e, "1x2,5");
    EXPECT_EQ(e.Text(), "12,5");
    EXPECT_DOUBLE_EQ(e.Value(), 12.5);
}

TEST(LabelSpinEdit, LabelStaysCentredAboveTheEdit)
{
    QWidget top;
    auto* e = new TLabelSpinEdit(&top);
    top.show();
    e->SetLabelCaption("НКПР");
    e->setGeometry(10, 40, 104, 22);
    QLabel* l = e->EditLabel();
    ASSERT_NE(l, nullptr);
    // The label is a sibling of the edit, not its child. Qt therefore does not move, disable or
    // delete it along with the edit; the edit has to do all three, as checked below.
    EXPECT_EQ(l->parentWidget(), &top);
    EXPECT_EQ(l->text(), "НКПР");
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below the label; the spacing then has to end at the edit's top, 40.
    EXPECT_EQ(l->geometry().bottom() + 1 + TLabelSpinEdit::LabelSpacing, 40);
    // Centres are whole pixels, so an odd and an even width can differ by one.
    EXPECT_LE(qAbs(l->geometry().center().x() - e->geometry().center().x()), 1);

    // A longer caption changes the label's width while the edit stays put, so the label has to be
    // centred again without any move.
    e->SetLabelCaption("%НКПР");
    EXPECT_EQ(l->text(), "%НКПР");
    EXPECT_LE(qAbs(l->geometry().center().x() - e->geometry().center().x()), 1);
    e->move(30, 80);
    EXPECT_EQ(l->geometry().bottom() + 1 + TLabelSpinEdit::LabelSpacing, 80);

    e->setEnabled(false);
    EXPECT_FALSE(l->isEnabled());
    delete e;  // the label goes with the edit
    EXPECT_TRUE(top.findChildren<QLabel*>().isEmpty());
}

// ---------------------------------------------------------------- TToolPanel

TEST(ToolPanel, SectionsStackAndControlsKeepTheirPlaceInTheirSection)
{
    TToolPanel panel;
    panel.resize(300, 400);
    panel.SetCaption("Panel");
    // A is added without the collapsible flag, B and C with it. Their heights 100, 80 and 60 give
    // the offsets 100, 180 and 240 below the panel's caption.
    TToolSection* a = panel.AddSection("A", 100);
    TToolSection* b = panel.AddSection("B", 80, true);
    TToolSection* c = panel.AddSection("C", 60, true, 2);
    EXPECT_EQ(panel.SectionCount(), 3);
    EXPECT_EQ(panel.Section(3), nullptr);
    EXPECT_EQ(panel.Section(-1), nullptr);
    EXPECT_EQ(a->DesignTop(), TToolPanel::CaptionHeight);
    EXPECT_EQ(b->DesignTop(), TToolPanel::CaptionHeight + 100);
    EXPECT_EQ(c->DesignTop(), TToolPanel::CaptionHeight + 180);
    EXPECT_EQ(c->ImageIndex(), 2);
    EXPECT_EQ(panel.ContentHeight(), TToolPanel::CaptionHeight + 240);

    auto* w = new QWidget;
    // Place takes coordinates of the unfolded panel, not of the section: 200 below the caption is
    // 20 below C's top. The widget starts without a parent, and mapTo needs the panel among its
    // ancestors, so Place must also adopt it.
    c->Place(w, 12, TToolPanel::CaptionHeight + 200, 50, 20);
    EXPECT_EQ(w->mapTo(&panel, QPoint(0, 0)), QPoint(12, TToolPanel::CaptionHeight + 200));

    // folding B moves C up; the control moves with its section
    b->SetCollapsed(true);
    EXPECT_EQ(b->height(), TToolSection::CaptionHeight);
    EXPECT_EQ(c->y(), TToolPanel::CaptionHeight + 100 + TToolSection::CaptionHeight);
    // Folded, B gives up its 80 but keeps its own caption, so what lies below moves by the
    // caption's height less 80.
    EXPECT_EQ(w->mapTo(&panel, QPoint(0, 0)).y(), TToolPanel::CaptionHeight + 200 - 80 + TToolSection::CaptionHeight);
    EXPECT_EQ(panel.ContentHeight(), TToolPanel::CaptionHeight + 100 + TToolSection::CaptionHeight + 60);

    // a section that is not collapsible does not fold
    a->SetCollapsed(true);
    EXPECT_FALSE(a->Collapsed());
    EXPECT_EQ(a->height(), 100);
}

TEST(ToolPanel, ClickOnTheCaptionFoldsACollapsibleSection)
{
    TToolPanel panel;
    panel.resize(200, 300);
    TToolSection* a = panel.AddSection("A", 100);
    TToolSection* b = panel.AddSection("B", 100, true);
    int changes = 0;
    // Counts B's real changes: one fold and one unfold make 2, so the click below the caption must
    // not emit the signal.
    QObject::connect(b, &TToolSection::CollapsedChanged, [&] { ++changes; });
    panel.show();
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(50, 5));
    EXPECT_TRUE(b->Collapsed());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(50, 50));  // below the caption: nothing
    EXPECT_TRUE(b->Collapsed());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(50, 5));
    EXPECT_FALSE(b->Collapsed());
    EXPECT_EQ(changes, 2);
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(50, 5));
    EXPECT_FALSE(a->Collapsed());
}

TEST(ToolPanel, CaptionsChangeAtRunTime)
{
    TToolPanel panel;
    TToolSection* s = panel.AddSection("Измеряемый газ:", 100);
    s->SetCaption("Измеряемый газ: Метан (CH4)");
    panel.SetCaption("#12 : 09499999 (v06.30)  -  Рабочий режим");
    EXPECT_EQ(s->Caption(), "Измеряемый газ: Метан (CH4)");
    EXPECT_EQ(panel.Caption(), "#12 : 09499999 (v06.30)  -  Рабочий режим");

    TPanel plain;
    // A caption once set can be taken away again.
    plain.SetCaption("BtPanel");
    plain.SetCaption(QString());
    EXPECT_EQ(plain.Caption(), "");
}

// ---------------------------------------------------------------- images

bool HasInk(const QPixmap& pm)
{
    // Only the alpha counts, whatever the colour, and one pixel that is not fully transparent is
    // enough. A null pixmap gives an image without rows, so the answer is false.
    const QImage img = pm.toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(Images, EveryImageIsDrawnAtItsSizeAndTheyDiffer)
{
    const TImageList l16 = MakeImageList16();
    const TImageList l24 = MakeImageList24();
    EXPECT_EQ(l16.Count(), Img16::Count);
    EXPECT_EQ(l24.Count(), Img24::Count);
    for (const TImageList* l : {&l16, &l24}) {
        // Starts anew for each list, so images are compared only within their own list. QImage
        // compares by content, so one drawing used under two indexes fails.
        QList<QImage> seen;
        for (int i = 0; i < l->Count(); ++i) {
            SCOPED_TRACE(i);
            const QPixmap pm = l->Pixmap(i);
            EXPECT_EQ(pm.size(), QSize(l->Size(), l->Size()));
            EXPECT_TRUE(HasInk(pm));
            const QImage img = pm.toImage();
            EXPECT_FALSE(seen.contains(img));
            seen << img;
        }
        // One past the end and -1 must give null images rather than fail.
        EXPECT_TRUE(l->Pixmap(l->Count()).isNull());
        EXPECT_TRUE(l->Icon(-1).isNull());
    }
    // the tree's images: device 0, families 1..4, device states 7 and 8
    EXPECT_GE(l24.Count(), 9);
    EXPECT_FALSE(AppIcon().isNull());
}

}  // namespace
}  // namespace sdv::test
