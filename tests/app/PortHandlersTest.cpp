// The port button and the port list of the main window: the settings dialog
// confirmed, cancelled or refused, and another port chosen while the port is
// open. The port text in status panel 0 always shows what the port has.

#include "app/Services.h"
#include "app/UnitMain.h"
#include "app/widgets/DeviceBox.h"
#include "link/PortText.h"
#include "sim/SimLine.h"
#include "support/TestDialogs.h"

#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace sdv::test {
namespace {

// Runs the real main window against simulated ports and scripted dialogs, and checks how the port
// button and the port list act on the port. A click on the button passes the current settings to
// the script, whose return value confirms or cancels them; a choice in the list switches ports.
// The results are read from three sides: the port object, the simulated line behind it and the
// text in the status panel. Tests that need an open port call OpenPort first, because a line can
// be inspected only while it is open.
class PortHandlers : public ::testing::Test {
protected:
    // The lister must be set before Reload, which fills the list from it. ShowPortText comes last
    // because its text combines the list's name for the port with the port's settings.
    PortHandlers()
    {
        ports.Add(QStringLiteral("SIM1"));
        ports.Add(QStringLiteral("SIM2"));
        form = std::make_unique<TFormMain>(services);
        form->ComBox->SetPortLister([] {
            return QList<TPortEntry>{{QStringLiteral("Линия 1"), QStringLiteral("SIM1")},
                                     {QStringLiteral("Линия 2"), QStringLiteral("SIM2")}};
        });
        form->ComPort.SetPort(QStringLiteral("SIM1"));
        form->ComBox->Reload();
        form->ShowPortText();
    }

    // A failed ASSERT here leaves only this helper, not the calling test.
    void OpenPort()
    {
        QString error;
        ASSERT_TRUE(form->ComPort.SetActive(true, &error)) << error.toStdString();
    }

    // The order of the members matters: the ports need the clock, the services need all three, and
    // the window, declared last, is destroyed first, while everything it uses still exists.
    VirtualClock clock;
    TestDialogs dialogs;
    SimPorts ports{clock};
    TServices services{clock, dialogs, ports.Factory()};
    std::unique_ptr<TFormMain> form;
};

TEST_F(PortHandlers, CancelledDialogLeavesTheSettingsAndRewritesTheSamePortText)
{
    const TLineSettings before = form->ComPort.Settings();
    const QString text = form->StatusText(0);
    EXPECT_EQ(text, QStringLiteral("Линия 1: 19200 / 8-Even-1"));
    // A marker text: if the handler skipped the rewrite after a cancel, it would still be there.
    form->SetStatusText(0, QStringLiteral("stale"));

    TLineSettings offered;
    dialogs.portSettings = [&](TLineSettings& s) {
        offered = s;
        // The script edits the value it was handed, so this also proves that a cancelled edit does
        // not reach the port.
        s.BaudRate = 1200;  // changed in the dialog, then cancelled
        return false;
    };
    form->bCfg->click();
    EXPECT_EQ(offered, before) << "the dialog opens on the port's settings";
    EXPECT_EQ(form->ComPort.Settings(), before);
    EXPECT_EQ(form->StatusText(0), text);
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(PortHandlers, ConfirmedSettingsTakeEffectAtOnceOnTheOpenPort)
{
    OpenPort();
    dialogs.portSettings = [](TLineSettings& s) {
        s = {9600, 8, TParity::pNone, TStopBits::sbTwo};
        return true;
    };
    form->bCfg->click();
    EXPECT_TRUE(form->ComPort.Active());
    // Asks the simulated line itself, since the port object could hold new settings without having
    // passed them on.
    const SimLine* line = ports.OpenLine(QStringLiteral("SIM1"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Settings(), (TLineSettings{9600, 8, TParity::pNone, TStopBits::sbTwo}));
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Линия 1: 9600 / 8-None-2"));
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(PortHandlers, RefusedSettingIsReportedAndThePortTextShowsWhatThePortHas)
{
    // The port starts without parity, so the refused Even differs from what it has and a wrong
    // status text would be visible.
    form->ComPort.SetParity(TParity::pNone);
    OpenPort();
    SimLine* line = ports.OpenLine(QStringLiteral("SIM1"));
    ASSERT_TRUE(line);
    // A non-empty text means refusal and becomes the error shown; an empty one accepts the
    // settings.
    line->RefuseSettings = [](const TLineSettings& s) {
        return s.Parity == TParity::pEven ? QStringLiteral("Порт не принимает настройку «чётность Even».") : QString();
    };
    dialogs.portSettings = [](TLineSettings& s) {
        s = {38400, 8, TParity::pEven, TStopBits::sbOne};
        return true;
    };
    form->bCfg->click();
    EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("Порт не принимает настройку «чётность Even».")});
    // Only the parity was refused, yet the baud rate of 38400 is not kept either: the settings
    // stay as a whole at 19200 / 8-None-1.
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Линия 1: 19200 / 8-None-1"));
    EXPECT_EQ(line->Settings(), (TLineSettings{19200, 8, TParity::pNone, TStopBits::sbOne}));
    EXPECT_TRUE(form->ComPort.Active());
}

TEST_F(PortHandlers, AnotherPortChosenWhileOpenIsOpenedWithTheSameSettings)
{
    form->ComPort.SetBaudRate(38400);
    OpenPort();
    // Emitted by hand because Qt sends activated only for a choice by the user. Index 1 is the
    // second entry of the lister, SIM2.
    emit form->ComBox->activated(1);
    EXPECT_EQ(form->ComPort.Port(), QStringLiteral("SIM2"));
    EXPECT_TRUE(form->ComPort.Active());
    EXPECT_EQ(ports.OpenLine(QStringLiteral("SIM1")), nullptr) << "the old port is closed";
    ASSERT_TRUE(ports.OpenLine(QStringLiteral("SIM2")));
    EXPECT_EQ(ports.OpenLine(QStringLiteral("SIM2"))->Settings().BaudRate, 38400u);
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Линия 2: 38400 / 8-Even-1"));
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(PortHandlers, ChosenPortThatCannotBeOpenedIsReportedAndShown)
{
    OpenPort();
    // Must be set before the choice, since the handler tries to open the new port at once.
    ports.SetOpenError(QStringLiteral("SIM2"), SimPortError::Busy);
    emit form->ComBox->activated(1);
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("Device \"SIM2\" Open Error !!!\r")))
        << dialogs.errors[0].toStdString();
    EXPECT_FALSE(form->ComPort.Active());
    // The text follows the chosen port even though it did not open, and there is no return to
    // SIM1.
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Линия 2: 19200 / 8-Even-1"));
}

}  // namespace
}  // namespace sdv::test
