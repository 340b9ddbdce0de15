/*
 * Puts one row of the plan into a copy of a detector's registers, or reports the first cell that
 * does not fit. PlannedRegisters runs a TRegisterPlanner whose steps depend on each other: the gas
 * fixes the unit, both fix the limits of the range, and the range fixes the scale of the
 * thresholds. Relay bits and register 0 need none of this and come last, once no fault is left.
 * The functions before the planner find the gas row, the model's family and the firmware's
 * catalogue, and compare names through one folding of look-alike letters.
 */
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
    // The two strings pair up by position, so a letter added to one needs its twin at the same
    // index in the other. The text is in upper case by the time it is looked up: "с4н10" typed in
    // Cyrillic becomes "С4Н10", then Latin "C4H10".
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
    // Both sides are narrowed, so a value equal to a limit passes: a limit computed as 0.7f widens
    // to about 0.69999999, and a typed 0.7 compared in double would lie above it.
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
    // The operands are promoted to int, so ~bits has high bits set; the cast drops them. Bits
    // outside the mask keep their value.
    word = static_cast<std::uint16_t>(on ? (word | bits) : (word & ~bits));
}

}  // namespace

bool SamePlanText(const QString& a, const QString& b) { return Folded(a) == Folded(b); }

QString PlanNumber(double value, int decimals)
{
    // Negative zero compares equal to 0, so it is replaced as well.
    if (value == 0)
        value = 0.0;  // no "-0"
    return QLocale::c().toString(value, 'f', decimals);
}

bool SameGasNumbers(const GasEntry& a, const GasEntry& b)
{
    // The numbers must agree exactly, with no tolerance. ListPosition is not compared: a gas that
    // one catalogue lists and the other does not still counts as the same.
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
        // A plan that gives no formula matches by name alone.
        if (Folded(g.Name.toString()) != name || (!formula.isEmpty() && Folded(g.Formula.toString()) != formula))
            continue;
        // The unit weighs 2 and the place in the list 1, so an unlisted row with the planned unit
        // (2) beats a listed one without it (1). A row without the unit can still win; GasAndUnit
        // then faults the unit, not the gas.
        const int score = (unit && (g.Unit1 == *unit || g.Unit2 == *unit) ? 2 : 0) + (g.ListPosition != 0 ? 1 : 0);
        // Strictly greater, so the first of equal rows stays; starting from -1 lets a row that
        // scores 0 be taken.
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// The name must match exactly, without the folding used for gases. Index 4 gives family 1 and
// index 5 family 2.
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

// The row checks use this to fault the blocking columns a firmware lacks. The planner does not
// repeat the test and writes whichever blocking bits the row holds.
bool OneBlockingFirmware(std::uint32_t family, std::uint16_t firmware)
{
    return IsVersionOlder(family, firmware, OneBlockingLimitA, OneBlockingLimitB);
}

QString CatalogueName(TGasCatalog catalog)
{
    return IsLegacyCatalog(catalog) ? QStringLiteral("каталог газов старых версий ПО") : QStringLiteral("текущий каталог газов");
}

namespace {

// A row of the plan put into registers, step by step; each step false with the
// fault in out where a cell cannot be put.
class TRegisterPlanner {
public:
    // Row and base are kept by reference and must outlive the planner; PlannedRegisters uses it as
    // a temporary within one call.
    TRegisterPlanner(const TPlanRow& row, TGasCatalog catalog, const TRegisterSnapshot& base)
        : row_(row), catalog_(catalog), base_(base)
    {
        out_.Registers = base;
    }

    // The && chain stops at the first fault, and g_ is set before Range and Numbers use it. After
    // a fault Registers may be partly filled, for instance with the new gas but the old range, so
    // Fault has to be tested first.
    TPlanValues Run()
    {
        if (GasAndUnit() && Range() && Numbers()) {
            RelaysAndBlockings();
            LineSettings();
        }
        return out_;
    }

private:
    // Returns false so that a step can report and leave in one statement.
    bool Fail(TPlanColumn column, const QString& what)
    {
        out_.Fault = TPlanFault{column, what};
        return false;
    }

    // the gas, then the unit among its two
    bool GasAndUnit()
    {
        // Without a planned gas the detector's own row is used, and it may have no entry in this
        // catalogue, hence the null test after GasRow.
        int gasRow = base_[Reg::GasIndex];
        if (row_.Gas) {
            const std::optional<int> found = PlanGasRow(*row_.Gas, row_.Unit, catalog_);
            if (!found)
                return Fail(TPlanColumn::Gas, QStringLiteral("газа «%1» нет в каталоге (%2)")
                                                  .arg(PlanCellText(row_, TPlanColumn::Gas), CatalogueName(catalog_)));
            gasRow = *found;
        }
        g_ = GasRow(catalog_, gasRow);
        if (!g_)
            return Fail(TPlanColumn::Gas, QStringLiteral("газа прибора (строка %1) нет в каталоге (%2)")
                                              .arg(gasRow)
                                              .arg(CatalogueName(catalog_)));
        r()[Reg::GasIndex] = static_cast<std::uint16_t>(gasRow);
        gasName_ = g_->Name.toString() + QStringLiteral(" (") + g_->Formula.toString() + QLatin1Char(')');
        // Without a planned unit the choice in base stays, even when the gas changes.
        unitIndex_ = UnitIndexOf(base_[Reg::FaultWord]);
        if (row_.Unit) {
            // Unit1 is tried first, so a gas with the same code twice gets index 0.
            if (g_->Unit1 == *row_.Unit)
                unitIndex_ = 0;
            else if (g_->Unit2 == *row_.Unit)
                unitIndex_ = 1;
            else
                return Fail(TPlanColumn::Unit,
                            QStringLiteral("у газа «%1» нет единицы %2 (есть %3)")
                                .arg(gasName_, UnitName(*row_.Unit),
                                     g_->Unit1 == g_->Unit2
                                         ? UnitName(g_->Unit1)
                                         : UnitName(g_->Unit1) + QStringLiteral(", ") + UnitName(g_->Unit2)));
        }
        SetBits(r()[Reg::FaultWord], FaultBit::SecondUnit, unitIndex_ != 0);
        unit_ = g_->UnitCodeFor(unitIndex_);
        unitName_ = UnitName(unit_);
        return true;
    }

    // A number written in another unit than the gas is measured in.
    bool OtherUnit(const TQuantity& q) const { return !q.Unit.isEmpty() && q.Unit != unitName_; }
    QString UnitFault(const TQuantity& q) const
    {
        return QStringLiteral("значение в %1, а газ «%2» измеряется в %3").arg(q.Unit, gasName_, unitName_);
    }

    // the range: within the gas's full scale as the range edit's limits hold it
    bool Range()
    {
        // The range of base then stays in the register, and Numbers scales against it.
        if (!row_.Range)
            return true;
        const TQuantity& q = *row_.Range;
        if (OtherUnit(q))
            return Fail(TPlanColumn::Range, UnitFault(q));
        // The limit is in the unit of the plan's value: MaxPercent for Lel, else FullScale with
        // Digits decimals, times UnitFactor for the second unit. FullScale 500 with Digits 1
        // allows up to 50.0 in the first unit, and from 0.05.
        const double high = unit_ == UnitCode::Lel
                                ? g_->MaxPercent
                                : g_->FullScale / PowerOfTen(g_->Digits) * (unitIndex_ != 0 ? g_->UnitFactor : 1.0f);
        const double low = high * 0.001;
        const std::optional<std::uint16_t> raw =
            Within(q.Value, low, high) ? ScaleToRegister(q.Value, RangeFactor(*g_, unit_)) : std::nullopt;
        // Zero is refused as well, since Numbers reads this register back as the range to scale
        // by.
        if (!raw || *raw == 0)
            return Fail(TPlanColumn::Range, OutOfLimits(q, low, high, g_->Digits, unitName_));
        r()[Reg::RangeHigh] = *raw;
        return true;
    }

    // the thresholds and the rest of the option sequence, scaled against the range
    // they will be read with
    bool Numbers()
    {
        // Read from the output, not from base, so a range planned in the same row already counts.
        const std::uint16_t range = r()[Reg::RangeHigh];
        const double k = ThresholdScale(*g_, unit_, range);
        const std::optional<float> factor = ValueFactor(
            *g_, unit_, RangeScale(*g_, unit_, unitIndex_, range, DeviceUnitFactor(*g_, range)).Value, range);
        // The highest raw value, in tenths: MaxPercent 100 gives 1000.
        const int highRaw = static_cast<int>(g_->MaxPercent * 10.0f);
        // Value refers to the row's own optionals, nothing is copied. The order of the entries
        // decides which fault is reported when several cells are wrong.
        const struct {
            const std::optional<TQuantity>& Value;
            std::uint16_t Reg;
            TPlanColumn Column;
            bool Magnet;
        } numbers[] = {
            {row_.MagnetConc, Reg::MagnetConc, TPlanColumn::MagnetConc, true},
            {row_.Threshold1, Reg::Threshold1, TPlanColumn::Threshold1, false},
            {row_.Threshold2, Reg::Threshold2, TPlanColumn::Threshold2, false},
            {row_.Hysteresis, Reg::Hysteresis, TPlanColumn::Hysteresis, false},
            {row_.ZeroZone, Reg::ZeroZone, TPlanColumn::ZeroZone, false},
        };
        for (const auto& n : numbers) {
            if (!n.Value)
                continue;
            const TQuantity& q = *n.Value;
            if (OtherUnit(q))
                return Fail(n.Column, UnitFault(q));
            // Tested inside the loop, so a row that plans none of these numbers passes even with a
            // zero range.
            if (!factor || k == 0.0)
                return Fail(n.Column, QStringLiteral("диапазон прибора равен нулю, значение не пересчитать"));
            // k is the size of one raw step in the gas's unit. With MaxPercent 100 and k 0.05 the
            // limit is 50, and the magnet concentration, which must be at least one step, starts
            // at 0.05.
            const double high = g_->MaxPercent * k * 10.0;
            const double low = n.Magnet ? k : 0.0;
            const int decimals = unit_ == UnitCode::Lel ? 1 : g_->Digits;
            const std::optional<std::uint16_t> raw =
                Within(q.Value, low, high) ? ScaleToRegister(q.Value, *factor) : std::nullopt;
            // The raw value is tested again after scaling, because conversion can carry a value
            // near a limit across it.
            if (!raw || *raw > highRaw || (n.Magnet && *raw < 1))
                return Fail(n.Column, OutOfLimits(q, low, high, decimals, unitName_));
            r()[n.Reg] = *raw;
        }
        return true;
    }

    // An empty cell leaves its bit as in base. The relay blockings share FaultWord with the unit
    // bit that GasAndUnit set, so whole words must not be assigned here.
    void RelaysAndBlockings()
    {
        if (row_.Relay1)
            SetBits(r()[Reg::StateWord], StateBit::Relay1Closed, *row_.Relay1 != 0);
        if (row_.Relay2)
            SetBits(r()[Reg::StateWord], StateBit::Relay2Closed, *row_.Relay2 != 0);
        if (row_.RelayD)
            SetBits(r()[Reg::StateWord], StateBit::RelayDClosed, *row_.RelayD != 0);
        if (row_.BlockReadings)
            SetBits(r()[Reg::StateWord], StateBit::BlockReadings, *row_.BlockReadings);
        if (row_.BlockRelay1)
            SetBits(r()[Reg::FaultWord], FaultBit::BlockRelay1, *row_.BlockRelay1);
        if (row_.BlockRelay2)
            SetBits(r()[Reg::FaultWord], FaultBit::BlockRelay2, *row_.BlockRelay2);
    }

    // register 0: the planned address, and what is planned of the line settings
    void LineSettings()
    {
        // The address takes the high byte and must fit in 8 bits. Address 5 with the third baud
        // rate, parity 1 and stop bits 1 gives 0x0553.
        std::uint16_t line = static_cast<std::uint16_t>((row_.Address << 8) | (base_[Reg::LineSettings] & 0xFF));
        if (row_.Baud) {
            for (std::size_t i = 0; i < BaudRates.size(); ++i)
                if (BaudRates[i] == *row_.Baud)
                    line = static_cast<std::uint16_t>((line & ~0x000F) | (i + 1));
        }
        // Parity has two bits, 4 and 5, so its value must be 0 to 3: a 4 would land in the stop
        // bits next to it.
        if (row_.Parity)
            line = static_cast<std::uint16_t>((line & ~0x0030) | (*row_.Parity << 4));
        if (row_.StopBits)
            line = static_cast<std::uint16_t>((line & ~0x00C0) | (*row_.StopBits << 6));
        r()[Reg::LineSettings] = line;
    }

    // Writes go to the output; base_ stays as given and is read for settings not planned.
    TRegisterSnapshot& r() { return out_.Registers; }

    const TPlanRow& row_;
    const TGasCatalog catalog_;
    const TRegisterSnapshot& base_;
    TPlanValues out_;
    // what the gas and unit step found
    const GasEntry* g_ = nullptr;
    QString gasName_;
    // 0 stands for the gas's Unit1 and 1 for its Unit2; unit_ and unitName_ are derived from it
    // and must change with it.
    int unitIndex_ = 0;
    std::uint8_t unit_ = 0;
    QString unitName_;
};

}  // namespace

// The check of a plan on its own passes a made-up base with the gas row and its FullScale as
// range, and first removes numbers it has no unit or range to judge by.
TPlanValues PlannedRegisters(const TPlanRow& row, TGasCatalog catalog, const TRegisterSnapshot& base)
{
    return TRegisterPlanner(row, catalog, base).Run();
}

}  // namespace sdv
