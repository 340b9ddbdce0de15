// The plan of a line as a file: every column read in Windows-1251 and UTF-8 (with and
// without its mark), bad cells named by row and column with the plan refused whole,
// an unknown column named once, two rows with one address or tag, the limits of a
// file, the file written, and the demo line's example plan.

#include "operations/PlanTest.h"

#include "link/files/Cp1251.h"
#include "operations/core/plan/LinePlan.h"
#include "operations/core/plan/PlanCheck.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

// The order is the one the plan's writer uses: IsWrittenInWindows1251WithCrLfWholeOrNotAtAll
// compares a saved file's first line with this string. OneRow also splits it at ";" to turn a
// column's name into a cell index, so the 24 names here and the 24 cells there must stay in step.
const QString AllColumns = QStringLiteral(
    "Позиция;Место;Адрес;Модель;Версия ПО;Зав. номер;Газ;Единица;Диапазон;Порог №1;Порог №2;Гистерезис;"
    "Нулевая зона;Конц. магн. градуировки;Реле №1;Реле №2;Реле диаг.;Блокировать реле порога №1;"
    "Блокировать реле порога №2;Блокировать показания при превышении порога №2;Скорость;Четность;Стоп-бит;"
    "Интервал градуировки, мес.");

// The lines joined with the line end given.
QString Lines(const QStringList& lines, const QString& end = QStringLiteral("\r\n")) { return lines.join(end) + end; }

QByteArray Cp1251(const QString& text) { return EncodeCp1251(text); }

// The same three rows are parsed from three byte forms, and one set of expectations is held
// against each, so a difference between the encodings shows as a failure under that encoding's
// trace name.
TEST(PlanFile, ReadsEveryColumnInEitherEncoding)
{
    // The first row mixes forms on purpose: a comma in "20,0", a threshold with no unit, "3" with
    // no decimals. The second quotes two cells, and the third leaves most cells empty, its "да"
    // standing in cell 20, the blocking of readings.
    const QString text = Lines({
        AllColumns,
        QStringLiteral("ГЗ-1;компрессорная;1;СДВ-11;v0A.15;09400102;Метан (CH4);%НКПР;100.0 %НКПР;20,0 %НКПР;40.0;"
                       "2.0 %НКПР;3 %НКПР;50.0 %НКПР;Нормально разомкнутое;Нормально замкнутое;Нормально разомкнутое;"
                       "нет;да;;19200;Чет;1;6"),
        // quoted cells as a spreadsheet writes them: a ";" and doubled quotes inside
        QStringLiteral("\"ГА-3\";\"щитовая; ряд \"\"Б\"\"\";3;СДВ-13;;;Кислород (O2);%об.;30.00 %об.;19.5;23.5;"
                       "0.6;0.9;20.9;;;Нормально замкнутое;;;;9600;Нет;2;12"),
        // older firmware: the one blocking, a formula typed in Latin letters
        QStringLiteral("ГЗ-2;насосная;2;СДВ-12;06.13;;Пропан (C3H8);;;;;;;;;;;;;да;;;;"),
    });
    // The flag is the encoding the parser must report having found. The second form has no mark,
    // so its UTF-8 has to be recognised from the bytes themselves, and it also swaps CR LF for a
    // bare LF.
    const struct {
        const char* Name;
        QByteArray Bytes;
        bool Utf8;
    } encodings[] = {
        {"Windows-1251, CR LF", Cp1251(text), false},
        {"UTF-8, LF", QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8(), true},
        {"UTF-8 with its mark", QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8(), true},
    };
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.Name);
        const TPlanRead read = ParseLinePlan(e.Bytes);
        // A fatal check, since the rows are indexed below. It returns from the whole test, so the
        // encodings after a failing one are not tried.
        ASSERT_TRUE(read.Ok) << read.Messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(read.Utf8, e.Utf8);
        EXPECT_TRUE(read.IgnoredColumns.isEmpty());
        ASSERT_EQ(read.Plan.Rows.size(), 3u);

        const TPlanRow& a = read.Plan.Rows[0];
        EXPECT_EQ(a.FileLine, 2);
        EXPECT_EQ(a.Tag, "ГЗ-1");
        EXPECT_EQ(a.Place, "компрессорная");
        EXPECT_EQ(a.Address, 1);
        EXPECT_EQ(a.Model, "СДВ-11");
        // The two halves of the text are hexadecimal bytes: "v0A.15" gives 0x0A15. The third row
        // writes "06.13" without the "v" and still gives 0x0613.
        EXPECT_EQ(a.Firmware, 0x0A15);
        EXPECT_EQ(a.Serial, 9400102);
        // The extra parentheses keep the macro from splitting the braced value at its comma.
        EXPECT_EQ(a.Gas, (TPlanGas{"Метан", "CH4"}));
        EXPECT_EQ(a.Unit, UnitCode::Lel);
        EXPECT_DOUBLE_EQ(a.Range->Value, 100.0);
        EXPECT_EQ(a.Range->Unit, "%НКПР");
        // The decimals typed are kept beside the value: "100.0" has 1, while "3 %НКПР" in the zero
        // zone has 0.
        EXPECT_EQ(a.Range->Decimals, 1);
        EXPECT_DOUBLE_EQ(a.Threshold1->Value, 20.0);  // a decimal comma
        EXPECT_DOUBLE_EQ(a.Threshold2->Value, 40.0);
        EXPECT_EQ(a.Threshold2->Unit, "");  // the row's unit
        EXPECT_DOUBLE_EQ(a.Hysteresis->Value, 2.0);
        EXPECT_DOUBLE_EQ(a.ZeroZone->Value, 3.0);
        EXPECT_EQ(a.ZeroZone->Decimals, 0);
        EXPECT_DOUBLE_EQ(a.MagnetConc->Value, 50.0);
        // 0 stands for "Нормально разомкнутое" and 1 for "Нормально замкнутое", here and for the
        // diagnostic relay.
        EXPECT_EQ(a.Relay1, 0);
        EXPECT_EQ(a.Relay2, 1);
        EXPECT_EQ(a.RelayD, 0);
        // A "нет" is a planned value, unlike the empty cell two lines down, which plans nothing.
        EXPECT_EQ(a.BlockRelay1, false);
        EXPECT_EQ(a.BlockRelay2, true);
        EXPECT_FALSE(a.BlockReadings);  // empty: not planned
        EXPECT_EQ(a.Baud, 19200u);
        // The parity is held as a number: "Чет" is 2 here and "Нет" is 0 in the next row.
        EXPECT_EQ(a.Parity, 2);
        EXPECT_EQ(a.StopBits, 1);
        EXPECT_EQ(a.CalibrationIntervalMonths, 6);
        EXPECT_EQ(a.Name(), "ГЗ-1 (#1)");

        const TPlanRow& b = read.Plan.Rows[1];
        EXPECT_EQ(b.Tag, "ГА-3");
        EXPECT_EQ(b.Place, "щитовая; ряд \"Б\"");
        EXPECT_EQ(b.Model, "СДВ-13");
        EXPECT_FALSE(b.Firmware);
        EXPECT_FALSE(b.Serial);
        EXPECT_EQ(b.Gas, (TPlanGas{"Кислород", "O2"}));
        EXPECT_EQ(b.Unit, UnitCode::VolumePercent);
        EXPECT_DOUBLE_EQ(b.Range->Value, 30.0);
        EXPECT_DOUBLE_EQ(b.Threshold1->Value, 19.5);
        EXPECT_FALSE(b.Relay1);
        EXPECT_EQ(b.RelayD, 1);
        EXPECT_EQ(b.Baud, 9600u);
        EXPECT_EQ(b.Parity, 0);
        EXPECT_EQ(b.StopBits, 2);
        EXPECT_EQ(b.CalibrationIntervalMonths, 12);

        const TPlanRow& c = read.Plan.Rows[2];
        EXPECT_EQ(c.FileLine, 4);
        EXPECT_EQ(c.Firmware, 0x0613);
        EXPECT_EQ(c.Gas, (TPlanGas{"Пропан", "C3H8"}));
        EXPECT_FALSE(c.Unit);
        EXPECT_FALSE(c.Range);
        EXPECT_FALSE(c.BlockRelay1);
        EXPECT_EQ(c.BlockReadings, true);
        EXPECT_FALSE(c.Baud);
        // The lookups return a pointer to the row inside the plan itself, not a copy, and null
        // when there is none. The tag is found whatever its case: "гз-2" finds "ГЗ-2".
        EXPECT_EQ(read.Plan.AtAddress(2), &c);
        EXPECT_EQ(read.Plan.WithTag(QStringLiteral("гз-2")), &c);
        EXPECT_EQ(read.Plan.WithSerial(9400102), &a);
        EXPECT_EQ(read.Plan.WithSerial(9400103), nullptr);
    }
}

TEST(PlanFile, AQuotedCellMayHoldLineEndsAndTheRowsKeepTheirLines)
{
    // a spreadsheet quotes a cell with a line break; the next rows are counted on
    const QByteArray bytes = Cp1251(QStringLiteral("Позиция;Место;Адрес\r\n"
                                                   "ГЗ-1;\"цех 1\r\nвторой этаж\";1\r\n"
                                                   "\r\n"
                                                   "ГЗ-2;склад;300\r\n"
                                                   "ГЗ-3;\"\";3;лишнее\r\n"));
    const TPlanRead read = ParseLinePlan(bytes);
    // Faults in cells refuse the plan but leave its rows readable, so the places and line numbers
    // can still be examined below.
    EXPECT_FALSE(read.Ok);
    ASSERT_EQ(read.Plan.Rows.size(), 3u);
    // The CR LF inside the quotes comes out as a single "\n".
    EXPECT_EQ(read.Plan.Rows[0].Place, "цех 1\nвторой этаж");
    EXPECT_EQ(read.Plan.Rows[1].FileLine, 5);
    EXPECT_EQ(read.Plan.Rows[2].Place, "");
    // Address 300 is past the upper bound 247, and "лишнее" is a fourth cell under a header of
    // three columns. Both are reported in one pass, in the order of the file.
    EXPECT_EQ(read.Faults, (QStringList{"строка 5, столбец «Адрес»: «300» не целое число от 1 до 247",
                                        "строка 6: ячейка 4 «лишнее» вне столбцов заголовка"}));
}

// A gas may be typed loosely, and the row read holds the catalogue's own spelling, which
// PlanCellText shows as the name with the formula in brackets.
TEST(PlanFile, TheGasIsFoundByItsNameAloneAndByItsUnit)
{
    // methane in %об. and in %НКПР share a name: the unit tells them apart; the
    // catalogue spells "С4Н10" in Cyrillic letters, a plan may not
    const QString text = Lines({
        QStringLiteral("Адрес;Газ;Единица"),
        QStringLiteral("1;Метан;%об."),
        QStringLiteral("2;Метан;%НКПР"),
        QStringLiteral("3;бутан (C4H10);"),
        QStringLiteral("4;Метанол(ПДК);"),
    });
    const TPlanRead read = ParseLinePlan(Cp1251(text));
    ASSERT_TRUE(read.Ok) << read.Messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(PlanCellText(read.Plan.Rows[0], TPlanColumn::Gas), "Метан (CH4)");
    // The plan gave the name in lower case and the formula in Latin letters, yet the text that
    // comes back is the catalogue's, with its Cyrillic formula.
    EXPECT_EQ(PlanCellText(read.Plan.Rows[2], TPlanColumn::Gas), "Бутан (С4Н10)");
    // The brackets in this name are part of it and are not taken for a formula; the formula
    // follows them.
    EXPECT_EQ(PlanCellText(read.Plan.Rows[3], TPlanColumn::Gas), "Метанол(ПДК) (СН3ОН)");
    // and against a detector each finds its own row
    TRegisterSnapshot r = PlanDetectorRegisters(1, 9400123, 0, 500, 0x0A15);
    r[Reg::MagnetConc] = 500;
    // The detector has a range of 500 and a magnet concentration of 500 in its registers, but the
    // plan has no such columns, and what a plan leaves out is not compared.
    const TPlanCheck same = CheckAgainstPlan(read.Plan.Rows[0], PlanReadingOf(r), false);
    EXPECT_TRUE(same.AsPlanned()) << same.DiffTexts().join(QLatin1Char('\n')).toStdString() << same.Refusal.toStdString();
    // methane in %НКПР is another row, which a detector of the fixed row 0 cannot be given
    TPlanRow lel = read.Plan.Rows[1];
    lel.Address = 1;
    const TPlanCheck other = CheckAgainstPlan(lel, PlanReadingOf(r), false);
    // The verdict is still an ordinary difference; that it cannot be written is told apart, in the
    // refusal.
    EXPECT_EQ(other.Verdict, TPlanVerdict::Differs);
    EXPECT_EQ(other.Refusal.toStdString(), "Газ: прибор #1 не позволяет изменить этот параметр.");
}

// A plan of one row: every column, each cell as given, the one named replaced.
QByteArray OneRow(const QString& column, const QString& value)
{
    const QStringList names = AllColumns.split(u';');
    // The row must be free of faults as it stands, because each bad-cell case expects exactly one.
    // That is why the blocking of readings is left empty: СДВ-11 with v0A.15 does not have it.
    // Cells are joined unquoted, so a replacement value may not hold ";" or a quote.
    QStringList cells = QStringLiteral("ГЗ-1;компрессорная;1;СДВ-11;v0A.15;;Метан (CH4);%НКПР;100.0 %НКПР;20.0 %НКПР;"
                                       "40.0 %НКПР;2.0 %НКПР;3.0 %НКПР;50.0 %НКПР;Нормально разомкнутое;"
                                       "Нормально разомкнутое;Нормально разомкнутое;нет;нет;;19200;Чет;1;6")
                            .split(u';');
    const qsizetype at = names.indexOf(column);
    // A fatal assertion cannot be used in a function that returns a value, so a misspelt column
    // fails here and the index is guarded separately.
    EXPECT_GE(at, 0) << column.toStdString();
    if (at >= 0)
        cells[at] = value;
    return Cp1251(Lines({AllColumns, cells.join(u';')}));
}

TEST(PlanFile, ABadCellIsNamedByRowAndColumnAndThePlanRefused)
{
    // Replacing the tag with the same tag leaves the row unchanged, which proves that the base
    // plan passes before the cases spoil it.
    EXPECT_TRUE(ParseLinePlan(OneRow(QStringLiteral("Позиция"), QStringLiteral("ГЗ-1"))).Ok);
    // Some faults depend on a second cell. Carbon monoxide typed as the gas is reported under
    // "Единица", since the row's %НКПР no longer fits it. Threshold №1 at 40.0 fails against
    // threshold №2 at 40.0, because equal is not lower. A magnet concentration typed as "0" is
    // shown as "0 %НКПР", with the decimals as typed and the unit of the row.
    const struct {
        QString Column;
        QString Value;
        QString Fault;
    } cases[] = {
        {"Адрес", "248", "строка 2, столбец «Адрес»: «248» не целое число от 1 до 247"},
        {"Адрес", "", "строка 2, столбец «Адрес»: адрес не указан"},
        {"Модель", "СДВ-99",
         "строка 2, столбец «Модель»: неизвестная модель «СДВ-99» (модели: «СДВ-11», «СДВ-12», «СДВ-13», «СДВ-10», "
         "«KRT-1D», «KRT-1»)"},
        {"Версия ПО", "10", "строка 2, столбец «Версия ПО»: «10» не версия ПО (пишется как v0A.15)"},
        {"Зав. номер", "09500101", "строка 2, столбец «Зав. номер»: номер 09500101 — прибор СДВ-12, а модель по плану СДВ-11"},
        {"Зав. номер", "9800000", "строка 2, столбец «Зав. номер»: «9800000» не заводской номер прибора"},
        {"Газ", "Гелий (He)", "строка 2, столбец «Газ»: газа «Гелий (He)» нет ни в одном каталоге газов"},
        {"Газ", "Оксид углерода (CO)",
         "строка 2, столбец «Единица»: у газа «Оксид углерода (CO)» нет единицы %НКПР (есть млн-1, мг/м3)"},
        {"Единица", "ppm",
         "строка 2, столбец «Единица»: неизвестная единица «ppm» (единицы: «%НКПР», «%об.», «млн-1», «мг/м3»)"},
        {"Диапазон", "120.0 %НКПР", "строка 2, столбец «Диапазон»: значение 120.0 %НКПР вне пределов 0.1…100.0 %НКПР"},
        {"Порог №2", "120.0 %НКПР", "строка 2, столбец «Порог №2»: значение 120.0 %НКПР вне пределов 0.0…100.0 %НКПР"},
        {"Порог №1", "40.0 %НКПР", "строка 2, столбец «Порог №1»: 40.0 %НКПР не ниже порога №2 (40.0 %НКПР)"},
        {"Порог №1", "двадцать", "строка 2, столбец «Порог №1»: «двадцать» не число"},
        {"Порог №1", "-5", "строка 2, столбец «Порог №1»: «-5» не число"},
        {"Порог №1", "20.0 %об.",
         "строка 2, столбец «Порог №1»: значение в %об., а газ «Метан (CH4)» измеряется в %НКПР"},
        {"Гистерезис", "2.0 ppm",
         "строка 2, столбец «Гистерезис»: «2.0 ppm»: неизвестная единица «ppm» (единицы: «%НКПР», «%об.», «млн-1», «мг/м3»)"},
        {"Конц. магн. градуировки", "0",
         "строка 2, столбец «Конц. магн. градуировки»: значение 0 %НКПР вне пределов 0.1…100.0 %НКПР"},
        {"Реле №1", "замкнуто",
         "строка 2, столбец «Реле №1»: «замкнуто» не одно из значений «Нормально разомкнутое», «Нормально замкнутое»"},
        {"Блокировать реле порога №1", "может",
         "строка 2, столбец «Блокировать реле порога №1»: «может» не одно из значений «нет», «да»"},
        {"Блокировать показания при превышении порога №2", "да",
         "строка 2, столбец «Блокировать показания при превышении порога №2»: у СДВ-11 с ПО v0A.15 этой блокировки нет"},
        {"Скорость", "9601",
         "строка 2, столбец «Скорость»: «9601» не одно из значений «1200», «2400», «4800», «9600», «19200», «38400», "
         "«57600», «115200»"},
        {"Четность", "Even", "строка 2, столбец «Четность»: «Even» не одно из значений «Нет», «Нечет», «Чет»"},
        {"Стоп-бит", "3", "строка 2, столбец «Стоп-бит»: «3» не целое число от 1 до 2"},
        {"Интервал градуировки, мес.", "0", "строка 2, столбец «Интервал градуировки, мес.»: «0» не целое число от 1 до 120"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.Column + QStringLiteral(" = ") + c.Value).toStdString());
        const TPlanRead read = ParseLinePlan(OneRow(c.Column, c.Value));
        EXPECT_FALSE(read.Ok);
        // Error is kept for a file that cannot be taken as a plan at all; a bad cell goes to
        // Faults.
        EXPECT_TRUE(read.Error.isEmpty());
        // The whole list is compared, so one bad cell must not set off further faults in the cells
        // that depend on it.
        EXPECT_EQ(read.Faults, QStringList{c.Fault});
        EXPECT_EQ(read.Messages(), (QStringList{c.Fault, "План не принят, по нему ничего не будет записано."}));
    }
}

TEST(PlanFile, OlderFirmwareIsCheckedAgainstItsOwnCatalogue)
{
    // propane on older firmware: the older catalogue and its one blocking
    const QString header = QStringLiteral("Адрес;Модель;Версия ПО;Газ;Диапазон;Блокировать реле порога №1");
    EXPECT_TRUE(ParseLinePlan(Cp1251(Lines({header, QStringLiteral("2;СДВ-12;v06.13;Пропан (C3H8);100.0 %НКПР;")}))).Ok);
    EXPECT_EQ(ParseLinePlan(Cp1251(Lines({header, QStringLiteral("2;СДВ-12;v06.13;Декан (C10H22);;")}))).Faults,
              QStringList{"строка 2, столбец «Газ»: газа «Декан (C10H22)» нет в каталоге газов СДВ-12 с ПО v06.13"});
    // The reverse of СДВ-11 with v0A.15, which blocks relays but not readings: with v06.13 the
    // blocking of readings is accepted, as in the first test's third row, and the relay's is not.
    EXPECT_EQ(ParseLinePlan(Cp1251(Lines({header, QStringLiteral("2;СДВ-12;v06.13;;;да")}))).Faults,
              QStringList{"строка 2, столбец «Блокировать реле порога №1»: у СДВ-12 с ПО v06.13 этой блокировки нет"});
    // without a firmware the gas may be in either catalogue
    EXPECT_TRUE(ParseLinePlan(Cp1251(Lines({header, QStringLiteral("2;СДВ-12;;Декан (C10H22);;")}))).Ok);
    // every СДВ-10 reads the older catalogue
    EXPECT_EQ(ParseLinePlan(Cp1251(Lines({header, QStringLiteral("4;СДВ-10;;Декан (C10H22);;")}))).Faults,
              QStringList{"строка 2, столбец «Газ»: газа «Декан (C10H22)» нет в каталоге газов СДВ-10"});
}

TEST(PlanFile, AColumnItDoesNotKnowIsNamedOnceAndIgnored)
{
    // The unknown columns stand between known ones, and one of them is there twice, so both the
    // naming and the matching of cells to columns are tried.
    const QString text = Lines({
        QStringLiteral("Позиция;Примечание;Адрес;Примечание;Ответственный;Порог №1"),
        QStringLiteral("ГЗ-1;заменить в мае;1;всё что угодно;Иванов;20.0 %НКПР"),
        QStringLiteral("ГЗ-2;;2;;;"),
    });
    const TPlanRead read = ParseLinePlan(Cp1251(text));
    // The plan is accepted although Messages is not empty: an ignored column is a notice.
    // Acceptance has to be judged by Ok and not by the absence of messages.
    ASSERT_TRUE(read.Ok) << read.Messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(read.IgnoredColumns, (QStringList{"Примечание", "Ответственный"}));
    EXPECT_EQ(read.Messages(), (QStringList{"Столбец «Примечание» программе неизвестен и не читается.",
                                            "Столбец «Ответственный» программе неизвестен и не читается."}));
    ASSERT_EQ(read.Plan.Rows.size(), 2u);
    // The sixth cell still reaches threshold №1, since cells are matched by the header's names and
    // not by a fixed position.
    EXPECT_DOUBLE_EQ(read.Plan.Rows[0].Threshold1->Value, 20.0);
}

TEST(PlanFile, TwoRowsWithOneAddressTagOrSerialAreNamed)
{
    const QString text = Lines({
        QStringLiteral("Позиция;Адрес;Зав. номер"),
        QStringLiteral("ГЗ-1;5;09400101"),
        QStringLiteral("ГЗ-2;6;"),
        QStringLiteral(";;"),  // an empty row is passed over
        QStringLiteral("гз-2;5;9400101"),
    });
    const TPlanRead read = ParseLinePlan(Cp1251(text));
    EXPECT_FALSE(read.Ok);
    EXPECT_EQ(read.Faults, (QStringList{"строки 2 и 5: один адрес 5", "строки 2 и 5: один заводской номер 09400101",
                                        "строки 3 и 5: одна позиция «ГЗ-2»"}));
}

TEST(PlanFile, AFileThatIsNoPlanIsRefusedWithTheReason)
{
    const QString header = QStringLiteral("Позиция;Адрес");
    // The header and 2000 rows make 2001 lines, one past the limit. The rows also share one
    // address, but the limit on lines is what gets reported.
    QString manyLines = header + QStringLiteral("\r\n");
    for (int i = 0; i < 2000; ++i)
        manyLines += QStringLiteral("ГЗ;1\r\n");
    QStringList wide;
    // 257 cells, one past the limit of 256.
    for (int i = 0; i < 257; ++i)
        wide << QStringLiteral("Адрес%1").arg(i);
    // Cells of nothing but spaces count as blank, a header name is compared without regard to
    // case, and an open quote is reported at the line where it starts. The long cell has 1004
    // characters, "ГЗ-" and 1001 more. In the UTF-16 case the literal is split so that "A" is not
    // read as part of the hex escape, and the length 4 is given because the bytes include a zero.
    const struct {
        const char* Name;
        QByteArray Bytes;
        QString Error;
    } cases[] = {
        {"empty", QByteArray(), "Файл пуст: в нём нет заголовка плана."},
        {"blank lines", Cp1251(Lines({"", " ; ;", ""})), "Файл пуст: в нём нет заголовка плана."},
        {"too large", QByteArray(PlanFileMaxBytes + 1, 'a'), "Файл больше 1024 КиБ: это не план линии."},
        {"binary", QByteArray("Адрес\r\n1") + QByteArray(3, '\0') + "\x01", "Файл не текстовый (управляющий символ в строке 2): это не план линии."},
        {"too many lines", Cp1251(manyLines), "В файле больше 2000 строк: это не план линии."},
        {"too many cells", Cp1251(Lines({wide.join(u';')})), "Строка 1: больше 256 ячеек."},
        {"a long cell", Cp1251(Lines({header, "ГЗ-" + QString(1001, u'x') + ";1"})), "Строка 2: в ячейке больше 1000 знаков."},
        {"a quote never closed", Cp1251(Lines({header, "\"ГЗ-1;1", "ГЗ-2;2"})), "Строка 2: кавычка не закрыта до конца файла."},
        {"no address column", Cp1251(Lines({"Позиция;Место", "ГЗ-1;цех"})),
         "В заголовке нет столбца «Адрес» (строка 1): это не план линии."},
        {"a column twice", Cp1251(Lines({"Адрес;Газ;газ", "1;;"})), "Столбец «Газ» назван в заголовке дважды."},
        {"no detector", Cp1251(Lines({header})), "В плане нет ни одного прибора."},
        {"UTF-16", QByteArray("\xFF\xFE" "A\0", 4), "Файл в кодировке UTF-16: сохраните план как CSV в Windows-1251 или UTF-8."},
        {"a false UTF-8 mark", QByteArray("\xEF\xBB\xBF") + Cp1251(Lines({header, "ГЗ-1;1"})),
         "Файл помечен как UTF-8, но содержит байты не UTF-8."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPlanRead read = ParseLinePlan(c.Bytes);
        EXPECT_FALSE(read.Ok);
        EXPECT_EQ(read.Error, c.Error);
        // Unlike a plan with bad cells, a file refused with an Error hands over no rows.
        EXPECT_TRUE(read.Plan.Rows.empty());
        // value(0) yields an empty text for an empty list, so a missing message fails the
        // comparison without stopping the run.
        EXPECT_EQ(read.Messages().value(0), c.Error);
    }
    // a file on disk past the limit is refused before it is read
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(PlanFileMaxBytes + 1, ';'));
    // Closed before it is read, so that the buffered bytes are on disk and the file really has one
    // byte too many.
    f.close();
    const TPlanRead big = ReadLinePlan(path);
    EXPECT_FALSE(big.Ok);
    EXPECT_FALSE(big.Error.isEmpty());
    EXPECT_FALSE(ReadLinePlan(dir.filePath(QStringLiteral("none.csv"))).Error.isEmpty());
}

TEST(PlanFile, IsWrittenInWindows1251WithCrLfWholeOrNotAtAll)
{
    TLinePlan plan;
    TPlanRow row;
    row.Tag = QStringLiteral("ГЗ-1");
    row.Place = QStringLiteral("цех; \"старый\"");
    row.Address = 5;
    row.Model = QStringLiteral("СДВ-11");
    row.Gas = TPlanGas{"Метан", "CH4"};
    row.Unit = UnitCode::Lel;
    // The unit is left empty to show that the writer adds the row's own: the cell becomes "25.0
    // %НКПР", with the one decimal given here.
    row.Threshold1 = TQuantity{25.0, QString(), 1};
    row.Relay1 = 1;
    row.BlockRelay2 = true;
    row.Parity = 2;
    plan.Rows.push_back(row);
    const QByteArray bytes = LinePlanBytes(plan);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    // Two line ends for the header and one row, and as many "\n" as CR LF pairs, so no bare LF is
    // among them.
    EXPECT_EQ(bytes.count("\r\n"), 2);
    EXPECT_EQ(bytes.count('\n'), 2);
    const QStringList lines = DecodeCp1251(bytes).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines[0], AllColumns);
    EXPECT_EQ(lines[1], "ГЗ-1;\"цех; \"\"старый\"\"\";5;СДВ-11;;;Метан (CH4);%НКПР;;25.0 %НКПР;;;;;"
                        "Нормально замкнутое;;;;да;;;Чет;;");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plan.csv"));
    ASSERT_TRUE(SaveLinePlan(path, plan).Ok);
    const TPlanRead read = ReadLinePlan(path);
    ASSERT_TRUE(read.Ok) << read.Messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(read.Utf8);
    ASSERT_EQ(read.Plan.Rows.size(), 1u);
    // Compared as cell texts and not field by field: the threshold set here has no unit of its
    // own, while the one read back carries the %НКПР that was written.
    for (int c = 0; c < PlanColumnCount; ++c)
        EXPECT_EQ(PlanCellText(read.Plan.Rows[0], static_cast<TPlanColumn>(c)), PlanCellText(row, static_cast<TPlanColumn>(c)))
            << PlanColumnName(static_cast<TPlanColumn>(c)).toStdString();
    // a text the code page cannot hold: refused, nothing written
    TLinePlan other = plan;
    other.Rows[0].Tag = QStringLiteral("ГЗ\u20111");  // a non-breaking hyphen
    const QString otherPath = dir.filePath(QStringLiteral("other.csv"));
    const TFileResult refused = SaveLinePlan(otherPath, other);
    EXPECT_FALSE(refused.Ok);
    // The cell is named by the line it would have had in the file, 2 for the first row, in the
    // same words a reading fault uses.
    EXPECT_EQ(refused.Error, "План не записан: знаков этих ячеек нет в кодировке Windows-1251:\n"
                             "строка 2, столбец «Позиция»: «ГЗ\u20111»");
    EXPECT_FALSE(QFile::exists(otherPath));
    // a folder that is not there: nothing written, the reason told
    EXPECT_FALSE(SaveLinePlan(dir.filePath(QStringLiteral("no/plan.csv")), plan).Ok);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("no/plan.csv"))));
}

TEST(PlanFile, TheDemoLinesExamplePlanDiffersInTwoSettings)
{
    const QString path = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../src/sim/examples/demo-plan.csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));  // CR LF throughout
    const TPlanRead read = ReadLinePlan(path);
    ASSERT_TRUE(read.Ok) << read.Messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(read.Utf8);  // Windows-1251
    ASSERT_EQ(read.Plan.Rows.size(), 10u);
    EXPECT_EQ(read.Plan.Rows[0].Tag, "ГЗ-1");
    EXPECT_EQ(read.Plan.Rows[0].Place, "компрессорная");

    QStringList differences;
    for (const TReading& reading : DemoLineReadings()) {
        const TPlanRow* row = read.Plan.AtAddress(reading.Detector.Address);
        // Fatal because the row is dereferenced next; a demo detector the plan has no address for
        // ends the test here.
        ASSERT_TRUE(row) << reading.Detector.Address;
        const TPlanCheck check = CheckAgainstPlan(*row, reading, false);
        EXPECT_NE(check.Verdict, TPlanVerdict::OtherModel);
        EXPECT_NE(check.Verdict, TPlanVerdict::OtherCatalogue);
        EXPECT_NE(check.Verdict, TPlanVerdict::OtherSerial);
        EXPECT_TRUE(check.Refusal.isEmpty()) << check.Refusal.toStdString();
        for (const QString& d : check.DiffTexts())
            differences << row->Tag + QStringLiteral(": ") + d;
    }
    // The value read from the detector stands before the arrow and the planned one after it.
    EXPECT_EQ(differences, (QStringList{"ГЗ-1: Порог №1: 20.0 %НКПР → 25.0 %НКПР",
                                        "ГЗ-6: Реле №1: Нормально разомкнутое → Нормально замкнутое"}));

    // the line as a whole: one detector silent, one the plan does not name
    std::vector<TReading> found = DemoLineReadings();
    // The readings come in the order of their addresses from 1, so index 4 is detector #5.
    found.erase(found.begin() + 4);  // #5
    TRegisterSnapshot extra = found.front().Registers;
    extra[Reg::LineSettings] = LineWord::Make(20, 4, 2, 0);
    // The copy of detector #1 becomes another one at address 20. Its serial number 9400102 has the
    // low word 28454, and 28473 after adding 19, so nothing carries into the high word and the
    // result is 9400121.
    extra[Reg::SerialLow] = static_cast<std::uint16_t>(extra[Reg::SerialLow] + 19);
    found.push_back(PlanReadingOf(extra));
    const TLineCheck line = CheckLine(read.Plan, found, false);
    EXPECT_FALSE(line.AsPlanned());
    // The lines follow the plan's rows in order, the silent detector keeping its place, and
    // detectors the plan lacks come last.
    EXPECT_EQ(line.Lines(), (QStringList{
                                "ГЗ-1 (#1): отличается: Порог №1: 20.0 %НКПР → 25.0 %НКПР",
                                "ГЗ-2 (#2): как в плане",
                                "ГЗ-3 (#3): как в плане",
                                "ГЗ-4 (#4): как в плане",
                                "ГЗ-5 (#5): не отвечает",
                                "ГЗ-6 (#6): отличается: Реле №1: Нормально разомкнутое → Нормально замкнутое",
                                "ГЗ-7 (#7): как в плане",
                                "ГЗ-8 (#8): как в плане",
                                "ГЗ-9 (#9): как в плане",
                                "ГЗ-10 (#10): как в плане",
                                "#20 : 09400121 (СДВ-11): нет в плане",
                            }));
    // An entry for a silent detector has no reading, which has to be checked before its reading is
    // used.
    EXPECT_FALSE(line.Entries[4].Reading);
    EXPECT_EQ(line.Entries[0].Check.Writes.size(), 1u);
    // the plan of the line as read, checked against it: all as planned
    EXPECT_TRUE(CheckLine(PlanOfReadings(DemoLineReadings()), DemoLineReadings(), true).AsPlanned());
}

}  // namespace
}  // namespace sdv::test
