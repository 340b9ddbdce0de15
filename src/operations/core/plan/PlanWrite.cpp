// A plan written to its file: Windows-1251, CR LF, the header and a row per detector,
// a cell quoted where the file's syntax needs it; refused whole when a cell's text
// would not survive the code page.

#include "operations/core/plan/LinePlan.h"

#include "link/files/Cp1251.h"

namespace sdv {

namespace {

// A cell as the file holds it: in double quotes (its own doubled) where it holds a
// quote, ";", a line end, or blanks at either end that reading would trim.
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
