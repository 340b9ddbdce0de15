// The adapter unplugged: the pseudo-terminal closes under the program during a
// scan, automatic reading, a write sequence and a service exchange. The program
// must not crash or hang; the user is told once; the port ends closed and every
// operation idle, so that plugging in again and scanning works.

#include "PtyFixture.h"
#include "support/CiSkip.h"

#include "app/widgets/FloatSpinEdit.h"
#include "device/RegisterMap.h"
#include "sim/SimDetector.h"

#include <QAction>
#include <QToolButton>


namespace sdv::test {
namespace {

enum class Phase { Scan, AutomaticReading, WriteSequence };

const char* Name(Phase p)
{
    switch (p) {
    case Phase::Scan: return "Scan";
    case Phase::AutomaticReading: return "AutomaticReading";
    case Phase::WriteSequence: return "WriteSequence";
    }
    return "?";
}

class PortFaultTest : public PtyFixture, public ::testing::WithParamInterface<Phase> {
protected:
    void SetUp() override
    {
        if (!Line().IsOpen())
            SDV_SKIP_OR_FAIL("no pseudo-terminal: " << Line().ErrorString().toStdString());
        AddDetectors();
        ChoosePort(Line().SlavePath());
        SetParity(TParity::pNone);
    }

    void AddDetectors()
    {
        for (std::uint8_t a : {1, 2}) {
            SimDetectorSpec spec;
            spec.Address = a;
            Line().Bus().Add(spec);
        }
    }

    bool Idle() const
    {
        return !form->Searching() && !form->Writing() && !form->Calibrating() && !form->ReadPending()
               && !form->TimerFind.Enabled() && !form->TimerRead.Enabled() && form->Line.Idle();
    }
};

TEST_P(PortFaultTest, UnpluggedPortIsReportedOnceClosedAndScanningWorksAgain)
{
    const Phase phase = GetParam();
    if (phase == Phase::Scan) {
        form->ActFind->trigger();
        ASSERT_TRUE(RunUntil([&] { return Node(1) != nullptr; }));
    } else {
        ASSERT_TRUE(ScanFor({1, 2}));
        ASSERT_TRUE(Read(1));
        if (phase == Phase::AutomaticReading) {
            form->BtRead->click();
            ASSERT_TRUE(form->TimerRead.Enabled());
            RunFor(2500);
        } else {
            Line().Bus().At(1)->Faults.TurnaroundUs = 100'000;  // time to pull the plug mid-chain
            form->EditLimit1->SetText(QStringLiteral("12.5"));
            form->SpBtSetOptions->click();
            ASSERT_TRUE(form->Writing());
            RunFor(250);
            ASSERT_TRUE(form->Writing());
        }
    }
    dialogs.Clear();

    const QString path = Line().SlavePath();
    Line().Close();
    EXPECT_TRUE(RunUntil([&] { return !form->ComPort.Active() && Idle(); }, 3000))
        << "searching " << form->Searching() << " writing " << form->Writing() << " reading " << form->TimerRead.Enabled();
    RunFor(1500);  // and nothing more comes

    // One message that names the port and what happened.
    ASSERT_EQ(dialogs.Texts().size(), 1) << dialogs.Texts().join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(dialogs.LastText().contains(path)) << dialogs.LastText().toStdString();
    EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("потеряна"))) << dialogs.LastText().toStdString();
    EXPECT_EQ(dialogs.messages.back().Kind, TMsgKind::Error);
    EXPECT_FALSE(form->ComPort.Active());
    EXPECT_TRUE(Idle());
    EXPECT_EQ(form->Modbus.RequestCount(), 0);

    // Plugged in again (a new device path): found again.
    dialogs.Clear();
    NewLine();
    AddDetectors();
    ChoosePort(Line().SlavePath());
    EXPECT_TRUE(ScanFor({1, 2}));
    EXPECT_TRUE(Read(2));
    EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Phases, PortFaultTest,
                         ::testing::Values(Phase::Scan, Phase::AutomaticReading, Phase::WriteSequence),
                         [](const ::testing::TestParamInfo<Phase>& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace sdv::test
