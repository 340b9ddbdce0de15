// Every text of the main window and of its dialogs is shown whole: no label, check
// box, list item, button or section caption is wider than its widget, no control
// stands partly outside its panel and no two controls overlap. Laid out in the
// program's own face (DejaVu Sans) and in another common desktop face, since where
// DejaVu is missing the system puts its own sans-serif face in its place.

#include "support/CaseName.h"
#include "support/QuietChannel.h"
#include "support/TestDialogs.h"

#include "app/Images.h"
#include "app/Services.h"
#include "app/UnitAbout.h"
#include "app/UnitMain.h"
#include "app/UnitMonitor.h"
#include "app/widgets/DeviceBox.h"
#include "app/widgets/PortSettingsDialog.h"
#include "app/widgets/ToolPanel.h"
#include "device/Catalog.h"
#include "link/Clock.h"
#include "operations/UnitDlg.h"
#include "service/UnitLog.h"
#include "sim/DemoLine.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include <memory>

namespace sdv::test {
namespace {

// ------------------------------------------------------------------ the walk

QString NameOf(const QWidget* w)
{
    QString name = w->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(w->metaObject()->className());
    if (const QWidget* window = w->window(); window != w)
        name = window->objectName() + QLatin1Char('/') + name;
    return name;
}

QString TooNarrow(const QWidget* w, const QString& text, int need, int room)
{
    return QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(NameOf(w), text).arg(need).arg(room);
}

// The room a combo box has for the text of its items, as the style draws it.
int ComboNeed(const QComboBox* c, const QString& text)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    const QSize content(c->fontMetrics().horizontalAdvance(text), c->fontMetrics().height());
    return c->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, content, c).width();
}

// The texts of one widget that do not fit it.
QStringList ClippedTexts(const QWidget* w)
{
    QStringList out;
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText) {
        } else if (!l->wordWrap()) {
            if (l->sizeHint().width() > l->width())
                out << TooNarrow(l, l->text(), l->sizeHint().width(), l->width());
        } else {
            // on several lines: every word on its line, every line in the label
            for (const QString& word : l->text().split(u' ', Qt::SkipEmptyParts))
                if (const int need = l->fontMetrics().horizontalAdvance(word); need > l->contentsRect().width())
                    out << TooNarrow(l, word, need, l->contentsRect().width());
            if (const int need = l->heightForWidth(l->width()); need > l->height())
                out << QStringLiteral("%1: \"%2\" needs %3 px of height, has %4")
                           .arg(NameOf(l), l->text())
                           .arg(need)
                           .arg(l->height());
        }
    } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const auto* b = static_cast<const QAbstractButton*>(w);
        if (b->sizeHint().width() > b->width())
            out << TooNarrow(b, b->text(), b->sizeHint().width(), b->width());
    } else if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        const int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
        const int need = b->fontMetrics().horizontalAdvance(b->text());
        if (need > room)
            out << TooNarrow(b, b->text(), need, room);
    } else if (const auto* b = qobject_cast<const QToolButton*>(w)) {
        int need = b->fontMetrics().horizontalAdvance(b->text()) + 4;
        if (b->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
            need += b->iconSize().width() + 4;
        if (b->toolButtonStyle() != Qt::ToolButtonIconOnly && need > b->width())
            out << TooNarrow(b, b->text(), need, b->width());
    } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        for (int i = 0; i < c->count(); ++i)
            if (const int need = ComboNeed(c, c->itemText(i)); need > c->width())
                out << TooNarrow(c, c->itemText(i), need, c->width());
    } else if (const auto* s = qobject_cast<const TToolSection*>(w)) {
        QFont bold = s->font();
        bold.setBold(true);
        const int need = QFontMetrics(bold).horizontalAdvance(s->Caption());
        if (need > s->CaptionTextRect().width())
            out << TooNarrow(s, s->Caption(), need, s->CaptionTextRect().width());
    } else if (const auto* p = qobject_cast<const TToolPanel*>(w)) {
        QFont bold = p->font();
        bold.setBold(true);
        const int need = QFontMetrics(bold).horizontalAdvance(p->Caption());
        if (need > p->CaptionTextRect().width())
            out << TooNarrow(p, p->Caption(), need, p->CaptionTextRect().width());
    }
    return out;
}

bool IsControl(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)
           || qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w)
           || qobject_cast<const QAbstractSpinBox*>(w);
}

// Everything of a window that is not shown whole: texts wider than their widgets,
// controls that stand partly outside the widget they are placed on, and controls
// that overlap a sibling (widgets hidden by the program count as absent).
QStringList Clipped(const QWidget* window)
{
    QStringList out;
    QList<const QWidget*> widgets{window};
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (!w->isWindow() && w->window() == window)
            widgets << w;
    for (const QWidget* w : widgets) {
        out << ClippedTexts(w);
        const QWidget* parent = w->parentWidget();
        if (w == window || !parent || !IsControl(w) || w->isHidden())
            continue;
        // a control's own parts (a spin edit's line edit) are the control's business,
        // and a folded section shows nothing of its controls
        if (IsControl(parent))
            continue;
        if (const auto* section = qobject_cast<const TToolSection*>(parent); section && section->Collapsed())
            continue;
        if (!parent->rect().contains(w->geometry()))
            out << QStringLiteral("%1 stands outside its panel: (%2,%3 %4x%5) in %6x%7")
                       .arg(NameOf(w))
                       .arg(w->x())
                       .arg(w->y())
                       .arg(w->width())
                       .arg(w->height())
                       .arg(parent->width())
                       .arg(parent->height());
        for (const QObject* o : parent->children()) {
            const auto* sibling = qobject_cast<const QWidget*>(o);
            if (!sibling || sibling <= w || !IsControl(sibling) || sibling->isHidden() || sibling->isWindow())
                continue;
            if (w->geometry().intersects(sibling->geometry()))
                out << QStringLiteral("%1 overlaps %2").arg(NameOf(w), NameOf(sibling));
        }
    }
    return out;
}

// What failed, a line each.
std::string Lines(const QStringList& found) { return found.join(u'\n').toStdString(); }

// ------------------------------------------------------------------ the windows

struct FontCase {
    const char* Name;
    const char* Family;
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.Family; }

// Chooses the windows' face for the life of a test (before its windows are made).
struct FontChoice {
    explicit FontChoice(const QString& family) : before(WindowFontFamily()) { SetWindowFontFamily(family); }
    ~FontChoice() { SetWindowFontFamily(before); }
    FontChoice(const FontChoice&) = delete;
    FontChoice& operator=(const FontChoice&) = delete;
    QString before;
};

class TextFitTest : public ::testing::TestWithParam<FontCase> {
protected:
    TextFitTest()
    {
        form->ComBox->SetExtraEntries(DemoLine::PortEntries());
        form->show();
        // every section unfolded, the trend too
        for (TToolPanel* panel : {form->FindPanel, form->DevPanel})
            for (int i = 0; i < panel->SectionCount(); ++i)
                panel->Section(i)->SetCollapsed(false);
    }

    // The unit labels as the decoding fills them, with each unit in turn.
    void ForEachUnit(const std::function<void(const QString&)>& check)
    {
        for (const int code : {UnitCode::Ppm, UnitCode::VolumePercent, UnitCode::Lel, UnitCode::MgPerM3}) {
            const QString unit = UnitName(code);
            for (QLabel* l : {form->LGasUnit, form->LURVUnit, form->LMagnetUnit, form->LLimit1Unit, form->LLimit2Unit,
                              form->LHysterUnit, form->LZeroZoneUnit})
                l->setText(unit);
            SCOPED_TRACE(unit.toStdString());
            check(unit);
        }
    }

    FontChoice font{QString::fromLatin1(GetParam().Family)};
    VirtualClock clock;
    TestDialogs dialogs;
    TServices services{clock, dialogs, [](const QString&) { return std::make_unique<QuietChannel>(); }};
    std::unique_ptr<TFormMain> form = std::make_unique<TFormMain>(services);
};

TEST_P(TextFitTest, TheFaceAskedForIsTheOneLaidOut)
{
    EXPECT_EQ(QFontInfo(form->font()).family(), QString::fromLatin1(GetParam().Family));
}

TEST_P(TextFitTest, MainWindowShowsEveryTextWhole)
{
    // the mark of old values shown too
    form->LastGoodReadMs = 0;
    form->MarkPanelStale();
    ASSERT_TRUE(form->LStale->isVisibleTo(form.get()));
    ForEachUnit([&](const QString&) { EXPECT_EQ(Lines(Clipped(form.get())), ""); });
}

TEST_P(TextFitTest, OptionsOfOlderFirmwareShowTheirOneCheckBoxWhole)
{
    // older firmware: one blocking check box in the place of the two
    form->CBoxBlock->show();
    form->CBoxBlock1->hide();
    form->CBoxBlock2->hide();
    ForEachUnit([&](const QString&) { EXPECT_EQ(Lines(Clipped(form.get())), ""); });
}

TEST_P(TextFitTest, EveryGasOfBothCataloguesFitsTheGasListAndTheCaption)
{
    for (const TGasCatalog catalog : {CurrentCatalog(), OlderFirmwareCatalog()}) {
        form->CBoxGas->clear();
        for (const GasEntry& row : catalog) {
            form->CBoxGas->addItem(row.Name.toString());
            form->DevPanel->Section(0)->SetCaption(QStringLiteral("Измеряемый газ: %1 (%2)")
                                                       .arg(row.Name.toString(), row.Formula.toString()));
            EXPECT_EQ(Lines(ClippedTexts(form->DevPanel->Section(0))), "");
        }
        EXPECT_EQ(Lines(ClippedTexts(form->CBoxGas)), "");
    }
}

TEST_P(TextFitTest, DialogsShowEveryTextWhole)
{
    auto* dlg = new TFormDlg(form.get());
    auto* about = new TAboutBox(form.get());
    auto* log = new TFormLog(form.get(), &dialogs);
    form->ActMonitorExecute();
    TPortSettingsDialog port(QStringLiteral("ttyUSB0"), TLineSettings{}, form.get());
    for (QWidget* w : std::initializer_list<QWidget*>{dlg, about, log, form->FormMonitor, &port}) {
        w->show();
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(Lines(Clipped(w)), "");
        w->hide();
    }
}

const FontCase Fonts[] = {
    {"DejaVuSans", "DejaVu Sans"},
    {"NotoSans", "Noto Sans"},
};

INSTANTIATE_TEST_SUITE_P(Faces, TextFitTest, ::testing::ValuesIn(Fonts), CaseName<FontCase>);

}  // namespace
}  // namespace sdv::test
