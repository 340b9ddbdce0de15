// sdvtool-cli span, reset, output and trim against sdv-sim, end to end: each runs
// the window's own operation, refuses what the window refuses, leaves its journal
// record (a span with its calibration gas and its readings as found and as left),
// and the detector holds what was written.

#include "CliFixture.h"

#include "operations/core/journal/SqlJournal.h"
#include "support/CiSkip.h"
#include "support/JournalReads.h"

#include <QProcess>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

// Runs command lines against a simulated line of five detectors and judges each from three sides:
// the exit code and error text, the registers read back by a further run, and the journal records
// read straight from the database. GoogleTest builds a new fixture for every test, so each starts
// with its own simulator and an empty temporary folder, and record counts can be exact. Within a
// test the order of commands matters, because detector state and journal carry over from one run
// to the next. An empty path means the simulator did not start, and each test then returns before
// its first command.
class CliCalibrateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<SimProcess>(clock);
        const QString d = QStringLiteral("-d");
        // Each test uses detectors of its own from this list. 44 alone is given a serial, which
        // the certificate is later requested by, and errors that keep its readings off after a
        // zero and a span.
        path = sim->Start({QStringLiteral("--no-drift"), d, QStringLiteral("address=40,level=50"), d,
                           QStringLiteral("address=41,level=20"), d, QStringLiteral("address=42,fault=sensor"), d,
                           QStringLiteral("address=43,level=10"), d,
                           QStringLiteral("address=44,serial=9400444,level=12.5,zeroerror=12.5,spanerror=0.7")});
        if (path.isEmpty())
            SDV_SKIP_OR_FAIL("sdv-sim did not start: " << sim->Errors().toStdString());
    }
    CliRun Cli(const QStringList& args)
    {
        // The line and journal options are appended after the command's own arguments, so every
        // run reaches the same simulator and adds to the same journal.
        return RunCliProgram(args + QStringList{QStringLiteral("--port"), path, QStringLiteral("--parity"),
                                                QStringLiteral("none"), QStringLiteral("--journal"), Journal()});
    }
    // Register reg of the detector at address, as read --raw prints it.
    int Register(int address, int reg)
    {
        // This is a further run of the program, so the value comes from the detector and not from
        // anything the writing command kept.
        const CliRun run = Cli({QStringLiteral("read"), QString::number(address), QStringLiteral("--raw")});
        const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The row index serves as the register number, so the output must hold one row per
        // register, counted from 0, with the decimal value after the tab. A read that failed or
        // came out short gives -1, which matches none of the expected values.
        return reg < lines.size() ? lines[reg].section(QLatin1Char('\t'), 1).toInt() : -1;
    }
    QString Journal() const { return dir.filePath(QStringLiteral("journal.sqlite")); }
    std::vector<TJournalRecord> Records(TJournalAction action) const
    {
        TSqlJournal j;
        // A journal that cannot be opened gives an empty list, which the size checks in the tests
        // then report.
        if (!j.Open(Journal(), nullptr))
            return {};
        TJournalFilter f;
        // Only the action is filtered, so refused and completed attempts on all addresses come
        // back together.
        f.Action = action;
        return RecordsFound(j, f);
    }

    QtClock clock;
    // Declared after the clock it is constructed with, so it is destroyed before that clock.
    std::unique_ptr<SimProcess> sim;
    QString path;
    QTemporaryDir dir;
};

TEST_F(CliCalibrateTest, SpanTakesTheGasWithinTheDialogsLimitsAndKeepsItsReadings)
{
    if (path.isEmpty())
        return;
    const CliRun refused = Cli({QStringLiteral("span"), QStringLiteral("40"), QStringLiteral("--gas"), QStringLiteral("150")});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("Неверное значение!"))) << refused.Err.toStdString();
    // Register 6 holds tenths of the unit: the starting level of 50 reads as 500, and a span at 45
    // makes it 450.
    EXPECT_EQ(Register(40, 6), 500) << "nothing was sent";

    const CliRun run = Cli({QStringLiteral("span"), QStringLiteral("40"), QStringLiteral("--gas"), QStringLiteral("45")});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(Register(40, 6), 450) << "45.0 %НКПР";

    const std::vector<TJournalRecord> spans = Records(TJournalAction::Span);
    // Records come newest first: the refused attempt at 150 ran first and is at index 1, the
    // accepted one at 45 is at index 0.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].Result, TJournalResult::Refused);
    EXPECT_EQ(spans[1].Message, QStringLiteral("Неверное значение!"));
    EXPECT_EQ(spans[0].Result, TJournalResult::Done);
    EXPECT_EQ(spans[0].CalibrationGas, QStringLiteral("45 %НКПР"));
    EXPECT_EQ(spans[0].AsFound.Text, QStringLiteral("50.0 %НКПР"));
    EXPECT_EQ(spans[0].AsLeft.Text, QStringLiteral("45.0 %НКПР"));
    ASSERT_EQ(spans[0].Changes.size(), 1u);
    EXPECT_EQ(spans[0].Changes[0].Register, 6);
    EXPECT_EQ(spans[0].Changes[0].After, 450);
}

TEST_F(CliCalibrateTest, ResetIsRefusedInFaultAndDoneWhenAnswered)
{
    if (path.isEmpty())
        return;
    const CliRun fault = Cli({QStringLiteral("reset"), QStringLiteral("42"), QStringLiteral("--yes")});
    EXPECT_EQ(fault.Code, 1);
    EXPECT_TRUE(fault.Err.contains(QStringLiteral("Прибор неработоспособен!"))) << fault.Err.toStdString();
    const CliRun run = Cli({QStringLiteral("reset"), QStringLiteral("41"), QStringLiteral("--yes")});
    EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
    const std::vector<TJournalRecord> resets = Records(TJournalAction::Reset);
    // Again newest first, so detector 41, reset last, is at index 0. The refusal on 42 is
    // journalled too.
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[1].Address, 42);
    EXPECT_EQ(resets[1].Result, TJournalResult::Refused);
    EXPECT_EQ(resets[0].Address, 41);
    EXPECT_EQ(resets[0].Result, TJournalResult::Done);
    ASSERT_EQ(resets[0].Changes.size(), 1u);
    EXPECT_EQ(resets[0].Changes[0].After, 0xBBBB);
    EXPECT_EQ(resets[0].AsLeft.Text, QStringLiteral("20.0 %НКПР"));
}

TEST_F(CliCalibrateTest, OutputHoldsTheLevelTrimCorrectsItAndOffLetsItGo)
{
    if (path.isEmpty())
        return;
    // Must run before any output command, while the detector's current is not yet held.
    const CliRun notHeld = Cli({QStringLiteral("trim"), QStringLiteral("43"), QStringLiteral("--measured"), QStringLiteral("20.1")});
    EXPECT_EQ(notHeld.Code, 1);
    EXPECT_TRUE(notHeld.Err.contains(QStringLiteral("not held"))) << notHeld.Err.toStdString();

    ASSERT_EQ(Cli({QStringLiteral("output"), QStringLiteral("43"), QStringLiteral("20")}).Code, 0);
    EXPECT_NE(Register(43, 4) & 0x0200, 0) << "the setting mode";
    // Register 18 holds the current in hundredths of a milliampere, so 20 mA reads as 2000.
    EXPECT_EQ(Register(43, 18), 2000);

    // With 20 mA held, a measured 21 is too far off and is refused, while 20.1 below is accepted.
    const CliRun far = Cli({QStringLiteral("trim"), QStringLiteral("43"), QStringLiteral("--measured"), QStringLiteral("21")});
    EXPECT_EQ(far.Code, 1);
    EXPECT_TRUE(far.Err.contains(QStringLiteral("Неверное значение!"))) << far.Err.toStdString();
    const CliRun trim = Cli({QStringLiteral("trim"), QStringLiteral("43"), QStringLiteral("--measured"), QStringLiteral("20.1")});
    ASSERT_EQ(trim.Code, 0) << trim.Err.toStdString();
    EXPECT_TRUE(trim.Err.contains(QStringLiteral("Коррекция - Ок"))) << trim.Err.toStdString();

    ASSERT_EQ(Cli({QStringLiteral("output"), QStringLiteral("43"), QStringLiteral("off")}).Code, 0);
    EXPECT_EQ(Register(43, 4) & 0x0200, 0);

    // Setting a level leaves two records, one for entering the mode and one for the value;
    // switching off adds the third.
    EXPECT_EQ(Records(TJournalAction::OutputHold).size(), 3u) << "on, 20 mA, off";
    const std::vector<TJournalRecord> trims = Records(TJournalAction::OutputTrim);
    // Only the accepted trim is here: unlike a refused span, the two refused trims left no record.
    ASSERT_EQ(trims.size(), 1u);
    EXPECT_EQ(trims[0].Result, TJournalResult::Done);
    ASSERT_EQ(trims[0].Changes.size(), 1u);
    EXPECT_EQ(trims[0].Changes[0].Register, 18);
    // The measured 20.1 mA in hundredths.
    EXPECT_EQ(trims[0].Changes[0].After, 2010);
}

TEST_F(CliCalibrateTest, AZeroAndASpanLeftOffAreDoneOutOfToleranceAndTheGasTestIsOnTheCertificate)
{
    if (path.isEmpty())
        return;
    // the zero leaves 12.5 %НКПР (zero zone 3.0), the span at 45 leaves 31.5 (-30 %)
    ASSERT_EQ(Cli({QStringLiteral("zero"), QStringLiteral("44")}).Code, 0);
    // The simulated span error of 0.7 turns 45 into 45 x 0.7 = 31.5. Both commands still exit with
    // 0, as the operation itself was carried out; the poor reading shows only in the journal
    // result.
    ASSERT_EQ(Cli({QStringLiteral("span"), QStringLiteral("44"), QStringLiteral("--gas"), QStringLiteral("45")}).Code, 0);
    const std::vector<TJournalRecord> zeros = Records(TJournalAction::Zero);
    ASSERT_EQ(zeros.size(), 1u);
    EXPECT_EQ(zeros[0].Result, TJournalResult::DoneOutOfTolerance);
    EXPECT_EQ(zeros[0].AsLeft.Text, QStringLiteral("12.5 %НКПР"));
    const std::vector<TJournalRecord> spans = Records(TJournalAction::Span);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].Result, TJournalResult::DoneOutOfTolerance);
    EXPECT_EQ(spans[0].AsLeft.Text, QStringLiteral("31.5 %НКПР"));

    // a gas test of the same visit: the gas never comes
    const CliRun test = Cli({QStringLiteral("test"), QStringLiteral("44"), QStringLiteral("--gas"), QStringLiteral("50"),
                             QStringLiteral("--limit"), QStringLiteral("10")});
    EXPECT_EQ(test.Code, 1) << test.Out.toStdString() << test.Err.toStdString();

    const QString pdf = dir.filePath(QStringLiteral("certificate.pdf"));
    // Called without the fixture's helper because the certificate is made from the journal and
    // needs no port. The detector is named by its serial, not by its address on the line.
    const CliRun cert = RunCliProgram({QStringLiteral("certificate"), QStringLiteral("9400444"), QStringLiteral("--out"), pdf,
                                       QStringLiteral("--journal"), Journal()});
    ASSERT_EQ(cert.Code, 0) << cert.Err.toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Also fails when pdftotext is not installed, since a process that never started cannot
    // finish.
    ASSERT_TRUE(text.waitForFinished(10000));
    // Runs of spaces and line breaks become single spaces, so a phrase wrapped between lines can
    // still be matched.
    const QString printed = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    // the table's cell may break the text over two lines
    EXPECT_TRUE(printed.contains(QStringLiteral("выполнено, показания вне допуска"))) << printed.toStdString();
    // One for the zero and one for the span.
    EXPECT_EQ(printed.count(QStringLiteral("показания вне допуска")), 2) << printed.toStdString();
    // the visit's gas test in a section of its own
    EXPECT_TRUE(printed.contains(QStringLiteral("Проверка газом"))) << printed.toStdString();
    // (the table's cells may break their texts over lines)
    EXPECT_TRUE(printed.contains(QStringLiteral("50.0 %НКПР"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("±20 %"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Не годен: нет отклика за"))) << printed.toStdString();
}

}  // namespace
}  // namespace sdv::test
