#pragma once
// Saving a file without ever leaving a truncated one in its place: the data goes to a
// temporary file in the same folder, is flushed, and only then replaces the target in
// one step. A failed save leaves the old file (or no file) as it was and reports the
// reason in a text for the standard error display.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

namespace sdv {

struct TFileResult {
    bool Ok = false;
    QString Error;  // for the standard error display; empty when Ok
};

// Writes data to path, replacing an existing file.
TFileResult SaveFileAtomically(const QString& path, const QByteArray& data);
// The same with a writer that streams into the temporary file; a writer that returns
// false (or a device that fails) cancels the save.
TFileResult SaveFileAtomically(const QString& path, const std::function<bool(QIODevice& out)>& write);

// Whether path can be saved to (its folder takes a new file, an existing file may be
// replaced), found by starting a save and cancelling it: nothing is left behind.
TFileResult CheckFileCanBeSaved(const QString& path);

// Reads a file of at most maxBytes bytes in pieces handed to take, which returns
// false to read no further (Ok all the same). A file larger than maxBytes is refused
// before anything is read.
TFileResult ReadFileInPieces(const QString& path, qint64 maxBytes, const std::function<bool(QByteArrayView piece)>& take);

// Reads a whole file of at most maxBytes bytes.
struct TFileRead {
    bool Ok = false;
    QString Error;
    QByteArray Data;
};
TFileRead ReadWholeFile(const QString& path, qint64 maxBytes);

// A whole file of at most maxBytes bytes read and handed to parse; a file that cannot
// be read gives a TRead with only its Error, the reason.
template <class TRead, class TParse>
TRead ReadAndParse(const QString& path, qint64 maxBytes, TParse parse)
{
    const TFileRead read = ReadWholeFile(path, maxBytes);
    if (!read.Ok) {
        TRead out;
        out.Error = read.Error;
        return out;
    }
    return parse(read.Data);
}

}  // namespace sdv
