/*
 * Guards zeroing in two steps: one function turns the stored registers and the gas's catalogue row
 * into limits in the reading's unit, the other checks a reading against them. An empty string lets
 * the zeroing go on.
 */
#include "service/core/ToxicZeroRule.h"

#include "device/RegisterMap.h"
#include "device/RegisterScale.h"

#include <QLocale>

#include <cmath>

namespace sdv {

std::optional<TToxicZeroLimits> ToxicZeroLimitsOf(const TDeviceTable& devices, TGasCatalog catalog, int address)
{
    const TDevice* d = devices[address];
    // The gas row is picked by the low byte of the register. A null record is tested before Reg is
    // called, so the one check of g covers both misses.
    const GasEntry* g = d ? GasRow(catalog, d->Reg(Reg::GasIndex) & 0xFF) : nullptr;
    if (!g)
        return std::nullopt;
    // the sensor reads in the gas's first unit; the thresholds are thousandths of the range
    const std::uint16_t range = d->Reg(Reg::RangeHigh);
    TToxicZeroLimits l;
    l.Digits = g->Digits;
    l.Range = range / PowerOfTen(g->Digits);
    l.Threshold1 = d->Reg(Reg::Threshold1) * ThresholdScale(*g, g->Unit1, range);
    l.Unit = UnitName(g->Unit1);
    return l;
}

QString ToxicZeroRefusal(const TConcRead& conc, const TToxicZeroLimits& limits)
{
    const auto shown = [&](double v) {
        return QLocale().toString(v, 'f', limits.Digits) + QLatin1Char(' ') + limits.Unit;
    };
    const QString threshold = QStringLiteral("порог №1: ") + shown(limits.Threshold1);
    if (conc.Status != TConcStatus::Ok)
        return QStringLiteral("Установка 0 отменена: прибор сообщил концентрацию «%1», это не число (%2).")
            .arg(QString::fromLatin1(conc.Text), threshold);
    const double reading = conc.Value / PowerOfTen(limits.Digits);
    // The magnitude is compared, so a slightly negative reading passes: with a range of 50, -3
    // goes on to the threshold check and -51 is refused.
    if (std::abs(reading) > limits.Range)
        return QStringLiteral("Установка 0 отменена: концентрация %1 вне диапазона измерения 0 - %2 (%3).")
            .arg(shown(reading), shown(limits.Range), threshold);
    if (reading >= limits.Threshold1)
        return QStringLiteral("Установка 0 отменена: концентрация %1 не ниже порога №1 (%2). Установите 0 на "
                              "чистом воздухе.")
            .arg(shown(reading), shown(limits.Threshold1));
    return {};
}

}  // namespace sdv
