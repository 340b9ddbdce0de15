#include "service/core/EventLogFile.h"

#include "service/core/Cp1251.h"

#include <QStringDecoder>

#include <algorithm>

namespace sdv {

namespace {

bool IsLeadingBlank(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

QString EventLogFileCell(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("\"\"");
    QString cell = text;
    cell.replace(u'"', QStringLiteral("\"\""));
    if (cell.contains(u'"') || cell.contains(u';'))
        return u'"' + cell + u'"';
    return cell;
}

QByteArray EventLogFileBytes(const TEventLogTable& table, int rowCount)
{
    const int rows = std::max(rowCount, table.RowCount());
    QString text;
    text.reserve(static_cast<qsizetype>(rows) * 48);
    const QString emptyCell = EventLogFileCell(QString());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < table.ColumnCount; ++c) {
            if (c > 0)
                text += u';';
            text += r < table.RowCount() ? EventLogFileCell(table.Cell(r, c)) : emptyCell;
        }
        text += QStringLiteral("\r\n");
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

TFileResult SaveEventLogFile(const QString& path, const TEventLogTable& table, int rowCount)
{
    return SaveFileAtomically(path, EventLogFileBytes(table, rowCount));
}

QString DecodeEventLogFileText(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    const bool le = bytes.startsWith("\xFF\xFE");
    if (le || bytes.startsWith("\xFE\xFF")) {
        // The mark is removed here; a second one further on stays text.
        QStringDecoder decoder(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::ConvertInitialBom);
        QString text = decoder(bytes.sliced(2));
        if (bytes.size() % 2 != 0)
            text += QChar::ReplacementCharacter;  // a trailing half character
        return text;
    }
    return DecodeCp1251(bytes);
}

QStringList SplitEventLogLine(QStringView line)
{
    QStringList fields;
    const qsizetype n = line.size();
    if (n == 0)
        return fields;
    qsizetype i = 0;
    while (true) {
        while (i < n && IsLeadingBlank(line[i]))
            ++i;
        QString field;
        if (i < n && line[i] == u'"') {
            ++i;
            while (i < n) {
                const qsizetype quote = line.indexOf(u'"', i);
                if (quote < 0) {  // no closing quote: the field runs to the end of the line
                    field += line.sliced(i);
                    i = n;
                    break;
                }
                field += line.sliced(i, quote - i);
                if (quote + 1 < n && line[quote + 1] == u'"') {
                    field += u'"';
                    i = quote + 2;
                    continue;
                }
                i = quote + 1;
                break;
            }
        }
        qsizetype end = line.indexOf(u';', i);
        if (end < 0)
            end = n;
        field += line.sliced(i, end - i);
        fields.append(std::move(field));
        if (end >= n)
            break;
        i = end + 1;
    }
    return fields;
}

TEventLogFileContent ParseEventLogFile(QByteArrayView bytes)
{
    TEventLogFileContent content;
    if (bytes.isEmpty())
        return content;  // NoData
    const QString text = DecodeEventLogFileText(bytes);
    const QStringView view(text);
    const qsizetype n = view.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && view[end] != u'\r' && view[end] != u'\n')
            ++end;
        QStringList fields = SplitEventLogLine(view.sliced(start, end - start));
        if (fields.size() > EventLogFileMaxColumns) {
            content.Status = TEventLogFileStatus::Error;
            content.Error = QStringLiteral("Too many columns in line %1").arg(content.Lines.size() + 1);
            content.Lines.clear();
            return content;
        }
        content.MaxFields = std::max(content.MaxFields, static_cast<int>(fields.size()));
        content.Lines.append(std::move(fields));
        if (end < n && view[end] == u'\r' && end + 1 < n && view[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    if (content.Lines.isEmpty()) {
        content.Status = TEventLogFileStatus::Error;
        content.Error = QStringLiteral("File is empty");
        return content;
    }
    content.Status = TEventLogFileStatus::Ok;
    return content;
}

TEventLogFileContent ReadEventLogFile(const QString& path)
{
    const TFileRead file = ReadWholeFile(path, EventLogFileMaxBytes);
    if (!file.Ok) {
        TEventLogFileContent content;
        content.Status = TEventLogFileStatus::Error;
        content.Error = file.Error;
        return content;
    }
    return ParseEventLogFile(file.Data);
}

void ApplyEventLogFile(TEventLogTable& table, const TEventLogFileContent& content)
{
    if (content.Status != TEventLogFileStatus::Ok)
        return;
    table.ColumnCount = std::max(table.ColumnCount, content.MaxFields);
    table.SetRowCount(static_cast<int>(content.Lines.size()));
    for (qsizetype k = 0; k < content.Lines.size(); ++k) {
        const QStringList& fields = content.Lines[k];
        QStringList& cells = table.Rows[k].Cells;
        if (cells.size() < fields.size())
            cells.resize(fields.size());
        for (qsizetype j = 0; j < fields.size(); ++j)
            cells[j] = fields[j];
    }
}

}  // namespace sdv
