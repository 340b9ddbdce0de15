/*
 * Saves through QSaveFile and reads in pieces up to a size limit, turning failures into a
 * TFileResult with the quoted path and a reason. The byte-array save wraps its data in a writer
 * for the streaming save, and ReadWholeFile collects what ReadFileInPieces hands out. A save
 * changes the target only at commit.
 */
#include "link/files/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace sdv {

namespace {

QString Quoted(const QString& path) { return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"'); }

}  // namespace

TFileResult SaveFileAtomically(const QString& path, const std::function<bool(QIODevice& out)>& write)
{
    QSaveFile file(path);
    // Never fall back to writing the target in place.
    file.setDirectWriteFallback(false);
    // One arg call fills both places, so a "%2" inside the path stays as it is.
    if (!file.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("Cannot create file %1. %2").arg(Quoted(path), file.errorString())};
    const bool written = write(file);
    // The device is asked too, since a writer may return true after a failed write.
    if (!written || file.error() != QFileDevice::NoError) {
        const QString reason =
            file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("Write error");
        file.cancelWriting();
        return {false, QStringLiteral("Cannot write file %1. %2").arg(Quoted(path), reason)};
    }
    // Errors that appear only on flushing or renaming are caught here.
    if (!file.commit())
        return {false, QStringLiteral("Cannot write file %1. %2").arg(Quoted(path), file.errorString())};
    return {true, {}};
}

TFileResult SaveFileAtomically(const QString& path, const QByteArray& data)
{
    return SaveFileAtomically(path, [&data](QIODevice& out) { return out.write(data) == data.size(); });
}

TFileResult CheckFileCanBeSaved(const QString& path)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("Cannot create file %1. %2").arg(Quoted(path), file.errorString())};
    file.cancelWriting();
    return {true, {}};
}

TFileResult ReadFileInPieces(const QString& path, qint64 maxBytes, const std::function<bool(QByteArrayView piece)>& take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("Cannot open file %1. %2").arg(Quoted(path), file.errorString())};
    const TFileResult tooLarge{false, QStringLiteral("Cannot open file %1. The file is too large").arg(Quoted(path))};
    if (file.size() > maxBytes)
        return tooLarge;
    // Read to the end rather than trusting the size (a file may grow, or be a device
    // without an end).
    constexpr qint64 Piece = 1 << 16;
    QByteArray piece;
    qint64 total = 0;
    while (true) {
        piece = file.read(Piece);
        // Tested before the empty piece: a failed read is empty too and would pass for the end of
        // the file.
        if (file.error() != QFileDevice::NoError)
            return {false, QStringLiteral("Cannot read file %1. %2").arg(Quoted(path), file.errorString())};
        if (piece.isEmpty())
            return {true, {}};
        // Counted before take, which thus never gets more than maxBytes bytes in total. If the
        // file outgrows the limit while being read, take has already had the earlier pieces
        // although the result is a failure.
        total += piece.size();
        if (total > maxBytes)
            return tooLarge;
        if (!take(piece))
            return {true, {}};
    }
}

TFileRead ReadWholeFile(const QString& path, qint64 maxBytes)
{
    TFileRead r;
    QFile file(path);
    const qint64 size = file.size();
    // The size is only a hint for the reservation; the limit keeps a huge file from claiming
    // memory before it is refused.
    if (size > 0 && size <= maxBytes)
        r.Data.reserve(size);
    const TFileResult read = ReadFileInPieces(path, maxBytes, [&r](QByteArrayView piece) {
        r.Data += piece;
        return true;
    });
    if (!read.Ok) {
        // Drops the pieces collected before the failure, so no partial content is returned.
        r.Data.clear();
        r.Error = read.Error;
        return r;
    }
    r.Ok = true;
    return r;
}

}  // namespace sdv
