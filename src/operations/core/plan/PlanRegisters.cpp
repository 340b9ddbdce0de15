#include "operations/core/plan/PlanRegisters.h"

#include "device/Device.h"
#include "device/NumberText.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"

#include <QLocale>

#include <cmath>

namespace sdv {

namespace {

// The firmware limits of the decoding: the older gas catalogue, and the one blocking.
constexpr std::uint16_t LegacyLimitA = 0x0630;
constexpr std::uint16_t LegacyLimitB = 0x0690;
constexpr std::uint16_t OneBlockingLimitA = 0x0760;
constexpr std::uint16_t OneBlockingLimitB = 0x0990;

// Letters that look alike in the catalogue's names and formulas (which spell some
// formulas with Cyrillic letters) read as one.
QString Folded(const QString& text)
{
    static const QString cyrillic = QStringLiteral("АВЕКМНОРСТХаеорсух");
    static const QString latin = QStringLiteral("ABEKMHOPCTXaeopcyx");
    QString out = text.trimmed().toUpper();
    for (QChar& c : out) {
        const qsizetype i = cyrillic.indexOf(c);
        if (i >= 0)
            c = latin[i];
    }
    out.remove(u' ');
    return out;
}

// A single-precision comparison, as the panel's edits keep their limits.
bool Within(double v, double low, double high)
{
    const auto f = static_cast<float>(v);
    return std::isfinite(v) && f >= static_cast<float>(low) && f <= static_cast<float>(high);
}

QString Shown(double v, int decimals, const QString& unit) { return PlanNumber(v, decimals) + QLatin1Char(' ') + unit; }

QString OutOfLimits(const TQuantity& q, double low, double high, int decimals, const QString& unit)
{
    return QStringLiteral("значение %1 вне пределов %2…%3")
        .arg(Shown(q.Value, q.Decimals, unit), PlanNumber(low, decimals), Shown(high, decimals, unit));
}

void SetBits(std::uint16_t& word, std::uint16_t bits, bool on)
{
    word = static_cast<std::uint16_t>(on ? (word | bits) : (word & ~bits));
}

}  // namespace

bool SamePlanText(const QString& a, const QString& b) { return Folded(a) == Folded(b); }

QString PlanNumber(double value, int decimals)
{
    if (value == 0)
        value = 0.0;  // no "-0"
    return QLocale::c().toString(value, 'f', decimals);
}

bool SameGasNumbers(const GasEntry& a, const GasEntry& b)
{
    return a.Name == b.Name && a.Formula == b.Formula && a.FullScale == b.FullScale && a.MaxPercent == b.MaxPercent
           && a.Digits == b.Digits && a.Unit1 == b.Unit1 && a.Unit2 == b.Unit2 && a.UnitFactor == b.UnitFactor
           && a.SensorKind == b.SensorKind;
}

std::optional<int> PlanGasRow(const TPlanGas& gas, std::optional<std::uint8_t> unit, TGasCatalog catalog)
{
    const QString name = Folded(gas.Name);
    const QString formula = Folded(gas.Formula);
    std::optional<int> best;
    int bestScore = -1;
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const GasEntry& g = catalog[i];
        if (Folded(g.Name.toString()) != name || (!formula.isEmpty() && Folded(g.Formula.toString()) != formula))
            continue;
        const int score = (unit && (g.Unit1 == *unit || g.Unit2 == *unit) ? 2 : 0) + (g.ListPosition != 0 ? 1 : 0);
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

std::optional<std::uint32_t> FamilyOfModel(const QString& model)
{
    // FamilyNames[f] names family f, FamilyNames[3 + f] the sibling of families 1 and 2
    for (int i = 0; i < FamilyNameCount; ++i)
        if (FamilyNames[static_cast<std::size_t>(i)] == model)
            return static_cast<std::uint32_t>(i <= 3 ? i : i - 3);
    return std::nullopt;
}

TGasCatalog CatalogueOfFirmware(std::uint32_t family, std::uint16_t firmware)
{
    return IsVersionOlder(family, firmware, LegacyLimitA, LegacyLimitB) ? OlderFirmwareCatalog() : CurrentCatalog();
}

bool OneBlockingFirmware(std::uint32_t family, std::uint16_t firmware)
{
    return IsVersionOlder(family, firmware, OneBlockingLimitA, OneBlockingLimitB);
}

QString CatalogueName(TGasCatalog catalog)
{
    return IsLegacyCatalog(catalog) ? QStringLiteral("каталог газов старых версий ПО") : QStringLiteral("текущий каталог газов");
}

TPlanValues PlannedRegisters(const TPlanRow& row, TGasCatalog catalog, const TRegisterSnapshot& base)
{
    TPlanValues out;
    TRegisterSnapshot& r = out.Registers;
    r = base;
    const auto fail = [&out](TPlanColumn column, const QString& what) {
        out.Fault = TPlanFault{column, what};
        return out;
    };

    // the gas, then the unit among its two
    int gasRow = base[Reg::GasIndex];
    if (row.Gas) {
        const std::optional<int> found = PlanGasRow(*row.Gas, row.Unit, catalog);
        if (!found)
            return fail(TPlanColumn::Gas, QStringLiteral("газа «%1» нет в каталоге (%2)")
                                              .arg(PlanCellText(row, TPlanColumn::Gas), CatalogueName(catalog)));
        gasRow = *found;
    }
    const GasEntry* g = GasRow(catalog, gasRow);
    if (!g)
        return fail(TPlanColumn::Gas, QStringLiteral("газа прибора (строка %1) нет в каталоге (%2)")
                                          .arg(gasRow)
                                          .arg(CatalogueName(catalog)));
    r[Reg::GasIndex] = static_cast<std::uint16_t>(gasRow);
    const QString gasName = g->Name.toString() + QStringLiteral(" (") + g->Formula.toString() + QLatin1Char(')');
    int unitIndex = UnitIndexOf(base[Reg::FaultWord]);
    if (row.Unit) {
        if (g->Unit1 == *row.Unit)
            unitIndex = 0;
        else if (g->Unit2 == *row.Unit)
            unitIndex = 1;
        else
            return fail(TPlanColumn::Unit,
                        QStringLiteral("у газа «%1» нет единицы %2 (есть %3)")
                            .arg(gasName, UnitName(*row.Unit),
                                 g->Unit1 == g->Unit2 ? UnitName(g->Unit1)
                                                      : UnitName(g->Unit1) + QStringLiteral(", ") + UnitName(g->Unit2)));
    }
    SetBits(r[Reg::FaultWord], FaultBit::SecondUnit, unitIndex != 0);
    const std::uint8_t unit = g->UnitCodeFor(unitIndex);
    const QString unitName = UnitName(unit);
    const auto otherUnit = [&](const TQuantity& q) { return !q.Unit.isEmpty() && q.Unit != unitName; };
    const auto unitFault = [&](const TQuantity& q) {
        return QStringLiteral("значение в %1, а газ «%2» измеряется в %3").arg(q.Unit, gasName, unitName);
    };

    // the range: within the gas's full scale as the range edit's limits hold it
    if (row.Range) {
        const TQuantity& q = *row.Range;
        if (otherUnit(q))
            return fail(TPlanColumn::Range, unitFault(q));
        const double high = unit == UnitCode::Lel
                                ? g->MaxPercent
                                : g->FullScale / PowerOfTen(g->Digits) * (unitIndex != 0 ? g->UnitFactor : 1.0f);
        const double low = high * 0.001;
        const std::optional<std::uint16_t> raw =
            Within(q.Value, low, high) ? ScaleToRegister(q.Value, RangeFactor(*g, unit)) : std::nullopt;
        if (!raw || *raw == 0)
            return fail(TPlanColumn::Range, OutOfLimits(q, low, high, g->Digits, unitName));
        r[Reg::RangeHigh] = *raw;
    }

    // the thresholds and the rest of the option sequence, scaled against the range
    // they will be read with
    const std::uint16_t range = r[Reg::RangeHigh];
    const double k = ThresholdScale(*g, unit, range);
    const std::optional<float> factor =
        ValueFactor(*g, unit, RangeScale(*g, unit, unitIndex, range, DeviceUnitFactor(*g, range)).Value, range);
    const int highRaw = static_cast<int>(g->MaxPercent * 10.0f);
    const struct {
        const std::optional<TQuantity>& Value;
        std::uint16_t Reg;
        TPlanColumn Column;
        bool Magnet;
    } numbers[] = {
        {row.MagnetConc, Reg::MagnetConc, TPlanColumn::MagnetConc, true},
        {row.Threshold1, Reg::Threshold1, TPlanColumn::Threshold1, false},
        {row.Threshold2, Reg::Threshold2, TPlanColumn::Threshold2, false},
        {row.Hysteresis, Reg::Hysteresis, TPlanColumn::Hysteresis, false},
        {row.ZeroZone, Reg::ZeroZone, TPlanColumn::ZeroZone, false},
    };
    for (const auto& n : numbers) {
        if (!n.Value)
            continue;
        const TQuantity& q = *n.Value;
        if (otherUnit(q))
            return fail(n.Column, unitFault(q));
        if (!factor || k == 0.0)
            return fail(n.Column, QStringLiteral("диапазон прибора равен нулю, значение не пересчитать"));
        const double high = g->MaxPercent * k * 10.0;
        const double low = n.Magnet ? k : 0.0;
        const int decimals = unit == UnitCode::Lel ? 1 : g->Digits;
        const std::optional<std::uint16_t> raw = Within(q.Value, low, high) ? ScaleToRegister(q.Value, *factor) : std::nullopt;
        if (!raw || *raw > highRaw || (n.Magnet && *raw < 1))
            return fail(n.Column, OutOfLimits(q, low, high, decimals, unitName));
        r[n.Reg] = *raw;
    }

    // relays and blockings
    if (row.Relay1)
        SetBits(r[Reg::StateWord], StateBit::Relay1Closed, *row.Relay1 != 0);
    if (row.Relay2)
        SetBits(r[Reg::StateWord], StateBit::Relay2Closed, *row.Relay2 != 0);
    if (row.RelayD)
        SetBits(r[Reg::StateWord], StateBit::RelayDClosed, *row.RelayD != 0);
    if (row.BlockReadings)
        SetBits(r[Reg::StateWord], StateBit::BlockReadings, *row.BlockReadings);
    if (row.BlockRelay1)
        SetBits(r[Reg::FaultWord], FaultBit::BlockRelay1, *row.BlockRelay1);
    if (row.BlockRelay2)
        SetBits(r[Reg::FaultWord], FaultBit::BlockRelay2, *row.BlockRelay2);

    // register 0: the planned address, and what is planned of the line settings
    std::uint16_t line = static_cast<std::uint16_t>((row.Address << 8) | (base[Reg::LineSettings] & 0xFF));
    if (row.Baud) {
        for (std::size_t i = 0; i < BaudRates.size(); ++i)
            if (BaudRates[i] == *row.Baud)
                line = static_cast<std::uint16_t>((line & ~0x000F) | (i + 1));
    }
    if (row.Parity)
        line = static_cast<std::uint16_t>((line & ~0x0030) | (*row.Parity << 4));
    if (row.StopBits)
        line = static_cast<std::uint16_t>((line & ~0x00C0) | (*row.StopBits << 6));
    r[Reg::LineSettings] = line;
    return out;
}

}  // namespace sdv
