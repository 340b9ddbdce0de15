#pragma once
// The cells of one row of a plan read into its TPlanRow: each cell as the panel
// would take the value, a fault for each that it would not take, with the row's line
// and the column. Only the plan's own files include it.

#include "operations/core/plan/LinePlan.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sdv::plan {

class TCellReader {
public:
    TCellReader(TPlanRow& row, QStringList& faults) : row_(row), faults_(faults) {}

    // The cell of a column; an empty cell is not planned (but the address must be given).
    void Take(TPlanColumn column, const QString& cell);
    // The cells that need others of the row: the gas (its unit tells methane in %об.
    // from methane in %НКПР).
    void Finish();

private:
    void Fault(const QString& what);
    std::optional<int> Whole(const QString& text, int low, int high);
    std::optional<int> Item(const QString& text, const QStringList& items);
    std::optional<bool> YesNo(const QString& text);
    void Unit(const QString& text);
    void Address(const QString& text);
    void Model(const QString& text);
    void Firmware(const QString& text);
    void Serial(const QString& text);
    void Baud(const QString& text);
    // "20.0 %НКПР", "20,0 %НКПР", "20", with the unit or without it.
    std::optional<TQuantity> Number(const QString& text);

    TPlanRow& row_;
    QStringList& faults_;
    TPlanColumn column_ = TPlanColumn::Count;
    QString gasText_;
    bool addressTaken_ = false;
};

}  // namespace sdv::plan
