#include "operations/core/plan/LinePlan.h"

#include "device/Family.h"
#include "device/PanelState.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "link/files/Cp1251.h"
#include "operations/core/plan/PlanRegisters.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <utility>

namespace sdv {

namespace {

constexpr int FirstAddress = 1;
constexpr int LastAddress = 247;
constexpr int MaxIntervalMonths = 120;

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

// The panel's lists.
const QStringList& YesNoItems()
{
    static const QStringList items{QStringLiteral("нет"), QStringLiteral("да")};
    return items;
}
constexpr std::array<std::uint8_t, 4> UnitCodes{UnitCode::Lel, UnitCode::VolumePercent, UnitCode::Ppm, UnitCode::MgPerM3};

int ItemOf(const QStringList& items, const QString& text)
{
    for (int i = 0; i < items.size(); ++i)
        if (SamePlanText(items[i], text))
            return i;
    return -1;
}

QString Choices(const QStringList& items) { return QStringLiteral("«") + items.join(QStringLiteral("», «")) + QStringLiteral("»"); }

std::optional<std::uint8_t> UnitOfName(const QString& text)
{
    for (const std::uint8_t code : UnitCodes)
        if (SamePlanText(UnitName(code), text))
            return code;
    return std::nullopt;
}

QString UnitChoices()
{
    QStringList names;
    for (const std::uint8_t code : UnitCodes)
        names << UnitName(code);
    return Choices(names);
}

QString GasText(const TPlanGas& gas)
{
    return gas.Formula.isEmpty() ? gas.Name : gas.Name + QStringLiteral(" (") + gas.Formula + QLatin1Char(')');
}

// The gas a cell names, in the catalogues' own spelling: "Метан (CH4)", or the name
// alone as the gas list shows it.
std::optional<TPlanGas> GasOfCell(const QString& text, std::optional<std::uint8_t> unit)
{
    std::vector<TPlanGas> tries;
    const qsizetype open = text.lastIndexOf(u'(');
    if (text.endsWith(u')') && open > 0)
        tries.push_back({text.left(open).trimmed(), text.mid(open + 1, text.size() - open - 2).trimmed()});
    tries.push_back({text, QString()});
    for (const TPlanGas& t : tries)
        for (const TGasCatalog catalog : {CurrentCatalog(), OlderFirmwareCatalog()})
            if (const std::optional<int> row = PlanGasRow(t, unit, catalog)) {
                const GasEntry& g = catalog[static_cast<std::size_t>(*row)];
                return TPlanGas{g.Name.toString(), g.Formula.toString()};
            }
    return std::nullopt;
}

// ------------------------------------------------------------------ the cells

class TCellReader {
public:
    TCellReader(TPlanRow& row, QStringList& faults) : row_(row), faults_(faults) {}

    void Take(TPlanColumn column, const QString& cell)
    {
        const QString text = cell.trimmed();
        if (text.isEmpty() && column != TPlanColumn::Address)
            return;
        column_ = column;
        switch (column) {
        case TPlanColumn::Tag: row_.Tag = text; break;
        case TPlanColumn::Place: row_.Place = text; break;
        case TPlanColumn::Address: Address(text); break;
        case TPlanColumn::Model: Model(text); break;
        case TPlanColumn::Firmware: Firmware(text); break;
        case TPlanColumn::Serial: Serial(text); break;
        case TPlanColumn::Gas: gasText_ = text; break;  // once the unit is known
        case TPlanColumn::Unit:
            if (const std::optional<std::uint8_t> unit = UnitOfName(text))
                row_.Unit = *unit;
            else
                Fault(QStringLiteral("неизвестная единица «%1» (единицы: %2)").arg(text, UnitChoices()));
            break;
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

    // The cells that need others of the row: the gas (its unit tells methane in %об.
    // from methane in %НКПР).
    void Finish()
    {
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

private:
    void Fault(const QString& what) { faults_ << PlanText::AtCell(row_.FileLine, PlanColumnName(column_), what); }

    std::optional<int> Whole(const QString& text, int low, int high)
    {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok && v >= low && v <= high)
            return v;
        Fault(QStringLiteral("«%1» не целое число от %2 до %3").arg(text).arg(low).arg(high));
        return std::nullopt;
    }

    std::optional<int> Item(const QString& text, const QStringList& items)
    {
        const int i = ItemOf(items, text);
        if (i < 0) {
            Fault(QStringLiteral("«%1» не одно из значений %2").arg(text, Choices(items)));
            return std::nullopt;
        }
        return i;
    }

    std::optional<bool> YesNo(const QString& text)
    {
        const std::optional<int> i = Item(text, YesNoItems());
        return i ? std::optional<bool>(*i == 1) : std::nullopt;
    }

    void Address(const QString& text)
    {
        addressTaken_ = true;
        if (text.isEmpty()) {
            Fault(QStringLiteral("адрес не указан"));
            return;
        }
        row_.Address = Whole(text, FirstAddress, LastAddress).value_or(0);
    }

    void Model(const QString& text)
    {
        for (const QStringView name : FamilyNames)
            if (SamePlanText(name.toString(), text)) {
                row_.Model = name.toString();
                return;
            }
        QStringList names;
        for (const QStringView name : FamilyNames)
            names << name.toString();
        Fault(QStringLiteral("неизвестная модель «%1» (модели: %2)").arg(text, Choices(names)));
    }

    void Firmware(const QString& text)
    {
        static const QRegularExpression form(QStringLiteral("^[vV]?([0-9A-Fa-f]{1,2})\\.([0-9A-Fa-f]{2})$"));
        const QRegularExpressionMatch m = form.match(text);
        if (!m.hasMatch()) {
            Fault(QStringLiteral("«%1» не версия ПО (пишется как v0A.15)").arg(text));
            return;
        }
        row_.Firmware = static_cast<std::uint16_t>(m.captured(1).toUInt(nullptr, 16) << 8 | m.captured(2).toUInt(nullptr, 16));
        if (*row_.Firmware == 0) {
            Fault(QStringLiteral("версия ПО v00.00 не бывает"));
            row_.Firmware.reset();
        }
    }

    void Serial(const QString& text)
    {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
        bool ok = false;
        const qint64 v = digits.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
        if (!ok || v <= 0 || v > std::numeric_limits<std::int32_t>::max() || !FamilyOfSerial(static_cast<std::int32_t>(v))) {
            Fault(QStringLiteral("«%1» не заводской номер прибора").arg(text));
            return;
        }
        row_.Serial = static_cast<std::int32_t>(v);
    }

    void Baud(const QString& text)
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

    // "20.0 %НКПР", "20,0 %НКПР", "20", with the unit or without it.
    std::optional<TQuantity> Number(const QString& text)
    {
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
            q.Unit = UnitName(*code);
        }
        return q;
    }

    TPlanRow& row_;
    QStringList& faults_;
    TPlanColumn column_ = TPlanColumn::Count;
    QString gasText_;
    bool addressTaken_ = false;
};

// ------------------------------------------------------------------ the file's text

// The text of the bytes: UTF-8 when they are UTF-8 throughout (after a byte-order mark
// or without one), else Windows-1251. A mark of UTF-16 or UTF-8 that does not hold is
// refused: nothing is guessed.
bool DecodeText(QByteArrayView bytes, QString& text, bool& utf8, QString& error)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        error = QStringLiteral("Файл в кодировке UTF-16: сохраните план как CSV в Windows-1251 или UTF-8.");
        return false;
    }
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    const QByteArrayView body = bom ? bytes.sliced(3) : bytes;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = decoder(body);
    if (!decoder.hasError()) {
        text = std::move(decoded);
        utf8 = true;
        return true;
    }
    if (bom) {
        error = QStringLiteral("Файл помечен как UTF-8, но содержит байты не UTF-8.");
        return false;
    }
    text = DecodeCp1251(body);
    utf8 = false;
    return true;
}

struct TRecord {
    int Line = 0;  // the line it starts on
    QStringList Cells;
};

// The records of the text: cells split at ";" outside double quotes, records at line
// ends outside them, counted and refused past the limits. A quoted cell loses its
// quotes, doubled quotes in it become one; text after the closing quote is kept.
bool SplitRecords(QStringView text, std::vector<TRecord>& records, QString& error)
{
    int line = 1;
    TRecord record{1, {}};
    QString cell;
    bool quoted = false;
    bool any = false;  // the record holds something (a character or a ";")
    const auto endCell = [&]() -> bool {
        if (cell.size() > PlanFileMaxCellChars) {
            error = QStringLiteral("Строка %1: в ячейке больше %2 знаков.").arg(record.Line).arg(PlanFileMaxCellChars);
            return false;
        }
        if (record.Cells.size() >= PlanFileMaxCells) {
            error = QStringLiteral("Строка %1: больше %2 ячеек.").arg(record.Line).arg(PlanFileMaxCells);
            return false;
        }
        record.Cells << std::exchange(cell, QString());
        return true;
    };
    const auto newLine = [&]() -> bool {
        if (++line > PlanFileMaxLines) {
            error = QStringLiteral("В файле больше %1 строк: это не план линии.").arg(PlanFileMaxLines);
            return false;
        }
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool lineEnd = c == u'\r' || c == u'\n';
        if (lineEnd && c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;  // CR LF: one line end
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (lineEnd) {
                cell += u'\n';
                if (!newLine())
                    return false;
            } else {
                cell += c;
            }
            continue;
        }
        if (lineEnd) {
            if (any && !endCell())
                return false;
            if (any)
                records.push_back(std::exchange(record, TRecord{}));
            record = TRecord{};
            any = false;
            if (!newLine())
                return false;
            record.Line = line;
            continue;
        }
        any = true;
        if (c == u'"' && cell.trimmed().isEmpty()) {
            cell.clear();
            quoted = true;
        } else if (c == u';') {
            if (!endCell())
                return false;
        } else {
            cell += c;
        }
    }
    if (quoted) {
        error = QStringLiteral("Строка %1: кавычка не закрыта до конца файла.").arg(record.Line);
        return false;
    }
    if (any) {
        if (!endCell())
            return false;
        records.push_back(std::move(record));
    }
    return true;
}

// A control character other than a tab or a line end: the file is no text.
std::optional<int> BinaryLine(QStringView text)
{
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' || (c == u'\r' && !(i + 1 < text.size() && text[i + 1] == u'\n')))
            ++line;
        else if ((c < 0x20 && c != u'\t' && c != u'\r') || c == 0x7F)
            return line;
    }
    return std::nullopt;
}

bool Blank(const QStringList& cells)
{
    return std::all_of(cells.begin(), cells.end(), [](const QString& c) { return c.trimmed().isEmpty(); });
}

QString Cell(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString cell = text;
    cell.replace(u'"', QStringLiteral("\"\""));
    if (cell.contains(u'"') || cell.contains(u';') || cell.contains(u'\n') || cell.contains(u'\r')
        || cell.front().isSpace() || cell.back().isSpace())
        return u'"' + cell + u'"';
    return cell;
}

}  // namespace

QString PlanColumnName(TPlanColumn column)
{
    const int i = static_cast<int>(column);
    return i >= 0 && i < PlanColumnCount ? ColumnNames()[static_cast<std::size_t>(i)] : QString();
}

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

const TPlanRow* TLinePlan::AtAddress(int address) const
{
    for (const TPlanRow& row : Rows)
        if (row.Address == address)
            return &row;
    return nullptr;
}

const TPlanRow* TLinePlan::WithTag(const QString& tag) const
{
    for (const TPlanRow& row : Rows)
        if (!row.Tag.isEmpty() && row.Tag.compare(tag.trimmed(), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

const TPlanRow* TLinePlan::WithSerial(std::int32_t serial) const
{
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
        const QString unit = !q->Unit.isEmpty() ? q->Unit : row.Unit ? UnitName(*row.Unit) : QString();
        const QString n = PlanNumber(q->Value, q->Decimals);
        return unit.isEmpty() ? n : n + QLatin1Char(' ') + unit;
    };
    const auto item = [](const std::optional<int>& i, const QStringList& items) {
        return i && *i >= 0 && *i < items.size() ? items[*i] : QString();
    };
    const auto yesNo = [&item](const std::optional<bool>& b) {
        return item(b ? std::optional<int>(*b ? 1 : 0) : std::nullopt, YesNoItems());
    };
    const auto whole = [](const auto& v) { return v ? QString::number(*v) : QString(); };
    switch (column) {
    case TPlanColumn::Tag: return row.Tag;
    case TPlanColumn::Place: return row.Place;
    case TPlanColumn::Address: return row.Address > 0 ? QString::number(row.Address) : QString();
    case TPlanColumn::Model: return row.Model;
    case TPlanColumn::Firmware: return row.Firmware ? FirmwareText(*row.Firmware) : QString();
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
    if (!Ok)
        out << PlanText::Refused;
    for (const QString& column : IgnoredColumns)
        out << PlanText::UnknownColumn(column);
    return out;
}

// ------------------------------------------------------------------ checks

QStringList PlanRowFaults(const TPlanRow& row)
{
    QStringList faults;
    const auto fault = [&](TPlanColumn column, const QString& what) {
        faults << PlanText::AtCell(row.FileLine, PlanColumnName(column), what);
    };
    // for every gas threshold 1 lies below threshold 2 (oxygen alarms below the first)
    if (row.Threshold1 && row.Threshold2 && row.Threshold1->Unit == row.Threshold2->Unit
        && row.Threshold1->Value >= row.Threshold2->Value)
        fault(TPlanColumn::Threshold1, QStringLiteral("%1 не ниже порога №2 (%2)")
                                           .arg(PlanCellText(row, TPlanColumn::Threshold1),
                                                PlanCellText(row, TPlanColumn::Threshold2)));
    const std::optional<std::uint32_t> family = row.Model.isEmpty() ? std::nullopt : FamilyOfModel(row.Model);
    if (row.Serial && !row.Model.isEmpty()) {
        const std::optional<TSerialFamily> f = FamilyOfSerial(*row.Serial);
        const QString model = f ? FamilyNames[static_cast<std::size_t>(f->NameIndex)].toString() : QString();
        if (model != row.Model)
            fault(TPlanColumn::Serial, QStringLiteral("номер 0%1 — прибор %2, а модель по плану %3")
                                           .arg(*row.Serial)
                                           .arg(model, row.Model));
    }

    // the catalogues the planned model and firmware may work with
    std::vector<TGasCatalog> catalogues;
    if (family && row.Firmware)
        catalogues.push_back(CatalogueOfFirmware(*family, *row.Firmware));
    else if (family && *family == 3)
        catalogues.push_back(OlderFirmwareCatalog());  // every СДВ-10 reads the older catalogue
    else
        catalogues = {CurrentCatalog(), OlderFirmwareCatalog()};

    // the blockings the firmware offers
    if (family && row.Firmware) {
        const bool one = OneBlockingFirmware(*family, *row.Firmware);
        const QString why = QStringLiteral("у %1 с ПО %2 этой блокировки нет").arg(row.Model, FirmwareText(*row.Firmware));
        if (one && row.BlockRelay1)
            fault(TPlanColumn::BlockRelay1, why);
        if (one && row.BlockRelay2)
            fault(TPlanColumn::BlockRelay2, why);
        if (!one && row.BlockReadings)
            fault(TPlanColumn::BlockReadings, why);
    }

    if (!row.Gas)
        return faults;
    TGasCatalog catalog;
    std::optional<int> gasRow;
    for (const TGasCatalog c : catalogues) {
        gasRow = PlanGasRow(*row.Gas, row.Unit, c);
        if (gasRow) {
            catalog = c;
            break;
        }
    }
    if (!gasRow) {
        fault(TPlanColumn::Gas, QStringLiteral("газа «%1» нет в каталоге газов %2%3")
                                    .arg(GasText(*row.Gas), row.Model.isEmpty() ? QStringLiteral("прибора") : row.Model,
                                         row.Firmware ? QStringLiteral(" с ПО ") + FirmwareText(*row.Firmware) : QString()));
        return faults;
    }

    // the unit, the range and the thresholds against the gas, as far as the row tells
    // them; what depends on what the detector has (its unit, its range) is checked
    // against the detector
    const GasEntry& g = catalog[static_cast<std::size_t>(*gasRow)];
    TPlanRow checked = row;
    const std::optional<std::uint8_t> unit = row.Unit ? row.Unit : g.Unit1 == g.Unit2 ? std::optional(g.Unit1) : std::nullopt;
    TRegisterSnapshot base{};
    base[Reg::GasIndex] = static_cast<std::uint16_t>(*gasRow);
    base[Reg::RangeHigh] = g.FullScale;
    const auto numbers = {&TPlanRow::Threshold1, &TPlanRow::Threshold2, &TPlanRow::Hysteresis, &TPlanRow::ZeroZone,
                          &TPlanRow::MagnetConc};
    if (!unit) {
        checked.Range.reset();
        for (const auto member : numbers)
            (checked.*member).reset();
    } else if (*unit != UnitCode::Lel && !row.Range) {
        for (const auto member : numbers)
            (checked.*member).reset();
    }
    checked.Address = std::max(row.Address, FirstAddress);
    const TPlanValues values = PlannedRegisters(checked, catalog, base);
    if (values.Fault)
        fault(values.Fault->Column, values.Fault->What);
    return faults;
}

QStringList PlanPairFaults(const std::vector<TPlanRow>& rows)
{
    QStringList faults;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const TPlanRow& a = rows[i];
            const TPlanRow& b = rows[j];
            const QString both = QStringLiteral("строки %1 и %2: ").arg(a.FileLine).arg(b.FileLine);
            if (a.Address > 0 && a.Address == b.Address)
                faults << both + QStringLiteral("один адрес %1").arg(a.Address);
            if (!a.Tag.isEmpty() && a.Tag.compare(b.Tag, Qt::CaseInsensitive) == 0)
                faults << both + QStringLiteral("одна позиция «%1»").arg(a.Tag);
            if (a.Serial && a.Serial == b.Serial)
                faults << both + QStringLiteral("один заводской номер 0%1").arg(*a.Serial);
        }
    return faults;
}

// ------------------------------------------------------------------ reading

TPlanRead ParseLinePlan(QByteArrayView bytes)
{
    TPlanRead out;
    if (bytes.size() > PlanFileMaxBytes) {
        out.Error = QStringLiteral("Файл больше %1 КиБ: это не план линии.").arg(PlanFileMaxBytes / 1024);
        return out;
    }
    QString text;
    if (!DecodeText(bytes, text, out.Utf8, out.Error))
        return out;
    if (const std::optional<int> line = BinaryLine(text)) {
        out.Error = QStringLiteral("Файл не текстовый (управляющий символ в строке %1): это не план линии.").arg(*line);
        return out;
    }
    std::vector<TRecord> records;
    if (!SplitRecords(text, records, out.Error))
        return out;

    // the header: the first line that holds anything
    auto record = std::find_if(records.begin(), records.end(), [](const TRecord& r) { return !Blank(r.Cells); });
    if (record == records.end()) {
        out.Error = QStringLiteral("Файл пуст: в нём нет заголовка плана.");
        return out;
    }
    std::vector<std::optional<TPlanColumn>> columns;
    std::array<bool, PlanColumnCount> seen{};
    for (const QString& name : record->Cells) {
        const std::optional<TPlanColumn> column = PlanColumnOfName(name);
        columns.push_back(column);
        if (column) {
            bool& twice = seen[static_cast<std::size_t>(*column)];
            if (twice) {
                out.Error = QStringLiteral("Столбец «%1» назван в заголовке дважды.").arg(PlanColumnName(*column));
                return out;
            }
            twice = true;
        } else if (!name.trimmed().isEmpty() && !out.IgnoredColumns.contains(name.trimmed())) {
            out.IgnoredColumns << name.trimmed();
        }
    }
    if (!seen[static_cast<std::size_t>(TPlanColumn::Address)]) {
        out.Error = QStringLiteral("В заголовке нет столбца «Адрес» (строка %1): это не план линии.").arg(record->Line);
        return out;
    }

    for (++record; record != records.end(); ++record) {
        if (Blank(record->Cells))
            continue;
        TPlanRow row;
        row.FileLine = record->Line;
        TCellReader reader(row, out.Faults);
        for (qsizetype j = 0; j < record->Cells.size(); ++j) {
            const QString& cell = record->Cells[j];
            if (j >= static_cast<qsizetype>(columns.size())) {
                if (!cell.trimmed().isEmpty())
                    out.Faults << PlanText::AtLine(row.FileLine, QStringLiteral("ячейка %1 «%2» вне столбцов заголовка")
                                                                     .arg(j + 1)
                                                                     .arg(cell.trimmed()));
                continue;
            }
            if (columns[static_cast<std::size_t>(j)])
                reader.Take(*columns[static_cast<std::size_t>(j)], cell);
        }
        reader.Finish();
        out.Faults << PlanRowFaults(row);
        out.Plan.Rows.push_back(std::move(row));
    }
    if (out.Plan.Rows.empty()) {
        out.Error = QStringLiteral("В плане нет ни одного прибора.");
        return out;
    }
    out.Faults << PlanPairFaults(out.Plan.Rows);
    out.Ok = out.Faults.isEmpty();
    return out;
}

TPlanRead ReadLinePlan(const QString& path)
{
    const TFileRead read = ReadWholeFile(path, PlanFileMaxBytes);
    if (!read.Ok) {
        TPlanRead out;
        out.Error = read.Error;
        return out;
    }
    return ParseLinePlan(read.Data);
}

// ------------------------------------------------------------------ writing

QByteArray LinePlanBytes(const TLinePlan& plan)
{
    QString text;
    const auto line = [&text](const auto& cellOf) {
        for (int c = 0; c < PlanColumnCount; ++c) {
            if (c > 0)
                text += u';';
            text += Cell(cellOf(static_cast<TPlanColumn>(c)));
        }
        text += QStringLiteral("\r\n");
    };
    line([](TPlanColumn c) { return PlanColumnName(c); });
    for (const TPlanRow& row : plan.Rows)
        line([&row](TPlanColumn c) { return PlanCellText(row, c); });
    return EncodeCp1251(text);
}

QStringList PlanCellsOutsideCp1251(const TLinePlan& plan)
{
    QStringList out;
    for (std::size_t i = 0; i < plan.Rows.size(); ++i)
        for (int c = 0; c < PlanColumnCount; ++c) {
            const auto column = static_cast<TPlanColumn>(c);
            const QString text = PlanCellText(plan.Rows[i], column);
            if (DecodeCp1251(EncodeCp1251(text)) != text)
                out << PlanText::AtCell(static_cast<int>(i) + 2, PlanColumnName(column), QStringLiteral("«%1»").arg(text));
        }
    return out;
}

TFileResult SaveLinePlan(const QString& path, const TLinePlan& plan)
{
    const QStringList lost = PlanCellsOutsideCp1251(plan);
    if (!lost.isEmpty())
        return TFileResult{false, QStringLiteral("План не записан: знаков этих ячеек нет в кодировке Windows-1251:\n")
                                      + lost.join(QLatin1Char('\n'))};
    return SaveFileAtomically(path, LinePlanBytes(plan));
}

}  // namespace sdv
