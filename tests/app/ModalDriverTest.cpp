// The driver of modal dialogs in the tests: whatever the driving function does (fails
// an assertion, returns early, never meets its dialog), the dialog's loop ends, the
// call under test returns and the test fails with a message instead of hanging.

#include "app/QtDialogs.h"
#include "app/widgets/PortSettingsDialog.h"
#include "support/ModalDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace sdv::test {
namespace {

// What the calls under test returned (the failure checks run their statement in a
// function of their own, without the test's locals).
TMsgResult answer = TMsgResult::Cancel;
// Starts as true, so that a false result can only have been written by the call under test.
bool accepted = true;
TLineSettings settings{};

// The failing ASSERT returns from the lambda alone, before the click, so the box stays open with
// nobody left to answer it. The driver has to close it, or the call below would never return.
void AssertFailsOnAMessageBox()
{
    TQtDialogs dialogs;
    // The driver must exist before the blocking call and needs a name: a temporary would be
    // destroyed at once and stop watching.
    const auto driver = DriveModal<QMessageBox>([](QMessageBox* box) {
        ASSERT_EQ(box->text(), QStringLiteral("Another text"));
        box->buttons().first()->click();
    });
    answer = dialogs.MessageBox(nullptr, QPoint(10, 10), QStringLiteral("Удалить?"), TMsgKind::Confirmation,
                                TMsgButtons::YesNo);
}

// Same situation with a dialog that carries data: a value is changed first, then the assertion
// fails before OK can be clicked.
void AssertFailsOnThePortSettings()
{
    TQtDialogs dialogs;
    const auto driver = DriveModal<TPortSettingsDialog>([](TPortSettingsDialog* dlg) {
        // This edit must be lost when the dialog is cancelled; the caller checks that the settings
        // are still the defaults.
        dlg->CBoxBaud->setCurrentText(QStringLiteral("1200"));
        ASSERT_FALSE(dlg->BtOk->isEnabled()) << "OK stands enabled";
        dlg->BtOk->click();
    });
    accepted = dialogs.PortSettings(nullptr, QStringLiteral("ttyUSB0"), settings);
}

TEST(ModalDriver, AFailedAssertionInTheDrivingFunctionFailsTheTestAndEndsTheDialog)
{
    // Preset to a value that the forced closing cannot give, so an answer left over from before
    // would be noticed.
    answer = TMsgResult::Yes;
    // The macro accepts exactly one failure, so the driver must not add a report of its own once
    // the driving function has already failed.
    EXPECT_FATAL_FAILURE(AssertFailsOnAMessageBox(), "Another text");
    EXPECT_EQ(answer, TMsgResult::No) << "closed by its escape button";

    accepted = true;
    settings = TLineSettings{};
    EXPECT_FATAL_FAILURE(AssertFailsOnThePortSettings(), "OK stands enabled");
    EXPECT_FALSE(accepted) << "the dialog was cancelled";
    EXPECT_EQ(settings, TLineSettings{});
    // No modal widget may remain, or it would block input and confuse the drivers of later tests.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ModalDriver, AFunctionLeavingTheBoxOpenFailsTheTestUnlessTheDriverWasToCloseIt)
{
    TQtDialogs dialogs;
    QString seen;
    // Only reads the text and never closes the box. Whether that is a failure depends on the
    // closing mode given to the driver.
    const auto look = [&](QMessageBox* box) { seen = box->text(); };

    // The driver lives inside the braces, so its destruction, and anything reported there, still
    // falls within the checked statement.
    EXPECT_NONFATAL_FAILURE(
        {
            const auto driver = DriveModal<QMessageBox>(look);
            answer = dialogs.MessageBox(nullptr, QPoint(10, 10), QStringLiteral("Сохранить?"),
                                        TMsgKind::Confirmation, TMsgButtons::OkCancel);
        },
        "leaving the modal QMessageBox open");
    EXPECT_EQ(seen, QStringLiteral("Сохранить?"));
    EXPECT_EQ(answer, TMsgResult::Cancel);

    // Cleared so that the later comparison cannot pass on the text of the first box.
    seen.clear();
    {
        // The same function is acceptable in this mode: the driver closes the box after it, and no
        // failure is reported.
        const auto driver = DriveModal<QMessageBox>(look, ModalDriver::Closing::ByTheDriver);
        dialogs.ShowError(nullptr, QStringLiteral("Порт не найден."));
        EXPECT_TRUE(driver.Driven());
    }
    EXPECT_EQ(seen, QStringLiteral("Порт не найден."));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ModalDriver, AModalOfAnotherTypeIsClosedOnceTheLimitHasPassed)
{
    TQtDialogs dialogs;
    bool ran = false;
    // The driver waits for one dialog type while another is shown. After 50 ms it reports the type
    // it found and closes that box, which lets the blocked call return with Cancel.
    EXPECT_NONFATAL_FAILURE(
        {
            const auto driver = DriveModal<TPortSettingsDialog>([&](TPortSettingsDialog*) { ran = true; },
                                                                ModalDriver::Closing::ByTheFunction, 50);
            answer = dialogs.MessageBox(nullptr, QPoint(10, 10), QStringLiteral("?"), TMsgKind::Warning,
                                        TMsgButtons::OkCancel);
            EXPECT_TRUE(driver.GaveUp());
        },
        "no modal sdv::TPortSettingsDialog showed within 50 ms (the modal widget then: QMessageBox)");
    // The driving function expects its own dialog type, so it must not be run with a box of
    // another.
    EXPECT_FALSE(ran);
    EXPECT_EQ(answer, TMsgResult::Cancel);
}

TEST(ModalDriver, ADialogShowingAfterTheLimitIsClosedWhileTheDriverLives)
{
    TQtDialogs dialogs;
    TLineSettings s{};
    bool ran = false;
    accepted = true;
    // The order matters: the wait runs the event loop until the driver has given up, with no modal
    // widget open yet, hence "nothing" in the message. Only then does the awaited dialog open, and
    // it is closed without being driven.
    EXPECT_NONFATAL_FAILURE(
        {
            const auto driver = DriveModal<TPortSettingsDialog>([&](TPortSettingsDialog*) { ran = true; },
                                                                ModalDriver::Closing::ByTheFunction, 20);
            EXPECT_TRUE(QTest::qWaitFor([&] { return driver.GaveUp(); }, 5000));
            accepted = dialogs.PortSettings(nullptr, QStringLiteral("ttyUSB0"), s);
        },
        "no modal sdv::TPortSettingsDialog showed within 20 ms (the modal widget then: nothing)");
    EXPECT_FALSE(ran);
    // It was set to true beforehand, so false shows that the late dialog really was cancelled.
    EXPECT_FALSE(accepted);
}

TEST(ModalDriver, ADriverThatNeverMetItsDialogFailsTheTestAndEndsWithItsScope)
{
    // No event loop runs here, so the time limit plays no part: the end of the scope itself
    // reports the missing dialog.
    EXPECT_NONFATAL_FAILURE({ const auto driver = DriveModal<QMessageBox>([](QMessageBox*) {}); },
                            "no modal QMessageBox showed while the driver waited for one");

    // A driver that gave up closes every modal widget while it lives, and not after.
    EXPECT_NONFATAL_FAILURE(
        {
            const auto driver =
                DriveModal<TPortSettingsDialog>([](TPortSettingsDialog*) {}, ModalDriver::Closing::ByTheFunction, 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return driver.GaveUp(); }, 5000));
        },
        "within 0 ms");
    TQtDialogs dialogs;
    bool stayedOpen = false;
    {
        // Both earlier drivers are gone by now. This one has to close its box itself, as the
        // default mode asks.
        const auto driver = DriveModal<QMessageBox>([&](QMessageBox* box) {
            // Keeps the event loop running for 100 ms, enough for a leftover timer of an earlier
            // driver to fire and close the box.
            QTest::qWait(100);
            stayedOpen = box->isVisible();
            box->buttons().first()->click();
        });
        dialogs.ShowError(nullptr, QStringLiteral("Порт не найден."));
    }
    EXPECT_TRUE(stayedOpen) << "a driver gone still closed the box";
}

}  // namespace
}  // namespace sdv::test
