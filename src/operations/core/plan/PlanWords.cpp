/*
 * Holds the wording shared by a plan's cells and its faults: one table of unit codes serves both
 * to recognise a typed unit and to list the units a fault offers.
 */
#include "operations/core/plan/PlanWords.h"

#include "device/Catalog.h"
#include "operations/core/plan/PlanRegisters.h"

#include <array>

namespace sdv::plan {

namespace {

// The order here is the order in which UnitChoices lists the names, and a code left out is not
// recognised in a cell.
constexpr std::array<std::uint8_t, 4> UnitCodes{UnitCode::Lel, UnitCode::VolumePercent, UnitCode::Ppm, UnitCode::MgPerM3};

}  // namespace

const QStringList& YesNoItems()
{
    static const QStringList items{QStringLiteral("нет"), QStringLiteral("да")};
    return items;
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
    // Without a formula no empty brackets follow the name.
    return gas.Formula.isEmpty() ? gas.Name : gas.Name + QStringLiteral(" (") + gas.Formula + QLatin1Char(')');
}

}  // namespace sdv::plan
