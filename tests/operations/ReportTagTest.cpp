// The certificate and the line report name the tag and place of a line's plan that the
// journal last tied the detector's serial number to, beside its address and serial
// number; a detector tied to none shows none.

#include "operations/PlanTest.h"

#include "operations/core/report/ReportData.h"
#include "operations/core/report/ReportPdf.h"
#include "support/CiSkip.h"
#include "support/MemoryJournal.h"
#include "support/PdfText.h"

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

// The tests fill an in-memory journal, build the report data from it and then search the text of
// the rendered PDFs. JournalWithATie gives both tests the same start, and the second test takes
// the ties out again. The data is checked before any PDF text is needed, so those checks still
// count where the text cannot be extracted.
constexpr std::int32_t Tied = 9400102;  // the demo line's #1

QDateTime At(int day, int hour)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0)).toUTC();
}

// One zero calibration is recorded because a certificate needs a calibration to be made from. Both
// ties carry the same serial number, so only their order decides which tag counts.
TMemoryJournal JournalWithATie()
{
    TMemoryJournal j;
    TJournalRecord zero;
    zero.At = At(10, 9);
    zero.Address = 1;
    zero.Serial = Tied;
    zero.Model = QStringLiteral("СДВ-11");
    zero.Action = TJournalAction::Zero;
    j.Add(zero, nullptr);
    // tied first to another place, then to ГЗ-1
    j.Tie({QStringLiteral("ГЗ-9"), QStringLiteral("склад"), 9, Tied, {}, {}, {}, At(1, 8)}, nullptr);
    // This tie is the later one both by its time, 2 March after 1 March, and by its place in the
    // journal.
    j.Tie({QStringLiteral("ГЗ-1"), QStringLiteral("компрессорная"), 1, Tied, {}, {}, {}, At(2, 8)}, nullptr);
    return j;
}

TEST(ReportTag, TheCertificateAndTheLineReportNameTheTagAndPlace)
{
    const TMemoryJournal journal = JournalWithATie();
    const std::optional<TCertificate> c = MakeCertificate(journal, Tied, At(11, 8), nullptr);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Tag, "ГЗ-1");
    EXPECT_EQ(c->Place, "компрессорная");

    const std::vector<TReading> readings = DemoLineReadings();
    std::vector<TReportDetector> detectors{ReportDetectorOf(readings[0]), ReportDetectorOf(readings[1])};
    const std::optional<TLineReport> r = MakeLineReport(detectors, &journal, At(11, 8), {}, {}, nullptr);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Rows.size(), 2u);
    EXPECT_EQ(r->Rows[0].Tag, "ГЗ-1");
    EXPECT_EQ(r->Rows[0].Place, "компрессорная");
    EXPECT_TRUE(r->Rows[1].Tag.isEmpty());

    QString why;
    const QString certificate = PdfText(CertificatePdf(*c), &why);
    const QString report = PdfText(LineReportPdf(*r), &why);
    if (certificate.isEmpty() || report.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    // Label and value are searched for as one string, so a value printed beside another label does
    // not match. The serial number is padded to eight digits: 9400102 becomes 09400102.
    for (const QString& e : {QStringLiteral("Позиция ГЗ-1"), QStringLiteral("Место компрессорная"),
                             QStringLiteral("Заводской номер 09400102")})
        EXPECT_TRUE(certificate.contains(e)) << e.toStdString() << " not in:\n" << certificate.toStdString();
    EXPECT_FALSE(certificate.contains("ГЗ-9"));
    // In the untied row a dash stands for the tag and the model follows at once, with no place
    // between them.
    for (const QString& e : {QStringLiteral("Адрес Зав. № Позиция"), QStringLiteral("1 09400102 ГЗ-1 компрессорная СДВ-11"),
                             QStringLiteral("2 09500103 - СДВ-12")})
        EXPECT_TRUE(report.contains(e)) << e.toStdString() << " not in:\n" << report.toStdString();
}

TEST(ReportTag, ADetectorTiedToNoneHasNoTagInTheCertificate)
{
    TMemoryJournal journal = JournalWithATie();
    // Only the ties go. The zero calibration stays, so the certificate can still be made.
    journal.TagTies.clear();
    const std::optional<TCertificate> c = MakeCertificate(journal, Tied, At(11, 8), nullptr);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->Tag.isEmpty());
    QString why;
    const QString text = PdfText(CertificatePdf(*c), &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    // The label itself must be absent here, while the line report keeps its column and prints a
    // dash.
    EXPECT_FALSE(text.contains("Позиция")) << text.toStdString();
}

}  // namespace
}  // namespace sdv::test
