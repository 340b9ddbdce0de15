#pragma once
// The words a plan's cells are written in, shared by the reading of a plan, its
// checks and its writing: the addresses and months it allows, "нет"/"да", the unit
// names, the list of choices a fault names, and a gas as its cell shows it. Only the
// plan's own files include it.

#include "operations/core/plan/LinePlan.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace sdv::plan {

inline constexpr int FirstAddress = 1;
inline constexpr int LastAddress = 247;
inline constexpr int MaxIntervalMonths = 120;

// The blocking cells' list: 0 "нет", 1 "да".
const QStringList& YesNoItems();
// The unit a cell names (its letter case and blanks aside), among the panel's units.
std::optional<std::uint8_t> UnitOfName(const QString& text);
// The units a cell may name, for a fault: "«%НКПР», «%об.», ...".
QString UnitChoices();
// Items for a fault: "«Нет», «Нечет», «Чет»".
QString Choices(const QStringList& items);
// "Метан (CH4)", or the name alone for a gas without a formula.
QString GasText(const TPlanGas& gas);

}  // namespace sdv::plan
