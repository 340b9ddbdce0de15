#pragma once
// The exchange-log file: the lines of the exchange log in Windows-1251, no byte-order
// mark, every line (the last one included) ending with CR LF. An empty log gives an
// empty file.

#include "link/files/SafeFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

class QIODevice;

namespace sdv {

QByteArray ExchangeLogFileBytes(const QStringList& lines);
TFileResult SaveExchangeLogFile(const QString& path, const QStringList& lines);

// Every line of a session's exchange log, kept as the file will hold it (Windows-1251,
// CR LF), in chunks of about a mebibyte: a day of automatic reading costs a few tens of
// mebibytes, never a reallocation of the whole text, and saving writes the chunks as
// they are. The window shows only the newest lines; this keeps them all.
class TExchangeLogText {
public:
    // One entry as the window appends it: each of its lines ("\n" between them, a
    // "\r" before the "\n" dropped) becomes a line of the file.
    void Append(QStringView entry);
    void Clear();

    qint64 LineCount() const { return lines_; }
    qint64 ByteCount() const { return bytes_; }
    // The lines back as text (a character outside the code page reads as "?").
    QStringList Lines() const;
    // Writes the file's bytes; false when the device refuses them.
    bool WriteTo(QIODevice& out) const;

private:
    static constexpr qsizetype ChunkBytes = 1 << 20;
    std::vector<QByteArray> chunks_;
    qint64 lines_ = 0;
    qint64 bytes_ = 0;
};

TFileResult SaveExchangeLogFile(const QString& path, const TExchangeLogText& text);

}  // namespace sdv
