#include "service/core/EventLogFile.h"

#include "link/files/Cp1251.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace sdv {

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

// ------------------------------------------------------------------ reading

namespace {

// The fields of the lines, character by character as they come: the line ends, the
// separators outside quotes, the quoted parts of the fields. Counts what it keeps
// and stops at the first limit passed (when limited).
class TFieldReader {
public:
    explicit TFieldReader(bool limited) : limited_(limited) {}

    // False once refused (Error says why).
    bool Take(QStringView text)
    {
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n && Error.isEmpty()) {
            const QChar c = text[i];
            if (afterCr_) {
                afterCr_ = false;
                if (c == u'\n') {  // CR LF: one line end
                    ++i;
                    continue;
                }
            }
            if (c == u'\r' || c == u'\n') {
                afterCr_ = c == u'\r';
                EndLine();
                ++i;
                continue;
            }
            lineHasText_ = true;
            switch (state_) {
            case TState::FieldStart:
                if (c == u' ' || c == u'\t') {
                    ++i;
                    continue;
                }
                if (c == u'"') {
                    state_ = TState::Quoted;
                    ++i;
                    continue;
                }
                state_ = TState::Plain;
                break;
            case TState::Quoted: {
                const qsizetype end = FindFirst(text, i, u'"');
                Append(text.sliced(i, end - i));
                i = end;
                if (i < n && text[i] == u'"') {
                    state_ = TState::QuoteInQuoted;
                    ++i;
                }
                continue;
            }
            case TState::QuoteInQuoted:
                if (c == u'"') {  // a doubled quote: one quote of the text
                    Append(QStringView(u"\""));
                    state_ = TState::Quoted;
                    ++i;
                    continue;
                }
                state_ = TState::Plain;  // the closing quote; what follows is kept as it is
                break;
            case TState::Plain:
                break;
            }
            // plain text up to the separator or the line end
            const qsizetype end = FindFirst(text, i, u';');
            Append(text.sliced(i, end - i));
            i = end;
            if (i < n && text[i] == u';') {
                EndField();
                state_ = TState::FieldStart;
                ++i;
            }
        }
        return Error.isEmpty();
    }

    // The end of the text: a last line without its line end.
    void Finish()
    {
        if (lineHasText_ && Error.isEmpty())
            EndLine();
    }

    QList<QStringList> Lines;
    int MaxFields = 0;
    QString Error;

private:
    enum class TState { FieldStart, Plain, Quoted, QuoteInQuoted };

    // The first of stop, CR and LF from i on; the end of the text when none.
    static qsizetype FindFirst(QStringView text, qsizetype i, char16_t stop)
    {
        const qsizetype n = text.size();
        for (; i < n; ++i) {
            const char16_t c = text[i].unicode();
            if (c == stop || c == u'\r' || c == u'\n')
                break;
        }
        return i;
    }

    void Append(QStringView part)
    {
        chars_ += part.size();
        if (limited_ && chars_ > EventLogFileMaxChars) {
            Error = QStringLiteral("Too much text in the file (more than %1 characters)").arg(EventLogFileMaxChars);
            return;
        }
        field_ += part;
    }

    void EndField()
    {
        if (limited_ && line_.size() >= EventLogFileMaxColumns) {
            Error = QStringLiteral("Too many columns in line %1").arg(Lines.size() + 1);
            return;
        }
        if (limited_ && ++cells_ > EventLogFileMaxCells) {
            Error = QStringLiteral("Too many cells in the file (more than %1)").arg(EventLogFileMaxCells);
            return;
        }
        line_.append(std::exchange(field_, QString()));
    }

    void EndLine()
    {
        if (lineHasText_)
            EndField();  // the last field of the line, empty after a ";"
        if (!Error.isEmpty())
            return;
        if (limited_ && Lines.size() >= EventLogFileMaxLines) {
            Error = QStringLiteral("Too many lines in the file (more than %1)").arg(EventLogFileMaxLines);
            return;
        }
        MaxFields = std::max(MaxFields, static_cast<int>(line_.size()));
        Lines.append(std::exchange(line_, QStringList()));
        lineHasText_ = false;
        state_ = TState::FieldStart;
    }

    const bool limited_;
    TState state_ = TState::FieldStart;
    bool afterCr_ = false;
    bool lineHasText_ = false;
    QString field_;
    QStringList line_;
    qsizetype cells_ = 0;
    qsizetype chars_ = 0;
};

enum class TTextCode { Unknown, Utf8, Utf16LE, Utf16BE, Cp1251 };

// How much of bytes can be decoded now without splitting a character: the rest waits
// for the next piece (at most 3 bytes of UTF-8, 1 to 3 of UTF-16).
qsizetype WholeCharacters(QByteArrayView bytes, TTextCode code)
{
    const qsizetype n = bytes.size();
    switch (code) {
    case TTextCode::Utf8:
        // back to the start of the last sequence, if it is within reach of the end
        for (qsizetype k = 1; k <= 3 && k <= n; ++k) {
            const auto b = static_cast<std::uint8_t>(bytes[n - k]);
            if ((b & 0xC0) == 0x80)
                continue;  // a continuation byte
            const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            return length > k ? n - k : n;
        }
        return n;
    case TTextCode::Utf16LE:
    case TTextCode::Utf16BE: {
        qsizetype even = n - n % 2;
        if (even >= 2) {
            const auto high = static_cast<std::uint8_t>(bytes[even - (code == TTextCode::Utf16LE ? 1 : 2)]);
            if ((high & 0xFC) == 0xD8)
                even -= 2;  // a high surrogate waits for its low one
        }
        return even;
    }
    case TTextCode::Cp1251:
    case TTextCode::Unknown:
        break;
    }
    return n;
}

QString DecodePiece(QByteArrayView bytes, TTextCode code)
{
    switch (code) {
    case TTextCode::Utf8:
    case TTextCode::Utf16LE:
    case TTextCode::Utf16BE: {
        // a mark further on stays text; a piece holds whole characters only (the
        // last may end in a broken one, which becomes a replacement character)
        QStringDecoder decoder(code == TTextCode::Utf8      ? QStringConverter::Utf8
                               : code == TTextCode::Utf16LE ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE,
                               QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
        QString text = decoder(bytes);
        if (code != TTextCode::Utf8 && bytes.size() % 2 != 0)
            text += QChar::ReplacementCharacter;  // a trailing half character
        return text;
    }
    case TTextCode::Cp1251:
    case TTextCode::Unknown:
        break;
    }
    return DecodeCp1251(bytes);
}

}  // namespace

QStringList SplitEventLogLine(QStringView line)
{
    TFieldReader reader(false);
    reader.Take(line);
    reader.Finish();
    return reader.Lines.isEmpty() ? QStringList() : reader.Lines.first();
}

struct TEventLogFileParser::TState {
    TFieldReader Reader{true};
    TTextCode Code = TTextCode::Unknown;
    QByteArray Pending;  // bytes of a character not yet whole, or of a mark not yet known
    bool AnyByte = false;

    void Decode(bool last)
    {
        if (Code == TTextCode::Unknown) {
            if (Pending.size() < 3 && !last)
                return;  // the mark is not known yet
            if (Pending.startsWith("\xEF\xBB\xBF")) {
                Code = TTextCode::Utf8;
                Pending.remove(0, 3);
            } else if (Pending.startsWith("\xFF\xFE") || Pending.startsWith("\xFE\xFF")) {
                Code = Pending.startsWith("\xFF\xFE") ? TTextCode::Utf16LE : TTextCode::Utf16BE;
                Pending.remove(0, 2);
            } else {
                Code = TTextCode::Cp1251;
            }
        }
        const qsizetype whole = last ? Pending.size() : WholeCharacters(Pending, Code);
        const QString text = DecodePiece(QByteArrayView(Pending).first(whole), Code);
        Pending.remove(0, whole);
        Reader.Take(text);
    }
};

TEventLogFileParser::TEventLogFileParser() : s_(std::make_unique<TState>()) {}

TEventLogFileParser::~TEventLogFileParser() = default;

bool TEventLogFileParser::Feed(QByteArrayView bytes)
{
    if (!s_->Reader.Error.isEmpty())
        return false;
    if (bytes.isEmpty())
        return true;
    s_->AnyByte = true;
    s_->Pending += bytes;
    s_->Decode(false);
    return s_->Reader.Error.isEmpty();
}

TEventLogFileContent TEventLogFileParser::Finish()
{
    TEventLogFileContent content;
    TFieldReader& reader = s_->Reader;
    if (reader.Error.isEmpty()) {
        if (!s_->AnyByte)
            return content;  // NoData
        s_->Decode(true);
        reader.Finish();
    }
    if (reader.Error.isEmpty() && reader.Lines.isEmpty())
        reader.Error = QStringLiteral("File is empty");
    if (!reader.Error.isEmpty()) {
        content.Status = TEventLogFileStatus::Error;
        content.Error = reader.Error;
        return content;
    }
    content.Status = TEventLogFileStatus::Ok;
    content.Lines = std::move(reader.Lines);
    content.MaxFields = reader.MaxFields;
    return content;
}

TEventLogFileContent ParseEventLogFile(QByteArrayView bytes)
{
    // in pieces, so that the text is never held whole
    constexpr qsizetype Piece = 1 << 16;
    TEventLogFileParser parser;
    for (qsizetype at = 0; at < bytes.size(); at += Piece) {
        if (!parser.Feed(bytes.sliced(at, std::min(Piece, bytes.size() - at))))
            break;
    }
    return parser.Finish();
}

TEventLogFileContent ReadEventLogFile(const QString& path)
{
    TEventLogFileParser parser;
    const TFileResult read =
        ReadFileInPieces(path, EventLogFileMaxBytes, [&parser](QByteArrayView piece) { return parser.Feed(piece); });
    TEventLogFileContent content = parser.Finish();
    if (!read.Ok && content.Status != TEventLogFileStatus::Error) {
        content = TEventLogFileContent{};
        content.Status = TEventLogFileStatus::Error;
        content.Error = read.Error;
    }
    return content;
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
