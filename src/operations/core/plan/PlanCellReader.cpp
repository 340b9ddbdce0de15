/*
 * Reads the text cells of one plan row into the typed fields of that row and collects a fault text
 * for a cell it cannot take. Take trims a cell, remembers its column for the fault text and hands
 * the text to the parser for that column. The gas cell is only stored, because its lookup needs
 * the unit, which may stand further right; Finish looks it up, so it has to come after the last
 * Take. The row and the fault list belong to the caller and are held by reference, so both must
 * outlive the reader.
 */
#include "operations/core/plan/PlanCellReader.h"

#include "device/Family.h"
#include "device/PanelState.h"
#include "device/RegisterMap.h"
#include "operations/core/plan/PlanRegisters.h"
#include "operations/core/plan/PlanWords.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <vector>

namespace sdv::plan {

namespace {

// The index of the first item that matches, or -1. Relay modes and parity are stored as this
// index, so the order of the item lists is part of what a row means.
int ItemOf(const QStringList& items, const QString& text)
{
    for (int i = 0; i < items.size(); ++i)
        if (SamePlanText(items[i], text))
            return i;
    return -1;
}

// The gas a cell names, in the catalogues' own spelling: "Метан (CH4)", or the name
// alone as the gas list shows it.
std::optional<TPlanGas> GasOfCell(const QString& text, std::optional<std::uint8_t> unit)
{
    std::vector<TPlanGas> tries;
    // The last bracket is taken, so earlier brackets stay in the name. For "Метан (CH4)" the size
    // is 11 and open is 6: the name is the first 6 characters, trimmed, and the formula the 3
    // characters from position 7. A bracket at position 0 would leave no name, so such a text is
    // tried only whole.
    const qsizetype open = text.lastIndexOf(u'(');
    if (text.endsWith(u')') && open > 0)
        tries.push_back({text.left(open).trimmed(), text.mid(open + 1, text.size() - open - 2).trimmed()});
    tries.push_back({text, QString()});
    // Both catalogues are asked for the split form before the whole text is tried, and the current
    // catalogue comes before the older one.
    for (const TPlanGas& t : tries)
        for (const TGasCatalog catalog : {CurrentCatalog(), OlderFirmwareCatalog()})
            if (const std::optional<int> row = PlanGasRow(t, unit, catalog)) {
                const GasEntry& g = catalog[static_cast<std::size_t>(*row)];
                return TPlanGas{g.Name.toString(), g.Formula.toString()};
            }
    return std::nullopt;
}

}  // namespace

void TCellReader::Take(TPlanColumn column, const QString& cell)
{
    const QString text = cell.trimmed();
    if (text.isEmpty() && column != TPlanColumn::Address)
        return;
    // Set before the switch, since Fault takes the column name from this field and the parsers are
    // not told it.
    column_ = column;
    switch (column) {
    case TPlanColumn::Tag: row_.Tag = text; break;
    case TPlanColumn::Place: row_.Place = text; break;
    case TPlanColumn::Address: Address(text); break;
    case TPlanColumn::Model: Model(text); break;
    case TPlanColumn::Firmware: Firmware(text); break;
    case TPlanColumn::Serial: Serial(text); break;
    case TPlanColumn::Gas: gasText_ = text; break;  // once the unit is known
    case TPlanColumn::Unit: Unit(text); break;
    // A refused number comes back empty, so the field then looks like one not planned; only the
    // fault list tells the two apart. The same holds for the Item, YesNo and Whole columns below.
    case TPlanColumn::Range: row_.Range = Number(text); break;
    case TPlanColumn::Threshold1: row_.Threshold1 = Number(text); break;
    case TPlanColumn::Threshold2: row_.Threshold2 = Number(text); break;
    case TPlanColumn::Hysteresis: row_.Hysteresis = Number(text); break;
    case TPlanColumn::ZeroZone: row_.ZeroZone = Number(text); break;
    case TPlanColumn::MagnetConc: row_.MagnetConc = Number(text); break;
    case TPlanColumn::Relay1: row_.Relay1 = Item(text, RelayModeItems()); break;
    case TPlanColumn::Relay2: row_.Relay2 = Item(text, RelayModeItems()); break;
    case TPlanColumn::RelayD: row_.RelayD = Item(text, RelayModeItems()); break;
    case TPlanColumn::BlockRelay1: row_.BlockRelay1 = YesNo(text); break;
    case TPlanColumn::BlockRelay2: row_.BlockRelay2 = YesNo(text); break;
    case TPlanColumn::BlockReadings: row_.BlockReadings = YesNo(text); break;
    case TPlanColumn::Baud: Baud(text); break;
    case TPlanColumn::Parity: row_.Parity = Item(text, ParityItems()); break;
    case TPlanColumn::StopBits: row_.StopBits = Whole(text, 1, 2); break;
    case TPlanColumn::CalibrationInterval: row_.CalibrationIntervalMonths = Whole(text, 1, MaxIntervalMonths); break;
    case TPlanColumn::Count: break;
    }
}

void TCellReader::Finish()
{
    // The flag is set for an empty or refused address too, so a row gets one address fault, not
    // two.
    if (!addressTaken_) {  // a row shorter than the header
        column_ = TPlanColumn::Address;
        Fault(QStringLiteral("адрес не указан"));
    }
    if (gasText_.isEmpty())
        return;
    column_ = TPlanColumn::Gas;
    row_.Gas = GasOfCell(gasText_, row_.Unit);
    if (!row_.Gas)
        Fault(QStringLiteral("газа «%1» нет ни в одном каталоге газов").arg(gasText_));
}

// The line number is read from the row at this moment, so FileLine has to be set before the first
// cell is taken.
void TCellReader::Fault(const QString& what) { faults_ << PlanText::AtCell(row_.FileLine, PlanColumnName(column_), what); }

// Both bounds are allowed. Text that is no integer, or one too large for int, gets the same fault
// as a number out of range.
std::optional<int> TCellReader::Whole(const QString& text, int low, int high)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok && v >= low && v <= high)
        return v;
    Fault(QStringLiteral("«%1» не целое число от %2 до %3").arg(text).arg(low).arg(high));
    return std::nullopt;
}

std::optional<int> TCellReader::Item(const QString& text, const QStringList& items)
{
    const int i = ItemOf(items, text);
    if (i < 0) {
        Fault(QStringLiteral("«%1» не одно из значений %2").arg(text, Choices(items)));
        return std::nullopt;
    }
    return i;
}

std::optional<bool> TCellReader::YesNo(const QString& text)
{
    // The item at index 1 means true and another listed item false, so YesNoItems has to keep its
    // order.
    const std::optional<int> i = Item(text, YesNoItems());
    return i ? std::optional<bool>(*i == 1) : std::nullopt;
}

void TCellReader::Unit(const QString& text)
{
    if (const std::optional<std::uint8_t> unit = UnitOfName(text))
        row_.Unit = *unit;
    else
        Fault(QStringLiteral("неизвестная единица «%1» (единицы: %2)").arg(text, UnitChoices()));
}

void TCellReader::Address(const QString& text)
{
    addressTaken_ = true;
    if (text.isEmpty()) {
        Fault(QStringLiteral("адрес не указан"));
        return;
    }
    // A refused address is stored as 0, with its fault beside it.
    row_.Address = Whole(text, FirstAddress, LastAddress).value_or(0);
}

void TCellReader::Model(const QString& text)
{
    for (const QStringView name : FamilyNames)
        if (SamePlanText(name.toString(), text)) {
            // The list's spelling is stored, because the check against a detector compares model
            // names with a plain ==.
            row_.Model = name.toString();
            return;
        }
    QStringList names;
    for (const QStringView name : FamilyNames)
        names << name.toString();
    Fault(QStringLiteral("неизвестная модель «%1» (модели: %2)").arg(text, Choices(names)));
}

void TCellReader::Firmware(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^[vV]?([0-9A-Fa-f]{1,2})\\.([0-9A-Fa-f]{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        Fault(QStringLiteral("«%1» не версия ПО (пишется как v0A.15)").arg(text));
        return;
    }
    // "v0A.15" gives 0x0A << 8 | 0x15 = 0x0A15, the layout of the firmware register it is later
    // compared with.
    row_.Firmware = static_cast<std::uint16_t>(m.captured(1).toUInt(nullptr, 16) << 8 | m.captured(2).toUInt(nullptr, 16));
    if (*row_.Firmware == 0) {
        Fault(QStringLiteral("версия ПО v00.00 не бывает"));
        row_.Firmware.reset();
    }
}

void TCellReader::Serial(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    bool ok = false;
    // Ten digits can exceed 32 bits but not 64, so the value is read wide and narrowed only after
    // the range test below. Text of another form leaves ok false and fails there too. A leading
    // zero does no harm: "09400108" is 9400108.
    const qint64 v = digits.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
    if (!ok || v <= 0 || v > std::numeric_limits<std::int32_t>::max() || !FamilyOfSerial(static_cast<std::int32_t>(v))) {
        Fault(QStringLiteral("«%1» не заводской номер прибора").arg(text));
        return;
    }
    row_.Serial = static_cast<std::int32_t>(v);
}

void TCellReader::Baud(const QString& text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok);
    if (ok && std::find(BaudRates.begin(), BaudRates.end(), v) != BaudRates.end()) {
        row_.Baud = v;
        return;
    }
    QStringList rates;
    for (const std::uint32_t rate : BaudRates)
        rates << QString::number(rate);
    Fault(QStringLiteral("«%1» не одно из значений %2").arg(text, Choices(rates)));
}

std::optional<TQuantity> TCellReader::Number(const QString& text)
{
    // A minus sign does not match. Whatever follows the digits falls into the third group and must
    // then be a known unit, so stray text after a number is reported as an unknown unit.
    static const QRegularExpression form(QStringLiteral("^\\+?([0-9]{1,9})(?:[.,]([0-9]{1,9}))?\\s*(.*)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        Fault(QStringLiteral("«%1» не число").arg(text));
        return std::nullopt;
    }
    TQuantity q;
    const QString fraction = m.captured(2);
    q.Decimals = static_cast<int>(fraction.size());
    q.Value = (m.captured(1) + QLatin1Char('.') + (fraction.isEmpty() ? QStringLiteral("0") : fraction)).toDouble();
    const QString unit = m.captured(3).trimmed();
    if (!unit.isEmpty()) {
        const std::optional<std::uint8_t> code = UnitOfName(unit);
        if (!code) {
            Fault(QStringLiteral("«%1»: неизвестная единица «%2» (единицы: %3)").arg(text, unit, UnitChoices()));
            return std::nullopt;
        }
        // Stored in the panel's spelling. Whether it agrees with the row's Unit column is not
        // looked at here.
        q.Unit = UnitName(*code);
    }
    return q;
}

}  // namespace sdv::plan
