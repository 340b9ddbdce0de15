// The service journal of the main window: each kind of action on a simulated
// detector leaves exactly its record (identity, engineer, port, what was written, the
// result and the message seen), what reached the detector checked on the simulator;
// a calibration's as-found and as-left readings; a refused and a failed action
// recorded as such; the engineer asked for while none is kept, and only by what changes
// a detector; a journal that cannot be written
// tells so while the detector's operation still completes.

#include "CalibFixture.h"

#include "app/UnitJournal.h"
#include "link/files/Cp1251.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/SqlJournal.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/Zero.h"
#include "operations/UnitDlg.h"
#include "operations/core/report/ReportData.h"
#include "support/DamagedJournal.h"
#include "support/JournalReads.h"
#include "support/MemoryJournal.h"
#include "app/widgets/FloatSpinEdit.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace sdv::test {
namespace {

constexpr std::uint16_t VeryOldFirmware = 0x0295;  // the toxic sensor's zero through the service mode
constexpr std::uint16_t TrimFirmware = 0x0613;     // the 20 mA trim as a chain of writes
const QString Engineer = QStringLiteral("Петров П.П.");

class JournalRecordTest : public CalibFixture {
protected:
    JournalRecordTest()
    {
        // A name is kept beforehand, so the question for the engineer does not come up in tests
        // that are not about it; those that are clear the settings first.
        journal->Settings.insert(QStringLiteral("engineer"), Engineer);
        SetProgramJournal(journal);
    }
    // Detaches the journal that all tests of the program share. Tests that put an SQL journal in
    // its place detach it themselves, earlier, so that the file is closed before their temporary
    // directory is removed.
    ~JournalRecordTest() override { SetProgramJournal(nullptr); }

public:
    // Public so that the free functions of the action table, which get the fixture only by
    // reference, can let time pass.
    void Run(int ms) { RunFor(ms); }

    // The records written since the detector was read, oldest first.
    const std::vector<TJournalRecord>& Records() const { return journal->Records; }

    // The detector's settings saved to a file of the directory, as the menu saves them.
    QString SaveSettings(const QTemporaryDir& dir)
    {
        // The name is queued before the menu action asks for one, and the 3 s give the save time
        // to finish. Saving leaves a journal record of its own, so callers that count records
        // clear them afterwards.
        const QString file = dir.filePath(QStringLiteral("s.json"));
        dialogs.saveNames.push_back(file);
        form->SaveSettingsExecute();
        RunFor(3000);
        return file;
    }

    // Initialized in the class, so it exists before the constructor's body stores the engineer in
    // it.
    std::shared_ptr<TMemoryJournal> journal = std::make_shared<TMemoryJournal>();
};

// ------------------------------------------------------------------ each kind of action

struct ActionCase {
    const char* Name;
    CalibDetector Detector;
    // Performs the action through the window's own controls or commands. It must leave one record
    // only, so a preparation that is recorded itself has to clear the journal before the action
    // proper.
    std::function<void(JournalRecordTest& t, TFormMain& f)> Act;
    TJournalAction Action;
    int Register;  // the register the detector must hold the value of the record's change in (-1: none)
};

class JournalActionTest : public JournalRecordTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(JournalActionTest, LeavesExactlyItsRecord)
{
    const ActionCase& c = GetParam();
    // Detector() has the detector on the line and read before the action, since the identity in
    // the record comes from what was read.
    SimDetector& d = Detector(c.Detector);
    const std::uint32_t serial = d.Serial();
    ASSERT_TRUE(Records().empty());

    c.Act(*this, *form);
    RunFor(3000);

    // Asserted before front() is used; a second record would fail here too, which is how an action
    // recorded twice is found.
    ASSERT_EQ(Records().size(), 1u) << c.Name;
    const TJournalRecord& r = Records().front();
    EXPECT_EQ(r.Action, c.Action);
    EXPECT_EQ(r.Result, TJournalResult::Done) << r.Message.toStdString() << " | " << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(r.Address, Address);
    EXPECT_EQ(r.Serial, static_cast<std::int32_t>(serial));
    EXPECT_EQ(r.Engineer, Engineer);
    EXPECT_EQ(r.Port, PortName);
    EXPECT_FALSE(r.Model.isEmpty());
    EXPECT_FALSE(r.Firmware.isEmpty());
    EXPECT_FALSE(r.Gas.isEmpty());
    EXPECT_TRUE(r.Range.startsWith(QStringLiteral("0-")));
    EXPECT_TRUE(r.At.isValid());
    // the message the user saw is the record's
    const QStringList shown = dialogs.Texts();
    if (!r.Message.isEmpty()) {
        // A message may have more lines in the record than the user was shown, so only its first
        // line is looked for among the dialogs.
        EXPECT_TRUE(shown.contains(r.Message.split(QLatin1Char('\n')).first())) << r.Message.toStdString();
    }
    if (c.Register >= 0) {
        // The record may hold several changes, as a write of all options does, so the one of
        // interest is found by its register rather than by its position.
        const auto change = std::find_if(r.Changes.begin(), r.Changes.end(),
                                         [&](const TJournalChange& ch) { return ch.Register == c.Register; });
        ASSERT_NE(change, r.Changes.end()) << JournalChangesText(r).toStdString();
        // Three places have to agree: the record, the frame that went out and, below, the register
        // in the detector. The record is thus checked against the simulator and not against the
        // window that produced it.
        EXPECT_EQ(ValueWritten(d, c.Register), change->After) << "what the record says was written went out";
        if (c.Register != Reg::LoopCurrent) {  // the current measured is taken, not kept
            EXPECT_EQ(d.Register(c.Register), change->After) << "the detector holds it";
        }
        EXPECT_FALSE(change->AfterText.isEmpty());
    }
}

void WriteOptionsWith(JournalRecordTest&, TFormMain& f)
{
    // 12.3 on a range of 100.0 stands for 123 per mille; the other options keep the values read.
    f.EditLimit1->SetText(QStringLiteral("12.3"));
    f.SpBtSetOptions->click();
}

void WriteAddress(JournalRecordTest&, TFormMain& f)
{
    f.SEditAddr->SetText(QStringLiteral("5"));
    f.CBoxBaud->setCurrentIndex(3);
    f.SpBtSetAddr->click();
}

void EnterRange(JournalRecordTest&, TFormMain& f)
{
    f.EditURV->SetText(QStringLiteral("50"));
    QTest::keyClick(f.EditURV, Qt::Key_Return);
}

void HoldOutput(JournalRecordTest&, TFormMain& f) { f.ChBoxCurrFix->click(); }

// The trim needs the output held first. Each preparation gets a second to finish, and its record
// must be there before the journal is cleared, or it would turn up later as a second one.
void TrimOutput(JournalRecordTest& t, TFormMain& f)
{
    f.ChBoxCurrFix->click();
    t.Run(1000);
    t.journal->Records.clear();  // the hold has its own record
    f.EditCurr->SetText(QStringLiteral("4.05"));
    f.ActWriteCurrExecute();
}

// Here the 20 mA level is chosen as well before the measured 19.9 is entered, because this
// firmware's trim is written as a chain and not as a single register; the row in the table
// therefore names no register.
void TrimOldOutput(JournalRecordTest& t, TFormMain& f)
{
    f.ChBoxCurrFix->click();
    t.Run(1000);
    f.RBt20mA->click();
    t.Run(1000);
    t.journal->Records.clear();  // the hold and the level have records of their own
    f.EditCurr->SetText(QStringLiteral("19.9"));
    f.ActWriteCurrExecute();
}

// Rows with -1 skip the comparison of changes. The toxic zero needs a hydrogen sulfide detector
// with the oldest firmware, and its gas level of 10 is 1.0 млн-1, well below threshold 1 at 20.0;
// a higher level would be refused by the clean air check.
const ActionCase ActionCases[] = {
    {"options", {}, WriteOptionsWith, TJournalAction::Options, Reg::Threshold1},
    {"address and line", {}, WriteAddress, TJournalAction::Address, -1},
    {"range", {}, EnterRange, TJournalAction::GasRange, Reg::RangeHigh},
    {"zero", {}, [](JournalRecordTest&, TFormMain& f) { f.ActZeroExecute(); }, TJournalAction::Zero, -1},
    {"span", {}, [](JournalRecordTest&, TFormMain& f) { f.SendSpan(50.0f); }, TJournalAction::Span, -1},
    {"reset", {}, [](JournalRecordTest&, TFormMain& f) { f.ActInitExecute(); }, TJournalAction::Reset, -1},
    {"output hold", {}, HoldOutput, TJournalAction::OutputHold, Reg::StateWord},
    {"output trim", {}, TrimOutput, TJournalAction::OutputTrim, Reg::LoopCurrent},
    {"output trim of older firmware", {.Firmware = TrimFirmware}, TrimOldOutput, TJournalAction::OutputTrim, -1},
    {"toxic zero", {.GasRow = SimGasIndex::HydrogenSulfide, .Firmware = VeryOldFirmware, .GasLevel = 10},
     [](JournalRecordTest&, TFormMain& f) { f.ActZero2Execute(); }, TJournalAction::ToxicZero, -1},
    {"log read", {}, [](JournalRecordTest&, TFormMain& f) { f.ActReadLogExecute(); }, TJournalAction::LogRead, -1},
    {"log erase", {}, [](JournalRecordTest&, TFormMain& f) { f.ActDelLogExecute(); }, TJournalAction::LogErase, -1},
};
INSTANTIATE_TEST_SUITE_P(Table, JournalActionTest, ::testing::ValuesIn(ActionCases), CaseName<ActionCase>);

// ------------------------------------------------------------------ calibration readings

TEST_F(JournalRecordTest, SpanKeepsItsGasAndTheReadingsBeforeAndAfter)
{
    SimDetector& d = Detector({.GasLevel = 300});
    // Automatic reading supplies both readings: the last good read before the span becomes AsFound
    // and the next one after it AsLeft.
    StartReading();
    RunFor(3000);
    const QString before = form->EditConc->text();
    ASSERT_FALSE(before.isEmpty());

    // The argument is in the register's own units, so 40 is written as it is while the record has
    // to state the gas as 4 %НКПР.
    ASSERT_TRUE(form->SendSpan(40.0f));  // in the register's tenths: 4.0 %НКПР
    RunUntilConfirmed();
    EXPECT_EQ(ValueWritten(d, Reg::Concentration), 40) << "the span reached the detector";
    RunFor(5000);  // automatic reading goes on

    ASSERT_EQ(Records().size(), 1u);
    const TJournalRecord& r = Records().front();
    EXPECT_EQ(r.Action, TJournalAction::Span);
    EXPECT_EQ(r.Result, TJournalResult::Done);
    EXPECT_EQ(r.CalibrationGas, QStringLiteral("4 %НКПР"));
    ASSERT_TRUE(r.AsFound.Valid());
    // The record adds the unit to the number, so the panel's text is expected only at its start.
    EXPECT_TRUE(r.AsFound.Text.startsWith(before)) << r.AsFound.Text.toStdString();
    ASSERT_TRUE(r.AsLeft.Valid()) << "the next good read after the span";
    // Guards against the same reading being taken for both: the one after the span must be
    // younger.
    EXPECT_GT(r.AsLeft.At, r.AsFound.At);
    EXPECT_TRUE(r.AsLeft.Text.endsWith(QStringLiteral("%НКПР"))) << r.AsLeft.Text.toStdString();
}

// The panel shows four significant digits ("123.50"); the record states the register's
// value exactly, before the zero and after it.
TEST_F(JournalRecordTest, TheReadingsOfACalibrationAreTheRegistersExactValue)
{
    // 12345 is in hundredths, 123.45 %об. The panel rounds it to 123.5 and pads it to 123.50, so a
    // record made from the panel's text would be off by 0.05.
    SimDetector& d = Detector({.GasRow = SimGasIndex::MethaneVolume, .RangeHigh = 20000, .GasLevel = 12345});
    EXPECT_EQ(form->EditConc->text(), QStringLiteral("123.50")) << "the panel as it always was";

    form->ActZeroExecute();
    RunUntilConfirmed();
    EXPECT_EQ(ValueWritten(d, Reg::Concentration), ConcCommand::SetZero) << "the zero reached the detector";
    // Automatic reading is off here, so a read is asked for by hand; without it AsLeft would stay
    // empty.
    form->ActRenewExecute();
    RunFor(3000);

    ASSERT_EQ(Records().size(), 1u);
    const TJournalRecord& r = Records().front();
    EXPECT_EQ(r.Action, TJournalAction::Zero);
    ASSERT_TRUE(r.AsFound.Valid());
    EXPECT_EQ(r.AsFound.Value, 123.45);
    EXPECT_EQ(r.AsFound.Text, QStringLiteral("123.45 %об."));
    ASSERT_TRUE(r.AsLeft.Valid());
    EXPECT_EQ(r.AsLeft.Value, 0.0) << "the detector zeroed";
    EXPECT_EQ(r.AsLeft.Text, QStringLiteral("0.00 %об."));
    EXPECT_EQ(r.Range, QStringLiteral("0-200.00 %об."));
}

// A record is written as soon as the action ends, when the reading after it is not yet known. The
// next read must complete that same entry: the count stays 1 and only AsLeft changes.
TEST_F(JournalRecordTest, AsLeftGoesToTheRecordAlreadyWritten)
{
    QTemporaryDir dir;
    auto sql = std::make_shared<TSqlJournal>();
    QString error;
    ASSERT_TRUE(sql->Open(dir.filePath(QStringLiteral("j.sqlite")), &error)) << error.toStdString();
    SetProgramJournal(sql);
    Detector();
    form->ActZeroExecute();
    RunUntilConfirmed();
    // Long enough for the record to be written and too short for another read, so the first look
    // finds the entry still without AsLeft.
    RunFor(100);  // written before any read came
    std::vector<TJournalRecord> found = RecordsFound(*sql);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found.front().AsLeft.Valid());

    // The read that brings the missing value.
    Read();
    found = RecordsFound(*sql);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found.front().AsLeft.Valid());
    EXPECT_TRUE(found.front().AsFound.Valid());
    SetProgramJournal(nullptr);
}

// ------------------------------------------------------------------ refused and failed

TEST_F(JournalRecordTest, ARefusalOfTheDetectorIsRecordedAsRefused)
{
    SimDetector& d = Detector();
    // The simulator answers a write of register 8 with Modbus exception 4. An answer, even a
    // negative one, is a refusal; the silent detector in the next test counts as a failure
    // instead.
    d.Faults.Exceptions[Reg::RangeHigh] = 4;
    form->EditURV->SetText(QStringLiteral("50"));
    QTest::keyClick(form->EditURV, Qt::Key_Return);
    RunFor(3000);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records().front().Action, TJournalAction::GasRange);
    EXPECT_EQ(Records().front().Result, TJournalResult::Refused);
    // what the user saw, then what was tried and why the detector refused it
    EXPECT_EQ(Records().front().Message.split('\n').value(0), QStringLiteral("Ошибка записи!"));
    EXPECT_TRUE(Records().front().Message.contains(QStringLiteral("(регистр 8)"))) << Records().front().Message.toStdString();
    EXPECT_TRUE(Records().front().Message.contains(QStringLiteral("04"))) << Records().front().Message.toStdString();
    // A change in the record means something that went into the detector, so a refused write must
    // not appear as one.
    EXPECT_TRUE(Records().front().Changes.empty()) << "nothing was written";
}

TEST_F(JournalRecordTest, ASilentDetectorIsRecordedAsFailed)
{
    SimDetector& d = Detector();
    // With no answer at all nobody can tell what the detector did, which is why the result is
    // Failed and not Refused.
    d.Faults.Silent = true;
    form->ActZeroExecute();
    RunFor(5000);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records().front().Action, TJournalAction::Zero);
    EXPECT_EQ(Records().front().Result, TJournalResult::Failed);
    EXPECT_EQ(Records().front().Message, QStringLiteral("Ошибка градуировки!"));
}

TEST_F(JournalRecordTest, ARefusalOfTheProgramIsRecordedAsRefused)
{
    // The fault bit is there at the first read, so the program itself declines the zero. The
    // record must look like a refusal by the detector, although not a single write went out.
    SimDetector& d = Detector({.StateWord = StateBit::Fault});
    form->ActZeroExecute();
    RunFor(1000);
    EXPECT_TRUE(Writes(d).empty());
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records().front().Action, TJournalAction::Zero);
    EXPECT_EQ(Records().front().Result, TJournalResult::Refused);
    EXPECT_EQ(Records().front().Message, dialogs.Texts().value(0));
}

TEST_F(JournalRecordTest, ReadsAndTheScanLeaveNoRecord)
{
    Detector();
    StartReading();
    RunFor(5000);
    // The scan asks addresses and reads detectors but changes none, so it belongs with the reads
    // that stay out of the journal.
    ASSERT_TRUE(Scan());
    EXPECT_TRUE(Records().empty());
}

// ------------------------------------------------------------------ the engineer

TEST_F(JournalRecordTest, TheEngineerIsAskedForOnceAtTheFirstWrite)
{
    journal->Settings.clear();
    Detector();
    StartReading();
    // Nothing has been changed yet. If the question came with the first read, this would fail
    // before the zero is even tried.
    EXPECT_TRUE(dialogs.textsAsked.isEmpty()) << "reading writes nothing";
    // The spaces are there on purpose: the name is kept trimmed, with runs of spaces inside
    // reduced to one, so that one person does not appear under several spellings.
    dialogs.textAnswers.push_back(QStringLiteral("  Сидоров   С.С. "));
    form->ActZeroExecute();
    RunUntilConfirmed();
    RunFor(500);
    EXPECT_EQ(dialogs.textsAsked.size(), 1);
    EXPECT_EQ(journal->Settings.value(QStringLiteral("engineer")), QStringLiteral("Сидоров С.С."));
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records().front().Engineer, QStringLiteral("Сидоров С.С."));
    form->ActZeroExecute();
    RunUntilConfirmed();
    RunFor(500);
    // Still one question after the second zero: the name kept in the settings answers it.
    EXPECT_EQ(dialogs.textsAsked.size(), 1);
}

TEST_F(JournalRecordTest, ANameNotGivenIsAskedForAgainWhileNoneIsKept)
{
    journal->Settings.clear();
    SimDetector& d = Detector();
    // No answer is queued, which the dialog stub treats as a cancelled question. The zero still
    // goes out, and its record simply has no engineer.
    form->ActZeroExecute();  // the question cancelled
    RunUntilConfirmed();
    RunFor(500);
    EXPECT_EQ(dialogs.textsAsked.size(), 1);
    dialogs.textAnswers.push_back(QStringLiteral("Сидоров С.С."));
    form->ActZeroExecute();  // asked again, and answered
    RunUntilConfirmed();
    RunFor(500);
    EXPECT_EQ(dialogs.textsAsked.size(), 2);
    form->ActZeroExecute();  // a name is kept: nothing asked
    RunUntilConfirmed();
    RunFor(500);
    EXPECT_EQ(dialogs.textsAsked.size(), 2);
    // Counts the writes over the whole test: whether the name is refused, given or already kept,
    // the detector is zeroed each time.
    EXPECT_EQ(Writes(d).size(), 3u) << "the zero went out each time";
    ASSERT_EQ(Records().size(), 3u);
    EXPECT_TRUE(Records()[0].Engineer.isEmpty());
    EXPECT_EQ(Records()[1].Engineer, QStringLiteral("Сидоров С.С."));
    EXPECT_EQ(Records()[2].Engineer, QStringLiteral("Сидоров С.С."));
}

TEST_F(JournalRecordTest, WhatOnlyLooksAtADetectorAsksNoName)
{
    journal->Settings.clear();
    QTemporaryDir dir;
    Detector();
    StartReading();  // a read
    RunFor(2000);
    dialogs.saveNames.push_back(dir.filePath(QStringLiteral("s.json")));
    form->SaveSettingsExecute();  // a settings file saved
    RunFor(3000);
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("s.json"))));
    form->ActReadLogExecute();  // the event log downloaded
    RunFor(8000);
    // Saving a file and downloading the log both leave a record although they ask no name: being
    // recorded and needing an engineer are separate rules.
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[1].Action, TJournalAction::LogRead);
    form->BtDiscover->click();  // the search for the line's settings
    EXPECT_FALSE(form->Line.Idle()) << "the search runs";
    RunFor(2000);
    // The search button acts as "Стоп" while the line is busy; the line has to be idle at the end,
    // or the search would run on into the teardown.
    form->BtFind->click();  // "Стоп"
    RunFor(500);
    EXPECT_TRUE(form->Line.Idle());
    EXPECT_TRUE(dialogs.textsAsked.isEmpty()) << dialogs.textsAsked.join('\n').toStdString();
}

// ------------------------------------------------------------------ a journal that cannot be written

TEST_F(JournalRecordTest, ALostRecordIsToldAndTheDetectorIsStillWritten)
{
    // The memory journal refuses each record with this text from now on. The text must reach the
    // log, so that the reason can be found later.
    journal->FailWith = QStringLiteral("файл журнала занят другой программой");
    SimDetector& d = Detector();
    form->EditLimit1->SetText(QStringLiteral("12.3"));
    form->SpBtSetOptions->click();
    RunChain();
    // 123 per mille for the 12.3 entered: the journal's failure must not hold up or undo the write
    // to the detector.
    EXPECT_EQ(d.Register(Reg::Threshold1), 123) << "the operation on the detector completes";
    EXPECT_TRUE(dialogs.Texts().contains(QStringLiteral("Параметры изменены!")));
    const QStringList log = LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.contains(QStringLiteral("Запись журнала потеряна")) && l.contains(QStringLiteral("занят"));
    })) << log.join('\n').toStdString();
    const QStringList shown = dialogs.Texts();
    // Exactly one box: the log names the lost record, while the user is told in a dialog only
    // once.
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const QString& t) { return t.startsWith(QStringLiteral("Журнал работ не записывается")); }),
              1);
}

TEST_F(JournalRecordTest, ALockedJournalFileLosesTheRecordAndTheZeroIsStillDone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.sqlite"));
    auto sql = std::make_shared<TSqlJournal>();
    QString error;
    ASSERT_TRUE(sql->Open(path, &error)) << error.toStdString();
    SetProgramJournal(sql);
    {
        // another program holds the file's write lock
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        // A second connection under its own name plays the other program. With the same name it
        // would replace the journal's or the default connection instead of competing with it.
        other.setDatabaseName(path);
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        // In SQLite an exclusive transaction keeps other connections from writing until it ends,
        // so the journal's write fails for as long as this one is open.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        SimDetector& d = Detector();
        d.SetGasLevel(300);
        form->ActZeroExecute();
        RunUntilConfirmed();
        RunFor(500);
        EXPECT_TRUE(dialogs.Texts().contains(QStringLiteral("Установка 0 произведена")));
        EXPECT_EQ(ValueWritten(d, Reg::Concentration), ConcCommand::SetZero);
        const QStringList log = LogLines();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
            // The log has to name the action and the detector, since the lost record itself can no
            // longer tell them.
            return l.contains(QStringLiteral("Запись журнала потеряна (Установка нуля, прибор #5)"))
                   && l.contains(QStringLiteral("занят другой программой"));
        })) << log.join('\n').toStdString();
        // The lock is released before the journal is searched below. That search must then find
        // nothing: a lost record stays lost and is not written later.
        lock.exec(QStringLiteral("ROLLBACK"));
        other.close();
    }
    // Only after the block, because Qt wants all QSqlDatabase and QSqlQuery objects of a
    // connection gone before the connection is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    EXPECT_TRUE(RecordsFound(*sql).empty());
    SetProgramJournal(nullptr);
}

TEST_F(JournalRecordTest, ACorruptJournalFileIsToldAndTheSpanIsStillDone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.sqlite"));
    QFile bad(path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 8192 bytes of "x" are more than an empty file, which SQLite would take for a new database,
    // and have no valid SQLite header, so opening must fail as damaged.
    bad.write(QByteArray(8192, 'x'));
    bad.close();
    QString error;
    // The failure is remembered by the program and not just returned: the span below is recorded
    // against it, and the log line has to repeat this same error text.
    ASSERT_FALSE(OpenProgramJournal(path, &error));  // as the program's main opens it
    EXPECT_TRUE(error.contains(QStringLiteral("повреждён"))) << error.toStdString();
    SimDetector& d = Detector();
    ASSERT_TRUE(form->SendSpan(40.0f));
    RunUntilConfirmed();
    RunFor(500);
    EXPECT_EQ(ValueWritten(d, Reg::Concentration), 40) << "the span reached the detector";
    EXPECT_TRUE(dialogs.Texts().contains(QStringLiteral("Градуировки произведена")));
    const QStringList log = LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) {
        return l.contains(QStringLiteral("Запись журнала потеряна (Градуировка по ПГС, прибор #5)")) && l.contains(error);
    })) << log.join('\n').toStdString();
    const QStringList shown = dialogs.Texts();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [](const QString& t) { return t.startsWith(QStringLiteral("Журнал работ не записывается")); }));
    // A successful open clears the remembered failure, which would otherwise reach the tests that
    // run after this one; the journal is then detached before its directory goes.
    ASSERT_TRUE(OpenProgramJournal(dir.filePath(QStringLiteral("good.sqlite")), nullptr));  // the failure forgotten
    SetProgramJournal(nullptr);
}

// ------------------------------------------------------------------ settings files

TEST_F(JournalRecordTest, SettingsSavedAreRecordedOnce)
{
    QTemporaryDir dir;
    Detector();
    dialogs.saveNames.push_back(dir.filePath(QStringLiteral("s.json")));
    form->SaveSettingsExecute();
    RunFor(3000);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records().front().Action, TJournalAction::SettingsSaved);
    EXPECT_EQ(Records().front().Result, TJournalResult::Done);
    // The message names the file, so the record tells where the settings went.
    EXPECT_TRUE(Records().front().Message.contains(QStringLiteral("s.json")));
}

TEST_F(JournalRecordTest, SettingsWrittenFromAFileKeepTheirChanges)
{
    QTemporaryDir dir;
    SimDetector& d = Detector();
    // Kept before the change, as the value the file will hold and the detector must return to.
    const std::uint16_t threshold = d.Register(Reg::Threshold1);
    const QString file = SaveSettings(dir);
    form->EditLimit1->SetText(QStringLiteral("12.3"));
    form->SpBtSetOptions->click();
    RunChain();
    ASSERT_EQ(d.Register(Reg::Threshold1), 123);
    // Drops the records of the save and of the options write, so that the write from the file is
    // counted alone.
    journal->Records.clear();

    dialogs.openNames.push_back(file);
    form->WriteSettingsExecute();
    RunFor(5000);
    EXPECT_EQ(d.Register(Reg::Threshold1), threshold) << "the file's threshold is back in the detector";
    ASSERT_EQ(Records().size(), 1u);
    const TJournalRecord& r = Records().front();
    EXPECT_EQ(r.Action, TJournalAction::SettingsWritten);
    EXPECT_EQ(r.Result, TJournalResult::Done) << r.Message.toStdString();
    // Only threshold 1 differs from the file, so it is the only change recorded; registers that
    // already agree leave no trace.
    ASSERT_EQ(r.Changes.size(), 1u) << JournalChangesText(r).toStdString();
    EXPECT_EQ(r.Changes[0].Register, Reg::Threshold1);
    // The value before comes from the detector as it stood just ahead of the write, 123, and not
    // from the file or from the first read.
    EXPECT_EQ(r.Changes[0].Before, 123);
    EXPECT_EQ(r.Changes[0].After, threshold);
    EXPECT_EQ(r.Changes[0].BeforeText, QStringLiteral("12.3 %НКПР"));
}

// ------------------------------------------------------------------ what the operations say they did

TEST_F(JournalRecordTest, ASpanKeepsTheGasAsTypedWithItsUnit)
{
    SimDetector& d = Detector({.GasLevel = 300});
    form->ActCalbExecute();
    ASSERT_TRUE(dlg->isVisible());
    // Goes through the dialog, unlike SendSpan in the tests above: the user types 50 in the unit
    // shown and the register gets 500. The record keeps the text as typed and not the register's
    // number.
    dlg->EditConc->SetText(QStringLiteral("50"));
    dlg->BtOk->click();
    RunUntilConfirmed();
    RunFor(1000);
    EXPECT_EQ(ValueWritten(d, Reg::Concentration), 500) << "50 %НКПР goes out in tenths";

    ASSERT_EQ(Records().size(), 1u);
    const TJournalRecord& r = Records().front();
    EXPECT_EQ(r.Action, TJournalAction::Span);
    EXPECT_EQ(r.CalibrationGas, QStringLiteral("50 %НКПР"));
    ASSERT_EQ(r.Changes.size(), 1u);
    EXPECT_EQ(r.Changes[0].After, 500);
    EXPECT_EQ(r.Changes[0].AfterText, QStringLiteral("50"));
    EXPECT_TRUE(JournalChangesText(r).endsWith(QStringLiteral(" -> 50"))) << JournalChangesText(r).toStdString();
    // the certificate states the gas the record keeps
    QString why;
    // Built from the journal alone, by the serial number in the record, so it shows that what was
    // kept is enough for a certificate later on.
    const std::optional<TCertificate> c = MakeCertificate(*journal, r.Serial, QDateTime::currentDateTime(), &why);
    ASSERT_TRUE(c) << why.toStdString();
    ASSERT_EQ(c->Calibrations.size(), 1u);
    EXPECT_EQ(c->Calibrations[0].CalibrationGas, QStringLiteral("50 %НКПР"));
}

TEST_F(JournalRecordTest, AToxicZeroRefusedByTheCleanAirCheckIsARefusalNotAFault)
{
    // hydrogen sulfide at 30.0 млн-1, threshold 1 at 20.0 млн-1
    SimDetector& d = Detector({.GasRow = SimGasIndex::HydrogenSulfide, .Firmware = VeryOldFirmware, .GasLevel = 300});
    // The detector has to enter the service mode before its toxic channel can be dealt with, and
    // the check against threshold 1 stops the zero at 30.0. The test follows that path to its end:
    // the mode is left, nothing is written and the line works again.
    form->ActZero2Execute();
    RunFor(5000);

    EXPECT_FALSE(d.InServiceMode()) << "the detector is back in Modbus";
    EXPECT_EQ(d.ToxicWrites(), 0) << "nothing was written";
    const QStringList shown = dialogs.Texts();
    // This text is for a detector left in an unknown state. A refusal must not show it, since the
    // detector is back in its normal mode and needs no restart.
    EXPECT_FALSE(shown.contains(QStringLiteral("Ошибка: Необходим перезапуск прибора и SDV Tool!")))
        << shown.join('|').toStdString();
    const auto refusal = std::find_if(shown.begin(), shown.end(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Установка 0 отменена: концентрация 30.0 млн-1 не ниже порога №1"));
    });
    ASSERT_NE(refusal, shown.end()) << shown.join('|').toStdString();
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records().front().Action, TJournalAction::ToxicZero);
    EXPECT_EQ(Records().front().Result, TJournalResult::Refused);
    // The whole text is compared, so the record states the same concentration and threshold the
    // user was shown.
    EXPECT_EQ(Records().front().Message, *refusal);
    // and the detector answers on the line as before
    Read(Address);
    EXPECT_FALSE(form->EditConc->text().isEmpty());
}

TEST_F(JournalRecordTest, AStoppedSettingsWriteKeepsWhatItWroteAndTheNextOneDoesNotInheritIt)
{
    QTemporaryDir dir;
    SimDetector& d = Detector();
    const std::uint16_t magnet = d.Register(Reg::MagnetConc);
    const QString file = SaveSettings(dir);
    // the detector changed since: the magnet concentration and threshold 1 differ from the file
    d.SetRegister(Reg::MagnetConc, static_cast<std::uint16_t>(magnet + 100));
    // Two differences are needed: register 11 is written and confirmed first, and the stop then
    // falls on threshold 1 while it is on its way.
    d.SetRegister(Reg::Threshold1, 123);
    // The window has to know the changed values, as the record takes its "before" from what was
    // read.
    Read(Address);
    journal->Records.clear();

    dialogs.openNames.push_back(file);
    form->WriteSettingsExecute();
    // stopped once the detector confirmed register 11
    ASSERT_TRUE(RunUntil([&] {
        // There may be no current operation between two steps of the line, so the pointer is
        // checked on each poll before its report is read.
        const TOperation* op = form->Line.Current();
        if (!op)
            return false;
        for (const TSentWrite& w : op->Report().Writes)
            if (w.Register == Reg::MagnetConc && w.State == TSentWrite::TState::Confirmed)
                return true;
        return false;
    }, 5000));
    ASSERT_TRUE(form->StopSettings());
    RunFor(3000);
    EXPECT_EQ(d.Register(Reg::MagnetConc), magnet);
    ASSERT_EQ(Records().size(), 1u);
    {
        const TJournalRecord& r = Records().back();
        EXPECT_EQ(r.Action, TJournalAction::SettingsWritten);
        // Failed although one register was written: the result speaks of the whole file, and the
        // changes tell how far it got.
        EXPECT_EQ(r.Result, TJournalResult::Failed);
        EXPECT_TRUE(r.Message.contains(QStringLiteral("(регистр 11)"))) << r.Message.toStdString();
        ASSERT_FALSE(r.Changes.empty()) << r.Message.toStdString();
        EXPECT_EQ(r.Changes[0].Register, Reg::MagnetConc);
        // A confirmed write keeps both values without a remark; the one still on its way is listed
        // as well, but marked as not confirmed, because the detector may or may not have taken it.
        EXPECT_EQ(r.Changes[0].Before, magnet + 100);
        EXPECT_EQ(r.Changes[0].After, magnet);
        EXPECT_FALSE(r.Changes[0].AfterText.contains(QStringLiteral("не подтверждено")));
        // threshold 1 was on the line when it stopped
        ASSERT_EQ(r.Changes.size(), 2u) << JournalChangesText(r).toStdString();
        EXPECT_EQ(r.Changes[1].Register, Reg::Threshold1);
        EXPECT_TRUE(r.Changes[1].AfterText.contains(QStringLiteral("отправлено, не подтверждено")));
    }

    // threshold 1 differs again; the magnet concentration is the file's
    d.SetRegister(Reg::Threshold1, 124);
    // The detector is read again, so the second write compares the file with the present state:
    // 124 differs, while the magnet concentration already agrees.
    Read(Address);
    dialogs.openNames.push_back(file);
    form->WriteSettingsExecute();
    RunFor(5000);
    // Counted over both runs. The first wrote register 11 once; had the second started from the
    // first one's list, there would be two writes and a second change in its record.
    const auto magnetWrites = std::count_if(d.Writes().begin(), d.Writes().end(),
                                            [](const auto& w) { return w.first == Reg::MagnetConc; });
    EXPECT_EQ(magnetWrites, 1) << "register 11 went out once";
    ASSERT_EQ(Records().size(), 2u) << dialogs.Texts().join('|').toStdString();
    ASSERT_EQ(Records().back().Changes.size(), 1u) << JournalChangesText(Records().back()).toStdString();
    EXPECT_EQ(Records().back().Changes[0].Register, Reg::Threshold1);
    EXPECT_EQ(Records().back().Changes[0].Before, 124);
}

// ------------------------------------------------------------------ the journal window

TEST_F(JournalRecordTest, TheWindowShowsTheSelectedDetectorsRecordsNewestFirst)
{
    // A second detector with a serial number of its own, because the window filters by serial and
    // not by address.
    AddDetector({.Address = 6, .Serial = 9400777});
    Detector();
    form->ActZeroExecute();
    RunUntilConfirmed();
    RunFor(500);
    // Detector 6 is read before it is selected and reset, so that its serial number is known when
    // the record is made.
    Read(6);
    WindowFixture::Select(6);
    form->ActInitExecute();
    RunUntilConfirmed();
    RunFor(500);
    ASSERT_EQ(Records().size(), 2u);

    form->ActJournalExecute();
    ASSERT_NE(form->FormJournal, nullptr);
    TFormJournal& w = *form->FormJournal;
    EXPECT_EQ(w.Model()->rowCount(), 2);
    EXPECT_EQ(w.Model()->Record(0)->Action, TJournalAction::Reset) << "newest first";
    // Narrows the list to the detector selected in the main window and puts its serial number into
    // the search field, where the user can see why the list got shorter.
    w.BtSelected->click();
    ASSERT_EQ(w.Model()->rowCount(), 1);
    EXPECT_EQ(w.Model()->Record(0)->Serial, 9400777);
    EXPECT_EQ(w.EditSerial->text(), QStringLiteral("9400777"));

    // the certificate of the selected record's detector is asked for
    std::int32_t asked = 0;
    // The window only calls this function with a serial number, so the test can put its own in
    // place and no certificate is made. The variable it refers to lives as long as the test.
    w.CertificateOf = [&](std::int32_t serial) { asked = serial; };
    w.Table->selectRow(0);
    w.BtCertificate->click();
    EXPECT_EQ(asked, 9400777);

    // exported as the program's ";"-separated files are
    QTemporaryDir exportDir;
    ASSERT_TRUE(exportDir.isValid());
    const QString exported = exportDir.filePath(QStringLiteral("journal.csv"));
    dialogs.saveNames.push_back(exported);
    w.BtExport->click();
    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // The lines end with CR LF, so after splitting at LF each keeps its CR, which the next check
    // looks for.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith('\r'));
    EXPECT_TRUE(lines[0].startsWith(EncodeCp1251(u"Дата и время;Действие;Результат;")));
    EXPECT_TRUE(lines[1].contains(EncodeCp1251(u"Сброс градуировки")));
    // The file pads the serial number to eight digits, while the search field above shows it
    // without the leading zero.
    EXPECT_TRUE(lines[1].contains("09400777"));
}

TEST_F(JournalRecordTest, TheWindowShowsNoPartOfAJournalItCannotReadAndSaysWhy)
{
    QTemporaryDir dir;
    const TDamagedJournal damaged = MakeDamagedJournal(dir.filePath(QStringLiteral("j.sqlite")));
    ASSERT_TRUE(damaged.Error.isEmpty()) << damaged.Error.toStdString();
    // a journal too big to be checked whole when it was opened: the damage is met by a read
    auto sql = std::make_shared<TSqlJournal>(0);
    QString error;
    // Opening succeeds despite the damage, since this journal is not checked whole; that is what
    // lets a later page run into it.
    ASSERT_TRUE(sql->Open(damaged.Path, &error)) << error.toStdString();
    SetProgramJournal(sql);

    form->ActJournalExecute();
    ASSERT_NE(form->FormJournal, nullptr);
    TFormJournal& w = *form->FormJournal;
    // The first page is read without error. The list fetches further pages only when asked, so the
    // damage stays unnoticed for now.
    EXPECT_EQ(w.Model()->rowCount(), TJournalModel::PageSize) << "the newest records come before the damage";
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // scrolled down to the damage: the list is emptied and the reason told, once
    for (int i = 0; i < 20 && w.Model()->canFetchMore({}); ++i)
        w.Model()->fetchMore({});
    // The rows already shown are dropped as well: a list that just ended at the damage would look
    // like a complete journal.
    EXPECT_EQ(w.Model()->rowCount(), 0);
    EXPECT_EQ(w.LCount->text(), QStringLiteral("Журнал не прочитан"));
    // One message, although the loop above allows up to 20 fetches: after the failure the model
    // must offer nothing more to fetch, or each try would bring up another box.
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("Журнал работ не прочитан: файл журнала ")))
        << dialogs.errors[0].toStdString();
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("повреждён"))) << dialogs.errors[0].toStdString();
    // a search of the detector's records shows its newest again, meets the damage further
    // down, and says so again
    w.EditSerial->setText(QString::number(damaged.Serial));
    w.BtFind->click();
    // A new search starts afresh and is not blocked by the earlier failure; the first page for
    // this serial number can be read again.
    EXPECT_EQ(w.Model()->rowCount(), TJournalModel::PageSize);
    for (int i = 0; i < 20 && w.Model()->canFetchMore({}); ++i)
        w.Model()->fetchMore({});
    EXPECT_EQ(w.Model()->rowCount(), 0);
    EXPECT_EQ(dialogs.errors.size(), 2);
    // nor is a part exported
    const QString file = dir.filePath(QStringLiteral("export.csv"));
    dialogs.saveNames.push_back(file);
    w.BtExport->click();
    EXPECT_EQ(dialogs.errors.size(), 3);
    // The damage must be met before a file is left behind, as a partial export could be taken for
    // the whole journal.
    EXPECT_FALSE(QFile::exists(file));
    SetProgramJournal(nullptr);
}

}  // namespace
}  // namespace sdv::test
