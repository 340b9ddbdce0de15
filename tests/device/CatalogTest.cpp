/*
 * Pins the contents of the current and legacy gas tables, the lookups over them, and the unit,
 * family and state texts. Where Cyrillic and Latin letters could be confused, text is turned into
 * UTF-8 and compared with bytes written in hex. The tables are checked in three ways: sample
 * values, rules that run over the rows, and a field by field comparison of the two, in which a set
 * of differing field names is held against the expected set. The tests change none of this data
 * and share no state, so they can run in any order.
 */
#include "device/Catalog.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace sdv;

namespace {

QByteArray Utf8(QStringView s) { return s.toUtf8(); }
// fromHex skips characters that are not hex digits, so a typing slip in an expected string shows
// up as a failed comparison, not as an error here.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// Names of the fields in which two rows differ.
std::set<std::string> DifferingFields(const GasEntry& a, const GasEntry& b)
{
    // Each field needs its own line: a field added to GasEntry but not here could differ between
    // the tables without the legacy comparison noticing. The names put in the set are the ones
    // that test spells out in its expected map. Floats are compared exactly, which suits values
    // that come from constants.
    std::set<std::string> out;
    if (a.Name != b.Name) out.insert("Name");
    if (a.Formula != b.Formula) out.insert("Formula");
    if (a.FullScale != b.FullScale) out.insert("FullScale");
    if (a.MaxPercent != b.MaxPercent) out.insert("MaxPercent");
    if (a.Digits != b.Digits) out.insert("Digits");
    if (a.Unit1 != b.Unit1) out.insert("Unit1");
    if (a.Unit2 != b.Unit2) out.insert("Unit2");
    if (a.UnitFactor != b.UnitFactor) out.insert("UnitFactor");
    if (a.SensorKind != b.SensorKind) out.insert("SensorKind");
    if (a.SpareInt != b.SpareInt) out.insert("SpareInt");
    if (a.SpareFloat != b.SpareFloat) out.insert("SpareFloat");
    if (a.ListPosition != b.ListPosition) out.insert("ListPosition");
    if (a.RangeEditable != b.RangeEditable) out.insert("RangeEditable");
    return out;
}

}  // namespace

TEST(GasCatalog, RowCountsAreFixedAndTheLastRowIsTheUnknownGas)
{
    EXPECT_EQ(GasCatalog.size(), 90u);
    EXPECT_EQ(LegacyGasCatalog.size(), 64u);
    EXPECT_EQ(CurrentCatalog().size(), 90u);
    EXPECT_EQ(OlderFirmwareCatalog().size(), 64u);
    // The last index of each table, 90 - 1 and 64 - 1. List position 0 keeps this row out of the
    // list of selectable gases.
    for (const GasEntry* row : {&GasCatalog[89], &LegacyGasCatalog[63]}) {
        EXPECT_EQ(Utf8(row->Name), Hex("d093d0b0d0b73f"));  // "Газ?"
        EXPECT_EQ(Utf8(row->Formula), QByteArray("???"));
        EXPECT_EQ(row->ListPosition, 0);
        EXPECT_EQ(row->RangeEditable, 0);
    }
    // An empty set means the two rows agree in each compared field, not just in the four checked
    // above.
    EXPECT_TRUE(DifferingFields(GasCatalog[89], LegacyGasCatalog[63]).empty());

    EXPECT_TRUE(IsLegacyCatalog(OlderFirmwareCatalog()));
    EXPECT_FALSE(IsLegacyCatalog(CurrentCatalog()));
    // GasRow returns the address of the row inside the table itself, so pointers can be compared.
    EXPECT_EQ(GasRow(CurrentCatalog(), 89), &GasCatalog[89]);
    // 90 is the first index past the end. An index too large, a negative one and an empty
    // catalogue give a null pointer, so callers have to test the result before using it.
    EXPECT_EQ(GasRow(CurrentCatalog(), 90), nullptr);
    EXPECT_EQ(GasRow(OlderFirmwareCatalog(), 64), nullptr);
    EXPECT_EQ(GasRow(OlderFirmwareCatalog(), -1), nullptr);
    EXPECT_EQ(GasRow(TGasCatalog(), 0), nullptr);
}

// Names and formulas mix Cyrillic and Latin letters that look alike; only the bytes tell.
TEST(GasCatalog, NamesAndFormulasAreExactBytes)
{
    // Both strings hold UTF-8 bytes in hex. A Latin letter takes one byte, such as 43 for C, while
    // its Cyrillic twin takes two, d0a1, so a swapped letter changes even the length.
    struct Case {
        int row;
        const char* name;
        const char* formula;
    };
    const Case cases[] = {
        {0, "d09cd0b5d182d0b0d0bd", "434834"},                                  // Метан, CH4
        {1, "d09cd0b5d182d0b0d0bd", "434834"},                                  // the same gas in %НКПР
        {5, "d091d183d182d0b0d0bd", "d0a134d09d3130"},                           // Cyrillic С and Н
        {6, "d098d0b7d0bed0b1d183d182d0b0d0bd", "28d0a1d09d332932d0a1d09dd0a1d09d33"},
        {16, "d0a2d0bed0bbd183d0bed0bb", "43374838"},                            // Latin C7H8
        {32, "42d0bed0b4d0bed180d0bed0b4", "4832"},                              // Latin B first
        {40, "d091d183d182d0b0d0b4d0b8d0b5d0bd2d312c33", "d0a1d09d323dd0a1d09dd0a1d09d3dd0a1d09d32"},
        {68, "d0a3d0b0d0b9d1822dd181d0bfd0b8d180d0b8d182", "d09ed0bfd182d0b8d0bad0b0"},
        {85, "d0a1d183d0bcd0bcd0b0204378487920d0bfd0be20434834", "d0a2d0b5d180d0bcd0bed0bad0b0d182d0b0d0bbd0b8d0b7"},
        {88, "312c322dd094d0b8d185d0bbd0bed180d18dd182d0b0d0bd", "43324834433132"},  // "C2H4C12"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(Utf8(GasCatalog[static_cast<std::size_t>(c.row)].Name), Hex(c.name));
        EXPECT_EQ(Utf8(GasCatalog[static_cast<std::size_t>(c.row)].Formula), Hex(c.formula));
    }
    // The legacy spellings: toluene with a Cyrillic С, methanol (ПДК) with a blank.
    EXPECT_EQ(Utf8(LegacyGasCatalog[16].Formula), Hex("d0a1374838"));
    EXPECT_EQ(Utf8(LegacyGasCatalog[34].Name), Hex("d09cd0b5d182d0b0d0bdd0bed0bb2028d09fd094d09a29"));
    // The same bytes without the 20 before the bracket 28. This is the Name difference that the
    // legacy comparison expects for row 34.
    EXPECT_EQ(Utf8(GasCatalog[34].Name), Hex("d09cd0b5d182d0b0d0bdd0bed0bb28d09fd094d09a29"));
}

TEST(GasCatalog, SampleRowsCarryTheirNumbers)
{
    // Rows 0 and 1 are one gas in two units. FullScale is a whole number to be read with Digits
    // decimals: 10000 with 2 digits is 100.00, and 440 with 1 digit is 44.0.
    const GasEntry& methaneVol = GasCatalog[0];
    EXPECT_EQ(methaneVol.FullScale, 10000);
    EXPECT_EQ(methaneVol.Digits, 2);
    EXPECT_EQ(methaneVol.Unit1, UnitCode::VolumePercent);
    EXPECT_EQ(methaneVol.ListPosition, 0);

    const GasEntry& methaneLel = GasCatalog[1];
    EXPECT_EQ(methaneLel.FullScale, 440);
    EXPECT_EQ(methaneLel.Digits, 1);
    EXPECT_EQ(methaneLel.Unit1, UnitCode::Lel);
    EXPECT_EQ(methaneLel.ListPosition, 1);
    EXPECT_EQ(methaneLel.SpareInt, 500u);

    const GasEntry& h2s = GasCatalog[25];
    EXPECT_EQ(h2s.FullScale, 20000);
    EXPECT_EQ(h2s.MaxPercent, 100.0f);
    EXPECT_EQ(h2s.Unit1, UnitCode::Ppm);
    EXPECT_EQ(h2s.Unit2, UnitCode::MgPerM3);
    // Exact comparison works because the literal here and the table value are rounded to the same
    // float. A literal without the f suffix would be a double and would not match.
    EXPECT_EQ(h2s.UnitFactor, 1.4166f);
    EXPECT_EQ(h2s.SpareInt, 0u);

    const GasEntry& hydrogen = GasCatalog[HydrogenRow];
    EXPECT_EQ(hydrogen.Unit1, UnitCode::VolumePercent);
    EXPECT_EQ(hydrogen.Unit2, UnitCode::Lel);
    EXPECT_EQ(hydrogen.UnitFactor, 25.0f);
    // In the legacy table both units of hydrogen are volume percent, hence the factor 1. The
    // current table has Lel as the second unit with factor 25, which accounts for Unit2 and
    // UnitFactor in the expected differences of row 32.
    const GasEntry& legacyHydrogen = LegacyGasCatalog[HydrogenRow];
    EXPECT_EQ(legacyHydrogen.Unit2, UnitCode::VolumePercent);
    EXPECT_EQ(legacyHydrogen.UnitFactor, 1.0f);

    // Spot checks of single fields in rows whose values are not the common ones.
    EXPECT_EQ(GasCatalog[85].UnitFactor, 22.727272f);
    EXPECT_EQ(GasCatalog[86].UnitFactor, 58.82353f);
    EXPECT_EQ(GasCatalog[33].SpareFloat, 0.72f);
    EXPECT_EQ(GasCatalog[40].SpareFloat, 0.15f);
    EXPECT_EQ(GasCatalog[63].SpareInt, 100u);
    EXPECT_EQ(GasCatalog[55].FullScale, 25);
    EXPECT_EQ(GasCatalog[47].Digits, 3);
}

// Rules that hold across every row; a mistyped number usually breaks one of them.
TEST(GasCatalog, EveryRowKeepsTheCatalogueRules)
{
    // Rows of sensor kind 2. No other field gives them away, so they have to be listed by number.
    const std::set<int> kind2 = {37, 38, 46, 47};
    for (int i = 0; i < GasCatalogRows; ++i) {
        SCOPED_TRACE(i);
        const GasEntry& r = GasCatalog[static_cast<std::size_t>(i)];
        EXPECT_TRUE(r.MaxPercent == 50.0f || r.MaxPercent == 100.0f);
        EXPECT_LE(r.Digits, 3);
        EXPECT_GT(r.FullScale, 0);
        EXPECT_TRUE(r.SpareInt == 500 || r.SpareInt == 100 || r.SpareInt == 0);
        // Converting a unit to itself must not change the value. When the units differ, the factor
        // is left to the sample rows.
        if (r.Unit1 == r.Unit2) {
            EXPECT_EQ(r.UnitFactor, 1.0f);
        }
        for (int u : {r.Unit1, r.Unit2})
            EXPECT_NE(UnitName(u), QStringLiteral("???"));
        // Sensor kinds.
        std::uint32_t kind;
        // The row numbers are tested before the units because they take precedence. Row 1 is then
        // kind 0 for its Lel unit, row 0 is kind 0 although its unit is volume percent, and row
        // 25, in ppm, falls through to kind 1.
        if (i == 85 || i == 86)
            kind = 3;
        else if (kind2.count(i))
            kind = 2;
        else if (r.Unit1 == UnitCode::Lel || i == 0 || i == 3)
            kind = 0;
        else
            kind = 1;  // oxygen, hydrogen and the ppm / mg/m3 rows
        EXPECT_EQ(r.SensorKind, kind);
        // Only the thermocatalytic sums and the unknown gas keep their range.
        EXPECT_EQ(r.RangeEditable, (i == 85 || i == 86 || i == 89) ? 0 : 1);
    }
}

// Rows 0..62 of the legacy catalogue are those of the current one but for exactly
// these fields; the range may be edited only in the listed rows.
TEST(LegacyGasCatalog, DiffersFromTheCurrentOneInExactlyTheListedFields)
{
    // Not const, because the loop below reads it with operator[], which adds an empty set for a
    // row that is not listed. Such a row must therefore agree with the current one in all compared
    // fields but RangeEditable.
    std::map<int, std::set<std::string>> expected = {
        {3, {"FullScale"}},
        {4, {"FullScale", "MaxPercent"}},
        {5, {"MaxPercent"}}, {6, {"MaxPercent"}}, {9, {"MaxPercent"}}, {11, {"MaxPercent"}}, {17, {"MaxPercent"}},
        {7, {"FullScale", "MaxPercent"}},
        {8, {"FullScale"}}, {10, {"FullScale"}}, {12, {"FullScale"}},
        {13, {"FullScale", "MaxPercent"}},
        {16, {"FullScale", "Formula"}},
        {18, {"FullScale", "ListPosition"}},
        {20, {"FullScale"}}, {24, {"FullScale"}}, {25, {"FullScale"}}, {26, {"FullScale"}}, {27, {"FullScale"}},
        {28, {"FullScale"}}, {30, {"FullScale"}}, {31, {"FullScale"}},
        {32, {"FullScale", "Unit2", "UnitFactor"}},
        {33, {"FullScale", "MaxPercent", "ListPosition"}},
        {34, {"Name"}},
        {36, {"FullScale"}},
        {39, {"FullScale", "ListPosition"}},
        {40, {"ListPosition"}}, {42, {"ListPosition"}}, {43, {"ListPosition"}}, {48, {"ListPosition"}}, {62, {"ListPosition"}},
        {41, {"FullScale", "ListPosition"}}, {44, {"FullScale", "ListPosition"}}, {45, {"FullScale", "ListPosition"}},
        {51, {"FullScale"}},
    };
    // The whole rule for the legacy flag, with both ends of each span included: row 32 may be
    // edited, row 33 may not, row 34 may again.
    const auto editable = [](int i) {
        return (i >= 24 && i <= 32) || (i >= 34 && i <= 37) || i == 46 || i == 47 || (i >= 50 && i <= 61);
    };
    // Stops at 62 because row 63 is the unknown gas in the legacy table, while the current table
    // has that gas at row 89.
    for (int i = 0; i <= 62; ++i) {
        SCOPED_TRACE(i);
        const GasEntry& cur = GasCatalog[static_cast<std::size_t>(i)];
        const GasEntry& old = LegacyGasCatalog[static_cast<std::size_t>(i)];
        std::set<std::string> diff = DifferingFields(cur, old);
        // The flag follows its own rule, checked two lines below. Left in the set, it would have
        // to be repeated in the map for each row where the tables disagree on it.
        diff.erase("RangeEditable");
        EXPECT_EQ(diff, expected[i]);
        EXPECT_EQ(old.RangeEditable, editable(i) ? 1 : 0);
    }

    // The legacy values themselves.
    const std::vector<std::pair<int, int>> fullScale = {
        {3, 250}, {4, 250}, {7, 140}, {8, 140}, {10, 120}, {12, 550}, {13, 110}, {16, 110}, {18, 100}, {20, 100},
        {24, 2000}, {25, 1000}, {26, 200}, {27, 300}, {28, 100}, {30, 250}, {31, 300}, {32, 200}, {33, 90},
        {36, 200}, {39, 130}, {41, 100}, {44, 100}, {45, 96}, {51, 500}};
    // These are the rows that have FullScale in the map above. The comparison shows only that they
    // differ; this fixes the value. Row 25, for example, is 1000 here and 20000 in the current
    // table.
    for (auto [row, value] : fullScale)
        EXPECT_EQ(LegacyGasCatalog[static_cast<std::size_t>(row)].FullScale, value) << row;
    for (int row : {4, 5, 6, 7, 9, 11, 13, 17})
        EXPECT_EQ(LegacyGasCatalog[static_cast<std::size_t>(row)].MaxPercent, 50.0f) << row;
    // The opposite case. The current table holds only 50 or 100, so a difference in this row means
    // 50 there, while for the eight rows above it means 100.
    EXPECT_EQ(LegacyGasCatalog[33].MaxPercent, 100.0f);
}

TEST(GasCatalog, ListPositionsRunWithoutGapsInRowOrder)
{
    struct Case {
        TGasCatalog catalog;
        std::vector<int> rows;  // the selectable rows, in list order
    };
    // The legacy list lacks row 18, so the rows after it move up by one: row 33 is tenth in the
    // current list and ninth in the legacy one. That is where the ListPosition differences of the
    // later rows come from.
    const Case cases[] = {
        {CurrentCatalog(), {1, 2, 4, 5, 6, 7, 9, 12, 18, 33, 39, 40, 41, 42, 43, 44, 45, 48, 62, 64, 83, 88}},
        {OlderFirmwareCatalog(), {1, 2, 4, 5, 6, 7, 9, 12, 33, 39, 40, 41, 42, 43, 44, 45, 48, 62}},
    };
    for (const Case& c : cases) {
        // The size, 90 or 64, tells in a failure message which catalogue was being checked.
        SCOPED_TRACE(c.catalog.size());
        // Row 0 is not in either list, so passing 0 as the row to leave out removes nothing.
        EXPECT_EQ(GasListRows(c.catalog, 0), c.rows);
        // Positions count from 1, as 0 marks a row that is not offered: row 1 has position 1, row
        // 2 has 2 and row 4 has 3.
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(c.catalog[static_cast<std::size_t>(c.rows[i])].ListPosition, i + 1);
        // Leaving row 1 out drops the first entry only.
        std::vector<int> hidden(c.rows.begin() + 1, c.rows.end());
        EXPECT_EQ(GasListRows(c.catalog, 1), hidden);
    }
    // The legacy list has 18 selectable rows, less the one left out.
    EXPECT_EQ(GasListRows(OlderFirmwareCatalog(), 1).size(), 17u);
    EXPECT_TRUE(GasListRows(TGasCatalog(), 0).empty());
}

TEST(UnitName, NamesTheFourCodesAndNothingElse)
{
    const std::pair<int, const char*> cases[] = {
        {149, "25d0bed0b12e"},          // %об.
        {161, "25d09dd09ad09fd0a0"},    // %НКПР
        {139, "d0bcd0bbd0bd2d31"},      // млн-1
        {171, "d0bcd0b32fd0bc33"},      // мг/м3
        {0, "3f3f3f"}, {255, "3f3f3f"}, {150, "3f3f3f"}, {-1, "3f3f3f"},
    };
    for (auto [code, hex] : cases)
        EXPECT_EQ(UnitName(code).toUtf8(), Hex(hex)) << code;
}

TEST(Texts, FamilyNames)
{
    // An assertion that stops the test, since the lines below index up to 5 and would run past a
    // shorter table.
    ASSERT_EQ(FamilyNames.size(), 6u);
    EXPECT_EQ(Utf8(FamilyNames[0]), Hex("d0a1d094d0922d3131"));  // СДВ-11, Cyrillic letters
    EXPECT_EQ(FamilyNames[1], u"СДВ-12");
    EXPECT_EQ(FamilyNames[2], u"СДВ-13");
    EXPECT_EQ(FamilyNames[3], u"СДВ-10");
    EXPECT_EQ(Utf8(FamilyNames[4]), QByteArray("KRT-1D"));  // Latin letters
    EXPECT_EQ(Utf8(FamilyNames[5]), QByteArray("KRT-1"));
}

TEST(Texts, OperatingStateFollowsItsPriority)
{
    // The gas matters only for the text of threshold 1. In 0x0117 the low byte is 23, so that row
    // fails if the high byte is dropped before the comparison.
    struct Case {
        std::uint16_t state;
        std::uint16_t gas;
        const char16_t* text;
    };
    // Together the rows fix the order of the bits: 0, 7, 9, 4, 3, 2, 1. For instance 0x000E has
    // bits 3, 2 and 1 and gives the text of bit 3; without that bit it is 0x0006 and gives the
    // text of bit 2.
    const Case cases[] = {
        {0x0000, 1, u"Рабочий режим"},
        {0x0003, 1, u"Ошибка"},                     // bit 0 wins over bit 1
        {0xFFFF, 1, u"Ошибка"},
        {0x0282, 1, u"Специальный режим"},          // bit 7 before 9 and 1
        {0x021E, 1, u"Режим настройки ТВ"},         // bit 9 before 4, 3, 2, 1
        {0x001E, 1, u"Прогрев датчика"},
        {0x000E, 1, u"Превышен диапазон измерения"},
        {0x0006, 1, u"Превышен порог №2"},
        {0x0002, 1, u"Превышен порог №1"},
        {0x0002, 23, u"Концентрация ниже порога №1"},  // oxygen
        {0x0006, 23, u"Превышен порог №2"},
        {0x0002, 0x0117, u"Превышен порог №1"},    // only row 23 itself is oxygen
        {0xFD60, 1, u"Рабочий режим"},               // option bits and unused bits only
    };
    for (const Case& c : cases)
        EXPECT_EQ(OperatingStateText(c.state, c.gas), QString::fromUtf16(c.text)) << std::hex << c.state;
    EXPECT_EQ(Utf8(StateTextOf(TStateText::GasCaption)),
              Hex("d098d0b7d0bcd0b5d180d18fd0b5d0bcd18bd0b920d0b3d0b0d0b73a"));  // "Измеряемый газ:"
    // Four bytes from the end: the number sign takes three in UTF-8 and the digit one.
    EXPECT_EQ(Utf8(StateTextOf(TStateText::BelowThreshold1)).right(4), Hex("e2849631"));  // "№1"
}

TEST(Texts, FaultFollowsItsPriority)
{
    // From 0x030F on, each row drops the bit that decided the row before, which lays the order
    // bare: bit 1 comes first, then 0, 2, 3, 8 and 9. Going from 0x030F to 0x030D clears bit 1,
    // and the missing sensor gives way to low supply. With none of these bits set, the general
    // text remains.
    const std::pair<std::uint16_t, const char16_t*> cases[] = {
        {0x0000, u"Аппаратная"},
        {0xF4F0, u"Аппаратная"},  // option and unused bits name no fault
        {0x030F, u"Отсутствует датчик"},
        {0x030D, u"Питание понижено"},
        {0x030C, u"Загрязнение датчика"},
        {0x0308, u"Обрыв шины"},
        {0x0300, u"Неверные данные датчика"},
        {0x0200, u"Неверные данные индикации"},
    };
    for (auto [word, text] : cases)
        EXPECT_EQ(FaultText(word), QString::fromUtf16(text)) << std::hex << word;
    EXPECT_EQ(FaultStateText(0x0000), QString::fromUtf16(u"Ошибка  :  Аппаратная"));
    // Bit 15 names no fault, so 0x8002 is decided by bit 1 alone.
    EXPECT_EQ(FaultStateText(0x8002), QString::fromUtf16(u"Ошибка  :  Отсутствует датчик"));
}
