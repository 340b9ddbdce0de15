// The dialogs of the settings files: the differences asked once (the line's rows
// greyed until their check box is ticked, "Отмена" the default, nothing to confirm
// when only the line differs and is not asked for) and the choice of detectors.

#include "app/widgets/SettingsDiffDialog.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

TSettingsQuestion Question(std::vector<TSettingsRow> rows)
{
    TSettingsQuestion q;
    q.Title = QStringLiteral("Записать настройки из файла");
    q.Text = QStringLiteral("Прибор #5");
    q.Rows = std::move(rows);
    for (const TSettingsRow& r : q.Rows)
        q.OfferLine = q.OfferLine || r.Line;
    return q;
}

TEST(SettingsDiffDialog, TheLineIsWrittenOnlyWhenTickedAndCancelIsTheDefault)
{
    TSettingsDiffDialog dlg(Question({{"#5", "Порог №1", "20.0 %НКПР", "15.0 %НКПР", false},
                                      {"#5", "Адрес", "5", "9", true}}),
                            false);
    ASSERT_EQ(dlg.Table->rowCount(), 2);
    EXPECT_TRUE(dlg.Table->isColumnHidden(0));  // one detector: no column for it
    EXPECT_EQ(dlg.Table->item(0, 3)->text(), "→ 15.0 %НКПР");
    ASSERT_NE(dlg.ChBoxLine, nullptr);
    EXPECT_FALSE(dlg.WithLine());
    EXPECT_NE(dlg.Table->item(1, 1)->foreground().color(), dlg.Table->item(0, 1)->foreground().color());
    dlg.ChBoxLine->setChecked(true);
    EXPECT_TRUE(dlg.WithLine());
    EXPECT_EQ(dlg.Table->item(1, 1)->foreground().color(), dlg.Table->item(0, 1)->foreground().color());
    EXPECT_TRUE(dlg.BtCancel->isDefault());
    EXPECT_FALSE(dlg.BtOk->isDefault());
}

TEST(SettingsDiffDialog, OnlyTheLineDiffersNothingToWriteUntilItIsTicked)
{
    TSettingsDiffDialog dlg(Question({{"#5", "Скорость", "19200", "9600", true}}), false);
    EXPECT_FALSE(dlg.BtOk->isEnabled());
    dlg.ChBoxLine->setChecked(true);
    EXPECT_TRUE(dlg.BtOk->isEnabled());

    // no line difference: no check box
    TSettingsDiffDialog plain(Question({{"#5", "Порог №1", "20.0", "15.0", false},
                                        {"#6", "Порог №1", "20.0", "15.0", false}}),
                              false);
    EXPECT_EQ(plain.ChBoxLine, nullptr);
    EXPECT_FALSE(plain.Table->isColumnHidden(0));  // two detectors: each row names its own
    EXPECT_TRUE(plain.BtOk->isEnabled());
}

TEST(ChooseDetectorsDialog, ConfirmedOnlyWithADetectorTicked)
{
    TChooseDetectorsDialog dlg(QStringLiteral("Копировать настройки на…"), {"#6", "#7", "#8"});
    EXPECT_FALSE(dlg.BtOk->isEnabled());
    dlg.List->item(2)->setCheckState(Qt::Checked);
    dlg.List->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(dlg.BtOk->isEnabled());
    EXPECT_EQ(dlg.Chosen(), (std::vector<int>{0, 2}));
}

}  // namespace
}  // namespace sdv::test
