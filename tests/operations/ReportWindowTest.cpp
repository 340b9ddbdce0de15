// The reports from the device tree's pop-up menu: the line report reads every detector
// of the tree afresh and writes them all (one not answering said so, the journal's
// last calibrations beside); the certificate of the right-clicked detector is made of
// the journal, and nothing is asked or written without one.

#include "operations/WriteFixture.h"

#include "app/Reports.h"
#include "app/UnitJournal.h"
#include "operations/core/report/ReportData.h"
#include "support/CiSkip.h"
#include "support/MemoryJournal.h"
#include "support/PdfText.h"

#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTemporaryDir>

#include <memory>

namespace sdv::test {
namespace {

// The tests drive the main window against simulated detectors: they scan, pick an item from the
// detector's menu, wait for a message or an error and then look at the dialogs, the requests taken
// and the PDF. The answer to the save dialog is queued before the action starts. The journal is
// one for the whole program; Journal() sets it and TearDown clears it, so a test that does not
// call Journal() runs without one. A file that cannot be opened gives empty bytes.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ReportWindowTest : public WriteFixture {
protected:
    // The journal is set for the whole program and would outlive the test, so it is taken away
    // before the window's own clean-up.
    void TearDown() override
    {
        SetProgramJournal(nullptr);
        WriteFixture::TearDown();
    }

    // A menu item of the right-clicked detector, the file name given.
    void FromMenu(int address, QAction* QtActionOf(TFormMain&), const QString& path)
    {
        // The right click both selects the detector and opens the menu, so the detector must
        // already be in the tree from a scan.
        WindowFixture::Select(address, Qt::RightButton);
        ASSERT_TRUE(form->MenuLog->isVisible());
        QAction* item = QtActionOf(*form);
        ASSERT_TRUE(item->isVisible());
        // The item is triggered directly and not clicked, so the menu has to be hidden by hand.
        form->MenuLog->hide();
        // Cleared after the selection, so what the tests read later was caused by the chosen
        // action alone and not by the scan or by an earlier call.
        dialogs.Clear();
        for (const auto& d : bus.Detectors())
            d->ClearLog();
        // The name must be queued before the action is triggered, since the save dialog takes its
        // answer from here. An empty path queues none.
        if (!path.isEmpty())
            dialogs.saveNames.push_back(path);
        item->trigger();
    }
    void LineReport(int address, const QString& path)
    {
        FromMenu(address, [](TFormMain& f) { return f.ActLineReport; }, path);
    }
    void Certificate(int address, const QString& path)
    {
        FromMenu(address, [](TFormMain& f) { return f.ActCertificate; }, path);
    }
    // A message or an error ends the wait. The result is false if neither came in time, so callers
    // assert it before reading the texts.
    bool Told() { return RunUntil([this] { return !dialogs.messages.empty() || !dialogs.errors.isEmpty(); }, 20000); }

    // The test and the program share one journal object, so records added or failures set through
    // the returned pointer afterwards are seen by the program too.
    std::shared_ptr<TMemoryJournal> Journal()
    {
        auto journal = std::make_shared<TMemoryJournal>();
        SetProgramJournal(journal);
        return journal;
    }

    // The address is 5 for any serial number, so a test with two detectors relies on the serial
    // number alone. The readings lie a minute before and a minute after the calibration.
    static TJournalRecord Span(std::int32_t serial, const QDateTime& at)
    {
        TJournalRecord r;
        r.At = at.toUTC();
        r.Engineer = QStringLiteral("Сидоров С. С.");
        r.Address = 5;
        r.Serial = serial;
        r.Model = QStringLiteral("СДВ-11");
        r.Firmware = QStringLiteral("v0A.15");
        r.Gas = QStringLiteral("Метан (CH4)");
        r.Action = TJournalAction::Span;
        r.CalibrationGas = QStringLiteral("50.0 %НКПР");
        r.AsFound = {at.addSecs(-60), 47.5, QStringLiteral("47.5 %НКПР")};
        r.AsLeft = {at.addSecs(60), 50.1, QStringLiteral("50.1 %НКПР")};
        return r;
    }

    // The folder is removed with everything in it when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(ReportWindowTest, TheLineReportReadsEveryDetectorOfTheTreeAndWritesThemAll)
{
    SimDetector& a = AddDetector({.Model = SimModel::Sdv11, .Address = 5, .Serial = 9400500});
    SimDetector& b = AddDetector({.Model = SimModel::Sdv10, .Address = 6, .Serial = 8200600});
    SimDetector& c = AddDetector({.Model = SimModel::Sdv11, .Address = 7, .Serial = 9400700});
    ASSERT_TRUE(Scan());
    // Set only after the scan: the detector has to be in the tree first, or the report would not
    // ask it at all.
    c.Faults.Silent = true;  // gone quiet since the scan
    // The fault bit is added to the word as it stands, so the detector's other state bits keep
    // their values.
    b.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(b.Register(Reg::StateWord) | StateBit::Fault));
    const auto journal = Journal();
    // The date is counted back from today, since the window takes no time from the test. Seven
    // months is past the six-month interval, so the row must be marked overdue.
    TJournalRecord old = Span(9400500, QDateTime(QDate::currentDate().addMonths(-7), QTime(10, 0)));
    journal->Add(old, nullptr);

    const QString path = dir.filePath("line.pdf");
    LineReport(5, path);
    ASSERT_TRUE(Told());
    RunUntilIdle();

    // each detector asked once for its registers 0..18
    for (const SimDetector* d : {&a, &b, &c})
        EXPECT_EQ(RequestsTaken(*d), (std::vector<WireRequest>{{3, 0, 19}})) << int(d->Address());
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Протокол проверки линии сохранён:\n") + path});
    ASSERT_EQ(dialogs.saveSpecs.size(), 1u);
    EXPECT_EQ(dialogs.saveSpecs[0].DefaultExt, "pdf");

    QString why;
    const QString text = PdfText(FileBytes(path), &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    // Two detectors count as faulty: the one with the fault bit set and the one that did not
    // answer. The calibration's date is turned back to local time, because the record holds UTC.
    for (const QString& e : {QStringLiteral("09400500"), QStringLiteral("08200600"), QStringLiteral("09400700"),
                             QStringLiteral("СДВ-10"), QStringLiteral("нет ответа"), QStringLiteral("просрочена"),
                             old.At.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("нет в журнале"),
                             QStringLiteral("В неисправности 2")})
        EXPECT_TRUE(text.contains(e)) << e.toStdString() << " not in:\n" << text.toStdString();
}

// A missing journal does not stop the line report. Both the message and the document itself have
// to say that the calibrations are left out.
TEST_F(ReportWindowTest, WithoutAJournalTheLineReportSaysSo)
{
    AddDetector(SimModel::Sdv11, 5);
    ASSERT_TRUE(Scan());
    const QString path = dir.filePath("line.pdf");
    LineReport(5, path);
    ASSERT_TRUE(Told());
    EXPECT_EQ(dialogs.LastText(), QStringLiteral("Протокол проверки линии сохранён:\n") + path + "\n"
                                      + QStringLiteral("Журнал недоступен: протокол составлен без последних градуировок."));
    QString why;
    const QString text = PdfText(FileBytes(path), &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    EXPECT_TRUE(text.contains(QStringLiteral("журнал недоступен"))) << text.toStdString();
}

TEST_F(ReportWindowTest, ALineReportThatCannotBeWrittenIsToldBeforeTheDetectorsAreAsked)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    ASSERT_TRUE(Scan());
    LineReport(5, dir.filePath("no/such/folder/line.pdf"));
    // A fixed run is used here and not Told(), to leave time for requests that would be wrong. The
    // error alone would not show that the line stayed quiet.
    RunFor(3000);
    EXPECT_TRUE(RequestsTaken(d).empty());
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ReportWindowTest, AClosedPortIsToldAndNothingIsWritten)
{
    AddDetector(SimModel::Sdv11, 5);
    ASSERT_TRUE(Scan());
    // The port is closed after the scan, so the tree still lists the detector and the menu item
    // can be used.
    form->ComPort.SetActive(false);
    const QString path = dir.filePath("line.pdf");
    LineReport(5, path);
    ASSERT_TRUE(Told());
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Порт закрыт: приборы не прочитаны, протокол не составлен.")});
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ReportWindowTest, TheWindowClosedDuringTheReadsWritesNoReport)
{
    AddDetector(SimModel::Sdv11, 5);
    SimDetector& slow = AddDetector(SimModel::Sdv11, 6, 9400600);
    ASSERT_TRUE(Scan());
    // A reply held back for half a second keeps the run going long enough for the window to be
    // closed in the middle of it.
    slow.Faults.DelayUs = 500000;
    const QString path = dir.filePath("line.pdf");
    LineReport(5, path);
    // Waits until the second detector has been asked, so the close falls between a request and its
    // reply.
    ASSERT_TRUE(RunUntil([&] { return !slow.Requests().empty(); }));
    bool closed = false;
    // Connected before the close is asked for, so the signal cannot be missed.
    QObject::connect(form.get(), &TFormMain::Closed, [&closed] { closed = true; });
    form->close();
    RunFor(2000);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(closed) << "the close asked for during the run goes on once the run has ended";
    EXPECT_TRUE(form->Line.Idle());
}

// The third detector is there to prove the stop: the second has already been asked when it comes,
// and the third must never be.
TEST_F(ReportWindowTest, StopEndsTheReadsAndWritesNoReport)
{
    AddDetector(SimModel::Sdv11, 5);
    SimDetector& slow = AddDetector(SimModel::Sdv11, 6, 9400600);
    SimDetector& last = AddDetector(SimModel::Sdv11, 7, 9400700);
    ASSERT_TRUE(Scan());
    slow.Faults.DelayUs = 500000;
    const QString path = dir.filePath("line.pdf");
    LineReport(5, path);
    ASSERT_TRUE(RunUntil([&] { return !slow.Requests().empty(); }));
    // One button serves both actions. It offers Stop while the run lasts and must go back to Find
    // afterwards, which is checked at the end.
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActStop);
    form->BtFind->click();
    ASSERT_TRUE(Told());
    // The message may come before the line is free, so the test runs on until idle before it
    // checks the button and the run.
    RunUntilIdle();
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Чтение приборов прервано: протокол не составлен.")});
    EXPECT_TRUE(RequestsTaken(last).empty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
    EXPECT_FALSE(form->Line.CurrentRun());
    EXPECT_TRUE(form->Line.Idle());
}

TEST_F(ReportWindowTest, TheCertificateOfTheRightClickedDetectorFromTheJournal)
{
    AddDetector({.Model = SimModel::Sdv11, .Address = 5, .Serial = 9400500});
    AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600});
    ASSERT_TRUE(Scan());
    const auto journal = Journal();
    // Detector 5's record is the older of the two. A certificate made from the newest record, not
    // by serial number, would be detector 6's.
    TJournalRecord five = Span(9400500, QDateTime::currentDateTime().addSecs(-3600));
    TJournalRecord six = Span(9400600, QDateTime::currentDateTime().addSecs(-1800));
    six.AsLeft.Text = QStringLiteral("49.0 %НКПР");
    journal->Add(five, nullptr);
    journal->Add(six, nullptr);

    const QString path = dir.filePath("cert.pdf");
    Certificate(5, path);
    ASSERT_TRUE(Told());
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Протокол градуировки сохранён:\n") + path});
    ASSERT_EQ(dialogs.saveSpecs.size(), 1u);
    // The file name offered already holds the padded serial number, so certificates of different
    // detectors do not get the same name.
    EXPECT_TRUE(dialogs.saveSpecs[0].FileName.contains("09400500")) << dialogs.saveSpecs[0].FileName.toStdString();
    QString why;
    const QString text = PdfText(FileBytes(path), &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    for (const QString& e : {QStringLiteral("Протокол градуировки"), QStringLiteral("09400500"), QStringLiteral("Сидоров С. С."),
                             QStringLiteral("47.5 %НКПР"), QStringLiteral("50.1 %НКПР")})
        EXPECT_TRUE(text.contains(e)) << e.toStdString() << " not in:\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("09400600"))) << text.toStdString();
}

TEST_F(ReportWindowTest, TheJournalWindowMakesTheCertificateOfTheSelectedRecordsDetector)
{
    AddDetector({.Model = SimModel::Sdv11, .Address = 5, .Serial = 9400500});
    AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600});
    ASSERT_TRUE(Scan());
    const auto journal = Journal();
    TJournalRecord five = Span(9400500, QDateTime::currentDateTime().addSecs(-3600));
    TJournalRecord six = Span(9400600, QDateTime::currentDateTime().addSecs(-1800));
    journal->Add(five, nullptr);
    journal->Add(six, nullptr);

    form->ActJournal->trigger();
    ASSERT_NE(form->FormJournal, nullptr);
    QTableView* table = form->FormJournal->Table;
    ASSERT_GE(table->model()->rowCount(), 2);
    table->selectRow(1);  // newest first: the second row is detector 5's
    // This path does not go through FromMenu, so the dialogs are cleared and the file name is
    // queued here.
    dialogs.Clear();
    const QString path = dir.filePath("from-journal.pdf");
    dialogs.saveNames.push_back(path);
    EXPECT_FALSE(form->FormJournal->GasCurve->isVisibleTo(form->FormJournal)) << "a span has no curve";
    // The certificate follows the row selected in the journal; no detector has been chosen in the
    // tree.
    form->FormJournal->BtCertificate->click();
    ASSERT_TRUE(Told());
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Протокол градуировки сохранён:\n") + path});
    QString why;
    const QString text = PdfText(FileBytes(path), &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    EXPECT_TRUE(text.contains(QStringLiteral("09400500"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("09400600"))) << text.toStdString();
}

// Two different refusals: first there is no journal at all, then there is one without records. The
// second message has to name the detector.
TEST_F(ReportWindowTest, NoCertificateIsAskedForWithoutTheJournalOrItsCalibrations)
{
    AddDetector({.Model = SimModel::Sdv11, .Address = 5, .Serial = 9400500});
    ASSERT_TRUE(Scan());
    const QString path = dir.filePath("cert.pdf");
    Certificate(5, path);
    ASSERT_TRUE(Told());
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Журнал недоступен: протокол градуировки составляется по записям журнала.")});

    // The returned pointer is not needed, as the program keeps the empty journal alive by itself.
    Journal();
    Certificate(5, path);
    ASSERT_TRUE(Told());
    EXPECT_TRUE(dialogs.LastText().contains("09400500")) << dialogs.LastText().toStdString();
    EXPECT_TRUE(dialogs.saveSpecs.empty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ReportWindowTest, AJournalThatCannotBeReadMakesNeitherReportAndSaysWhy)
{
    AddDetector({.Model = SimModel::Sdv11, .Address = 5, .Serial = 9400500});
    ASSERT_TRUE(Scan());
    const auto journal = Journal();
    TJournalRecord five = Span(9400500, QDateTime::currentDateTime().addSecs(-3600));
    journal->Add(five, nullptr);
    // The record added before would be enough for both documents, so the read failure is the only
    // thing that stops them.
    journal->ReadFailsWith = QStringLiteral("файл журнала j.sqlite повреждён или не является журналом: "
                                            "database disk image is malformed");
    const QString said = QStringLiteral("Журнал работ не прочитан: файл журнала j.sqlite повреждён или не является "
                                        "журналом: database disk image is malformed");

    const QString line = dir.filePath("line.pdf");
    LineReport(5, line);
    ASSERT_TRUE(Told());
    RunUntilIdle();
    EXPECT_EQ(dialogs.errors, QStringList{said});
    EXPECT_TRUE(dialogs.messages.empty()) << "nothing said to be saved";
    EXPECT_FALSE(QFile::exists(line));

    const QString certificate = dir.filePath("cert.pdf");
    // The second action clears the dialogs first, so the reason found below is the certificate's
    // own and not the line report's.
    Certificate(5, certificate);
    ASSERT_TRUE(Told());
    EXPECT_EQ(dialogs.Texts(), QStringList{said});
    EXPECT_TRUE(dialogs.saveSpecs.empty()) << "no file asked for";
    EXPECT_FALSE(QFile::exists(certificate));
}

TEST_F(ReportWindowTest, TheJournalWindowDrawsAGasTestsCurve)
{
    auto journal = Journal();
    // A span record is turned into a gas test by changing its action and adding the curve; the
    // other fields do not matter here.
    TJournalRecord test = Span(9400500, QDateTime::currentDateTime().addSecs(-60));
    test.Action = TJournalAction::GasTest;
    TGasTestRecord g;
    g.Params.Applied = 50.0;
    g.Params.Unit = QStringLiteral("%НКПР");
    // A hundred points in steps of 50 and 0.5: the last is 4950 and 49.5, just under the 50.0
    // applied.
    for (int i = 0; i < 100; ++i)
        g.Curve.push_back({i * 50, i * 0.5, 0});
    test.GasTest = g;
    journal->Add(test, nullptr);
    form->ActJournal->trigger();
    ASSERT_NE(form->FormJournal, nullptr);
    form->FormJournal->Table->selectRow(0);
    EXPECT_TRUE(form->FormJournal->GasCurve->isVisibleTo(form->FormJournal));
    // Every point recorded must reach the curve, none thinned out or dropped.
    EXPECT_EQ(form->FormJournal->GasCurve->Samples().size(), 100u);
}

}  // namespace
}  // namespace sdv::test
