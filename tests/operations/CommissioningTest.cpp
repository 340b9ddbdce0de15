// The commissioning report of the demo line checked against its example plan: one entry
// per tag with the planned settings beside what was found (the differences marked),
// what was written and the final check, the line's summary counted, and its PDF's text
// through pdftotext.

#include "operations/PlanTest.h"

#include "operations/core/plan/LinePlan.h"
#include "operations/core/plan/PlanCheck.h"
#include "operations/core/report/Commissioning.h"
#include "operations/core/report/CommissioningPdf.h"
#include "support/CiSkip.h"
#include "support/PdfText.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace sdv::test {
namespace {

// The shipped example itself is read, through a path fixed at build time, so an edit to that CSV
// can change the counts, tags and texts expected below.
const QString DemoPlan = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../src/sim/examples/demo-plan.csv");

// The demo line as found: #5 silent, another detector at #4 (the plan names 08200105),
// one at #7 that the plan does not name.
TLineCheck DemoCheck()
{
    const TPlanRead read = ReadLinePlan(DemoPlan);
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and this
    // function must return a check.
    EXPECT_TRUE(read.Ok) << read.Messages().join(QLatin1Char('\n')).toStdString();
    std::vector<TReading> found = DemoLineReadings();
    // Erasing index 4 leaves #4 at index 3, so the replacement below still hits it; what followed
    // #5 moves down by one.
    found.erase(found.begin() + 4);  // #5
    TRegisterSnapshot other = found[3].Registers;
    // Only the low word changes, so the step must stay small enough not to overflow it: the cast
    // would drop the carry and give a different number.
    other[Reg::SerialLow] = static_cast<std::uint16_t>(other[Reg::SerialLow] + 50);  // 08200155
    found[3] = PlanReadingOf(other);
    TRegisterSnapshot extra = found.front().Registers;
    // A copy of the first detector needs both an address and a serial number of its own; the
    // address 7 is what makes it "#7" in the report.
    extra[Reg::LineSettings] = LineWord::Make(7, 4, 2, 0);
    extra[Reg::SerialLow] = static_cast<std::uint16_t>(extra[Reg::SerialLow] + 6);  // 09400108
    found.push_back(PlanReadingOf(extra));
    return CheckLine(read.Plan, found, false);
}

const TCommissioningSetting* SettingOf(const TCommissioningEntry& e, const QString& label)
{
    // Returns the first match, or null when the entry has no such setting, which the tests also
    // use to prove a setting is absent. The pointer is into the entry's own list, so the report
    // must outlive it.
    for (const TCommissioningSetting& s : e.Settings)
        if (s.Label == label)
            return &s;
    return nullptr;
}

TCommissioningReport DemoReport()
{
    // The written text is filed under 1 and comes out with ГЗ-1 alone. It does not alter the
    // readings: the check still finds 20.0 against the planned 25.0, so ГЗ-1 stays different
    // although a write is recorded. The date is fixed because the PDF test looks for it as text.
    return MakeCommissioningReport(DemoCheck(), {{1, {QStringLiteral("Порог №1: 20.0 %НКПР → 25.0 %НКПР")}}},
                                   QDateTime(QDate(2026, 3, 10), QTime(14, 30)), QStringLiteral("/dev/ttyUSB0"),
                                   QStringLiteral("Петров П. П."), DemoPlan);
}

TEST(Commissioning, EachTagWithItsPlannedSettingsWhatWasFoundAndTheFinalCheck)
{
    const TCommissioningReport r = DemoReport();
    // Fatal, because the entries are indexed up to 5 below. The four counts share out the six
    // rows, 2 + 2 + 1 + 1; the detector at #7 adds no entry and is told in NotInPlan only.
    ASSERT_EQ(r.Entries.size(), 6u);
    EXPECT_EQ(r.AsPlannedCount, 2);  // ГЗ-2 and ГЗ-3
    EXPECT_EQ(r.DiffersCount, 2);
    EXPECT_EQ(r.NotAnsweringCount, 1);
    EXPECT_EQ(r.OtherCount, 1);  // ГЗ-4
    EXPECT_EQ(r.NotInPlan, QStringList{"#7 : 09400108 (СДВ-11)"});
    EXPECT_FALSE(r.AsPlanned());

    const TCommissioningEntry& g1 = r.Entries[0];
    EXPECT_EQ(g1.Tag, "ГЗ-1");
    EXPECT_EQ(g1.Place, "компрессорная");
    EXPECT_EQ(g1.Address, 1);
    EXPECT_TRUE(g1.Answered);
    EXPECT_EQ(g1.Serial, 9400102);
    EXPECT_EQ(g1.Model, "СДВ-11");
    EXPECT_EQ(g1.Firmware, "v0A.15");
    EXPECT_FALSE(g1.AsPlanned);
    EXPECT_EQ(g1.Verdict, "отличается");
    // A difference reads found → planned, the reverse of the order in the PDF's settings rows.
    EXPECT_EQ(g1.Differences, QStringList{"Порог №1: 20.0 %НКПР → 25.0 %НКПР"});
    EXPECT_EQ(g1.Written, QStringList{"Порог №1: 20.0 %НКПР → 25.0 %НКПР"});
    const TCommissioningSetting* t1 = SettingOf(g1, QStringLiteral("Порог №1"));
    ASSERT_TRUE(t1);
    EXPECT_EQ(t1->Planned, "25.0 %НКПР");
    EXPECT_EQ(t1->Found, "20.0 %НКПР");
    EXPECT_TRUE(t1->Differs);
    const TCommissioningSetting* t2 = SettingOf(g1, QStringLiteral("Порог №2"));
    ASSERT_TRUE(t2);
    EXPECT_EQ(t2->Planned, "40.0 %НКПР");
    EXPECT_EQ(t2->Found, "40.0 %НКПР");
    EXPECT_FALSE(t2->Differs);
    EXPECT_FALSE(SettingOf(g1, QStringLiteral("Позиция"))) << "the identity is told in its own fields";
    EXPECT_FALSE(SettingOf(g1, QStringLiteral("Блокировать показания при превышении порога №2"))) << "not planned";

    const TCommissioningEntry& g4 = r.Entries[3];
    // Serial is the number found, without its leading zero, while PlannedSerial is the plan's
    // text. A foreign serial number gets a verdict of its own and counts under OtherCount, not
    // DiffersCount.
    EXPECT_EQ(g4.Serial, 8200155);
    EXPECT_EQ(g4.PlannedSerial, "08200105");
    EXPECT_EQ(g4.Verdict, "другой заводской номер");
    EXPECT_EQ(g4.Reason, "заводской номер 08200155, по плану 08200105");
    EXPECT_TRUE(g4.Written.isEmpty());

    const TCommissioningEntry& g5 = r.Entries[4];
    EXPECT_FALSE(g5.Answered);
    EXPECT_EQ(g5.Verdict, "не отвечает");
    // With no reading for #5 the serial number stays 0, yet the model and the planned settings are
    // still filled in from the plan, each Found left empty.
    EXPECT_EQ(g5.Serial, 0);
    EXPECT_EQ(g5.PlannedSerial, "08500106");
    EXPECT_EQ(g5.Model, "KRT-1D");
    ASSERT_TRUE(SettingOf(g5, QStringLiteral("Газ")));
    EXPECT_EQ(SettingOf(g5, QStringLiteral("Газ"))->Planned, "Сероводород (H2S)");
    EXPECT_EQ(SettingOf(g5, QStringLiteral("Газ"))->Found, "");

    EXPECT_TRUE(r.Entries[1].AsPlanned);
    EXPECT_EQ(r.Entries[5].Differences, QStringList{"Реле №1: Нормально разомкнутое → Нормально замкнутое"});
}

TEST(Commissioning, ALineAsPlannedSaysSo)
{
    const TPlanRead read = ReadLinePlan(DemoPlan);
    ASSERT_TRUE(read.Ok);
    std::vector<TReading> found = DemoLineReadings();
    TLinePlan plan = read.Plan;
    // The plan is bent to the line instead of the line to the plan: these two values are the only
    // differences ГЗ-1 and the last row had. Relay 0 is the normally open state found there. All
    // six detectors are kept this time, so the count reaches 6.
    plan.Rows[0].Threshold1 = found[0].Threshold1;
    plan.Rows[5].Relay1 = 0;
    const TCommissioningReport r =
        MakeCommissioningReport(CheckLine(plan, found, false), {}, QDateTime::currentDateTime(), {}, {}, DemoPlan);
    EXPECT_EQ(r.AsPlannedCount, 6);
    EXPECT_TRUE(r.AsPlanned());
}

TEST(CommissioningPdf, ItsTextHoldsTheSummaryEveryTagAndTheSignature)
{
    const TCommissioningReport r = DemoReport();
    const QByteArray pdf = CommissioningPdf(r);
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    QString why;
    const QString text = PdfText(pdf, &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    // Each string is matched against the extracted text with table cells joined by single spaces,
    // so it also fixes the column order: "Порог №1 25.0 %НКПР 20.0 %НКПР" is planned, then found.
    // The program version and the page count of 7 are literal too and must follow a change of
    // release or layout.
    for (const QString& expected : {
             QStringLiteral("Протокол пусконаладки"), QStringLiteral("SDV Tool 2.7.4"), QStringLiteral("Петров П. П."),
             QStringLiteral("10.03.2026 14:30"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Позиций в плане 6"),
             QStringLiteral("Как в плане 2"), QStringLiteral("Другой прибор 1"), QStringLiteral("Отличаются от плана 2"), QStringLiteral("Не отвечают 1"),
             QStringLiteral("Нет в плане 1"), QStringLiteral("линия не соответствует плану"),
             QStringLiteral("#7 : 09400108 (СДВ-11)"),
             // the first page's table, then a section per tag
             QStringLiteral("ГЗ-1 компрессорная 1 09400102 СДВ-11 v0A.15 отличается"),
             QStringLiteral("ГЗ-1 — компрессорная"), QStringLiteral("ГЗ-3 — щитовая; ввод 2"),
             QStringLiteral("ГЗ-6 — склад баллонов"), QStringLiteral("Порог №1 25.0 %НКПР 20.0 %НКПР"),
             QStringLiteral("Порог №2 40.0 %НКПР 40.0 %НКПР"), QStringLiteral("Газ Пропан (C3H8) Пропан (C3H8)"),
             QStringLiteral("Записано Порог №1: 20.0 %НКПР → 25.0 %НКПР"), QStringLiteral("ничего не записывалось"),
             QStringLiteral("Итоговая проверка отличается Порог №1: 20.0 %НКПР → 25.0 %НКПР"),
             QStringLiteral("другой заводской номер (заводской номер 08200155, по плану 08200105)"),
             QStringLiteral("не отвечает"), QStringLiteral("подпись"), QStringLiteral("Стр. 1 из 7"),
             QStringLiteral("Стр. 7 из 7")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " not in:\n" << text.toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("commissioning.pdf"));
    EXPECT_TRUE(SaveCommissioningPdf(path, r).Ok);
    EXPECT_TRUE(QFile::exists(path));
    // The folder "no" was not created in the fresh temporary directory, so saving has to report
    // failure through Ok.
    EXPECT_FALSE(SaveCommissioningPdf(dir.filePath(QStringLiteral("no/commissioning.pdf")), r).Ok);
}

}  // namespace
}  // namespace sdv::test
