// A plan read from its file: the text, its header, and a row per detector, every
// cell and every pair of rows checked; a plan with any fault is refused whole.

#include "operations/core/plan/LinePlan.h"

#include "operations/core/plan/PlanCellReader.h"
#include "operations/core/plan/PlanFileText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace sdv {

namespace {

using plan::TRecord;

// The column of each cell of the header (none for a cell the program does not know).
using TColumns = std::vector<std::optional<TPlanColumn>>;

// False, with out.Error, when the header names a column twice or lacks the address.
bool ReadHeader(const TRecord& header, TColumns& columns, TPlanRead& out)
{
    std::array<bool, PlanColumnCount> seen{};
    for (const QString& name : header.Cells) {
        const std::optional<TPlanColumn> column = PlanColumnOfName(name);
        columns.push_back(column);
        if (column) {
            bool& twice = seen[static_cast<std::size_t>(*column)];
            if (twice) {
                out.Error = QStringLiteral("Столбец «%1» назван в заголовке дважды.").arg(PlanColumnName(*column));
                return false;
            }
            twice = true;
        } else if (!name.trimmed().isEmpty() && !out.IgnoredColumns.contains(name.trimmed())) {
            out.IgnoredColumns << name.trimmed();
        }
    }
    if (!seen[static_cast<std::size_t>(TPlanColumn::Address)]) {
        out.Error = QStringLiteral("В заголовке нет столбца «Адрес» (строка %1): это не план линии.").arg(header.Line);
        return false;
    }
    return true;
}

// The cells of a record under the header's columns; a cell past them that holds
// anything is a fault.
TPlanRow ReadRow(const TRecord& record, const TColumns& columns, QStringList& faults)
{
    TPlanRow row;
    row.FileLine = record.Line;
    plan::TCellReader reader(row, faults);
    for (qsizetype j = 0; j < record.Cells.size(); ++j) {
        const QString& cell = record.Cells[j];
        if (j >= static_cast<qsizetype>(columns.size())) {
            if (!cell.trimmed().isEmpty())
                faults << PlanText::AtLine(row.FileLine, QStringLiteral("ячейка %1 «%2» вне столбцов заголовка")
                                                             .arg(j + 1)
                                                             .arg(cell.trimmed()));
            continue;
        }
        if (columns[static_cast<std::size_t>(j)])
            reader.Take(*columns[static_cast<std::size_t>(j)], cell);
    }
    reader.Finish();
    return row;
}

}  // namespace

TPlanRead ParseLinePlan(QByteArrayView bytes)
{
    TPlanRead out;
    if (bytes.size() > PlanFileMaxBytes) {
        out.Error = QStringLiteral("Файл больше %1 КиБ: это не план линии.").arg(PlanFileMaxBytes / 1024);
        return out;
    }
    QString text;
    if (!plan::DecodeText(bytes, text, out.Utf8, out.Error))
        return out;
    if (const std::optional<int> line = plan::BinaryLine(text)) {
        out.Error = QStringLiteral("Файл не текстовый (управляющий символ в строке %1): это не план линии.").arg(*line);
        return out;
    }
    std::vector<TRecord> records;
    if (!plan::SplitRecords(text, records, out.Error))
        return out;

    // the header: the first line that holds anything
    auto record = std::find_if(records.begin(), records.end(), [](const TRecord& r) { return !plan::Blank(r.Cells); });
    if (record == records.end()) {
        out.Error = QStringLiteral("Файл пуст: в нём нет заголовка плана.");
        return out;
    }
    TColumns columns;
    if (!ReadHeader(*record, columns, out))
        return out;

    for (++record; record != records.end(); ++record) {
        if (plan::Blank(record->Cells))
            continue;
        TPlanRow row = ReadRow(*record, columns, out.Faults);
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
    return ReadAndParse<TPlanRead>(path, PlanFileMaxBytes, [](const QByteArray& data) { return ParseLinePlan(data); });
}

}  // namespace sdv
