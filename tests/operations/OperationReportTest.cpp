// What each operation says it did, and what the service journal makes of it: every
// write with what became of it (confirmed, refused, or sent without an echo while the
// detector may have taken it), the registers each later write is decoded with, and the
// as-left reading of the same detector only. The detectors are simulated; the journal
// is held in memory.

#include "device/Decode.h"
#include "device/RegisterMap.h"
#include "link/Comm.h"
#include "operations/core/LineOwner.h"
#include "operations/core/Operation.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/journal/JournalRecorder.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/SettingsOps.h"
#include "operations/core/ops/WriteOps.h"
#include "operations/RecordingHost.h"
#include "sim/SimDetector.h"
#include "support/MemoryJournal.h"

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

// Runs whole operations on a simulated detector and checks the record each one leaves in a journal
// held in memory. Run hands an operation to the line and turns the simulated clock until nothing
// is outstanding; the recorder attached to the line makes a record of what the operation reported,
// and Last returns it. Each test reads the detector before it writes, because the old values and
// the decoded texts of a record come from that reading. A read by itself adds no record, so one
// write after it leaves exactly one.
class OperationReportTest : public ::testing::Test, protected OperationLine {
protected:
    OperationReportTest()
    {
        // A second line beside the one the fixture starts on; the as-left test puts another
        // detector with the same address there.
        ports.Add(QStringLiteral("COM2"));
        detector = &bus.Add(SimDetectorSpec{.Address = 5, .Serial = 9400105});
        host.Told = &line;
        recorder.SetJournal(&journal);
        // The name is asked for through a lambda instead of being copied here, so after ChangePort
        // the recorder gets the new name.
        recorder.PortName = [this] { return port.Port(); };
        recorder.Attach(line);
    }
    // recorder is a member of this class and line comes from the base, so recorder is destroyed
    // first. Clearing the observer here leaves the line with no pointer to it.
    ~OperationReportTest() override { line.SetObserver(nullptr); }

    // False means the line did not take the operation or the limit passed on the simulated clock.
    // True only means that the operation ended: the tests with a silent detector get true here and
    // a Failed record.
    bool Run(std::unique_ptr<TOperation> op, int limitMs = 30000)
    {
        if (!line.Begin(std::move(op)))
            return false;
        // An idle line is not enough: requests may still be queued in master, and they would run
        // into the next operation of the test.
        return clock.RunUntil([this] { return line.Idle() && master.RequestCount() == 0; }, limitMs);
    }
    // A failed ASSERT leaves only this helper and the test goes on after the call, so a failed
    // read shows up again in the checks below it.
    void ReadDetector() { ASSERT_TRUE(Run(std::make_unique<TReadOp>(5))); }
    // Needs at least one record, since back() of an empty list is undefined; the tests assert the
    // record count before the first call.
    const TJournalRecord& Last() const { return journal.Records.back(); }
    // The port given another name: the line of another site's detectors.
    void ChangePort(const QString& name)
    {
        // The port is closed before it is renamed and opened again under the new name, and only
        // then is master connected to it again.
        port.SetActive(false);
        QString error;
        ASSERT_TRUE(port.SetPort(name, &error)) << error.toStdString();
        ASSERT_TRUE(port.SetActive(true, &error)) << error.toStdString();
        port.SetDataProcessor(&master);
    }

    // Points at the detector held by bus, so a test can change its registers and faults directly,
    // without a request on the line.
    SimDetector* detector = nullptr;
    // Declared before recorder, which keeps a pointer to it, so the journal is destroyed after the
    // recorder.
    TMemoryJournal journal;
    TJournalRecorder recorder;
};

// ------------------------------------------------------------------ writes without an echo

TEST_F(OperationReportTest, AWriteWithoutItsEchoIsRecordedAsSentWithWhereTheDetectorMayHaveGone)
{
    ReadDetector();
    // address 9 at 9600 baud, no parity, one stop bit
    const std::uint16_t word = LineWord::Make(9, 3, 0, 0);
    detector->Faults.Silent = true;  // it takes the write and says nothing
    // The request is still sent to address 5; address 9 exists only inside the word being written
    // and holds once the detector takes it.
    ASSERT_TRUE(Run(std::make_unique<TSingleWriteOp>(TLineOp::Address, 5, Reg::LineSettings, word, 1000)));

    EXPECT_EQ(detector->Register(Reg::LineSettings), word) << "the detector took it";
    ASSERT_EQ(journal.Records.size(), 1u);
    const TJournalRecord& r = Last();
    EXPECT_EQ(r.Action, TJournalAction::Address);
    // Without an echo the operation cannot know that the write arrived, so it is Failed, yet the
    // change is listed with its note. The decoded address and speed tell the reader where to look
    // for the detector.
    EXPECT_EQ(r.Result, TJournalResult::Failed);
    ASSERT_EQ(r.Changes.size(), 1u);
    EXPECT_EQ(r.Changes[0].Register, Reg::LineSettings);
    EXPECT_EQ(r.Changes[0].After, word);
    EXPECT_TRUE(r.Changes[0].AfterText.contains(QStringLiteral("Адрес: 9"))) << r.Changes[0].AfterText.toStdString();
    EXPECT_TRUE(r.Changes[0].AfterText.contains(QStringLiteral("9600"))) << r.Changes[0].AfterText.toStdString();
    EXPECT_TRUE(r.Changes[0].AfterText.contains(QStringLiteral("отправлено, не подтверждено: прибор мог принять")));
}

TEST_F(OperationReportTest, ARangeWriteWithoutItsEchoIsRecordedWithItsValues)
{
    // Set before the reading, so that 440 is the old value the record must show.
    detector->SetRegister(Reg::RangeHigh, 440);
    ReadDetector();
    detector->Faults.Silent = true;
    ASSERT_TRUE(Run(std::make_unique<TSingleWriteOp>(TLineOp::Range, 5, Reg::RangeHigh, 220, 1000)));

    EXPECT_EQ(detector->Register(Reg::RangeHigh), 220);
    ASSERT_EQ(journal.Records.size(), 1u);
    const TJournalRecord& r = Last();
    EXPECT_EQ(r.Action, TJournalAction::GasRange);
    EXPECT_EQ(r.Result, TJournalResult::Failed);
    EXPECT_EQ(r.Message, QStringLiteral("Ошибка записи параметров!"));
    ASSERT_EQ(r.Changes.size(), 1u);
    EXPECT_EQ(r.Changes[0].Register, Reg::RangeHigh);
    EXPECT_EQ(r.Changes[0].Before, 440);
    EXPECT_EQ(r.Changes[0].After, 220);
    EXPECT_TRUE(r.Changes[0].AfterText.endsWith(QStringLiteral("(отправлено, не подтверждено: прибор мог принять)")))
        << r.Changes[0].AfterText.toStdString();
}

TEST_F(OperationReportTest, ATrimWhoseCurrentReachedTheDetectorListsRegister18)
{
    // The bit is added to the word the detector already has, before the reading, so both the
    // reading and the decoded copy given to the operation carry it.
    detector->SetRegister(Reg::StateWord, detector->Register(Reg::StateWord) | StateBit::CurrentSetup);
    ReadDetector();
    const TDecodedDetector d = DecodeDetector(5, detector->Registers());
    // Started directly and not through Run, because the fault has to be switched on in the middle
    // of the operation.
    ASSERT_TRUE(line.Begin(std::make_unique<TTrimOp>(5, 19.9, d.Reading.Catalog, d.Device, QString())));
    // the first write confirmed, then the detector falls silent
    ASSERT_TRUE(clock.RunUntil([&] { return !detector->Writes().empty(); }, 5000));
    // Time for the echo of the first write to arrive. If the detector fell silent at once, that
    // write too would be recorded as not confirmed.
    clock.RunFor(200);
    detector->Faults.Silent = true;
    ASSERT_TRUE(clock.RunUntil([this] { return line.Idle(); }, 30000));

    ASSERT_EQ(journal.Records.size(), 1u);
    const TJournalRecord& r = Last();
    EXPECT_EQ(r.Action, TJournalAction::OutputTrim);
    EXPECT_EQ(r.Result, TJournalResult::Failed);
    ASSERT_EQ(r.Changes.size(), 2u) << JournalChangesText(r).toStdString();
    EXPECT_EQ(r.Changes[0].Register, Reg::Concentration);
    EXPECT_FALSE(r.Changes[0].AfterText.contains(QStringLiteral("не подтверждено")));
    EXPECT_EQ(r.Changes[1].Register, Reg::LoopCurrent);
    // The current is written in hundredths of a milliampere: 19.9 mA becomes 1990.
    EXPECT_EQ(r.Changes[1].After, 1990);
    EXPECT_TRUE(r.Changes[1].AfterText.contains(QStringLiteral("не подтверждено")));
    EXPECT_EQ(detector->Writes().back(), (std::pair<std::uint16_t, std::uint16_t>{Reg::LoopCurrent, 1990}))
        << "register 18 reached the detector";
}

// ------------------------------------------------------------------ refused writes

TEST_F(OperationReportTest, AnEchoOfAnotherValueIsARefusalAndNoChange)
{
    ReadDetector();
    const std::uint16_t kept = detector->Register(Reg::Threshold1);
    // The detector answers the write of 150 with 111 and keeps its old threshold. An answer with
    // another value is a refusal, unlike silence, so no change is listed.
    detector->Faults.EchoValues[Reg::Threshold1] = 111;
    ASSERT_TRUE(Run(std::make_unique<TSingleWriteOp>(TLineOp::Output, 5, Reg::Threshold1, 150, 1000)));

    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().Why, TLineEnd::Refused);
    EXPECT_EQ(detector->Register(Reg::Threshold1), kept);
    ASSERT_EQ(journal.Records.size(), 1u);
    const TJournalRecord& r = Last();
    EXPECT_EQ(r.Result, TJournalResult::Refused);
    EXPECT_TRUE(r.Changes.empty()) << JournalChangesText(r).toStdString();
    // Only the first line is compared whole; the register and the value it answered with come
    // further on in the message.
    EXPECT_EQ(r.Message.split('\n').value(0), QStringLiteral("Ошибка записи!"));
    EXPECT_TRUE(r.Message.contains(QStringLiteral("регистр 9 = 111"))) << r.Message.toStdString();
}

// ------------------------------------------------------------------ several writes

TEST_F(OperationReportTest, LaterWritesAreDecodedWithTheRegistersTheEarlierOnesLeft)
{
    // carbon monoxide: млн-1, or мг/м3 as its second unit
    detector->SetRegister(Reg::GasIndex, SimGasIndex::CarbonMonoxide);
    ReadDetector();
    const TRegisterSnapshot before = detector->Registers();
    ASSERT_EQ(before[Reg::FaultWord] & FaultBit::SecondUnit, 0);
    TSettingsPlan plan;
    // The unit is chosen by a command written to the concentration register: SelectUnit + 1 is the
    // second unit. Its effect appears as a bit of FaultWord, which is why Expected changes that
    // register too.
    plan.Writes.push_back({Reg::Concentration, static_cast<std::uint16_t>(ConcCommand::SelectUnit + 1), QString()});
    plan.Writes.push_back({Reg::Threshold1, 150, QString()});
    plan.Expected = before;
    plan.Expected[Reg::FaultWord] = static_cast<std::uint16_t>(before[Reg::FaultWord] | FaultBit::SecondUnit);
    plan.Expected[Reg::Threshold1] = 150;
    ASSERT_TRUE(Run(std::make_unique<TSettingsWriteOp>(5, plan)));

    EXPECT_NE(detector->Register(Reg::FaultWord) & FaultBit::SecondUnit, 0) << "the unit reached the detector";
    EXPECT_EQ(detector->Register(Reg::Threshold1), 150);
    ASSERT_EQ(journal.Records.size(), 1u);
    const TJournalRecord& r = Last();
    EXPECT_EQ(r.Action, TJournalAction::SettingsWritten);
    EXPECT_EQ(r.Result, TJournalResult::Done) << r.Message.toStdString();
    ASSERT_EQ(r.Changes.size(), 2u) << JournalChangesText(r).toStdString();
    EXPECT_EQ(r.Changes[1].Register, Reg::Threshold1);
    // the threshold in the unit chosen just before, not in the one the detector was read with
    TRegisterSnapshot second = before;
    // Only the unit bit is taken over and the threshold stays as it was, so this is the state
    // between the two writes.
    second[Reg::FaultWord] = plan.Expected[Reg::FaultWord];
    const QString secondUnit = ShownSetting(DecodeDetector(5, second), *std::find_if(SettingItems().begin(),
        SettingItems().end(), [](const TSettingItem& i) { return i.Reg == Reg::Threshold1; }));
    const QString firstUnit = ShownSetting(DecodeDetector(5, before), *std::find_if(SettingItems().begin(),
        SettingItems().end(), [](const TSettingItem& i) { return i.Reg == Reg::Threshold1; }));
    // If both units gave the same text, the comparison below would prove nothing.
    ASSERT_NE(secondUnit, firstUnit);
    EXPECT_EQ(r.Changes[1].BeforeText, secondUnit);
    EXPECT_TRUE(r.Changes[1].AfterText.endsWith(QStringLiteral("мг/м3"))) << r.Changes[1].AfterText.toStdString();
    EXPECT_TRUE(firstUnit.endsWith(QStringLiteral("млн-1"))) << firstUnit.toStdString();
}

TEST_F(OperationReportTest, AReadBackOfASettingNotKeptIsNoSuccess)
{
    ReadDetector();
    const TRegisterSnapshot before = detector->Registers();
    detector->Faults.Ignored.insert(Reg::Threshold1);  // confirmed, then forgotten
    TSettingsPlan plan;
    plan.Writes.push_back({Reg::Threshold1, 150, QString()});
    plan.Expected = before;
    plan.Expected[Reg::Threshold1] = 150;
    ASSERT_TRUE(Run(std::make_unique<TSettingsWriteOp>(5, plan)));

    EXPECT_EQ(detector->Register(Reg::Threshold1), before[Reg::Threshold1]);
    ASSERT_EQ(host.Messages.size(), 1);
    // Each write was echoed, so only the reading back after the writes can tell that the threshold
    // was not kept.
    EXPECT_FALSE(host.Messages[0].contains(QStringLiteral("записаны и проверены"))) << host.Messages[0].toStdString();
    EXPECT_TRUE(host.Messages[0].startsWith(QStringLiteral("Прибор #5 хранит не то, что записано:")))
        << host.Messages[0].toStdString();
    ASSERT_EQ(journal.Records.size(), 1u);
    EXPECT_NE(Last().Result, TJournalResult::Done);
    EXPECT_EQ(Last().Message, host.Messages[0]);
}

// ------------------------------------------------------------------ the as-left reading

TEST_F(OperationReportTest, TheAsLeftReadingIsTheSameDetectorsOnly)
{
    ports.Bus(QStringLiteral("COM2"))->Add(SimDetectorSpec{.Address = 5, .Serial = 9400999});
    detector->SetGasLevel(300);
    ReadDetector();
    // The zero command goes to COM1's detector, serial 9400105. Its record has an as-found reading
    // at once, while the as-left one waits for a later reading.
    ASSERT_TRUE(Run(std::make_unique<TSingleWriteOp>(TLineOp::Calibration, 5, Reg::Concentration,
                                                     ConcCommand::SetZero, 1000)));
    ASSERT_EQ(journal.Records.size(), 1u);
    EXPECT_EQ(Last().Serial, 9400105);
    EXPECT_TRUE(Last().AsFound.Valid());
    EXPECT_FALSE(Last().AsLeft.Valid());

    // another line, another detector at the same address
    ChangePort(QStringLiteral("COM2"));
    ReadDetector();
    EXPECT_FALSE(Last().AsLeft.Valid()) << "a detector of another line is not the one calibrated";

    ChangePort(QStringLiteral("COM1"));
    ReadDetector();
    // Back on the first line, the reading completes the record already in the journal; the count
    // below shows that no second one is added.
    ASSERT_TRUE(Last().AsLeft.Valid());
    EXPECT_EQ(journal.Records.size(), 1u);
}

}  // namespace
}  // namespace sdv::test
