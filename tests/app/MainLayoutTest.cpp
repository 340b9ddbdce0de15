// The main window as built: every control with its name, texts, items, limits,
// place, enabling and visibility; the actions, timers, menu, status bar and the
// port and master settings at start.

#include "MainFixture.h"

#include "app/widgets/DeviceBox.h"
#include "app/widgets/FloatSpinEdit.h"
#include "app/widgets/ToolPanel.h"
#include "link/PortText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

namespace sdv::test {
namespace {

// Controls may sit inside sections or the scroll area, so pos() would count from the nearest
// parent. Mapping the widget's own corner up to the panel gives the coordinates that the tables
// below are written in. mapTo needs the panel to be an ancestor of the widget.
QPoint PanelPos(const QWidget* w, const QWidget* panel) { return w->mapTo(panel, QPoint(0, 0)); }

// The search goes through children at any depth and matches both the object name and the type. T
// may be a base class: QAbstractButton finds check boxes, radio buttons and tool buttons alike. A
// wrong name or type gives nullptr, so the tests assert on the result before they use it.
template <class T>
T* Find(const TFormMain& form, const char* name)
{
    return form.findChild<T*>(QString::fromLatin1(name));
}

TEST_F(MainWindowTest, WindowHasItsCaptionClientAreaAndBorderIcons)
{
    EXPECT_EQ(form->objectName(), "FormMain");
    EXPECT_EQ(form->windowTitle(), "SDV Tool 2.7.4");
    // 721 wide as designed (and the device panel's scroll bar); as high as the panels,
    // 719 as designed and the caption bar of the folded trend section below the
    // exchange log, on a screen that has room for it; on the laptop screen of the
    // tests (768 high, 40 kept for a title bar) the exchange log gives up the rest
    EXPECT_EQ(form->width(), 721 + form->DevScroll->width() - 504);
    // The designed 719 loses 41 for the button panel and 19 for the status bar, which leaves 659.
    // The trend section starts folded, so it adds its caption bar and not its design height of
    // 170.
    EXPECT_EQ(form->DevPanel->ContentHeight(), 719 - 41 - 19 + TToolSection::CaptionHeight);
    // The screen leaves 768 - 40 - 41 - 19 = 668 for the panel, while the contents ask for 659
    // plus one caption bar. The screen's limit therefore takes over as soon as that bar is higher
    // than 9.
    EXPECT_EQ(form->DevPanel->height(), std::min(form->DevPanel->ContentHeight(), 768 - 40 - 41 - 19));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());  // sized to its contents, not by the user
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // The global pointer must name the window of this very test. The fixture builds a new window
    // for each test, so a pointer left from an earlier one would show here.
    EXPECT_EQ(FormMain, form.get());
}

TEST_F(MainWindowTest, PanelsAndSectionsStandAsDesigned)
{
    form->show();  // the scroll area lays out its view when shown
    EXPECT_EQ(form->BtPanel->geometry(), QRect(0, 0, form->width(), 41));
    EXPECT_EQ(form->BtPanel->Caption(), "");

    EXPECT_EQ(form->FindPanel->geometry().topLeft(), QPoint(0, 41));
    EXPECT_EQ(form->FindPanel->width(), 217);
    // The panel's caption is the section's text behind 22 spaces, while the section below carries
    // the bare text, so the two are compared separately.
    EXPECT_EQ(form->FindPanel->Caption(), QString(22, QLatin1Char(' ')) + "MODBUS RTU");
    ASSERT_EQ(form->FindPanel->SectionCount(), 2);
    EXPECT_EQ(form->FindPanel->Section(0)->Caption(), "MODBUS RTU");
    EXPECT_EQ(form->FindPanel->Section(0)->DesignHeight(), 542);
    EXPECT_EQ(form->FindPanel->Section(0)->ImageIndex(), 3);
    EXPECT_FALSE(form->FindPanel->Section(0)->Collapsible());
    EXPECT_EQ(form->FindPanel->Section(1)->Caption(), "Настройки");
    EXPECT_EQ(form->FindPanel->Section(1)->DesignHeight(), 98);
    EXPECT_TRUE(form->FindPanel->Section(1)->Collapsible());

    // The panel lies inside the scroll area, so its own geometry() would not be in window
    // coordinates. The corner is where its neighbours end: 217 is the width of FindPanel and 41
    // the height of BtPanel.
    EXPECT_EQ(form->DevPanel->mapTo(form.get(), QPoint(0, 0)), QPoint(217, 41));
    EXPECT_EQ(form->DevPanel->width(), 504);
    EXPECT_EQ(form->DevPanel->Caption(), "");
    // The panel is disabled as a whole until a device's registers have been read, as
    // ReadFromTheLineFillsThePanel in DispatchTest.cpp shows. This is why the tests below ask for
    // the enabling of a control relative to the panel.
    EXPECT_FALSE(form->DevPanel->isEnabled());
    const struct {
        const char* caption;
        int height;
        bool collapsible;
    } sections[] = {{"Измеряемый газ:", 100, false},
                    {"Параметры", 240, false},
                    {"Настройки связи", 106, false},
                    {"Настройка токового выхода", 96, false},
                    {"Лог обмена", 100, true},
                    {"Тренд", 170, true}};
    // The loop indexes both the table and the panel with 0 to 5, so another count has to stop the
    // test here. A section that is added or moved needs its row at the same place in the table.
    ASSERT_EQ(form->DevPanel->SectionCount(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(form->DevPanel->Section(i)->Caption(), QString::fromUtf8(sections[i].caption));
        EXPECT_EQ(form->DevPanel->Section(i)->DesignHeight(), sections[i].height);
        EXPECT_EQ(form->DevPanel->Section(i)->Collapsible(), sections[i].collapsible);
    }
    // panels fill the window between the button panel and the status bar
    EXPECT_EQ(form->DevScroll->geometry().bottom() + 1, form->StatBar->geometry().top());
    // QRect::bottom() is the last row inside the rectangle, so bottom() + 1 is the first row below
    // it. The two checks together leave neither a gap nor an overlap between scroll area, status
    // bar and window edge.
    EXPECT_EQ(form->StatBar->geometry().bottom() + 1, form->height());
    // A low screen may shrink the panel, but not below the height it declares as its least.
    EXPECT_GE(form->DevPanel->height(), form->DevPanel->LeastHeight());
}

TEST_F(MainWindowTest, LabelsCarryTheirTextsAtTheirPlaces)
{
    // Coordinates count from the corner of DevPanel. Each nextX repeats the x of a control in the
    // tables further down, for example 121 for EditConc, 357 for EditURV and 82 for CBoxGas.
    // Moving such a control means changing both tables, or the label is measured against the old
    // place.
    const struct {
        const char* name;
        const char* text;
        int x, y;
        int nextX;  // the control the label names, or -1
        bool enabled;
    } rows[] = {
        {"Label6", "Концентрация:", 38, 56, 121, true},
        {"LGasUnit", "...", 197, 56, -1, true},
        {"Label7", "Диапазон измерения:", 241, 56, 357, true},
        {"LURVUnit", "...", 433, 56, -1, true},
        {"Label8", "I токового выхода:", 15, 90, 121, true},
        {"Label10", "мА", 197, 90, -1, true},
        {"Label9", "Температура:", 281, 88, 357, true},
        {"LTempUnit", "С", 433, 88, -1, true},
        {"LabelGas", "Газ:", 55, 153, 82, true},
        {"LabelUnit", "Единица измерения:", 248, 153, 357, true},
        {"Label13", "Концентрация для магнитной градуировки:", 127, 185, 357, true},
        {"LMagnetUnit", "...", 433, 185, -1, true},
        {"Label11", "Порог №1:", 59, 238, 121, true},
        {"LLimit1Unit", "...", 197, 238, -1, true},
        {"Label12", "Порог №2:", 295, 236, 357, true},
        {"LLimit2Unit", "...", 433, 236, -1, true},
        {"Label14", "Гистерезис:", 54, 266, 121, true},
        {"LHysterUnit", "...", 197, 266, -1, true},
        {"Label16", "Нулевая зона:", 278, 264, 357, true},
        {"LZeroZoneUnit", "...", 433, 264, -1, true},
        {"Label18", "Реле №1:", 26, 295, 82, true},
        {"Label19", "Реле №2:", 251, 295, 307, true},
        {"Label20", "Реле диаг.:", 17, 325, 82, true},
        {"Label2", "Скорость:", 16, 396, 74, true},
        {"Label3", "Четность:", 168, 396, 226, true},
        {"Label4", "Стоп-бит:", 320, 396, 377, true},
        {"Label5", "Адрес:", 33, 432, 74, true},
        {"LabelEditCurr", "Измеренное значение:", 237, 497, 357, false},
        {"Label15", "мА", 433, 497, -1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto* l = Find<QLabel>(*form, r.name);
        // An ASSERT leaves the whole test body, not just this turn of the loop. A missing label
        // therefore ends the test at its row, and the rows after it are not looked at.
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->text(), QString::fromUtf8(r.text));
        // isEnabledTo tells whether the label would be enabled if the panel were. Plain
        // isEnabled() would be false for every row, because the panel itself starts disabled.
        EXPECT_EQ(l->isEnabledTo(form->DevPanel), r.enabled);
        // The window is not shown in this test, so isVisible() would be false throughout.
        // isVisibleTo ignores that and reports only whether the label, or a parent between it and
        // the window, was hidden.
        EXPECT_TRUE(l->isVisibleTo(form.get()));
        const QPoint p = PanelPos(l, form->DevPanel);
        // A wrapped label is taller than one line, so it cannot start exactly at its row's y. It
        // has to cover the row instead: begin at or above it and reach at least one line height
        // below. Sideways it must end 3 before its control, at 354 for a control at 357. The
        // checks after this branch hold for labels of one line only.
        if (l->wordWrap()) {
            // on two lines between its neighbours, ending before its control, around its row
            EXPECT_EQ(p.x() + l->width(), r.nextX - 3);
            EXPECT_LE(p.y(), r.y);
            EXPECT_GE(p.y() + l->height(), r.y + l->fontMetrics().height());
            continue;
        }
        EXPECT_EQ(p.y(), r.y);
        // at its design place, unless a wider text had to move left to keep clear of its control
        if (r.nextX < 0) {
            EXPECT_EQ(p.x(), r.x);
        } else {
            EXPECT_LE(p.x(), r.x);
            EXPECT_LT(p.x() + l->width(), r.nextX);
            // A label that stayed at its design x only has to end before its control. One that was
            // moved must end exactly 3 before it: Label7, designed at 241, would then have its
            // right edge at 357 - 3 = 354.
            if (p.x() != r.x) {
                EXPECT_EQ(p.x() + l->width(), r.nextX - 3);
            }
        }
    }
    // the unit labels leave room for the unit texts that come later
    for (QLabel* l : {form->LURVUnit, form->LMagnetUnit, form->LLimit1Unit, form->LLimit2Unit, form->LHysterUnit,
                      form->LZeroZoneUnit, form->LGasUnit})
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(QStringLiteral("%НКПР"))) << qPrintable(l->objectName());
}

TEST_F(MainWindowTest, DisplayEditsAreCentredAndDisabled)
{
    const struct {
        const char* name;
        int x, y;
    } rows[] = {{"EditConc", 121, 53}, {"EditI", 121, 85}, {"EditTemp", 357, 85}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto* e = Find<QLineEdit>(*form, r.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(PanelPos(e, form->DevPanel), QPoint(r.x, r.y));
        // The alignment value holds a vertical part as well, so it is masked out before the
        // comparison. Otherwise a vertically centred text would fail although it is centred
        // across.
        EXPECT_EQ(e->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        // These fields are disabled in their own right, so enabling the panel after a read leaves
        // them closed to typing.
        EXPECT_FALSE(e->isEnabledTo(form->DevPanel));
        EXPECT_EQ(e->text(), "");
    }
}

TEST_F(MainWindowTest, FloatSpinEditsHaveTheirLimits)
{
    const struct {
        const char* name;
        int x, y;
        // The three numbers in each row follow this order, so EditMagnet steps by 0.1 between 10
        // and 100. These are the limits at start, before any device has been read.
        double increment, min, max;
        int decimals;  // -1: not designed
        bool enabled;
    } rows[] = {
        {"EditURV", 357, 53, 0.01, 1, 100, -1, true},      {"EditMagnet", 357, 182, 0.1, 10, 100, -1, true},
        {"EditLimit1", 121, 235, 0.1, 0, 100, -1, true},   {"EditLimit2", 357, 233, 0.1, 0, 100, -1, true},
        {"EditHyster", 121, 263, 0.1, 0, 100, -1, true},   {"EditZeroZone", 357, 261, 0.1, 0, 100, -1, true},
        {"SEditAddr", 74, 429, 1, 1, 247, 0, true},        {"EditCurr", 357, 494, 0.01, 0, 100, 2, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto* e = Find<TFloatSpinEdit>(*form, r.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(PanelPos(e, form->DevPanel), QPoint(r.x, r.y));
        EXPECT_DOUBLE_EQ(e->Increment(), r.increment);
        EXPECT_DOUBLE_EQ(e->MinValue(), r.min);
        EXPECT_DOUBLE_EQ(e->MaxValue(), r.max);
        if (r.decimals >= 0) {
            EXPECT_EQ(e->Decimals(), r.decimals);
        }
        EXPECT_EQ(e->isEnabledTo(form->DevPanel), r.enabled);
        // No particular start value is fixed for most rows, only that it lies within the limits.
        // That matters for EditURV, EditMagnet and SEditAddr, whose minimum is above 0, so a value
        // left at 0 would fail.
        EXPECT_GE(e->Value(), r.min);
        EXPECT_LE(e->Value(), r.max);
    }
    EXPECT_DOUBLE_EQ(form->EditCurr->Value(), 4.0);
    // The expected text is built with the default locale, because this fixture sets none. The same
    // value reads 4.00 with a decimal point and 4,00 with a Russian comma, so a fixed string would
    // pass on some systems and fail on others.
    EXPECT_EQ(form->EditCurr->Text(), QLocale().toString(4.0, 'f', 2));
    EXPECT_EQ(form->SEditAddr->Text(), "1");
}

TEST_F(MainWindowTest, DropDownListsAreFixedListsWithTheirItems)
{
    const QStringList relay{"Нормально разомкнутое", "Нормально замкнутое"};
    const QString relayHint = "Состояние реле в рабочем режиме";
    // The order of the items counts as much as their texts. DispatchFixture.h describes a line of
    // 19200 8E1 with LineWord::Make(Address, 4, 2, 0), and counted from 0 these are the places of
    // "19200", "Чет" and "1" here. The gas and unit lists are still empty when the window is
    // built. A width of -1 means that the width is not checked.
    const struct {
        const char* name;
        int x, y, width;
        QStringList items;
        QString hint;
    } rows[] = {
        {"CBoxGas", 82, 150, 148, {}, ""},
        {"CBoxUnit", 357, 150, 70, {}, ""},
        {"CBoxRelay1", 82, 292, 148, relay, relayHint},
        {"CBoxRelay2", 307, 292, -1, relay, relayHint},
        {"CBoxRelayD", 82, 322, -1, relay, relayHint},
        {"CBoxBaud", 74, 393, -1, {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}, ""},
        {"CBoxPar", 226, 393, -1, {"Нет", "Нечет", "Чет"}, ""},
        {"CBoxStopBit", 377, 393, -1, {"1", "2"}, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto* c = Find<QComboBox>(*form, r.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(PanelPos(c, form->DevPanel), QPoint(r.x, r.y));
        // as designed, or wider where an item needs it
        if (r.width > 0) {
            EXPECT_GE(c->width(), r.width);
            // A list wider than designed must have a reason: its size hint has to exceed the
            // design width as well. For a list without items only the least width is checked.
            if (c->width() > r.width && c->count() > 0) {
                EXPECT_LT(r.width, c->sizeHint().width());
            }
        }
        EXPECT_FALSE(c->isEditable());
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        // Comparing whole lists checks the count, the order and the texts at once, and a failure
        // prints both lists.
        EXPECT_EQ(items, r.items);
        EXPECT_EQ(c->toolTip(), r.hint);
        EXPECT_TRUE(c->isEnabledTo(form->DevPanel));
    }
}

TEST_F(MainWindowTest, CheckBoxesRadioButtonsAndButtons)
{
    // CBoxBlock shares the row at y 210 with CBoxBlock1 and CBoxBlock2 and reaches from x 82 to
    // 370, across both. It cannot be shown together with the pair without covering it, so it
    // starts hidden while the pair is visible.
    const struct {
        const char* name;
        const char* text;
        int x, y;
        bool textLeft, checked, enabled, visible;
    } rows[] = {
        {"CBoxBlock1", "Блокировать реле порога №1", 16, 210, true, false, true, true},
        {"CBoxBlock2", "Блокировать реле порога №2", 251, 210, true, false, true, true},
        {"CBoxBlock", "Блокировать показания при превышении порога №2", 82, 210, true, false, true, false},
        {"ChBoxCurrFix", "Фиксировать ток:", 33, 496, false, false, true, true},
        {"RBt01mA", "1 мА", 152, 496, false, false, false, true},
        {"RBt04mA", "4 мА", 152, 516, false, true, false, true},
        {"RBt20mA", "20 мА", 152, 536, false, false, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The common base class lets one loop serve both kinds of button. The concrete types are
        // confirmed after the loop on one radio button and one check box.
        auto* b = Find<QAbstractButton>(*form, r.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QString::fromUtf8(r.text));
        EXPECT_EQ(PanelPos(b, form->DevPanel).y(), r.y);
        // The x is an upper bound, since a longer text may push the left edge further left. The y
        // has no such freedom and must match exactly.
        EXPECT_LE(PanelPos(b, form->DevPanel).x(), r.x);
        // A right-to-left layout direction puts the text to the left of the box, which is how
        // textLeft is achieved.
        EXPECT_EQ(b->layoutDirection() == Qt::RightToLeft, r.textLeft);
        EXPECT_EQ(b->isChecked(), r.checked);
        EXPECT_EQ(b->isEnabledTo(form->DevPanel), r.enabled);
        EXPECT_EQ(b->isVisibleTo(form.get()), r.visible);
    }
    EXPECT_TRUE(Find<QRadioButton>(*form, "RBt04mA"));
    EXPECT_TRUE(Find<QCheckBox>(*form, "CBoxBlock"));
    // 288 wide, or wider to the left where its text needs it: its box stays in place
    EXPECT_GE(form->CBoxBlock->width(), 288);
    EXPECT_EQ(PanelPos(form->CBoxBlock, form->DevPanel).x() + form->CBoxBlock->width(), 82 + 288);
    // The loop would accept any x up to 16 for this box; here it must be exactly 16.
    EXPECT_EQ(PanelPos(form->CBoxBlock1, form->DevPanel).x(), 16);

    const struct {
        const char* name;
        int x, y;
        bool enabled;
    } buttons[] = {{"SpBtSetOptions", 357, 320, true}, {"SpBtSetAddr", 357, 429, true}, {"SpBtSetCurr", 357, 526, false}};
    for (const auto& r : buttons) {
        SCOPED_TRACE(r.name);
        auto* b = Find<QToolButton>(*form, r.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), "Записать");
        EXPECT_EQ(PanelPos(b, form->DevPanel), QPoint(r.x, r.y));
        EXPECT_EQ(b->isEnabledTo(form->DevPanel), r.enabled);
        EXPECT_EQ(b->defaultAction(), nullptr);  // runs a handler, not an action
    }

    EXPECT_EQ(form->Log->objectName(), "Log");
    EXPECT_EQ(PanelPos(form->Log, form->DevPanel), QPoint(4, 583));
    // 484 wide; as high as the whole lines that fit its section (76 in the design)
    EXPECT_EQ(form->Log->width(), 484);
    EXPECT_LE(form->Log->height(), 76);
    // Rounding down to whole lines and the edit's own borders may cost less than two line spacings
    // together. With a spacing of 16 the height has to be above 76 - 32 = 44 and at most 76.
    EXPECT_GT(form->Log->height(), 76 - 2 * form->Log->fontMetrics().lineSpacing());
    EXPECT_TRUE(form->Log->isReadOnly());
    EXPECT_EQ(form->Log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(MainWindowTest, TreeAndPortControls)
{
    QTreeWidget* tree = Find<QTreeWidget>(*form, "DevTree");
    // The widget found by name and the member of the window must be the same object, so neither
    // the name nor the pointer can drift to another tree unnoticed.
    ASSERT_EQ(tree, form->DevTree);
    EXPECT_EQ(tree->indentation(), 27);
    EXPECT_EQ(tree->iconSize(), QSize(24, 24));
    EXPECT_EQ(tree->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(tree->width(), 215);
    EXPECT_TRUE(form->FindPanel->Section(0)->isAncestorOf(tree));

    ASSERT_EQ(Find<TDeviceBox>(*form, "ComBox"), form->ComBox);
    EXPECT_TRUE(form->FindPanel->Section(1)->isAncestorOf(form->ComBox));
    ASSERT_EQ(Find<QToolButton>(*form, "bCfg"), form->bCfg);
    EXPECT_EQ(form->bCfg->text(), "...");
    EXPECT_EQ(form->bCfg->toolTip(), "Изменить настройки");
    EXPECT_TRUE(form->FindPanel->Section(1)->isAncestorOf(form->bCfg));
}

TEST_F(MainWindowTest, ActionsHaveTheirCategoriesCaptionsHintsAndEnabling)
{
    const struct {
        const char* name;
        const char* category;
        const char* caption;
        const char* hint;
        bool enabled;
    } rows[] = {
        {"ActOpt", "Port", "Настройки", "", true},
        {"ActFind", "Device", "Найти", "Начать поиск приборов", true},
        {"ActStop", "Device", "Стоп", "Остановить поиск", true},
        {"ActRenew", "Device", "Читать", "Начать автоматическое чтение данных из прибора", false},
        {"ActWriteAddr", "Write", "Изменить", "", true},
        {"ActWriteOpt", "Write", "Записать", "", true},
        {"ActZero", "Calb", "Уст. 0", "Установить ноль", false},
        {"ActCalb", "Calb", "Град.", "Произвести градуировку по концентрации", false},
        {"ActInit", "Calb", "Сброс", "Сбросить градуировку", false},
        {"ActSaveToFile", "File", "Сохр.", "Сохранить лог в файл", false},
        {"ActReadStop", "Device", "Стоп", "Остановить автоматическое чтение данных", true},
        {"ActHelp", "File", "Помощь", "", true},
        {"ActWriteCurr", "Write", "Установить", "", true},
        {"ActZero2", "Calb", "Уст 0", "", false},
        {"ActReadLog", "Device", "Читать лог", "", false},
        {"ActDelLog", "Device", "Удвлить лог", "", false},
        {"ActMonitor", "Device", "Линия", "Показать обмен на линии", true},
        {"ActDiscover", "Device", "Поиск настроек линии", "Найти прибор с неизвестными адресом и настройками связи",
         true},
        {"ActJournal", "Device", "Журнал", "Показать журнал работ", true},
        {"ActGasTest", "Calb", "Газ", "Проверка газом…", true},
    };
    ASSERT_NE(form->ActManager, nullptr);
    EXPECT_EQ(form->ActManager->objectName(), "ActManager");
    // Comparing the count with the table makes an action added without a row fail, which the
    // search by name below could not notice. Only direct children count. The menu's own items,
    // such as ActSaveSettings, have no row here and must not be children of ActManager.
    EXPECT_EQ(form->ActManager->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly).size(),
              static_cast<qsizetype>(std::size(rows)));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto* a = form->ActManager->findChild<QAction*>(QString::fromLatin1(r.name));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->property("category").toString(), QString::fromLatin1(r.category));
        EXPECT_EQ(a->text(), QString::fromUtf8(r.caption));
        EXPECT_EQ(a->property("hint").toString(), QString::fromUtf8(r.hint));
        // QAction::toolTip() falls back to the action's text when no tool tip was set. The tool
        // tip is therefore compared only where the row has a hint, and the hint property is
        // compared in every row.
        if (*r.hint) {
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(r.hint));
        }
        EXPECT_EQ(a->isEnabled(), r.enabled);
        EXPECT_FALSE(a->icon().isNull());
    }
}

TEST_F(MainWindowTest, ToolBarButtonsAreBoundToTheirActions)
{
    const struct {
        const char* name;
        // A pointer to member names the action without needing a window, and it is applied to this
        // test's window in the loop. The button is looked up by name and the action through the
        // member, so a button bound to the wrong action shows.
        QAction* TFormMain::*action;
        bool left;
    } rows[] = {
        {"BtFind", &TFormMain::ActFind, true},       {"BtRead", &TFormMain::ActRenew, true},
        {"BtSave", &TFormMain::ActSaveToFile, true}, {"BtHelp", &TFormMain::ActHelp, true},
        {"BtClbZero", &TFormMain::ActZero2, false},  {"BtClbConc", &TFormMain::ActCalb, false},
        {"BtClbInit", &TFormMain::ActInit, false},   {"BtMonitor", &TFormMain::ActMonitor, true},
        {"BtJournal", &TFormMain::ActJournal, true}, {"BtClbGas", &TFormMain::ActGasTest, false},
    };
    // Holds the x of the last left-hand button, so these buttons must stand from left to right in
    // table order. Starting at -1 allows the first one at x 0. Right-hand buttons do not touch it
    // and may be mixed in between; their order is not checked.
    int lastLeft = -1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto* b = Find<QToolButton>(*form, r.name);
        ASSERT_NE(b, nullptr);
        QAction* a = (*form).*r.action;
        EXPECT_EQ(b->defaultAction(), a);
        EXPECT_EQ(b->text(), a->text());
        EXPECT_EQ(b->isEnabled(), a->isEnabled());
        // 46 x 39, wider where a caption needs it
        EXPECT_EQ(b->height(), 39);
        EXPECT_GE(b->width(), 46);
        EXPECT_EQ(b->parentWidget(), form->BtPanel);
        if (r.left) {
            EXPECT_GT(b->x(), lastLeft);
            lastLeft = b->x();
            EXPECT_LT(b->x(), 721 / 2);
        } else {
            EXPECT_GT(b->x(), 721 / 2);
        }
    }
    // The last column of the window is width() - 1 and right() is the button's own last column, so
    // exactly one column stays free at the window's edge.
    EXPECT_EQ(form->BtClbInit->geometry().right(), form->width() - 2);

    // a later swap of the binding shows the other action at once
    form->BtFind->setDefaultAction(form->ActStop);
    EXPECT_EQ(form->BtFind->text(), "Стоп");
    EXPECT_EQ(form->BtFind->toolTip(), "Остановить поиск");
    form->ActRenew->setEnabled(true);
    form->BtRead->setDefaultAction(form->ActReadStop);
    EXPECT_EQ(form->BtRead->text(), "Стоп");
}

TEST_F(MainWindowTest, MenuOfTheTreeRunsTheLogActions)
{
    ASSERT_EQ(Find<QMenu>(*form, "MenuLog"), form->MenuLog);
    // the log's two, a separator, the settings' three, a separator, the reports' two,
    // a separator, the plan's four, a separator, the gas test
    ASSERT_EQ(form->MenuLog->actions().size(), 16);
    EXPECT_EQ(form->MenuLog->actions().at(0), form->N1);
    EXPECT_EQ(form->N1->objectName(), "N1");
    EXPECT_EQ(form->N1->text(), "Читать лог событий");
    EXPECT_EQ(form->N2->objectName(), "N2");
    EXPECT_EQ(form->N2->text(), "Стереть лог событий");
    // the settings' and the reports' items, each found by its own name and in its place
    const struct {
        QAction* item;
        const char* name;
        // Separators take an index too and stand at 2, 6, 9 and 14, which is why the numbers jump
        // from 5 to 7, from 8 to 10 and from 13 to 15. Inserting an item shifts every number after
        // it and the total of 16 above.
        int at;
        const char* text;
    } items[] = {
        {form->ActSaveSettings, "ActSaveSettings", 3, "Сохранить настройки…"},
        {form->ActWriteSettings, "ActWriteSettings", 4, "Записать настройки из файла…"},
        {form->ActCopySettings, "ActCopySettings", 5, "Копировать настройки на…"},
        {form->ActCertificate, "ActCertificate", 7, "Протокол градуировки…"},
        {form->ActLineReport, "ActLineReport", 8, "Протокол проверки линии…"},
        {form->ActSavePlan, "ActSavePlan", 10, "Сохранить план линии…"},
        {form->ActCheckPlan, "ActCheckPlan", 11, "Проверить по плану…"},
        {form->ActApplyPlan, "ActApplyPlan", 12, "Записать по плану…"},
        {form->ActAddressPlan, "ActAddressPlan", 13, "Назначить адреса по плану…"},
        {form->ActGasTestItem, "ActGasTestItem", 15, "Проверка газом…"},
    };
    for (const auto& i : items) {
        EXPECT_EQ(Find<QAction>(*form, i.name), i.item) << i.name;
        EXPECT_EQ(form->MenuLog->actions().at(i.at), i.item) << i.name;
        EXPECT_EQ(i.item->text(), QString::fromUtf8(i.text)) << i.name;
    }
    // The two items are disabled because the actions behind them, ActReadLog and ActDelLog, start
    // disabled.
    EXPECT_FALSE(form->N1->isEnabled());
    EXPECT_FALSE(form->N2->isEnabled());

    int reads = 0, erases = 0;
    // The counters listen to the actions and not to the menu items, so a count proves that
    // triggering an item is passed on to its action.
    QObject::connect(form->ActReadLog, &QAction::triggered, [&] { ++reads; });
    QObject::connect(form->ActDelLog, &QAction::triggered, [&] { ++erases; });
    form->N1->trigger();  // disabled: nothing
    EXPECT_EQ(reads, 0);

    // Only the actions are enabled here. The items must follow by themselves, which the next
    // checks confirm.
    form->ActReadLog->setEnabled(true);
    form->ActDelLog->setEnabled(true);
    EXPECT_TRUE(form->N1->isEnabled());
    EXPECT_TRUE(form->N2->isEnabled());
    form->N1->trigger();
    form->N2->trigger();
    // The second trigger makes the expected counts differ: 1 read and 2 erases. Were the items
    // crossed, the counts would come out as 2 and 1.
    form->N2->trigger();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(erases, 2);
    // the items keep their own captions
    EXPECT_EQ(form->N1->text(), "Читать лог событий");
}

TEST_F(MainWindowTest, TimersStartDisabledWithTheirIntervalsAndHandlers)
{
    const struct {
        // A pointer to member, applied to this test's window in both loops below. Go by the
        // interval and not by the name: Timer5sec is set to 15000.
        TTimer TFormMain::*timer;
        int interval;
    } rows[] = {
        {&TFormMain::TimerFind, 1000},     {&TFormMain::TimerRead, 2000},  {&TFormMain::TimerReadOnes, 500},
        {&TFormMain::Timer5sec, 15000},    {&TFormMain::TimerProgress, 200},
    };
    for (const auto& r : rows) {
        TTimer& t = (*form).*r.timer;
        EXPECT_FALSE(t.Enabled());
        EXPECT_EQ(t.Interval(), r.interval);
        // The handler is in place although the timer is off, so whoever enables the timer need not
        // set one first.
        EXPECT_TRUE(static_cast<bool>(t.OnTimer));
    }
    // This is longer than the longest interval, 15000, so a timer wrongly left running would have
    // ticked at least once by now, and TimerProgress about 100 times. The time is virtual, so the
    // test does not really wait.
    clock.RunFor(20000);
    for (const auto& r : rows)
        EXPECT_EQ(((*form).*r.timer).Ticks(), 0u);
}

TEST_F(MainWindowTest, StatusBarHasFourPanelsAndThePortTextAtOnce)
{
    ASSERT_EQ(Find<QStatusBar>(*form, "StatBar"), form->StatBar);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(form->StatusPanel(i)->width(), TFormMain::StatusWidths[static_cast<std::size_t>(i)]);
    // The first three panels have fixed widths from StatusWidths. The fourth has only a lower
    // bound, so its width may vary with the window.
    EXPECT_GE(form->StatusPanel(3)->minimumWidth(), 50);
    EXPECT_EQ(form->StatusPanel(4), nullptr);
    EXPECT_EQ(form->StatusPanel(-1), nullptr);

    EXPECT_FALSE(form->ComPort.Active());
    // The text is there while the port is still closed. This line compares it with PortText for
    // the current entry and settings, and the next one pins the format itself. There only the
    // ending is compared, because the beginning depends on the entry in ComBox.
    EXPECT_EQ(form->StatusText(0), PortText(form->ComBox->EntryText(), form->ComPort.Settings()));
    EXPECT_TRUE(form->StatusText(0).endsWith(": 19200 / 8-Even-1")) << qPrintable(form->StatusText(0));
    EXPECT_EQ(form->StatusText(1), "");
    EXPECT_EQ(form->StatusText(2), "");
    EXPECT_EQ(form->StatusText(3), "");

    form->SetStatusText(3, "Поиск: 7");
    EXPECT_EQ(form->StatusText(3), "Поиск: 7");
    form->SetStatusText(9, "nowhere");  // ignored
    // The panel was empty until now, not "Tx: 0". Each call raises the counter and rewrites the
    // text, so after two calls the number and the text must agree.
    form->CountRequest();
    form->CountRequest();
    EXPECT_EQ(form->TxCount, 2);
    EXPECT_EQ(form->StatusText(1), "Tx: 2");
}

TEST_F(MainWindowTest, PortAndMasterStartWithTheirSettings)
{
    // These are the values behind the ending "19200 / 8-Even-1" in the status bar, so a change of
    // a default has to be made in both tests.
    const TLineSettings s = form->ComPort.Settings();
    EXPECT_EQ(s.BaudRate, 19200u);
    EXPECT_EQ(s.ByteSize, 8);
    EXPECT_EQ(s.Parity, TParity::pEven);
    EXPECT_EQ(s.StopBits, TStopBits::sbOne);
    EXPECT_FALSE(form->ComPort.Active());
    // The port is tied to the window's own master from the start, before the port is opened.
    EXPECT_EQ(form->ComPort.DataProcessor(), &form->Modbus);
    EXPECT_EQ(form->ComPort.TimeoutRead(), 0);
    EXPECT_EQ(form->ComPort.TimeoutWrite(), 0);
    EXPECT_TRUE(static_cast<bool>(form->ComPort.OnClose));

    EXPECT_TRUE(form->Modbus.Active());
    // This limit decides when a request counts as unanswered. The read reply held back by 1.3 s in
    // DispatchTest.cpp comes after it, so that read ends with "Timeout!" and the late reply
    // belongs to nobody.
    EXPECT_EQ(form->Modbus.Timeout(), 1000);
    EXPECT_EQ(form->Modbus.DelayPoll(), 20);
    EXPECT_EQ(form->Modbus.DelayWrite(), 5);
    EXPECT_FALSE(form->Modbus.ASCII());
    // Only the presence of the handlers is checked here. What they do with a reply or a time-out
    // is covered in DispatchTest.cpp.
    EXPECT_TRUE(static_cast<bool>(form->Modbus.OnModbusReply));
    EXPECT_TRUE(static_cast<bool>(form->Modbus.OnTimeout));

    EXPECT_EQ(form->SaveDialog.DefaultExt, "log");
    EXPECT_EQ(form->SaveDialog.Filter, "log|*.log");
}

TEST_F(MainWindowTest, OperationStateStartsCleared)
{
    EXPECT_TRUE(form->Line.Idle());
    // Family nodes do not exist until a device is added. DispatchFixture.h calls AddFoundDevice
    // first, and still tests FamilyNodes[0] before taking its child.
    for (QTreeWidgetItem* n : form->FamilyNodes)
        EXPECT_EQ(n, nullptr);
    EXPECT_EQ(form->ClickedNode, nullptr);
    EXPECT_EQ(form->SelectedNode, nullptr);
    // With neither a clicked nor a selected node there is nothing to aim at, so the result is null
    // and a caller has to be ready for that.
    EXPECT_EQ(form->TargetNode(), nullptr);
    EXPECT_FALSE(form->Searching());
    EXPECT_FALSE(form->Writing());
    EXPECT_FALSE(form->ReadPending());
    EXPECT_FALSE(form->Calibrating());
    EXPECT_FALSE(form->CurrTrimming());
    EXPECT_FALSE(form->UiUpdating);
    EXPECT_FALSE(form->LogReadRequested());
    EXPECT_FALSE(form->LogEraseRequested());
    // Zero lies below 1, the lowest address that SEditAddr accepts, so it cannot be mistaken for a
    // device being scanned.
    EXPECT_EQ(form->ScanAddress(), 0);
    EXPECT_EQ(form->TxCount, 0);
    EXPECT_EQ(form->RxCount, 0);
    EXPECT_TRUE(form->ProgressText.isEmpty());
    EXPECT_NE(form->CursorMouse, nullptr);
    // Equal data pointers, and not just equal contents, show that the window looks at the shared
    // gas table itself and holds no copy of it.
    EXPECT_EQ(form->Catalog.data(), GasCatalog.data());
    EXPECT_EQ(form->Catalog.size(), GasCatalog.size());
    EXPECT_EQ(form->Devices.Count(), 0);
}

}  // namespace
}  // namespace sdv::test
