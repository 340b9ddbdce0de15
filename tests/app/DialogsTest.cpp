// The Qt side of the dialogs seam: the port settings dialog driven through its
// controls, message boxes at their position with their buttons, file filters.

#include "app/QtDialogs.h"
#include "app/widgets/PortSettingsDialog.h"
#include "support/ModalDriver.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

// The controls are looked up by object name, so renaming one breaks this test. The settings given
// must come back unchanged from Settings, including the 7 data bits, which differ from the default
// of 8.
TEST(PortSettingsDialog, ShowsTheSettingsItWasGivenInNamedControls)
{
    const TLineSettings s{57600, 7, TParity::pOdd, TStopBits::sbTwo};
    TPortSettingsDialog dlg(QStringLiteral("ttyUSB0"), s);
    auto* baud = dlg.findChild<QComboBox*>(QStringLiteral("CBoxBaud"));
    auto* bits = dlg.findChild<QComboBox*>(QStringLiteral("CBoxDataBits"));
    auto* parity = dlg.findChild<QComboBox*>(QStringLiteral("CBoxParity"));
    auto* stop = dlg.findChild<QComboBox*>(QStringLiteral("CBoxStopBits"));
    // findChild gives null for a wrong name or type, so this stops the test before a pointer is
    // used.
    ASSERT_TRUE(baud && bits && parity && stop);
    ASSERT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("BtOk")));
    ASSERT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("BtCancel")));
    EXPECT_EQ(baud->currentText(), QStringLiteral("57600"));
    EXPECT_EQ(bits->currentText(), QStringLiteral("7"));
    EXPECT_EQ(parity->currentText(), QStringLiteral("Нечет"));
    EXPECT_EQ(stop->currentText(), QStringLiteral("2"));
    EXPECT_EQ(dlg.Settings(), s);
    EXPECT_TRUE(dlg.windowTitle().contains(QStringLiteral("ttyUSB0")));

    QStringList parities;
    for (int i = 0; i < parity->count(); ++i)
        parities << parity->itemText(i);
    // in Russian, the first three as the device panel's parity list names them
    EXPECT_EQ(parities, (QStringList{"Нет", "Нечет", "Чет", "Маркер", "Пробел"}));

    // the labels in the panel's words, the buttons in Russian (no Latin letter in them)
    QStringList labels;
    for (const QLabel* l : dlg.findChildren<QLabel*>())
        labels << l->text();
    for (const char* word : {"Скорость:", "Четность:", "Стоп-бит:"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(word))) << word << " in " << labels.join(u'|').toStdString();
    EXPECT_EQ(dlg.BtOk->text(), QStringLiteral("Задать"));
    EXPECT_EQ(dlg.BtCancel->text(), QStringLiteral("Отмена"));
    // Goes letter by letter because a Latin letter that looks like a Cyrillic one cannot be told
    // apart by eye in the expected text. Spaces and signs pass, not being letters.
    for (const QPushButton* b : {dlg.BtOk, dlg.BtCancel})
        for (const QChar ch : b->text())
            EXPECT_FALSE(ch.isLetter() && ch.unicode() < 0x80) << b->text().toStdString();
}

// The dialogs are not run: clicking a button sets result() without exec. The data bits are not
// touched, so the 8 in the accepted settings comes from the default.
TEST(PortSettingsDialog, OkTakesTheChoiceCancelLeavesIt)
{
    const TLineSettings s{};
    {
        TPortSettingsDialog dlg(QString(), s);
        dlg.CBoxBaud->setCurrentText(QStringLiteral("9600"));
        dlg.CBoxParity->setCurrentIndex(dlg.CBoxParity->findText(QStringLiteral("Нет")));
        dlg.CBoxStopBits->setCurrentIndex(dlg.CBoxStopBits->findText(QStringLiteral("2")));
        dlg.BtOk->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Settings(), (TLineSettings{9600, 8, TParity::pNone, TStopBits::sbTwo}));
    }
    {
        TPortSettingsDialog dlg(QString(), s);
        dlg.CBoxBaud->setCurrentText(QStringLiteral("115200"));
        dlg.BtCancel->click();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
}

TEST(PortSettingsDialog, UnlistedRatesAreShownAndTypedOnesTakenButNoGarbage)
{
    // A rate outside the list must be shown as it is; falling back to a listed entry would change
    // the speed when the user just presses OK.
    TPortSettingsDialog dlg(QString(), TLineSettings{250000, 8, TParity::pNone, TStopBits::sbOne});
    EXPECT_EQ(dlg.CBoxBaud->currentText(), QStringLiteral("250000"));
    EXPECT_EQ(dlg.Settings().BaudRate, 250000u);

    dlg.CBoxBaud->setCurrentText(QStringLiteral("31250"));
    EXPECT_TRUE(dlg.BtOk->isEnabled());
    EXPECT_EQ(dlg.Settings().BaudRate, 31250u);

    dlg.CBoxBaud->setCurrentText(QString());
    EXPECT_FALSE(dlg.BtOk->isEnabled()) << "no rate, no OK";
    // click() on a disabled button does nothing, so the dialog stays unaccepted.
    dlg.BtOk->click();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

TEST(QtDialogs, PortSettingsRunsTheDialogModallyAndReturnsTheChoice)
{
    TQtDialogs dialogs;
    TLineSettings s{};
    {
        // Set up before the call because PortSettings returns only once the dialog is closed; the
        // lambda plays the user meanwhile. OK writes the choice into s, and the second part shows
        // that Cancel does not.
        const auto driver = DriveModal<TPortSettingsDialog>([](TPortSettingsDialog* dlg) {
            const int none = dlg->CBoxParity->findText(QStringLiteral("Нет"));
            ASSERT_GE(none, 0);
            dlg->CBoxParity->setCurrentIndex(none);
            dlg->BtOk->click();
        });
        EXPECT_TRUE(dialogs.PortSettings(nullptr, QStringLiteral("ttyUSB0"), s));
    }
    EXPECT_EQ(s.Parity, TParity::pNone);

    const TLineSettings before = s;
    {
        const auto driver = DriveModal<TPortSettingsDialog>([](TPortSettingsDialog* dlg) {
            dlg->CBoxBaud->setCurrentText(QStringLiteral("1200"));
            dlg->BtCancel->click();
        });
        EXPECT_FALSE(dialogs.PortSettings(nullptr, QStringLiteral("ttyUSB0"), s));
    }
    EXPECT_EQ(s, before) << "a cancelled dialog changes nothing";
}

TEST(QtDialogs, MessageBoxStandsWhereAskedWithTheFirstButtonAsDefault)
{
    TQtDialogs dialogs;
    const QPoint pos(123, 77);
    QPoint shownAt;
    QString text, defaultText;
    {
        // Everything is read while the box is open and checked after it has closed. The click goes
        // to the button that is not the default, so the result No has to come from the click.
        const auto driver = DriveModal<QMessageBox>([&](QMessageBox* box) {
            shownAt = box->pos();
            text = box->text();
            defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Нет"))
                    b->click();
        });
        EXPECT_EQ(dialogs.MessageBox(nullptr, pos, QStringLiteral("Удалить?\rТочно?"), TMsgKind::Confirmation,
                                     TMsgButtons::YesNo),
                  TMsgResult::No);
    }
    EXPECT_EQ(shownAt, pos);
    EXPECT_EQ(defaultText, QStringLiteral("Да"));
    // The carriage return that the messages use as a line break becomes a line feed for Qt.
    EXPECT_EQ(text, QStringLiteral("Удалить?\nТочно?"));

    {
        // Pressing the default button returns Ok, so the first button is the default for this pair
        // too.
        const auto driver = DriveModal<QMessageBox>([](QMessageBox* box) {
            ASSERT_TRUE(box->defaultButton());
            box->defaultButton()->click();
        });
        EXPECT_EQ(dialogs.MessageBox(nullptr, pos, QStringLiteral("?"), TMsgKind::Warning, TMsgButtons::OkCancel),
                  TMsgResult::Ok);
    }
}

// The text has the form in which a failed open is reported: the device, a carriage return, the
// cause. Only the line break changes on the way to the box.
TEST(QtDialogs, ErrorDisplayShowsTheOpenErrorOnTwoLines)
{
    TQtDialogs dialogs;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    {
        const auto driver = DriveModal<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            icon = box->icon();
            box->buttons().first()->click();
        });
        dialogs.ShowError(nullptr, QStringLiteral("Device \"/dev/ttyUSB0\" Open Error !!!\rПорт не найден."));
    }
    EXPECT_EQ(text, QStringLiteral("Device \"/dev/ttyUSB0\" Open Error !!!\nПорт не найден."));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST(QtDialogs, FileFiltersBecomeQtNameFilters)
{
    struct Case {
        QString filter;
        QStringList expected;
    };
    // A filter is a label, a bar and its patterns, repeated for more filters. Patterns in
    // parentheses in the label give way to those after the bar, so Text (*.txt)|*.TXT becomes Text
    // (*.TXT *.txt). A pattern with letters appears as written and then in the other case, while
    // *.* has none and stays single. Several patterns are split at the semicolon, and a label with
    // nothing after its bar gets (*).
    const Case cases[] = {
        {"Файлы SDV (*.sdv)|*.sdv", {"Файлы SDV (*.sdv *.SDV)"}},
        {"Text (*.txt)|*.TXT|Any file (*.*)|*.*", {"Text (*.TXT *.txt)", "Any file (*.*)"}},
        {"CSV|*.csv;*.txt", {"CSV (*.csv *.CSV *.txt *.TXT)"}},
        {"Всё|", {"Всё (*)"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtNameFilters(c.filter), c.expected) << c.filter.toStdString();
}

}  // namespace
}  // namespace sdv::test
