// The sdv-sim program itself, as a child process: the line it serves on the path it
// prints (here through the link it makes), found, read and changed by the whole
// program; its refusal of a bad detector file; its end on SIGTERM.

#include "PtyFixture.h"

#include "app/widgets/FloatSpinEdit.h"
#include "device/RegisterMap.h"
#include "service/UnitLog.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidgetItem>

namespace sdv::test {
namespace {

// Drives the whole form against a real sdv-sim process over a pseudo-terminal. A test writes a
// detector file, gives it to Start, then compares two views of the same line: the registers the
// form holds after a read, and the text the process printed. What the process prints arrives on
// its own time, so checks on its output during the run wait in RunUntil, while those after Stop or
// Finish read it at once.
class SdvSimProgramTest : public PtyFixture {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The file is closed when f goes out of scope, so its text is complete on disk before the path
    // reaches a child process.
    QString WriteFile(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // This is the form's own copy of the register: the address must have been found by a scan, and
    // a Read has to come first for a fresh value.
    std::uint16_t Shown(int address, int reg) const { return form->Devices[address]->Reg(reg); }

    // Declared before sim, so destroyed after it: the folder with the detector file and the link
    // outlives the process.
    QTemporaryDir dir;
    SimProcess sim{clock};
};

TEST_F(SdvSimProgramTest, ServesItsDetectorsOnThePathItPrintsAndFollowsTheChangesUntilSigterm)
{
    const QString file = WriteFile(QStringLiteral("line.ini"),
                                   "# two detectors\n"
                                   "[detector]\n"
                                   "address = 1\n"
                                   "model = СДВ-13\n"
                                   "gas = CO2\n"
                                   "level = 0.45\n"
                                   "events = 1 4 8:25   # on, zero, threshold 1\n"
                                   "\n"
                                   "[detector]\n"
                                   "address = 2\n"
                                   "model = СДВ-10\n"
                                   "gas = CO\n"
                                   "fault = sensor\n");
    const QString link = dir.filePath(QStringLiteral("sdv-line"));
    // The third detector comes from an option, beside the two of the file. Without --no-drift the
    // levels would wander and the exact readings below could not hold.
    const QString path = sim.Start({QStringLiteral("-f"), file, QStringLiteral("-d"),
                                    QStringLiteral("address=3,model=KRT-1D,gas=H2S,level=2.5"),
                                    QStringLiteral("--no-drift"), QStringLiteral("--link"), link, QStringLiteral("-v")});
    ASSERT_TRUE(path.startsWith(QStringLiteral("/dev/pts/"))) << path.toStdString() << sim.Errors().toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), path);

    // The link typed into the port list: the program sees a pseudo-terminal behind it.
    ChoosePort(link);
    form->ActFind->trigger();
    EXPECT_FALSE(form->Searching()) << "even parity is refused on the pseudo-terminal behind the link";
    // The refusal left its dialog behind; it is dropped here because the test later demands that
    // no error was shown.
    dialogs.Clear();
    SetParity(TParity::pNone);
    ASSERT_TRUE(ScanFor({1, 2, 3}));
    EXPECT_EQ(Node(1)->text(0), QStringLiteral("#1 : 09600101"));
    EXPECT_EQ(Node(2)->text(0), QStringLiteral("#2 : 08200101"));
    EXPECT_EQ(Node(3)->text(0), QStringLiteral("#3 : 08500101"));

    ASSERT_TRUE(Read(1));
    // The CO2 level goes over the line with two decimals: 0.45 is sent as 45. The H2S level of
    // detector 3 has one decimal, so 2.5 is sent as 25.
    EXPECT_EQ(Shown(1, Reg::Concentration), 45);
    ASSERT_TRUE(Read(2));
    EXPECT_EQ(Shown(2, Reg::StateWord) & StateBit::Fault, StateBit::Fault);
    EXPECT_EQ(Shown(2, Reg::FaultWord) & FaultBit::SensorMissing, FaultBit::SensorMissing);
    ASSERT_TRUE(Read(3));
    EXPECT_EQ(Shown(3, Reg::Concentration), 25);

    // The event log of the file, through the service mode at 9600 baud.
    Select(1);
    form->ActReadLog->trigger();
    // A visible log window is not enough: the next read needs the form back in Modbus and out of
    // the service mode.
    ASSERT_TRUE(RunUntil([&] { return formLog->isVisible() && form->Modbus.Active() && !form->Calibrating(); }, 15000))
        << dialogs.Texts().join(u'\n').toStdString();
    // The events start in row 1, so code 4 is in row 2 and 8:25 in row 3, its argument 25 shown as
    // 0x19. Three events leave row 4 empty.
    EXPECT_EQ(formLog->Cell(2, 1), QStringLiteral("Градуировка нуля"));
    EXPECT_EQ(formLog->Cell(3, 2), QStringLiteral("[0x19]: 25 % диапазона измерения"));
    EXPECT_EQ(formLog->Cell(4, 0), QString());
    EXPECT_TRUE(RunUntil([&] { return sim.Output().contains(QStringLiteral("#1 (9600101): back to Modbus")); }, 2000))
        << sim.Output().toStdString();
    ASSERT_TRUE(Read(3));

    // A new address: the program's detector takes it and answers there.
    form->SEditAddr->SetText(QStringLiteral("7"));
    form->SpBtSetAddr->click();
    ASSERT_TRUE(RunUntil([&] { return Node(7) != nullptr; }));
    ASSERT_TRUE(Read(7));
    // The high byte of the line settings is the address, so the shift leaves 7 whatever the speed
    // and parity bits are.
    EXPECT_EQ(Shown(7, Reg::LineSettings) >> 8, 7);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();

    EXPECT_TRUE(RunUntil([&] { return sim.Output().contains(QStringLiteral("address 7")); }, 2000))
        << sim.Output().toStdString();

    form->ComPort.SetActive(false);
    // Exit code 0 means that the program handled SIGTERM and closed its line in order, which the
    // last line of its output confirms.
    EXPECT_EQ(sim.Stop(), 0) << sim.Errors().toStdString();
    const QString out = sim.Output();
    EXPECT_TRUE(out.contains(QStringLiteral("3 detector(s) on ") + path)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Оксид углерода"))) << out.toStdString();
    EXPECT_TRUE(out.trimmed().endsWith(QStringLiteral("line closed"))) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(link)) << "the link goes with the program";
}

TEST_F(SdvSimProgramTest, RefusesABadDetectorFileWithItsLineAndExplainsItself)
{
    const QString file = WriteFile(QStringLiteral("bad.ini"), "[detector]\naddress = 5\ncolour = red\n");
    // Start gives back the first line printed on standard output, and a refused file leaves none.
    EXPECT_TRUE(sim.Start({QStringLiteral("-f"), file}).isEmpty());
    EXPECT_EQ(sim.Finish(), 2);
    EXPECT_TRUE(sim.Errors().contains(file + QStringLiteral(":3: unknown key \"colour\""))) << sim.Errors().toStdString();

    SimProcess help(clock);
    EXPECT_EQ(help.Start({QStringLiteral("--help")}), QStringLiteral("Usage: sdv-sim [options]"));
    EXPECT_EQ(help.Finish(), 0);  // it ends by itself; a SIGTERM would race its exit
    EXPECT_TRUE(help.Output().contains(QStringLiteral("Detector keys"))) << help.Output().toStdString();
}

}  // namespace
}  // namespace sdv::test
