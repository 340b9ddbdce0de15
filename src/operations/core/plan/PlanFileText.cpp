/*
 * Turns the bytes of a plan file into text, and the text into records of cells. ParseLinePlan runs
 * DecodeText, then BinaryLine, then SplitRecords and stops at the first refusal, so the splitter
 * gets text already searched for control characters. The splitter is a state machine over one
 * text: quoted_, cell_ and any_ say where it stands, and line_ runs ahead of record_.Line while a
 * quoted cell spans lines. BinaryLine and the splitter count line ends alike, so their messages
 * agree on line numbers.
 */
#include "operations/core/plan/PlanFileText.h"

#include "link/files/Cp1251.h"
#include "operations/core/plan/LinePlan.h"

#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace sdv::plan {

namespace {

bool NextIs(QStringView text, qsizetype i, char16_t c) { return i + 1 < text.size() && text[i + 1] == c; }

// The text read a character at a time into records and cells.
class TRecordSplitter {
public:
    TRecordSplitter(std::vector<TRecord>& records, QString& error) : records_(records), error_(error) {}

    bool Split(QStringView text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            const bool lineEnd = c == u'\r' || c == u'\n';
            // After the skip c is still the CR and lineEnd still true, so a quoted cell gets a
            // single LF for the pair.
            if (lineEnd && c == u'\r' && NextIs(text, i, u'\n'))
                ++i;  // CR LF: one line end
            // Tested before the closing quote, or the first of two quotes would end the quoting:
            // "a""b" in the file becomes a"b.
            if (quoted_ && c == u'"' && NextIs(text, i, u'"')) {
                cell_ += u'"';  // a doubled quote
                ++i;
            } else if (quoted_) {
                if (!InQuotes(c, lineEnd))
                    return false;
            } else if (lineEnd) {
                if (!EndRecord())
                    return false;
            } else if (!Plain(c)) {
                return false;
            }
        }
        return Finish();
    }

private:
    // A character between double quotes: a line end is kept in the cell.
    bool InQuotes(QChar c, bool lineEnd)
    {
        if (c == u'"') {
            quoted_ = false;
        } else if (lineEnd) {
            cell_ += u'\n';
            return NewLine();
        } else {
            cell_ += c;
        }
        return true;
    }

    // A character outside quotes other than a line end: a quote opens a cell that
    // holds nothing else yet, ";" ends the cell.
    bool Plain(QChar c)
    {
        // A ";" counts as content too: the line ";;" becomes a record of three empty cells, while
        // an empty line gives no record.
        any_ = true;
        // Blanks before the opening quote are dropped; a quote after other text stays in the cell
        // as a plain character.
        if (c == u'"' && cell_.trimmed().isEmpty()) {
            cell_.clear();
            quoted_ = true;
        } else if (c == u';') {
            return EndCell();
        } else {
            cell_ += c;
        }
        return true;
    }

    // A line end outside quotes: the record ends where it holds anything.
    bool EndRecord()
    {
        if (any_ && !EndCell())
            return false;
        if (any_)
            records_.push_back(std::exchange(record_, TRecord{}));
        record_ = TRecord{};
        any_ = false;
        if (!NewLine())
            return false;
        // Set after NewLine, so it names the line about to begin; line ends inside quotes move
        // line_ but not this number.
        record_.Line = line_;
        return true;
    }

    // The last line may lack a line end, so its record is closed here.
    bool Finish()
    {
        if (quoted_) {
            error_ = QStringLiteral("Строка %1: кавычка не закрыта до конца файла.").arg(record_.Line);
            return false;
        }
        if (any_) {
            if (!EndCell())
                return false;
            records_.push_back(std::move(record_));
        }
        return true;
    }

    bool EndCell()
    {
        if (cell_.size() > PlanFileMaxCellChars) {
            error_ = QStringLiteral("Строка %1: в ячейке больше %2 знаков.").arg(record_.Line).arg(PlanFileMaxCellChars);
            return false;
        }
        // The cell is not in the list yet, hence >=: a record holds up to PlanFileMaxCells cells.
        if (record_.Cells.size() >= PlanFileMaxCells) {
            error_ = QStringLiteral("Строка %1: больше %2 ячеек.").arg(record_.Line).arg(PlanFileMaxCells);
            return false;
        }
        record_.Cells << std::exchange(cell_, QString());
        return true;
    }

    bool NewLine()
    {
        // line_ starts at 1, so the refusal comes at line end number PlanFileMaxLines, those
        // inside quotes counted too.
        if (++line_ > PlanFileMaxLines) {
            error_ = QStringLiteral("В файле больше %1 строк: это не план линии.").arg(PlanFileMaxLines);
            return false;
        }
        return true;
    }

    std::vector<TRecord>& records_;
    QString& error_;
    int line_ = 1;
    TRecord record_{1, {}};
    QString cell_;
    bool quoted_ = false;
    bool any_ = false;  // the record holds something (a character or a ";")
};

}  // namespace

bool DecodeText(QByteArrayView bytes, QString& text, bool& utf8, QString& error)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        error = QStringLiteral("Файл в кодировке UTF-16: сохраните план как CSV в Windows-1251 или UTF-8.");
        return false;
    }
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    const QByteArrayView body = bom ? bytes.sliced(3) : bytes;
    // Stateless makes a sequence cut off at the end of the bytes an error instead of holding it
    // for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = decoder(body);
    if (!decoder.hasError()) {
        text = std::move(decoded);
        utf8 = true;
        return true;
    }
    if (bom) {
        error = QStringLiteral("Файл помечен как UTF-8, но содержит байты не UTF-8.");
        return false;
    }
    // Reached only without a mark. "А" in Windows-1251 is the byte 0xC0, which UTF-8 never uses,
    // so a header starting with "Адрес" in that encoding ends up here.
    text = DecodeCp1251(body);
    utf8 = false;
    return true;
}

std::optional<int> BinaryLine(QStringView text)
{
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' || (c == u'\r' && !NextIs(text, i, u'\n')))
            ++line;
        else if ((c < 0x20 && c != u'\t' && c != u'\r') || c == 0x7F)
            return line;
    }
    return std::nullopt;
}

bool SplitRecords(QStringView text, std::vector<TRecord>& records, QString& error)
{
    // Records are appended as they end, so after a refusal the ones before the fault are still in
    // records.
    return TRecordSplitter(records, error).Split(text);
}

bool Blank(const QStringList& cells)
{
    // An empty list is blank too.
    return std::all_of(cells.begin(), cells.end(), [](const QString& c) { return c.trimmed().isEmpty(); });
}

}  // namespace sdv::plan
