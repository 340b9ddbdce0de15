// The line's plan from the device tree's pop-up menu: the check of the demo line against
// its plan in a table of its own, the line set up by the plan (only the differences
// written, nothing after "Нет"), "Стоп" during the reads, the plan of the line as read,
// the tree's nodes named with the tags the journal ties, and new detectors connected
// one at a time given their planned addresses: each read back there and tied to its
// row's tag, the tied ones left alone, the port given back at its settings however the
// run ends.

#include "operations/WriteFixture.h"

#include "app/PlanWindow.h"
#include "app/UnitJournal.h"
#include "link/files/Cp1251.h"
#include "operations/core/plan/LinePlan.h"
#include "sim/DemoLine.h"
#include "support/MemoryJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

namespace sdv::test {
namespace {

// Read where it lies in the source tree. A test that needs a variant saves one in its own
// temporary folder and leaves this file unchanged.
const QString DemoPlan = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../src/sim/examples/demo-plan.csv");

// Each test drives the main window through its menu actions, with simulated detectors on the bus
// and scripted answers in the dialogs. The event loop then runs until a table, a message or an
// idle line shows that the run is over, and the results are read from the dialogs, the bus and the
// journal in memory.
class PlanWindowTest : public WriteFixture {
protected:
    void SetUp() override
    {
        journal = std::make_shared<TMemoryJournal>();
        journal->Settings.insert(QStringLiteral("engineer"), QStringLiteral("Петров П. П."));
        // The program's journal is global, so it is set for each test and taken away in TearDown;
        // otherwise the next test could find this one's ties and records.
        SetProgramJournal(journal);
    }
    void TearDown() override
    {
        SetProgramJournal(nullptr);
        WriteFixture::TearDown();
    }

    // A failed assertion in a helper returns from the helper and not from the test that called it.
    void DemoLine()
    {
        AddDemoDetectors(bus);
        ASSERT_TRUE(Scan());
    }

    // An item of the right-clicked detector's pop-up menu, the file given to its dialog.
    void FromMenu(QAction* TFormMain::*item, const QString& open, const QString& save = QString())
    {
        // The menu is opened on the node of address 1, so a test that comes this way needs a
        // detector there that the scan has found.
        WindowFixture::Select(1, Qt::RightButton);
        ASSERT_TRUE(form->MenuLog->isVisible());
        QAction* action = (*form).*item;
        ASSERT_TRUE(action->isVisible());
        form->MenuLog->hide();
        // The scan and earlier actions leave messages and requests behind. They are dropped here,
        // so a test can count both from the start of its own action.
        dialogs.Clear();
        for (const auto& d : bus.Detectors())
            d->ClearLog();
        if (!open.isEmpty())
            dialogs.openNames.push_back(open);
        if (!save.isEmpty())
            dialogs.saveNames.push_back(save);
        // The file names are queued first because the action asks for them. The reads follow while
        // the event loop runs, which lets a test set its answers after this call and before it
        // waits.
        action->trigger();
    }

    // Null while there is no table, so it serves as the condition to wait on as well as the way to
    // the table.
    TPlanCheckDialog* CheckTable() const { return form->findChild<TPlanCheckDialog*>(QStringLiteral("PlanCheckDialog")); }
    bool Told() { return RunUntil([this] { return !dialogs.messages.empty() || !dialogs.errors.isEmpty(); }, 20000); }

    // The rows of the table: tag, place, address, serial number, verdict, differences.
    static QStringList Rows(const TPlanCheckDialog& d)
    {
        QStringList out;
        for (int r = 0; r < d.Rows(); ++r) {
            QStringList cells;
            // With the six cells joined by "|", a planned row ends in "|как в плане|", its last
            // cell, the differences, being empty.
            for (int c = 0; c < 6; ++c)
                cells << d.Cell(r, c);
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    // Every detector's writes (function 6), "#address: register = value".
    QStringList WritesTaken() const
    {
        // The order is by detector and then by the requests each one took. It does not show which
        // detector was written first; WritesOnTheLine does that.
        QStringList out;
        for (const auto& d : bus.Detectors())
            for (const WireRequest& r : RequestsTaken(*d))
                if (r.Function == 6)
                    out << QStringLiteral("#%1: %2 = %3").arg(d->Address()).arg(r.Reg).arg(r.Value);
        return out;
    }

    // Held by the test as well as by the program, so the test reads the very object the program
    // writes to.
    std::shared_ptr<TMemoryJournal> journal;
    QTemporaryDir dir;
};

// The expected table in the form Rows gives. The two rows that differ are those the demo plan sets
// otherwise than the simulated detectors.
const QStringList DemoRows{
    "ГЗ-1|компрессорная|1|09400102|отличается|Порог №1: 20.0 %НКПР → 25.0 %НКПР",
    "ГЗ-2|насосная|2|09500103|как в плане|",
    "ГЗ-3|щитовая; ввод 2|3|09600104|как в плане|",
    "ГЗ-4|котельная|4|08200105|как в плане|",
    "ГЗ-5|очистные сооружения|5|08500106|как в плане|",
    "ГЗ-6|склад баллонов|6|08600107|отличается|Реле №1: Нормально разомкнутое → Нормально замкнутое",
    "ГЗ-7|насосная №1|7|09400108|как в плане|",
    "ГЗ-8|насосная №2|8|09400109|как в плане|",
    "ГЗ-9|узел учёта газа|9|09400110|как в плане|",
    "ГЗ-10|склад ГСМ|10|09400111|как в плане|",
};

TEST_F(PlanWindowTest, TheCheckShowsTheDemoPlansTwoDifferencesInATableAndTiesTheTags)
{
    DemoLine();
    FromMenu(&TFormMain::ActCheckPlan, DemoPlan);
    ASSERT_TRUE(RunUntil([this] { return CheckTable() != nullptr; }, 20000));
    EXPECT_EQ(dialogs.openSpecs.front().Title, "Проверить по плану…");
    const TPlanCheckDialog& table = *CheckTable();
    EXPECT_EQ(Rows(table), DemoRows);
    EXPECT_TRUE(table.isVisible());
    // A finished check speaks through its table and not through a message box.
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.Texts().join('\n').toStdString();
    EXPECT_TRUE(WritesTaken().isEmpty()) << "a check writes nothing";
    // One read a detector is enough for the comparison, so a second would be needless traffic on
    // the line.
    for (const auto& d : bus.Detectors())
        EXPECT_EQ(ReadsTaken(*d), 1) << "#" << d->Address();
    // the journal ties each tag to the serial number read at its address
    ASSERT_EQ(journal->TagTies.size(), 10u);
    const TTagTiesFound one = journal->Ties({9400102, QString()});
    ASSERT_EQ(one.Ties.size(), 1u);
    EXPECT_EQ(one.Ties.front().Tag, "ГЗ-1");
    EXPECT_EQ(one.Ties.front().Place, "компрессорная");
    EXPECT_EQ(one.Ties.front().Plan, QFileInfo(DemoPlan).absoluteFilePath());
    EXPECT_EQ(one.Ties.front().Line, PortName);
    // and the tree names the tag after the node's text
    EXPECT_EQ(Node(1)->text(0), "#1 : 09400102  ГЗ-1");
    EXPECT_EQ(Node(6)->text(0), "#6 : 08600107  ГЗ-6");
    // One button both starts a search and stops a run. Its action being the search again shows
    // that the window knows the run has ended.
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
    EXPECT_TRUE(form->Line.Idle());
}

TEST_F(PlanWindowTest, TheNodeOfADetectorTheJournalTiesShowsItsTagFromTheScan)
{
    QString error;
    // Tied before the scan, because the node's text is built when the scan finds the detector. The
    // one at address 6 has no tie and shows that the tag is not given to every node.
    ASSERT_TRUE(journal->Tie({"ГЗ-12", "компрессорная", 5, 9400101, PortName, "plan.csv", QDateTime(),
                              QDateTime::currentDateTimeUtc()},
                             &error));
    AddDetector(SimModel::Sdv11, 5, 9400101);
    AddDetector(SimModel::Sdv11, 6, 9400106);
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Node(5)->text(0), "#5 : 09400101  ГЗ-12");
    EXPECT_EQ(Node(6)->text(0), "#6 : 09400106");
}

TEST_F(PlanWindowTest, TheNodeKeepsItsTagWhenTheDetectorIsGivenAnotherAddress)
{
    QString error;
    ASSERT_TRUE(journal->Tie({"ГЗ-12", "компрессорная", 1, 9400001, PortName, "plan.csv", QDateTime(),
                              QDateTime::currentDateTimeUtc()},
                             &error));
    SimDetector& d = AddDetector({.Address = 1, .Serial = 9400001});
    ScanAndRead(1);
    // The item is kept across the change of address. Its text must be updated in place, and the
    // pointer would be of no use if the node were replaced by a new one.
    QTreeWidgetItem* node = form->SelectedNode;
    EXPECT_EQ(node->text(0), "#1 : 09400001  ГЗ-12");
    form->SEditAddr->SetText(QStringLiteral("5"));
    form->SpBtSetAddr->click();
    RunFor(2000);
    EXPECT_EQ(d.Address(), 5);
    // The tie was made at address 1 and the detector is now at 5. Its serial number has stayed the
    // same, and the tag stays with it.
    EXPECT_EQ(node->text(0), "#5 : 09400001  ГЗ-12");
}

TEST_F(PlanWindowTest, TheApplyWritesExactlyTheDifferencesAndNoWritesNothing)
{
    DemoLine();
    // "Нет": nothing written
    dialogs.answers = {TMsgResult::No};
    FromMenu(&TFormMain::ActApplyPlan, DemoPlan);
    dialogs.answers = {TMsgResult::No};
    // Two messages are awaited: the question and then the outcome.
    ASSERT_TRUE(RunUntil([this] { return dialogs.messages.size() >= 2; }, 20000)) << dialogs.Texts().join('\n').toStdString();
    RunUntilIdle();
    ASSERT_GE(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].Text, "Записать по плану (приборов: 2)?\n"
                                        "ГЗ-1 (#1): Порог №1: 20.0 %НКПР → 25.0 %НКПР\n"
                                        "ГЗ-6 (#6): Реле №1: Нормально разомкнутое → Нормально замкнутое");
    // "Нет" is the default button, so a key pressed without reading the question writes nothing.
    EXPECT_EQ(dialogs.messages[0].Buttons, TMsgButtons::YesNoDefaultNo);
    EXPECT_EQ(dialogs.LastText(), "Ничего не записано.");
    EXPECT_TRUE(WritesTaken().isEmpty());
    EXPECT_TRUE(journal->Records.empty());

    // "Да": the threshold of ГЗ-1 and the relay of ГЗ-6, and nothing else
    FromMenu(&TFormMain::ActApplyPlan, DemoPlan);
    dialogs.answers = {TMsgResult::Yes};
    ASSERT_TRUE(RunUntil([this] { return dialogs.messages.size() >= 2; }, 20000)) << dialogs.Texts().join('\n').toStdString();
    RunUntilIdle();
    // Threshold №1 of 25.0 has one decimal and goes out as 250 in register 9. Register 4 holds the
    // relay settings, which become 1024 with relay №1 normally closed. The eight detectors that
    // match the plan take no write.
    EXPECT_EQ(WritesTaken(), (QStringList{"#1: 9 = 250", "#6: 4 = 1024"}));
    // The request alone would not prove the change; this looks at the value the detector now
    // holds.
    EXPECT_EQ(bus.At(1)->Register(9), 250);
    EXPECT_EQ(dialogs.LastText(),
              "Запись по плану окончена.\n"
              "ГЗ-1 (#1): Настройки прибора #1 записаны и проверены. Записано: Порог №1 (регистр 9).\n"
              "ГЗ-2 (#2): как в плане\nГЗ-3 (#3): как в плане\nГЗ-4 (#4): как в плане\nГЗ-5 (#5): как в плане\n"
              "ГЗ-6 (#6): Настройки прибора #6 записаны и проверены. Записано: Настройки реле (регистр 4).\n"
              "ГЗ-7 (#7): как в плане\nГЗ-8 (#8): как в плане\nГЗ-9 (#9): как в плане\nГЗ-10 (#10): как в плане");
    EXPECT_EQ(dialogs.messages.back().Kind, TMsgKind::Information);
    // one record a detector written, its message naming the tag
    ASSERT_EQ(journal->Records.size(), 2u);
    EXPECT_EQ(journal->Records[0].Serial, 9400102);
    EXPECT_EQ(journal->Records[0].Action, TJournalAction::SettingsWritten);
    EXPECT_EQ(journal->Records[0].Message,
              "ГЗ-1 (#1): Настройки прибора #1 записаны и проверены. Записано: Порог №1 (регистр 9).");
    EXPECT_EQ(journal->Records[1].Serial, 8600107);

    // the journal window and its export name the tag beside the address and serial number
    form->ActJournalExecute();
    ASSERT_NE(form->FormJournal, nullptr);
    TFormJournal& w = *form->FormJournal;
    ASSERT_EQ(w.Model()->rowCount(), 2);
    const auto header = [&w](int c) { return w.Model()->headerData(c, Qt::Horizontal).toString(); };
    EXPECT_EQ(header(3), "Адрес");
    EXPECT_EQ(header(4), "Зав. номер");
    EXPECT_EQ(header(5), "Позиция");
    // The newest record is on top: ГЗ-6, written last, is row 0 and ГЗ-1 is row 1.
    EXPECT_EQ(w.Model()->index(0, 4).data().toString(), "08600107");
    EXPECT_EQ(w.Model()->index(0, 5).data().toString(), "ГЗ-6");
    EXPECT_EQ(w.Model()->index(1, 5).data().toString(), "ГЗ-1");
    // The column is addressed by number, so a column added before it moves the message and needs a
    // new number here.
    EXPECT_EQ(w.Model()->index(1, 12).data(Qt::ToolTipRole).toString(),
              "ГЗ-1 (#1): Настройки прибора #1 записаны и проверены. Записано: Порог №1 (регистр 9).")
        << "the message's column, after the tag's";
    const QString exported = dir.filePath("journal.csv");
    // The name is queued before the click, as the export asks for it in its dialog.
    dialogs.saveNames.push_back(exported);
    w.BtExport->click();
    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The header and two records at least, so the indexes below are valid. The records are in the
    // window's order, ГЗ-6 first.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(EncodeCp1251(u"Дата и время;Действие;Результат;Адрес;Зав. номер;Позиция;Модель;")));
    EXPECT_TRUE(lines[1].contains(EncodeCp1251(u";6;08600107;ГЗ-6;"))) << lines[1].toStdString();
    w.close();

    // checked again, the line is as planned
    FromMenu(&TFormMain::ActCheckPlan, DemoPlan);
    ASSERT_TRUE(RunUntil([this] { return CheckTable() != nullptr; }, 20000));
    // The verdicts come from a fresh read of the detectors, so they confirm the earlier writes
    // independently of the apply's own report.
    for (const QString& row : Rows(*CheckTable()))
        EXPECT_TRUE(row.contains("|как в плане|")) << row.toStdString();
}

// Every write on the line in the order it went out: "#address: register = value".
QStringList WritesOnTheLine(const SimLine& line)
{
    QStringList out;
    for (const QByteArray& frame : line.Written())
        if (frame.size() == 8 && frame[1] == 6)
            out << QStringLiteral("#%1: %2 = %3")
                       .arg(static_cast<std::uint8_t>(frame[0]))
                       .arg(static_cast<std::uint8_t>(frame[2]) * 256 + static_cast<std::uint8_t>(frame[3]))
                       .arg(static_cast<std::uint8_t>(frame[4]) * 256 + static_cast<std::uint8_t>(frame[5]));
    return out;
}

// The demo plan with ГЗ-3's speed planned at 9600 besides its two differences, applied
// with the line's question answered as given.
class PlanLineApplyTest : public PlanWindowTest {
protected:
    // Runs the whole apply and checks what holds for either answer; the tests then look at what
    // was written.
    void Apply(TMsgResult lineAnswer)
    {
        DemoLine();
        // Taken before the run, which may move the port to 9600 to reach the detector at its new
        // speed. Both the program's port and the simulated line must be back at these settings at
        // the end.
        portLine = form->ComPort.Settings();
        TPlanRead read = ReadLinePlan(DemoPlan);
        ASSERT_TRUE(read.Ok);
        // Index 2 is ГЗ-3 at address 3. The changed plan is saved in the temporary folder.
        read.Plan.Rows[2].Baud = 9600;
        const QString plan = dir.filePath("line.csv");
        ASSERT_TRUE(SaveLinePlan(plan, read.Plan).Ok);
        FromMenu(&TFormMain::ActApplyPlan, plan);
        Line()->ClearWritten();
        // The first answer is for the line settings and the second for the writes as a whole. The
        // summary is the third message, which the wait below counts.
        dialogs.answers = {lineAnswer, TMsgResult::Yes};
        ASSERT_TRUE(RunUntil([this] { return form->Line.Idle() && dialogs.messages.size() >= 3; }, 20000))
            << dialogs.Texts().join('\n').toStdString();
        EXPECT_TRUE(dialogs.messages[0].Text.startsWith("Записать также адрес и настройки связи? Они будут записаны последними, "
                                                        "по одному прибору, и каждый прибор будет прочитан по новому адресу.\n"
                                                        "ГЗ-3 (#3): Скорость: "))
            << dialogs.messages[0].Text.toStdString();
        EXPECT_EQ(dialogs.messages[0].Buttons, TMsgButtons::YesNoDefaultNo);
        EXPECT_EQ(form->ComPort.Settings(), portLine);
        EXPECT_EQ(Line()->Settings(), portLine);
        EXPECT_TRUE(form->Line.Idle());
    }
    TLineSettings portLine;
};

TEST_F(PlanLineApplyTest, AskedForTheLineSettingsAreWrittenLastAndTheDetectorIsReadBackAtThem)
{
    Apply(TMsgResult::Yes);
    // Agreed to, the line settings are listed again in the second question together with the other
    // writes.
    EXPECT_TRUE(dialogs.messages[1].Text.contains("\nГЗ-3 (#3): Скорость: ")) << dialogs.messages[1].Text.toStdString();
    // ГЗ-3 after ГЗ-6, which follows it in the plan: address 3, 9600 8E1
    EXPECT_EQ(WritesOnTheLine(*Line()), (QStringList{"#1: 9 = 250", "#6: 4 = 1024", "#3: 0 = 868"}));
    SimDetector& third = *bus.At(3);
    EXPECT_EQ(third.Line().BaudRate, 9600u);
    // read back there: the read it took last came at 9600, after its write
    const std::vector<WireRequest> taken = RequestsTaken(third);
    // Guards the index size() - 2 below.
    ASSERT_GE(taken.size(), 2u);
    EXPECT_EQ(taken[taken.size() - 2].Function, 6);
    EXPECT_EQ(taken.back().Function, 3);
    EXPECT_TRUE(dialogs.LastText().startsWith("Запись по плану окончена.\n")) << dialogs.LastText().toStdString();
    EXPECT_TRUE(dialogs.LastText().contains(
        "\nГЗ-3 (#3): Настройки прибора #3 записаны и проверены, адрес и настройки связи подтверждены прибором. "
        "Записано: Адрес и настройки связи (регистр 0). Прочитан по новому адресу #3.\n"))
        << dialogs.LastText().toStdString();
    EXPECT_EQ(dialogs.messages.back().Kind, TMsgKind::Information);
}

TEST_F(PlanLineApplyTest, NotAskedForTheLineSettingsAreLeftAsTheyAre)
{
    Apply(TMsgResult::No);
    // Refusing the line settings does not cancel the apply: the second question is still asked,
    // and the two ordinary differences are written.
    EXPECT_EQ(WritesOnTheLine(*Line()), (QStringList{"#1: 9 = 250", "#6: 4 = 1024"}));
    EXPECT_EQ(bus.At(3)->Line().BaudRate, 19200u);
    EXPECT_TRUE(dialogs.LastText().contains("\nГЗ-3 (#3): не записано: адрес и настройки линии не записываются\n"))
        << dialogs.LastText().toStdString();
}

TEST_F(PlanWindowTest, StopDuringTheChecksReadsEndsItWithNothingMoreSent)
{
    DemoLine();
    SimDetector& slow = *bus.At(3);
    // The slow reply keeps the request to #3 pending for long enough that the stop comes in the
    // middle of it.
    slow.Faults.DelayUs = 500000;
    FromMenu(&TFormMain::ActCheckPlan, DemoPlan);
    ASSERT_TRUE(RunUntil([&] { return !slow.Requests().empty(); }));
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActStop);
    form->BtFind->click();
    ASSERT_TRUE(Told());
    RunUntilIdle();
    // Time enough for a request still queued to go out, so that the empty logs below mean
    // something.
    RunFor(5000);
    EXPECT_EQ(dialogs.Texts(), QStringList{"Проверка по плану прервана."});
    for (int a = 4; a <= 10; ++a)
        EXPECT_TRUE(RequestsTaken(*bus.At(static_cast<std::uint8_t>(a))).empty()) << "#" << a;
    EXPECT_EQ(CheckTable(), nullptr);
    // Detectors #1 and #2 had already been read, yet a check cut short ties none of its tags.
    EXPECT_TRUE(journal->TagTies.empty());
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
    EXPECT_TRUE(form->Line.Idle());
}

// "Стоп", a lost port or the window's close while the first detector's write awaits its
// echo: the write ends, the second detector is never written, and (but for the close)
// the summary says the write was cut short.
struct ApplyEndCase {
    // Becomes part of the test's name, where Google Test allows letters, digits and underscores
    // and wants each name to be unique.
    const char* Name;
    TLineEnd Why;
};
// Google Test finds this function by the type of its argument and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const ApplyEndCase& c, std::ostream* os) { *os << c.Name; }

class PlanApplyEndTest : public PlanWindowTest, public ::testing::WithParamInterface<ApplyEndCase> {};

TEST_P(PlanApplyEndTest, EndsTheWritesWithNothingMoreSent)
{
    const ApplyEndCase& c = GetParam();
    DemoLine();
    SimDetector& first = *bus.At(1);
    bool closed = false;
    QObject::connect(form.get(), &TFormMain::Closed, [&] { closed = true; });
    FromMenu(&TFormMain::ActApplyPlan, DemoPlan);
    dialogs.answers = {TMsgResult::Yes};
    // The question comes after the reads, so the delay set next falls on the write and not on
    // them.
    ASSERT_TRUE(RunUntil([&] { return !dialogs.messages.empty(); }, 20000));
    first.Faults.DelayUs = 400000;  // the write's echo is slow
    // The detector has taken the write, but its echo is still held back. This is the moment at
    // which each of the three ends must strike.
    ASSERT_TRUE(RunUntil([&] { return !RegistersWritten(first).empty(); }, 20000));
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActStop);
    switch (c.Why) {
    case TLineEnd::Stopped: form->BtFind->click(); break;
    case TLineEnd::PortLost: ports.Unplug(PortName); break;
    default: form->close(); break;
    }
    ASSERT_TRUE(RunUntil([&] { return form->Line.Idle(); }, 20000));
    RunFor(5000);
    EXPECT_TRUE(RegistersWritten(*bus.At(6)).empty()) << "ГЗ-6 is never written";
    // Register 9 is there once: the write is neither repeated nor followed by another to the same
    // detector.
    EXPECT_EQ(RegistersWritten(first), std::vector<int>{9});
    // A closed window has nobody to tell, so the last text is not the summary, and the checks of
    // the summary and the button do not apply.
    if (c.Why == TLineEnd::Closed) {
        EXPECT_TRUE(closed);
        EXPECT_FALSE(dialogs.LastText().startsWith("Запись по плану")) << dialogs.LastText().toStdString();
        return;
    }
    EXPECT_TRUE(dialogs.LastText().startsWith("Запись по плану прервана.\n")) << dialogs.LastText().toStdString();
    // A detector the run never reached is still listed, with the reason, so the summary accounts
    // for both planned writes.
    EXPECT_TRUE(dialogs.LastText().contains("\nГЗ-6 (#6): не записано: остановлено\n")) << dialogs.LastText().toStdString();
    EXPECT_EQ(dialogs.messages.back().Kind, TMsgKind::Warning);
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
}

const ApplyEndCase ApplyEndCases[] = {
    {"stopped", TLineEnd::Stopped},
    {"port_lost", TLineEnd::PortLost},
    {"window_closed", TLineEnd::Closed},
};
INSTANTIATE_TEST_SUITE_P(Ends, PlanApplyEndTest, ::testing::ValuesIn(ApplyEndCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PlanWindowTest, ThePlanOfTheLineAsReadReadsBackAndChecksAsPlanned)
{
    DemoLine();
    const QString path = dir.filePath("line.csv");
    // No file to open is given; saving a plan asks for a name to save under and nothing else.
    FromMenu(&TFormMain::ActSavePlan, QString(), path);
    ASSERT_TRUE(Told());
    RunUntilIdle();
    EXPECT_EQ(dialogs.saveSpecs.front().Title, "Сохранить план линии…");
    EXPECT_EQ(dialogs.LastText(), QStringLiteral("План линии сохранён: %1 (приборов: 10).").arg(path));
    EXPECT_TRUE(WritesTaken().isEmpty());
    const TPlanRead read = ReadLinePlan(path);
    ASSERT_TRUE(read.Ok) << read.Messages().join('\n').toStdString();
    ASSERT_EQ(read.Plan.Rows.size(), 10u);
    // Tags are not held in a detector's registers, and none had been tied on this line, so the
    // cell is left for a person to fill in.
    EXPECT_TRUE(read.Plan.Rows[0].Tag.isEmpty());
    EXPECT_EQ(PlanCellText(read.Plan.Rows[0], TPlanColumn::Threshold1), "20.0 %НКПР");
    EXPECT_EQ(PlanCellText(read.Plan.Rows[0], TPlanColumn::Serial), "09400102");

    FromMenu(&TFormMain::ActCheckPlan, path);
    ASSERT_TRUE(RunUntil([this] { return CheckTable() != nullptr; }, 20000));
    const QStringList rows = Rows(*CheckTable());
    ASSERT_EQ(rows.size(), 10);
    // The first two cells, tag and place, are empty, and the check still works because the row is
    // matched by its address.
    EXPECT_EQ(rows[0], "||1|09400102|как в плане|");
    for (const QString& row : rows)
        EXPECT_TRUE(row.contains("|как в плане|")) << row.toStdString();
}

TEST_F(PlanWindowTest, ADetectorThatDoesNotAnswerIsLeftOutOfThePlanAndSaid)
{
    DemoLine();
    // Silenced after the scan, so the tree still lists the detector and the run has to find out
    // for itself that it does not answer.
    bus.At(4)->Faults.Silent = true;
    const QString path = dir.filePath("line.csv");
    FromMenu(&TFormMain::ActSavePlan, QString(), path);
    ASSERT_TRUE(Told());
    RunUntilIdle();
    EXPECT_EQ(dialogs.LastText(), QStringLiteral("План линии сохранён: %1 (приборов: 9).\n#4: не отвечает, в план не вошёл").arg(path));
    EXPECT_EQ(dialogs.messages.back().Kind, TMsgKind::Warning);
    const TPlanRead read = ReadLinePlan(path);
    ASSERT_TRUE(read.Ok);
    ASSERT_EQ(read.Plan.Rows.size(), 9u);
    EXPECT_EQ(read.Plan.AtAddress(4), nullptr);
}

TEST_F(PlanWindowTest, APlanWithAFaultIsRefusedAndNothingIsRead)
{
    DemoLine();
    const QString path = dir.filePath("bad.csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Written as UTF-8 without a mark. Threshold №2 of 140.0 lies past the range of 100.0, which
    // is the single fault of the row.
    f.write("Позиция;Адрес;Модель;Газ;Единица;Диапазон;Порог №2\r\nГЗ-1;1;СДВ-11;Метан (CH4);%НКПР;100.0 %НКПР;140.0 %НКПР\r\n");
    f.close();
    FromMenu(&TFormMain::ActApplyPlan, path);
    ASSERT_TRUE(Told());
    RunUntilIdle();
    // The fault and the refusal come in one message box, and the count of the refusal below makes
    // sure it is not added twice.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.LastText().startsWith("строка 2, столбец «Порог №2»")) << dialogs.LastText().toStdString();
    EXPECT_TRUE(dialogs.LastText().endsWith("План не принят, по нему ничего не будет записано."));
    EXPECT_EQ(dialogs.LastText().count("План не принят"), 1) << dialogs.LastText().toStdString();
    // The plan is judged before the line is used, so not even the reads are sent.
    for (const auto& d : bus.Detectors())
        EXPECT_TRUE(RequestsTaken(*d).empty()) << "#" << d->Address();
}

// "Назначить адреса по плану…": new detectors connected one at a time.
class PlanAddressWindowTest : public PlanWindowTest {
protected:
    // The file is closed and flushed when the function returns, before the window opens it. A
    // non-fatal check is used since the function returns a value.
    QString PlanFile(const QByteArray& text) const
    {
        const QString path = dir.filePath(QStringLiteral("plan.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    }

    // The menu's item with the plan given to its file dialog.
    void Address(const QString& plan)
    {
        // Triggered directly and not through FromMenu, which needs a detector at address 1; some
        // of these tests begin with an empty line. It also leaves the dialogs as they are, so
        // answers may be set before the call.
        QAction* item = form->ActAddressPlan;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->objectName(), "ActAddressPlan");
        EXPECT_TRUE(form->MenuLog->actions().contains(item));
        dialogs.openNames.push_back(plan);
        item->trigger();
    }

    // (register, value) of every write a detector took.
    static std::vector<std::pair<int, int>> Written(const SimDetector& d)
    {
        std::vector<std::pair<int, int>> out;
        for (const WireRequest& r : RequestsTaken(d))
            if (r.Function == 6)
                out.emplace_back(r.Reg, r.Value);
        return out;
    }

    QStringList Tied() const
    {
        QStringList out;
        for (const TTagTie& t : journal->TagTies)
            out << QStringLiteral("%1 #%2 0%3 %4").arg(t.Tag).arg(t.Address).arg(t.Serial).arg(QFileInfo(t.Plan).fileName());
        // Sorted, so the comparison does not depend on the order in which the ties were made.
        out.sort();
        return out;
    }

    // The questions asking for the next detector.
    QStringList Questions() const
    {
        QStringList out;
        // Filtered by text because the summary at the end is among the messages too.
        for (const ShownMessage& m : dialogs.messages)
            if (m.Text.contains(QStringLiteral("Подключите к линии следующий новый прибор")))
                out << m.Text;
        return out;
    }
};

using Writes = std::vector<std::pair<int, int>>;

// The rows left to assign differ in what they ask of a detector: ГЗ-1 names a model, ГЗ-2 gives
// just the address, and ГЗ-3 wants a СДВ-12 and another speed.
const QByteArray FourRows = "Позиция;Место;Адрес;Модель;Зав. номер;Скорость\r\n"
                            "ГЗ-0;щитовая;10;СДВ-11;09400299;\r\n"  // tied by its serial number
                            "ГЗ-1;насосная;11;СДВ-11;;\r\n"
                            "ГЗ-2;котельная;12;;;\r\n"
                            "ГЗ-3;склад;13;СДВ-12;;9600\r\n";

TEST_F(PlanAddressWindowTest, ThreeNewDetectorsConnectedOneAtATimeGetTheirPlannedAddressesAndTags)
{
    SimDetector& tiedAlready = AddDetector({.Address = 10, .Serial = 9400299});
    ASSERT_TRUE(Scan());
    const TLineSettings portLine = form->ComPort.Settings();
    // each question for the next detector: the engineer connects it, at the factory's address 1
    std::vector<SimDetector*> added;
    // They share address 1, so each must have been moved away before the next is connected, or two
    // would answer at once. The third is a СДВ-12, as ГЗ-3 requires.
    const SimDetectorSpec next[] = {
        {.Address = 1, .Serial = 9400201},
        {.Address = 1, .Serial = 9400202},
        {.Model = SimModel::Sdv12, .Address = 1, .Serial = 9500203},
    };
    // Runs as a message is shown and plays the engineer: the detector is on the bus before the
    // question is answered. The bound on the list keeps a further question from adding a fourth.
    dialogs.onMessage = [&](const ShownMessage& m) {
        if (m.Text.contains(QStringLiteral("Подключите")) && added.size() < std::size(next))
            added.push_back(&bus.Add(next[added.size()]));
    };
    Address(PlanFile(FourRows));
    ASSERT_TRUE(RunUntil([this] { return form->Line.Idle() && !dialogs.messages.empty(); }, 30 * 60 * 1000))
        << dialogs.Texts().join('\n').toStdString();
    RunUntilIdle();
    EXPECT_EQ(dialogs.openSpecs.front().Title, "Назначить адреса по плану…");
    ASSERT_EQ(added.size(), 3u) << dialogs.Texts().join('\n').toStdString();

    // each given its row's address (and ГЗ-3 its 9600 baud), nothing but register 0 written
    EXPECT_EQ(added[0]->Address(), 11);
    EXPECT_EQ(added[1]->Address(), 12);
    EXPECT_EQ(added[2]->Address(), 13);
    // The address is the high byte and the line settings the low one, 101 for 19200 8E1 and 100
    // for 9600 8E1: 11 * 256 + 101 = 2917, 12 * 256 + 101 = 3173 and 13 * 256 + 100 = 3428.
    EXPECT_EQ(Written(*added[0]), (Writes{{0, 2917}}));  // address 11, 19200 8E1
    EXPECT_EQ(Written(*added[1]), (Writes{{0, 3173}}));  // address 12
    EXPECT_EQ(Written(*added[2]), (Writes{{0, 3428}}));  // address 13, 9600 8E1
    EXPECT_EQ(added[2]->Line().BaudRate, 9600u);
    EXPECT_TRUE(Written(tiedAlready).empty());
    // each read back at its new address
    EXPECT_GE(ReadsTaken(*added[2]), 2);
    // ГЗ-0 is not among the new ties: its detector was recognised by the serial number in the plan
    // and was not assigned anything.
    EXPECT_EQ(Tied(), (QStringList{"ГЗ-1 #11 09400201 plan.csv", "ГЗ-2 #12 09400202 plan.csv", "ГЗ-3 #13 09500203 plan.csv"}));
    // one record of the address written a detector, its serial number the one read
    ASSERT_EQ(journal->Records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(journal->Records[i].Action, TJournalAction::Address);
        EXPECT_EQ(journal->Records[i].Serial, static_cast<std::int32_t>(next[i].Serial));
    }

    // asked before each, told what became of the one before; the tied ones left alone
    const QStringList asked = Questions();
    ASSERT_EQ(asked.size(), 3) << dialogs.Texts().join('\n').toStdString();
    // The first question has nothing before it, as no detector has been dealt with yet. The later
    // ones open with the result of the previous step and the detectors passed over.
    EXPECT_TRUE(asked[0].startsWith("Подключите к линии следующий новый прибор (по плану: ГЗ-1 (#11))"))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[1].startsWith("ГЗ-1 (#11): 09400201 назначен адрес 11, прочитан там\n"
                                    "#10 : 09400299 (СДВ-11): уже ГЗ-0 (#10)\n"
                                    "Подключите к линии следующий новый прибор (по плану: ГЗ-2 (#12))"))
        << asked[1].toStdString();
    EXPECT_TRUE(asked[2].contains("#11 : 09400201 (СДВ-11): уже ГЗ-1 (#11)")) << asked[2].toStdString();
    EXPECT_EQ(dialogs.messages[0].Buttons, TMsgButtons::OkCancel);
    EXPECT_TRUE(dialogs.LastText().startsWith("Назначение адресов по плану окончено.\n")) << dialogs.LastText().toStdString();
    EXPECT_TRUE(dialogs.LastText().contains("ГЗ-3 (#13): 09500203 назначен адрес 13, прочитан там")) << dialogs.LastText().toStdString();
    EXPECT_EQ(dialogs.messages.back().Kind, TMsgKind::Information);

    // the port back at its settings; the tree shows those addressed at them, with their tags
    EXPECT_EQ(form->ComPort.Settings(), portLine);
    EXPECT_EQ(Line()->Settings(), portLine);
    ASSERT_NE(Node(11), nullptr);
    EXPECT_EQ(Node(11)->text(0), "#11 : 09400201  ГЗ-1");
    EXPECT_EQ(Node(12)->text(0), "#12 : 09400202  ГЗ-2");
    EXPECT_EQ(Node(13), nullptr) << "at 9600 baud: not on the line at the port's settings";
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
    EXPECT_TRUE(form->Line.Idle());
}

TEST_F(PlanAddressWindowTest, CancelledBeforeTheFirstDetectorNothingIsSent)
{
    AddDetector({.Address = 10, .Serial = 9400299});
    ASSERT_TRUE(Scan());
    // The scan's own frames are dropped, so that whatever is left at the end was sent by the run.
    Line()->ClearWritten();
    dialogs.answers = {TMsgResult::Cancel};
    Address(PlanFile(FourRows));
    // The question and the summary. The question comes before anything is sent, so a cancel here
    // leaves the line untouched.
    ASSERT_TRUE(RunUntil([this] { return form->Line.Idle() && dialogs.messages.size() >= 2; }, 20000))
        << dialogs.Texts().join('\n').toStdString();
    EXPECT_TRUE(Line()->Written().empty());
    // A cancel is a normal way to finish, worded "окончено"; "прервано" is kept for a stop or a
    // lost port.
    EXPECT_EQ(dialogs.LastText(), "Назначение адресов по плану окончено.\nНовые приборы не найдены.");
    EXPECT_TRUE(journal->TagTies.empty());
}

// "Стоп", a lost port or the window's close while the port is at other settings than
// its own: at the read-back of a detector given 9600 baud, and during the search for
// the line's settings of one the scan at the factory's did not find.
struct AddressStopCase {
    const char* Name;
    SimDetectorSpec Detector;
    TLineEnd Why;
};
void PrintTo(const AddressStopCase& c, std::ostream* os) { *os << c.Name; }

class PlanAddressStopTest : public PlanAddressWindowTest, public ::testing::WithParamInterface<AddressStopCase> {};

TEST_P(PlanAddressStopTest, GivesThePortBackAtItsSettingsWithNothingSentAfter)
{
    const AddressStopCase& c = GetParam();
    ASSERT_TRUE(Scan());  // an empty line: the port opened
    const TLineSettings portLine = form->ComPort.Settings();
    // Added after the scan, so the run itself has to discover it.
    SimDetector& d = bus.Add(c.Detector);
    // A detector at settings other than the default ones is not found by the first scan and has to
    // be searched for. That decides which of the two moments the test waits for.
    const bool searched = !(c.Detector.Line == TLineSettings{});
    bool closed = false;
    QObject::connect(form.get(), &TFormMain::Closed, [&] { closed = true; });
    Address(PlanFile("Позиция;Адрес;Скорость\r\nГЗ-5;15;9600\r\n"));
    // the port at other settings than its own for the run's request on the line there
    ASSERT_TRUE(RunUntil(
        [&] {
            // The condition is evaluated again and again while waiting, and slows the detector
            // once its address is written. The write goes at full speed, and the read-back is then
            // left hanging when the end comes.
            if (!searched && !Written(d).empty())
                d.Faults.DelayUs = 400000;  // the read-back's reply is slow
            // The line leaving the port's own settings is the sign for both cases: the search
            // tries others, and the read-back is made at the planned 9600 baud.
            return !(Line()->Settings() == portLine);
        },
        30 * 60 * 1000));
    RunFor(50);  // the search's probe, or the read-back, on its way
    ASSERT_FALSE(form->Line.Idle());
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActStop);
    switch (c.Why) {
    case TLineEnd::Stopped: form->BtFind->click(); break;
    case TLineEnd::PortLost: ports.Unplug(PortName); break;
    default: form->close(); break;
    }
    ASSERT_TRUE(RunUntil([this] { return form->Line.Idle(); }, 20000));
    // Counted once the line is idle and compared after a further wait, which would show a late
    // retry or probe.
    const std::size_t taken = d.Requests().size();
    RunFor(5000);
    EXPECT_EQ(d.Requests().size(), taken) << "nothing is sent after the end";
    EXPECT_EQ(form->ComPort.Settings(), portLine);
    // At the read-back the new address may already be in the detector, but a tag is tied after the
    // detector has been read there, and that read was cut short.
    EXPECT_TRUE(journal->TagTies.empty());
    if (c.Why == TLineEnd::Closed) {
        EXPECT_TRUE(closed);
        EXPECT_FALSE(dialogs.LastText().startsWith("Назначение адресов")) << dialogs.LastText().toStdString();
        return;
    }
    // With the port lost there is no open line to set back, so here the settings kept by the
    // program are all that can be checked.
    if (c.Why == TLineEnd::Stopped) {
        EXPECT_EQ(Line()->Settings(), portLine);
    }
    EXPECT_TRUE(dialogs.LastText().startsWith("Назначение адресов по плану прервано.")) << dialogs.LastText().toStdString();
    EXPECT_EQ(dialogs.messages.back().Kind, TMsgKind::Warning);
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
}

// The first, third and fourth start from the default line settings and are caught at the
// read-back. The second, at 9600 with no parity, is caught during the search.
const AddressStopCase AddressStopCases[] = {
    {"stopped_at_the_read_back", {.Address = 1, .Serial = 9400201}, TLineEnd::Stopped},
    {"stopped_in_the_search", {.Address = 5, .Serial = 9400205, .Line = {9600, 8, TParity::pNone, TStopBits::sbOne}},
     TLineEnd::Stopped},
    {"port_lost_at_the_read_back", {.Address = 1, .Serial = 9400201}, TLineEnd::PortLost},
    {"window_closed_at_the_read_back", {.Address = 1, .Serial = 9400201}, TLineEnd::Closed},
};
// The lambda replaces the numeric suffix with the case's name, so a failing run can be told and
// picked out by it.
INSTANTIATE_TEST_SUITE_P(Stops, PlanAddressStopTest, ::testing::ValuesIn(AddressStopCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace sdv::test
