// The plan's columns and their names, the lookups of its rows, and the text of a
// row's cell as the plan is written. The file's text is PlanFileText.cpp, the cells
// read PlanCellReader.cpp, the checks of rows PlanRowChecks.cpp, reading PlanRead.cpp,
// writing PlanWrite.cpp.

#include "operations/core/plan/LinePlan.h"

#include "device/PanelState.h"
#include "device/RegisterScale.h"
#include "operations/core/plan/PlanRegisters.h"
#include "operations/core/plan/PlanWords.h"

namespace sdv {

using plan::GasText;
using plan::YesNoItems;

namespace {

// Indexed by the value of TPlanColumn, so the order here must follow the enum. A name too many
// does not compile, but a missing one compiles and leaves the last column with an empty name. The
// same names serve PlanColumnName and PlanColumnOfName, so changing one means that headers written
// with the old name are no longer recognised.
const std::array<QString, PlanColumnCount>& ColumnNames()
{
    static const std::array<QString, PlanColumnCount> names{
        QStringLiteral("Позиция"),
        QStringLiteral("Место"),
        QStringLiteral("Адрес"),
        QStringLiteral("Модель"),
        QStringLiteral("Версия ПО"),
        QStringLiteral("Зав. номер"),
        QStringLiteral("Газ"),
        QStringLiteral("Единица"),
        QStringLiteral("Диапазон"),
        QStringLiteral("Порог №1"),
        QStringLiteral("Порог №2"),
        QStringLiteral("Гистерезис"),
        QStringLiteral("Нулевая зона"),
        QStringLiteral("Конц. магн. градуировки"),
        QStringLiteral("Реле №1"),
        QStringLiteral("Реле №2"),
        QStringLiteral("Реле диаг."),
        QStringLiteral("Блокировать реле порога №1"),
        QStringLiteral("Блокировать реле порога №2"),
        QStringLiteral("Блокировать показания при превышении порога №2"),
        QStringLiteral("Скорость"),
        QStringLiteral("Четность"),
        QStringLiteral("Стоп-бит"),
        QStringLiteral("Интервал градуировки, мес."),
    };
    return names;
}

}  // namespace

QString PlanColumnName(TPlanColumn column)
{
    const int i = static_cast<int>(column);
    // Count itself and values outside the enum give a null string instead of reading past the
    // array.
    return i >= 0 && i < PlanColumnCount ? ColumnNames()[static_cast<std::size_t>(i)] : QString();
}

// Apart from blanks at the ends and letter case, the match is exact: " порог №2 " gives
// Threshold2, while "Порог 2" gives none. An empty cell matches nothing.
std::optional<TPlanColumn> PlanColumnOfName(QStringView name)
{
    const QString wanted = name.trimmed().toString();
    for (int i = 0; i < PlanColumnCount; ++i)
        if (ColumnNames()[static_cast<std::size_t>(i)].compare(wanted, Qt::CaseInsensitive) == 0)
            return static_cast<TPlanColumn>(i);
    return std::nullopt;
}

QString TPlanRow::Name() const
{
    const QString address = QLatin1Char('#') + QString::number(Address);
    return Tag.isEmpty() ? address : Tag + QStringLiteral(" (") + address + QLatin1Char(')');
}

// The pointer leads into Rows, as do those of the two lookups below, so it must not be kept across
// a change of that vector. With duplicates the first row wins.
const TPlanRow* TLinePlan::AtAddress(int address) const
{
    for (const TPlanRow& row : Rows)
        if (row.Address == address)
            return &row;
    return nullptr;
}

const TPlanRow* TLinePlan::WithTag(const QString& tag) const
{
    // Rows without a tag are skipped, so a blank tag finds nothing instead of the first untagged
    // row. Only the tag asked for is trimmed; the row's is compared as stored.
    for (const TPlanRow& row : Rows)
        if (!row.Tag.isEmpty() && row.Tag.compare(tag.trimmed(), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

const TPlanRow* TLinePlan::WithSerial(std::int32_t serial) const
{
    // A row without a serial number compares unequal to every number, 0 included.
    for (const TPlanRow& row : Rows)
        if (row.Serial == serial)
            return &row;
    return nullptr;
}

QString PlanCellText(const TPlanRow& row, TPlanColumn column)
{
    const auto number = [&row](const std::optional<TQuantity>& q) -> QString {
        if (!q)
            return {};
        // The quantity's own unit comes first, then the row's; with neither, the number stands
        // alone. A number text of 20.0 without a unit, in a row planned in %НКПР, becomes "20.0
        // %НКПР".
        const QString unit = !q->Unit.isEmpty() ? q->Unit : row.Unit ? UnitName(*row.Unit) : QString();
        const QString n = PlanNumber(q->Value, q->Decimals);
        return unit.isEmpty() ? n : n + QLatin1Char(' ') + unit;
    };
    const auto item = [](const std::optional<int>& i, const QStringList& items) {
        // An index outside the list gives an empty cell, which in a plan means that the setting is
        // not planned.
        return i && *i >= 0 && *i < items.size() ? items[*i] : QString();
    };
    const auto yesNo = [&item](const std::optional<bool>& b) {
        // False becomes index 0 and true index 1, so YesNoItems must hold the word for no first.
        // No value stays no value and leaves the cell empty.
        return item(b ? std::optional<int>(*b ? 1 : 0) : std::nullopt, YesNoItems());
    };
    const auto whole = [](const auto& v) { return v ? QString::number(*v) : QString(); };
    switch (column) {
    case TPlanColumn::Tag: return row.Tag;
    case TPlanColumn::Place: return row.Place;
    // Address is a plain int and not an optional, so its default 0 stands for an address not
    // given.
    case TPlanColumn::Address: return row.Address > 0 ? QString::number(row.Address) : QString();
    case TPlanColumn::Model: return row.Model;
    case TPlanColumn::Firmware: return row.Firmware ? FirmwareText(*row.Firmware) : QString();
    // The serial number is written with a leading zero: 12345 becomes "012345".
    case TPlanColumn::Serial: return row.Serial ? QLatin1Char('0') + QString::number(*row.Serial) : QString();
    case TPlanColumn::Gas: return row.Gas ? GasText(*row.Gas) : QString();
    case TPlanColumn::Unit: return row.Unit ? UnitName(*row.Unit) : QString();
    case TPlanColumn::Range: return number(row.Range);
    case TPlanColumn::Threshold1: return number(row.Threshold1);
    case TPlanColumn::Threshold2: return number(row.Threshold2);
    case TPlanColumn::Hysteresis: return number(row.Hysteresis);
    case TPlanColumn::ZeroZone: return number(row.ZeroZone);
    case TPlanColumn::MagnetConc: return number(row.MagnetConc);
    case TPlanColumn::Relay1: return item(row.Relay1, RelayModeItems());
    case TPlanColumn::Relay2: return item(row.Relay2, RelayModeItems());
    case TPlanColumn::RelayD: return item(row.RelayD, RelayModeItems());
    case TPlanColumn::BlockRelay1: return yesNo(row.BlockRelay1);
    case TPlanColumn::BlockRelay2: return yesNo(row.BlockRelay2);
    case TPlanColumn::BlockReadings: return yesNo(row.BlockReadings);
    case TPlanColumn::Baud: return whole(row.Baud);
    case TPlanColumn::Parity: return item(row.Parity, ParityItems());
    case TPlanColumn::StopBits: return whole(row.StopBits);
    case TPlanColumn::CalibrationInterval: return whole(row.CalibrationIntervalMonths);
    // Count is not a column and falls through to the empty text. With no default label, a compiler
    // can warn when a new column has no case here.
    case TPlanColumn::Count: break;
    }
    return {};
}

QStringList TPlanRead::Messages() const
{
    QStringList out;
    if (!Error.isEmpty())
        out << Error;
    out << Faults;
    // The refusal follows the faults that caused it. Unknown columns are named whether or not the
    // plan was accepted, so a list that is not empty does not by itself mean a refusal; Ok tells
    // that. One fault and one unknown column give three lines.
    if (!Ok)
        out << PlanText::Refused;
    for (const QString& column : IgnoredColumns)
        out << PlanText::UnknownColumn(column);
    return out;
}

}  // namespace sdv
