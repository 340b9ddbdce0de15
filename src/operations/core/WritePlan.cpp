#include "operations/core/WritePlan.h"

#include "device/NumberText.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sdv {

namespace {

// The last row of a catalogue the gas list looks at.
constexpr int LastGasRow = 89;
// The Modbus range of a detector's address.
constexpr int FirstAddress = 1;
constexpr int LastAddress = 247;
// The 20 mA value of a range at full scale.
constexpr std::uint16_t FullScaleLevel = 1000;
// A measured current inside these bounds (0.01) is the one-count correction.
constexpr double OneCountLow = 0.009;
constexpr double OneCountHigh = 0.011;

// A list's choice; a list without one counts as its first entry, so that no negative
// index ever reaches a register.
int ListIndex(const TListState& list) { return std::max(list.ItemIndex, 0); }

// The unit index the panel's unit list stands for (no choice: the first unit).
int UnitIndex(const TPanelState& panel) { return panel.CBoxUnit.ItemIndex > 0 ? 1 : 0; }

// The catalogue row the gas list's choice stands for. The list leaves out the rows
// without a list position (and row 1 when hideRow1 is 1); its entry i is the row whose
// ListPosition is i + hideRow1 + 1. Row 2 when none is (the last match wins).
int ChosenGasRow(TGasCatalog catalog, int listIndex, int hideRow1)
{
    const int position = listIndex + hideRow1 + 1;
    int chosen = 2;
    const int last = std::min(static_cast<int>(catalog.size()) - 1, LastGasRow);
    for (int row = hideRow1 + 1; row <= last; ++row)
        if (catalog[static_cast<std::size_t>(row)].ListPosition == position)
            chosen = row;
    return chosen;
}

// The stored range of d as a share of its gas's full scale, × 1000 (none when the
// gas has no full scale or the share does not fit a register).
std::optional<std::uint16_t> RangeShare(const GasEntry& g, const TDevice& d)
{
    if (g.FullScale == 0)
        return std::nullopt;
    const std::optional<std::int64_t> v =
        RoundHalfEven(static_cast<long double>(d.Reg(Reg::RangeHigh)) / g.FullScale * 1000);
    if (!v || *v < 0 || *v > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

}  // namespace

std::optional<double> LimitedNumber(const TSpinState& edit)
{
    // The limits are single-precision numbers: the number typed is compared as one,
    // so that a limit typed as it is shown ("3.7" for 3.7f) lies within them.
    // (a number beyond the single-precision range lies beyond any limit)
    if (!edit.Typed || !(std::fabs(*edit.Typed) <= std::numeric_limits<float>::max()))
        return std::nullopt;
    const auto typed = static_cast<float>(*edit.Typed);
    if (typed >= edit.Minimum && typed <= edit.Maximum)
        return edit.Typed;
    return std::nullopt;
}

bool IsOneCountCorrection(double measured) { return measured > OneCountLow && measured < OneCountHigh; }

std::optional<double> MeasuredCurrent(const TSpinState& edit)
{
    if (edit.Typed && IsOneCountCorrection(*edit.Typed))
        return edit.Typed;
    return LimitedNumber(edit);
}

std::optional<QString> ThresholdOrderQuestion(const TPanelState& panel, const TOptionPlan& plan)
{
    if (!plan.Valid || plan.Limit1 < plan.Limit2)
        return std::nullopt;
    const auto shown = [](const TSpinState& edit, const TLabelState& unit) {
        const QString number = QLocale().toString(edit.Typed.value_or(edit.Value), 'f', edit.Decimals);
        const QString caption = unit.Caption.trimmed();
        return caption.isEmpty() || caption == QStringLiteral("...") ? number : number + QLatin1Char(' ') + caption;
    };
    return QStringLiteral("Порог №1 (%1) не ниже порога №2 (%2). Записать параметры?")
        .arg(shown(panel.EditLimit1, panel.LLimit1Unit), shown(panel.EditLimit2, panel.LLimit2Unit));
}

TOptionPlan PlanOptions(const TPanelState& panel, const TDevice* d)
{
    TOptionPlan plan;
    plan.UnitListEnabled = panel.CBoxUnit.Enabled;
    plan.UnitIndex = ListIndex(panel.CBoxUnit);
    plan.GasListEnabled = panel.CBoxGas.Enabled;
    plan.ChosenGasRow = ChosenGasRow(panel.Catalog, ListIndex(panel.CBoxGas), panel.HideRow1);
    plan.BlockingShown = panel.CBoxBlock1.Visible;
    plan.BlockingBits = static_cast<std::uint16_t>((panel.CBoxBlock1.Checked ? FaultBit::BlockRelay1 : 0)
                                                   + (panel.CBoxBlock2.Checked ? FaultBit::BlockRelay2 : 0));
    plan.RelayBits = static_cast<std::uint16_t>((panel.CBoxBlock.Checked ? StateBit::BlockReadings : 0)
                                                + ListIndex(panel.CBoxRelay1) * StateBit::Relay1Closed
                                                + ListIndex(panel.CBoxRelay2) * StateBit::Relay2Closed
                                                + ListIndex(panel.CBoxRelayD) * StateBit::RelayDClosed);

    const GasEntry* g = d ? GasRow(panel.Catalog, d->Reg(Reg::GasIndex)) : nullptr;
    if (!g)
        return plan;
    const std::uint8_t unit = g->UnitCodeFor(UnitIndex(panel));
    const std::optional<double> range = LimitedNumber(panel.EditURV);
    if (unit != UnitCode::Lel && !(range && *range > 0.0)) {
        plan.BadField = TPanelField::EditURV;
        return plan;
    }
    const std::optional<float> factor =
        ValueFactor(*g, unit, range.value_or(std::numeric_limits<double>::quiet_NaN()), d->Reg(Reg::RangeHigh));
    if (!factor)
        return plan;
    const auto scaled = [&](const TSpinState& edit, TPanelField field) -> std::uint16_t {
        const std::optional<double> typed = LimitedNumber(edit);
        const std::optional<std::uint16_t> v = typed ? ScaleToRegister(*typed, *factor) : std::nullopt;
        if (!v && plan.BadField == TPanelField::None)
            plan.BadField = field;
        return v.value_or(0);
    };
    plan.Magnet = scaled(panel.EditMagnet, TPanelField::EditMagnet);
    plan.Limit1 = scaled(panel.EditLimit1, TPanelField::EditLimit1);
    plan.Limit2 = scaled(panel.EditLimit2, TPanelField::EditLimit2);
    plan.Hyster = scaled(panel.EditHyster, TPanelField::EditHyster);
    plan.ZeroZone = scaled(panel.EditZeroZone, TPanelField::EditZeroZone);
    plan.Valid = plan.BadField == TPanelField::None;
    return plan;
}

TOptionStep NextOptionWrite(const TOptionPlan& plan, int echoed, TDevice& d, bool& limit1First)
{
    const auto write = [](std::uint16_t reg, std::uint16_t value, const QString& status) {
        return TOptionStep{TOptionStepKind::Write, {reg, value, status}};
    };
    const TOptionStep unexpected{};
    if (!plan.Valid)
        return unexpected;

    switch (echoed) {
    case Reg::LineSettings:
        return write(Reg::MagnetConc, plan.Magnet, QStringLiteral("Запись для магнитной калибровки"));
    case Reg::MagnetConc:
        limit1First = plan.Limit1 < d.Reg(Reg::Threshold2);
        if (limit1First)
            return write(Reg::Threshold1, plan.Limit1, QStringLiteral("Запись порога №1"));
        return write(Reg::Threshold2, plan.Limit2, QStringLiteral("Запись порога №2"));
    case Reg::Threshold1:
        if (limit1First)
            return write(Reg::Threshold2, plan.Limit2, QStringLiteral("Запись порога №2"));
        return write(Reg::Hysteresis, plan.Hyster, QStringLiteral("Запись гистерезиса"));
    case Reg::Threshold2:
        if (limit1First)
            return write(Reg::Hysteresis, plan.Hyster, QStringLiteral("Запись гистерезиса"));
        return write(Reg::Threshold1, plan.Limit1, QStringLiteral("Запись порога №1"));
    case Reg::Hysteresis:
        return write(Reg::ZeroZone, plan.ZeroZone, QStringLiteral("Запись нулевой зоны"));
    case Reg::ZeroZone:
    case Reg::FaultWord: {
        std::uint16_t& fault = d.Regs[Reg::FaultWord];
        if (echoed == Reg::ZeroZone && plan.BlockingShown && plan.BlockingBits != (fault & FaultBit::Blocking)) {
            // the other bits of register 5 keep their last-read values
            fault = static_cast<std::uint16_t>(fault & ~FaultBit::Blocking);
            return write(Reg::FaultWord, static_cast<std::uint16_t>(plan.BlockingBits | fault),
                         QStringLiteral("Запись блокировок"));
        }
        const auto relay = static_cast<std::uint16_t>(plan.RelayBits + (d.Reg(Reg::StateWord) & StateBit::RelayWordKeep));
        return write(Reg::StateWord, relay, QStringLiteral("Запись настроек реле"));
    }
    case Reg::StateWord:
    case Reg::Concentration:
        if (echoed == Reg::StateWord && plan.UnitListEnabled)
            return write(Reg::Concentration, static_cast<std::uint16_t>(ConcCommand::SelectUnit + plan.UnitIndex),
                         QStringLiteral("Установка ед. измерения"));
        if (plan.GasListEnabled && plan.ChosenGasRow != d.Reg(Reg::GasIndex))
            return write(Reg::GasIndex, static_cast<std::uint16_t>(plan.ChosenGasRow),
                         QStringLiteral("Установка измеряемого газа"));
        return {TOptionStepKind::Done, {}};
    case Reg::GasIndex:
        return {TOptionStepKind::Done, {}};
    default:
        return unexpected;
    }
}

std::optional<TLineWordPlan> PlanLineWord(const TPanelState& panel)
{
    // The edit keeps any number typed; one beyond its limits, an address outside the
    // Modbus range, or a list without a choice, would put a detector where nobody
    // can reach it.
    const std::optional<double> typed = LimitedNumber(panel.SEditAddr);
    const double truncated = typed ? std::trunc(*typed) : 0.0;
    if (!typed || !(truncated >= FirstAddress && truncated <= LastAddress) || panel.CBoxBaud.ItemIndex < 0
        || panel.CBoxPar.ItemIndex < 0 || panel.CBoxStopBit.ItemIndex < 0)
        return std::nullopt;
    const int address = static_cast<int>(truncated);
    return TLineWordPlan{address, LineWord::Make(address, panel.CBoxBaud.ItemIndex, panel.CBoxPar.ItemIndex,
                                                 panel.CBoxStopBit.ItemIndex)};
}

std::optional<std::uint16_t> PlanRange(const TPanelState& panel, const TDevice& d)
{
    // No number, or no range at all, is never sent: nothing sensible comes of it.
    const std::optional<double> v = LimitedNumber(panel.EditURV);
    const GasEntry* g = GasRow(panel.Catalog, d.Reg(Reg::GasIndex) & 0xFF);
    if (!v || *v <= 0.0 || !g)
        return std::nullopt;
    return ScaleToRegister(*v, RangeFactor(*g, g->UnitCodeFor(UnitIndex(panel))));
}

QStringList ThresholdsNotBelowRange(const GasEntry& row, std::uint8_t unitCode, std::uint16_t rangeRaw,
                                    std::uint16_t threshold1, std::uint16_t threshold2)
{
    // compared as the panel shows them, at the row's decimals
    const int decimals = row.Digits;
    const double range = RoundToDecimals(RangeScale(row, unitCode, 0, rangeRaw, 1.0f).Value, decimals);
    const double k = ThresholdScale(row, unitCode, rangeRaw);
    const QString unit = UnitName(unitCode);
    const QLocale locale;
    QStringList out;
    int n = 0;
    for (const std::uint16_t raw : {threshold1, threshold2}) {
        ++n;
        const double t = RoundToDecimals(raw * k, decimals);
        if (raw == 0 || t < range)
            continue;
        out << QStringLiteral("Порог №%1 %2 %3 не ниже нового диапазона %4 %3: сигнализация не сработает.")
                   .arg(n)
                   .arg(locale.toString(t, 'f', decimals), unit, locale.toString(range, 'f', decimals));
    }
    return out;
}

QStringList ThresholdsNotBelowRange(TGasCatalog catalog, const TDevice& d, std::uint8_t unitCode, std::uint16_t rangeRaw)
{
    const GasEntry* g = GasRow(catalog, d.Reg(Reg::GasIndex) & 0xFF);
    if (!g)
        return {};
    return ThresholdsNotBelowRange(*g, unitCode, rangeRaw, d.Reg(Reg::Threshold1), d.Reg(Reg::Threshold2));
}

std::uint8_t PanelUnitCode(const TPanelState& panel, const TDevice& d)
{
    const GasEntry* g = GasRow(panel.Catalog, d.Reg(Reg::GasIndex) & 0xFF);
    return g ? g->UnitCodeFor(UnitIndex(panel)) : 0;
}

QString RangeBelowThresholdQuestion(const QStringList& thresholds)
{
    return thresholds.join(QLatin1Char('\n')) + QStringLiteral(" Записать?");
}

std::optional<std::uint16_t> TrimEndLevel(TGasCatalog catalog, const TDevice& d)
{
    const GasEntry* g = GasRow(catalog, d.Reg(Reg::GasIndex));
    if (!g)
        return std::nullopt;
    if (g->UnitCodeFor(UnitIndexOf(d.Reg(Reg::FaultWord))) != UnitCode::Lel)
        return TrimStartLevel;
    return RangeShare(*g, d);
}

std::uint16_t TwentyMaLevel(TGasCatalog catalog, const TDevice& d)
{
    const GasEntry* g = GasRow(catalog, d.Reg(Reg::GasIndex) & 0xFF);
    if (!g)
        return FullScaleLevel;
    const std::uint8_t unit = g->UnitCodeFor(UnitIndexOf(d.Reg(Reg::FaultWord)));
    if (unit != UnitCode::Lel && unit != UnitCode::VolumePercent)
        return FullScaleLevel;
    return RangeShare(*g, d).value_or(FullScaleLevel);
}

}  // namespace sdv
