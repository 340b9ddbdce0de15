#pragma once
// The check of a line against its plan as a table in a window of its own: a row per
// row of the plan (tag, place, address, serial number, verdict, differences), then a
// row per detector the plan does not name. The window stays open beside the main
// window (not modal) and goes when closed.

#include "operations/core/plan/PlanCheck.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QTableWidget;
class QLabel;

namespace sdv {

namespace PlanWindowText {
inline const QStringList Columns{QStringLiteral("Позиция"), QStringLiteral("Место"),      QStringLiteral("Адрес"),
                                 QStringLiteral("Зав. номер"), QStringLiteral("Итог"), QStringLiteral("Отличия")};
inline const QString NotInPlan = QStringLiteral("нет в плане");
}  // namespace PlanWindowText

class TPlanCheckDialog final : public QDialog {
public:
    // plan: the plan's file (the title names it); notes: what was said of the file
    // (the columns left out), shown above the table.
    TPlanCheckDialog(QWidget* parent, const TLineCheck& check, const QString& plan, const QStringList& notes);
    QTableWidget* Table() const { return table_; }
    // The cell's text (row, column), as shown.
    QString Cell(int row, int column) const;
    int Rows() const;

private:
    QTableWidget* table_ = nullptr;
    QLabel* summary_ = nullptr;
};

// The serial number of a reading as the table shows it ("09400102"; empty: none).
QString PlanSerialText(const TLineCheckEntry& e);

}  // namespace sdv
