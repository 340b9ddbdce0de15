// The calibration certificate and the line report: what they are made of (the journal's
// records of a visit, the detectors as the panel decodes them), and the PDF files as a
// reader sees them (their text taken out by pdftotext).

#include "operations/core/report/ReportData.h"
#include "operations/core/report/ReportPdf.h"
#include "sim/DemoLine.h"
#include "sim/SimBus.h"
#include "sim/SimDetector.h"
#include "support/CiSkip.h"
#include "support/MemoryJournal.h"
#include "support/PdfText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

// The helpers make journal records and register snapshots, MakeCertificate and MakeLineReport turn
// them into plain data, and the PDF functions render that data. Rules about visits, due dates and
// faults are checked on the data, while the PDF tests search the extracted text. The current time
// is passed in as an argument, so the expected dates stay fixed whenever the tests run.
// DocumentsOf feeds one journal to both documents so that their answers can be compared.
constexpr std::int32_t Serial = 9400102;
constexpr std::int32_t OtherSerial = 9500103;

// The arguments are local wall-clock time, and the result is the same moment in UTC. In a zone
// three hours ahead, 09:30 is stored as 06:30 and has to come back as 09:30 in the certificate.
QDateTime LocalAt(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute)).toUTC();
}

// The text is fixed to one decimal, so 46.3 gives "46.3 %НКПР" and 0.0 gives "0.0 %НКПР". The
// second percent sign is followed by a letter, not a digit, so arg() leaves it in place.
TJournalReading Reading(const QDateTime& at, double value)
{
    return {at, value, QStringLiteral("%1 %НКПР").arg(value, 0, 'f', 1)};
}

// The record has no readings, calibration gas or message; a test adds those it needs. The address
// is 1 whatever the serial number, so two detectors' records can be told apart by serial number
// only.
TJournalRecord Calibration(std::int32_t serial, TJournalAction action, const QDateTime& at,
                           TJournalResult result = TJournalResult::Done)
{
    TJournalRecord r;
    r.At = at;
    r.Engineer = QStringLiteral("Петров П. П.");
    r.Port = QStringLiteral("/dev/ttyUSB0");
    r.Address = 1;
    r.Serial = serial;
    r.Model = QStringLiteral("СДВ-11");
    r.Firmware = QStringLiteral("v0A.15");
    r.Gas = QStringLiteral("Метан (CH4)");
    r.Range = QStringLiteral("100.0 %НКПР");
    r.Threshold1 = QStringLiteral("20.0 %НКПР");
    r.Threshold2 = QStringLiteral("40.0 %НКПР");
    r.Action = action;
    r.Result = result;
    return r;
}

// A visit on 10 March (zero, a failed span, the span again, an options write between)
// after one on 2 March, and another detector's calibration the same day.
TMemoryJournal VisitJournal()
{
    TMemoryJournal j;
    // Taking the record by value lets the temporary that Calibration returns be passed straight
    // in, and leaves a caller's own record untouched.
    const auto add = [&j](TJournalRecord r) { j.Add(r, nullptr); };
    // This span is done and belongs to the same detector, so only its date keeps it off the
    // certificate for 10 March.
    add(Calibration(Serial, TJournalAction::Span, LocalAt(2, 9, 0)));
    TJournalRecord zero = Calibration(Serial, TJournalAction::Zero, LocalAt(10, 9, 5));
    zero.AsFound = Reading(LocalAt(10, 9, 4), 1.2);
    zero.AsLeft = Reading(LocalAt(10, 9, 6), 0.0);
    add(zero);
    // The failed span gets no readings, which is what makes the certificate show a dash for them.
    TJournalRecord failed = Calibration(Serial, TJournalAction::Span, LocalAt(10, 9, 20), TJournalResult::Failed);
    failed.CalibrationGas = QStringLiteral("50.0 %НКПР");
    failed.Message = QStringLiteral("Ошибка градуировки!");
    add(failed);
    add(Calibration(Serial, TJournalAction::Options, LocalAt(10, 9, 25)));
    // The other detector's span falls between two records of the visit, so taking a plain time
    // range of the journal would wrongly include it.
    add(Calibration(OtherSerial, TJournalAction::Span, LocalAt(10, 9, 28)));
    TJournalRecord span = Calibration(Serial, TJournalAction::Span, LocalAt(10, 9, 30));
    span.CalibrationGas = QStringLiteral("50.0 %НКПР");
    span.AsFound = Reading(LocalAt(10, 9, 29), 46.3);
    span.AsLeft = Reading(LocalAt(10, 9, 32), 49.9);
    add(span);
    return j;
}

TEST(Certificate, IsTheLastVisitOfThatDetectorOldestFirst)
{
    TMemoryJournal journal = VisitJournal();
    // The interval is kept as text and read as a number of months. Journals without this setting
    // get six months, as the other tests' due dates show.
    journal.Settings.insert(QStringLiteral("calibration_interval_months"), QStringLiteral("12"));
    QString why;
    const std::optional<TCertificate> c = MakeCertificate(journal, Serial, LocalAt(11, 8, 0), &why);
    ASSERT_TRUE(c) << why.toStdString();
    // The visit is a local date. The records of that day run from 09:05 to 09:30, and all of this
    // detector's calibrations among them belong to it.
    EXPECT_EQ(c->Visit, QDate(2026, 3, 10));
    ASSERT_EQ(c->Calibrations.size(), 3u);  // not the span of 2 March, the options or the other detector
    EXPECT_EQ(c->Calibrations[0].Action, QStringLiteral("Установка нуля"));
    EXPECT_EQ(c->Calibrations[0].AsFound, QStringLiteral("1.2 %НКПР"));
    EXPECT_EQ(c->Calibrations[0].AsLeft, QStringLiteral("0.0 %НКПР"));
    // A failed attempt on the day of the visit is listed with its message, not dropped in favour
    // of the span that succeeded ten minutes later.
    EXPECT_EQ(c->Calibrations[1].Result, QStringLiteral("не выполнено"));
    EXPECT_EQ(c->Calibrations[1].Message, QStringLiteral("Ошибка градуировки!"));
    EXPECT_EQ(c->Calibrations[1].AsLeft, QStringLiteral("-"));
    EXPECT_EQ(c->Calibrations[2].CalibrationGas, QStringLiteral("50.0 %НКПР"));
    // The journal holds this time in UTC, so the check passes only if the certificate has turned
    // it back into local time.
    EXPECT_EQ(c->Calibrations[2].At.time(), QTime(9, 30));
    EXPECT_EQ(c->IntervalMonths, 12);
    // Twelve months from the visit: 10 March 2026 becomes 10 March 2027.
    EXPECT_EQ(c->NextDue, QDate(2027, 3, 10));
    EXPECT_EQ(c->Engineer, QStringLiteral("Петров П. П."));
    EXPECT_EQ(c->Model, QStringLiteral("СДВ-11"));
}

// No interval is set, so a due date is six months after the visit: 10 March gives 10 September.
// Only a zero or a span that was done sets one in these cases. A reset or an output trim still
// makes a certificate, but one without a due date.
TEST(Certificate, NextDueOnlyAfterACalibrationThatWasDone)
{
    struct Case {
        const char* name;
        std::vector<std::pair<TJournalAction, TJournalResult>> visit;
        // A null QDate means that no next calibration is due.
        QDate due;
    };
    const Case cases[] = {
        {"span done", {{TJournalAction::Span, TJournalResult::Done}}, QDate(2026, 9, 10)},
        {"span refused", {{TJournalAction::Span, TJournalResult::Refused}}, QDate()},
        {"only a reset", {{TJournalAction::Reset, TJournalResult::Done}}, QDate()},
        {"only the output trim", {{TJournalAction::OutputTrim, TJournalResult::Done}}, QDate()},
        {"zero, then a failed span", {{TJournalAction::Zero, TJournalResult::Done},
                                      {TJournalAction::Span, TJournalResult::Failed}}, QDate(2026, 9, 10)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TMemoryJournal journal;
        // Each attempt gets its own minute, so the order by time is the order written in the case.
        int minute = 0;
        for (const auto& [action, result] : k.visit) {
            TJournalRecord r = Calibration(Serial, action, LocalAt(10, 10, minute++), result);
            journal.Add(r, nullptr);
        }
        const std::optional<TCertificate> c = MakeCertificate(journal, Serial, LocalAt(10, 12, 0), nullptr);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->NextDue, k.due);
        // All attempts of a case fall on one day, so each is listed whatever its action or result,
        // even where it sets no due date.
        EXPECT_EQ(c->Calibrations.size(), k.visit.size());
    }
}

// The journal does hold a record of this detector, but writing options is no calibration. The
// reason given must name the detector by its padded serial number.
TEST(Certificate, RefusedWithoutACalibrationOfTheDetector)
{
    TMemoryJournal journal;
    TJournalRecord options = Calibration(Serial, TJournalAction::Options, LocalAt(10, 9, 0));
    journal.Add(options, nullptr);
    QString why;
    EXPECT_FALSE(MakeCertificate(journal, Serial, LocalAt(10, 12, 0), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("09400102"))) << why.toStdString();
}

TEST(CertificatePdf, ItsTextHoldsTheDetectorAndTheVisitInCyrillic)
{
    TMemoryJournal journal = VisitJournal();
    const std::optional<TCertificate> c = MakeCertificate(journal, Serial, LocalAt(11, 8, 0), nullptr);
    ASSERT_TRUE(c);
    const QByteArray pdf = CertificatePdf(*c);
    // This check needs no text extraction, so it runs even where the text cannot be read and the
    // rest is skipped.
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    QString why;
    const QString text = PdfText(pdf, &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    // The program name with its version is spelled out here and has to change along with the
    // program. The date 10.09.2026 is the visit of 10 March plus the six months used when no
    // interval is set.
    for (const QString& expected :
         {QStringLiteral("Протокол градуировки"), QStringLiteral("SDV Tool 2.7.4"), QStringLiteral("Петров П. П."),
          QStringLiteral("СДВ-11"), QStringLiteral("09400102"), QStringLiteral("v0A.15"),
          QStringLiteral("Метан (CH4)"), QStringLiteral("100.0 %НКПР"), QStringLiteral("20.0 %НКПР"),
          QStringLiteral("40.0 %НКПР"), QStringLiteral("Градуировка 10.03.2026"), QStringLiteral("Установка нуля"),
          QStringLiteral("1.2 %НКПР"), QStringLiteral("46.3 %НКПР"), QStringLiteral("49.9 %НКПР"),
          QStringLiteral("Ошибка градуировки!"), QStringLiteral("не выполнено"), QStringLiteral("выполнено"),
          QStringLiteral("до 10.09.2026"), QStringLiteral("подпись"), QStringLiteral("Стр. 1 из 1")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " not in:\n" << text.toStdString();
}

// Registers 0..18 of the demo line's detectors, by address.
TRegisterSnapshot DemoRegisters(int address)
{
    // Each call builds its own bus, so no test can see registers that another one changed.
    SimBus bus;
    AddDemoDetectors(bus);
    TRegisterSnapshot regs{};
    // The result of At is dereferenced unchecked, so the address must be one that AddDemoDetectors
    // fills. The reference points into the local bus, which is why the registers are copied out
    // before returning.
    const auto& r = bus.At(static_cast<std::uint8_t>(address))->Registers();
    std::copy(r.begin(), r.end(), regs.begin());
    return regs;
}

// ------------------------------------------------------------------ one visit for both documents

// The visit and the last calibration as each document tells them, from the same journal.
struct BothDocuments {
    std::optional<TCertificate> Certificate;
    TLineReportRow Row;
};

// The row is taken from a report of a single detector, so a test can set it beside the certificate
// made from the same journal at the same moment.
BothDocuments DocumentsOf(const IJournal& journal, const QDateTime& now)
{
    BothDocuments both;
    both.Certificate = MakeCertificate(journal, Serial, now, nullptr);
    TReportDetector d = ReportDetectorOf(1, DemoRegisters(1));
    // The row finds its calibrations by serial number, so the detector must carry the number that
    // the journal records were written under.
    d.Serial = Serial;
    const std::optional<TLineReport> line = MakeLineReport({d}, &journal, now, {}, {}, nullptr);
    // If no report was made, Row keeps its default values, with null dates.
    if (line && line->Rows.size() == 1)
        both.Row = line->Rows.front();
    return both;
}

// The visit is the last day on which a calibration was done. Only when none was ever done does the
// last day of attempts take its place. Later refusals and failures therefore neither move the
// visit nor clear the due date.
TEST(CalibrationVisit, ARefusedOrFailedAttemptHidesNoCalibrationThatWasDone)
{
    struct Attempt {
        TJournalAction Action;
        int Day, Hour;
        TJournalResult Result;
    };
    struct Case {
        const char* name;
        std::vector<Attempt> attempts;
        QDate visit;
        std::size_t listed;  // calibrations on the certificate
        QDate done;          // the last calibration done (invalid: none)
        QDate due;
    };
    using A = TJournalAction;
    using R = TJournalResult;
    // In the second case the zero of 10 March is followed by attempts on 11 and 12 March that came
    // to nothing, so the visit stays 10 March with one entry. In the third the failed span shares
    // the day and makes two. In the last nothing was done, so the visit is 11 March, the later
    // day, with its one attempt.
    const Case cases[] = {
        {"a span done, then a zero refused the next day",
         {{A::Span, 10, 9, R::Done}, {A::Zero, 11, 9, R::Refused}}, QDate(2026, 3, 10), 1, QDate(2026, 3, 10),
         QDate(2026, 9, 10)},
        {"a zero done, then a span failed and a toxic zero refused on later days",
         {{A::Zero, 10, 9, R::Done}, {A::Span, 11, 9, R::Failed}, {A::ToxicZero, 12, 9, R::Refused}},
         QDate(2026, 3, 10), 1, QDate(2026, 3, 10), QDate(2026, 9, 10)},
        {"a zero done, then a span failed the same day",
         {{A::Zero, 10, 9, R::Done}, {A::Span, 10, 10, R::Failed}}, QDate(2026, 3, 10), 2, QDate(2026, 3, 10),
         QDate(2026, 9, 10)},
        {"a visit of two days back, then one done again",
         {{A::Span, 2, 9, R::Done}, {A::Zero, 10, 9, R::Refused}, {A::Zero, 10, 10, R::Done}},
         QDate(2026, 3, 10), 2, QDate(2026, 3, 10), QDate(2026, 9, 10)},
        {"nothing ever done", {{A::Span, 10, 9, R::Failed}, {A::Zero, 11, 9, R::Refused}}, QDate(2026, 3, 11), 1,
         QDate(), QDate()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TMemoryJournal journal;
        for (const Attempt& a : k.attempts) {
            TJournalRecord r = Calibration(Serial, a.Action, LocalAt(a.Day, a.Hour, 0), a.Result);
            journal.Add(r, nullptr);
        }
        // 20 March is later than every attempt and well before the earliest due date in the table.
        const BothDocuments both = DocumentsOf(journal, LocalAt(20, 12, 0));
        ASSERT_TRUE(both.Certificate);
        EXPECT_EQ(both.Certificate->Visit, k.visit);
        EXPECT_EQ(both.Certificate->Calibrations.size(), k.listed);
        EXPECT_EQ(both.Certificate->NextDue, k.due);
        // Where nothing was done the row holds an invalid date and time, whose date equals the
        // null QDate in the case.
        EXPECT_EQ(both.Row.LastCalibration.date(), k.done);
        EXPECT_EQ(both.Row.NextDue, k.due) << "the line report says what the certificate says";
    }
}

TEST(CalibrationVisit, BothPdfsTellTheSpanDoneAndItsDueDate)
{
    // a span on 10.03, then a zero on 11.03 that the program's own check refused
    TMemoryJournal journal;
    TJournalRecord span = Calibration(Serial, TJournalAction::Span, LocalAt(10, 9, 30));
    span.CalibrationGas = QStringLiteral("50.0 %НКПР");
    span.AsFound = Reading(LocalAt(10, 9, 29), 46.3);
    span.AsLeft = Reading(LocalAt(10, 9, 32), 49.9);
    journal.Add(span, nullptr);
    // The refused attempt is both the newest record and on another day, so a certificate made from
    // the newest record would show it in place of the span.
    TJournalRecord zero = Calibration(Serial, TJournalAction::ToxicZero, LocalAt(11, 14, 15), TJournalResult::Refused);
    zero.Message = QStringLiteral("Установка нуля отменена: показания 12.0 не ниже порога №1 (10.0)");
    journal.Add(zero, nullptr);

    // Both documents are made as of 20 March, so 11.03.2026 in the certificate could come only
    // from the refused zero.
    const BothDocuments both = DocumentsOf(journal, LocalAt(20, 12, 0));
    ASSERT_TRUE(both.Certificate);
    // The report is put together by hand around the row already made, so the PDF shows exactly
    // what was compared with the certificate.
    TLineReport line;
    line.Program = ReportProgram();
    line.JournalAvailable = true;
    line.Rows.push_back(both.Row);
    QString why;
    const QString certificate = PdfText(CertificatePdf(*both.Certificate), &why);
    const QString report = PdfText(LineReportPdf(line), &why);
    if (certificate.isEmpty() || report.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    for (const QString& e : {QStringLiteral("Градуировка 10.03.2026"), QStringLiteral("49.9 %НКПР"),
                             QStringLiteral("до 10.09.2026")})
        EXPECT_TRUE(certificate.contains(e)) << e.toStdString() << " not in:\n" << certificate.toStdString();
    // These would show the refused attempt: its date, the word for a refusal, and a next
    // calibration that is not set.
    for (const QString& e : {QStringLiteral("11.03.2026"), QStringLiteral("отказ"), QStringLiteral("не назначена")})
        EXPECT_FALSE(certificate.contains(e)) << e.toStdString() << " in:\n" << certificate.toStdString();
    for (const QString& e : {QStringLiteral("10.03.2026"), QStringLiteral("10.09.2026")})
        EXPECT_TRUE(report.contains(e)) << e.toStdString() << " not in:\n" << report.toStdString();
}

// The journal holds a full visit, so a missing certificate here comes from the read failure and
// not from a lack of records. An unreadable journal must not look like an empty one, which would
// report the detector as never calibrated.
TEST(CalibrationVisit, AJournalThatCannotBeReadMakesNeitherDocument)
{
    TMemoryJournal journal = VisitJournal();
    journal.ReadFailsWith = QStringLiteral("файл журнала j.sqlite повреждён или не является журналом: "
                                           "database disk image is malformed");
    QString why;
    EXPECT_FALSE(MakeCertificate(journal, Serial, LocalAt(11, 8, 0), &why));
    // The journal's own reason is passed on whole after a fixed opening.
    EXPECT_EQ(why, QStringLiteral("Журнал работ не прочитан: файл журнала j.sqlite повреждён или не является "
                                  "журналом: database disk image is malformed"));
    TReportDetector d = ReportDetectorOf(1, DemoRegisters(1));
    d.Serial = Serial;
    // Cleared so that the next check cannot pass on the text left by the certificate.
    why.clear();
    // A journal that is given but cannot be read stops the report, while a null journal lets it be
    // made with a note in each row.
    EXPECT_FALSE(MakeLineReport({d}, &journal, LocalAt(11, 8, 0), {}, {}, &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("Журнал работ не прочитан: файл журнала j.sqlite повреждён")))
        << why.toStdString();
}

// The expected texts are decoded from the registers that the demo line sets up, so a change to
// those detectors has to be followed here.
TEST(LineReport, DetectorsAsThePanelShowsThem)
{
    const TReportDetector methane = ReportDetectorOf(DemoAddress::Methane, DemoRegisters(DemoAddress::Methane));
    EXPECT_EQ(methane.Model, QStringLiteral("СДВ-11"));
    EXPECT_EQ(methane.Gas, QStringLiteral("Метан (CH4)"));
    EXPECT_EQ(methane.Range, QStringLiteral("100.0 %НКПР"));
    EXPECT_EQ(methane.Reading, QStringLiteral("8.5 %НКПР"));
    EXPECT_EQ(methane.Line, QStringLiteral("19200, Чет, 1"));
    EXPECT_EQ(methane.Firmware, QStringLiteral("v0A.15"));
    EXPECT_FALSE(methane.Fault);
    const TReportDetector fault = ReportDetectorOf(DemoAddress::InFault, DemoRegisters(DemoAddress::InFault));
    // The fault is told twice: as a flag, which the report counts, and in words naming what is
    // wrong.
    EXPECT_TRUE(fault.Fault);
    EXPECT_TRUE(fault.State.contains(QStringLiteral("Отсутствует датчик"))) << fault.State.toStdString();
}

TEST(LineReport, LastCalibrationNextDueAndOverdue)
{
    TMemoryJournal journal;
    // the methane detector's last zero was 8 months ago: overdue at 6 months; the
    // propane detector's span 2 months ago (a failed zero since does not count)
    const QDateTime now = QDateTime(QDate(2026, 11, 20), QTime(12, 0));
    // Eight months before 20 November is 20 March. Six months on from there is 20 September,
    // already past, so this detector is overdue.
    TJournalRecord old = Calibration(Serial, TJournalAction::Zero, now.addMonths(-8));
    journal.Add(old, nullptr);
    // Two months back is 20 September, which makes the next calibration due on 20 March 2027.
    TJournalRecord recent = Calibration(OtherSerial, TJournalAction::Span, now.addMonths(-2));
    journal.Add(recent, nullptr);
    TJournalRecord failed = Calibration(OtherSerial, TJournalAction::Zero, now.addDays(-1), TJournalResult::Failed);
    journal.Add(failed, nullptr);
    TReportDetector a = ReportDetectorOf(1, DemoRegisters(1));
    TReportDetector b = ReportDetectorOf(2, DemoRegisters(2));
    a.Serial = Serial;
    b.Serial = OtherSerial;
    // This serial number has no journal record, and the detector has no registers to decode, only
    // the reason why it did not answer.
    const TReportDetector c = UnansweredDetector(7, 8600199, QStringLiteral("Timeout!"));

    // value() throws if no report was made, which fails the test before any row is looked at.
    const TLineReport r =
        MakeLineReport({a, b, c}, &journal, now, QStringLiteral("COM3"), QStringLiteral("Иванов"), nullptr).value();
    ASSERT_EQ(r.Rows.size(), 3u);
    EXPECT_TRUE(r.Rows[0].Overdue);
    // The due date is the zero's date plus six months: now minus eight months plus six is now
    // minus two.
    EXPECT_EQ(r.Rows[0].NextDue, now.addMonths(-2).date());
    EXPECT_FALSE(r.Rows[1].Overdue);
    EXPECT_EQ(r.Rows[1].LastCalibration.date(), now.addMonths(-2).date());
    EXPECT_EQ(r.Rows[2].CalibrationNote, QStringLiteral("нет в журнале"));
    EXPECT_TRUE(r.Rows[2].Detector.Fault);
    EXPECT_EQ(r.OverdueCount, 1);
    // The one fault is the detector that did not answer; the two decoded from registers count as
    // sound.
    EXPECT_EQ(r.Faults, 1);

    // The same detector was overdue above. With no journal nothing is known of its calibrations,
    // so it is not called overdue and the note says why.
    const TLineReport without = MakeLineReport({a}, nullptr, now, QStringLiteral("COM3"), QString(), nullptr).value();
    EXPECT_FALSE(without.JournalAvailable);
    EXPECT_EQ(without.Rows[0].CalibrationNote, QStringLiteral("журнал недоступен"));
    EXPECT_FALSE(without.Rows[0].Overdue);
}

TEST(LineReportPdf, ItsTextHoldsEveryDetectorAndTheMarks)
{
    std::vector<TReportDetector> detectors;
    // The loop takes every address from the first to the last, so the demo detectors must have
    // addresses without gaps.
    for (int a = DemoAddress::Methane; a <= DemoAddress::Last; ++a)
        detectors.push_back(ReportDetectorOf(a, DemoRegisters(a)));
    TMemoryJournal journal;
    const QDateTime now = QDateTime(QDate(2026, 11, 20), QTime(12, 0));
    // Only the first detector gets a record. 15 January plus six months is 15 July, past by 20
    // November, so its row is marked overdue while the others are not in the journal.
    TJournalRecord old = Calibration(detectors[0].Serial, TJournalAction::Span, QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
    journal.Add(old, nullptr);
    const TLineReport r =
        MakeLineReport(detectors, &journal, now, DemoLineText, QStringLiteral("Иванов И. И."), nullptr).value();
    QString why;
    const QString text = PdfText(LineReportPdf(r), &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    QStringList expected{QStringLiteral("Протокол проверки линии"), QStringLiteral("Иванов И. И."),
                         QStringLiteral("Демонстрационная линия"), QStringLiteral("15.01.2026"),
                         QStringLiteral("15.07.2026"), QStringLiteral("просрочена"), QStringLiteral("нет в журнале"),
                         QStringLiteral("Отсутствует датчик"), QStringLiteral("19200, Чет, 1")};
    // One zero is put in front of the number, which matches the eight-digit form only for serial
    // numbers of seven digits.
    for (const TReportDetector& d : detectors)
        expected << QLatin1Char('0') + QString::number(d.Serial) << d.Model << d.Firmware;
    for (const QString& e : expected)
        EXPECT_TRUE(text.contains(e)) << e.toStdString() << " not in:\n" << text.toStdString();
}

// Sixty copies of one detector are enough to need more than one page. They differ only in address
// and serial number, which is how each row is found again in the text.
TEST(LineReportPdf, ALongLineRunsOnOverPagesWithTheTablesHeadOnEach)
{
    std::vector<TReportDetector> detectors;
    for (int a = 1; a <= 60; ++a) {
        TReportDetector d = ReportDetectorOf(DemoAddress::Methane, DemoRegisters(DemoAddress::Methane));
        d.Address = a;
        d.Serial = 9400000 + a;
        detectors.push_back(d);
    }
    const TLineReport r =
        MakeLineReport(detectors, nullptr, QDateTime(QDate(2026, 11, 20), QTime(12, 0)), {}, {}, nullptr).value();
    QString why;
    const QString text = PdfText(LineReportPdf(r), &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    // For address 7 the search is for " 7 09400007 ". The spaces at both ends make it match whole
    // cells only, and each detector is looked for, so none may be lost at a page break.
    for (const TReportDetector& d : detectors)
        EXPECT_TRUE(text.contains(QStringLiteral(" %1 0%2 ").arg(d.Address).arg(d.Serial))) << d.Address;
    // A column heading found at least twice shows that the head of the table is repeated after a
    // page break.
    EXPECT_GE(text.count(QStringLiteral("Последняя градуировка")), 2) << text.toStdString();
    // each page numbered, out of how many
    const qsizetype pages = text.count(QStringLiteral("Протокол проверки линии — SDV Tool 2.7.4"));
    EXPECT_GE(pages, 2);
    // One arg() call fills both places, so with three pages this looks for "Стр. 3 из 3", the
    // number on the last page. It ties the printed total to the pages counted above.
    EXPECT_TRUE(text.contains(QStringLiteral("Стр. %1 из %1").arg(pages))) << text.toStdString();
}

TEST(ReportFile, AFileThatCannotBeWrittenIsToldAndLeavesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // a folder that is a file
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    {
        // The inner block closes the file before the save is tried.
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    TMemoryJournal journal = VisitJournal();
    const std::optional<TCertificate> c = MakeCertificate(journal, Serial, LocalAt(11, 8, 0), nullptr);
    ASSERT_TRUE(c);
    // The path treats a regular file as a folder, so it cannot be created even by a user with full
    // rights.
    const QString bad = blocker + QStringLiteral("/certificate.pdf");
    const TFileResult saved = SaveCertificatePdf(bad, *c);
    EXPECT_FALSE(saved.Ok);
    EXPECT_FALSE(saved.Error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bad));
    // Hidden files are listed too, so a temporary file left behind by the failed save would show
    // up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("blocker")});

    // a good one replaces what was there whole
    const QString good = dir.filePath(QStringLiteral("line.pdf"));
    // A report of no detectors is still a valid document and can be saved.
    ASSERT_TRUE(SaveLineReportPdf(good, MakeLineReport({}, nullptr, LocalAt(11, 8, 0), {}, {}, nullptr).value()).Ok);
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The opening mark and the end mark together show that the file was written to its end.
    // Trimming allows for a line break after the end mark.
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
}

}  // namespace
}  // namespace sdv::test
