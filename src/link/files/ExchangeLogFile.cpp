/*
 * Encodes log lines to Windows-1251 and saves them, either from a list in one go or from a session
 * text encoded as its entries arrive. Append cuts an entry into lines and adds them to the last
 * chunk; WriteTo and Lines later walk the chunks in order. Both save functions hand over to
 * SaveFileAtomically.
 */
#include "link/files/ExchangeLogFile.h"

#include "link/files/Cp1251.h"

#include <QIODevice>

#include <algorithm>

namespace sdv {

QByteArray ExchangeLogFileBytes(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines) {
        out += EncodeCp1251(line);
        out += "\r\n";
    }
    return out;
}

TFileResult SaveExchangeLogFile(const QString& path, const QStringList& lines)
{
    return SaveFileAtomically(path, ExchangeLogFileBytes(lines));
}

void TExchangeLogText::Append(QStringView entry)
{
    qsizetype start = 0;
    while (true) {
        const qsizetype end = entry.indexOf(QLatin1Char('\n'), start);
        QStringView line = entry.mid(start, end < 0 ? entry.size() - start : end - start);
        // "a\r\nb" gives the lines "a" and "b"; an empty entry, or the end after a final "\n",
        // still adds an empty line.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        QByteArray bytes = EncodeCp1251(line);
        bytes += "\r\n";
        // A line is never split between chunks, which Lines relies on when it looks for CR LF
        // inside one chunk. A line longer than ChunkBytes gets a larger chunk.
        if (chunks_.empty() || chunks_.back().size() + bytes.size() > ChunkBytes) {
            chunks_.emplace_back();
            chunks_.back().reserve(std::max(ChunkBytes, bytes.size()));
        }
        chunks_.back() += bytes;
        bytes_ += bytes.size();
        ++lines_;
        if (end < 0)
            break;
        start = end + 1;
    }
}

void TExchangeLogText::Clear()
{
    chunks_.clear();
    lines_ = 0;
    bytes_ = 0;
}

QStringList TExchangeLogText::Lines() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(lines_));
    for (const QByteArray& chunk : chunks_) {
        qsizetype start = 0;
        while (start < chunk.size()) {
            const qsizetype end = chunk.indexOf("\r\n", start);  // every line ends so
            out.append(DecodeCp1251(QByteArrayView(chunk).sliced(start, end - start)));
            start = end + 2;
        }
    }
    return out;
}

bool TExchangeLogText::WriteTo(QIODevice& out) const
{
    // A short write counts as a failure, just like -1.
    for (const QByteArray& chunk : chunks_)
        if (out.write(chunk) != chunk.size())
            return false;
    return true;
}

TFileResult SaveExchangeLogFile(const QString& path, const TExchangeLogText& text)
{
    return SaveFileAtomically(path, [&text](QIODevice& out) { return text.WriteTo(out); });
}

}  // namespace sdv
