/*
 * Saves files through a temporary that replaces the target only on commit, and reads whole files
 * into memory up to a byte limit. The byte-array save wraps its data in a callback for the
 * streaming save, so both share one open, write and commit sequence. Each failure handled here
 * returns a message with the quoted path.
 */
#include "service/core/SafeFile.h"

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
    if (!file.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("Cannot create file %1. %2").arg(Quoted(path), file.errorString())};
    const bool written = write(file);
    // A callback may return true although the device failed, so both are checked; cancelling then
    // leaves the old target untouched.
    if (!written || file.error() != QFileDevice::NoError) {
        const QString reason =
            file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("Write error");
        file.cancelWriting();
        return {false, QStringLiteral("Cannot write file %1. %2").arg(Quoted(path), reason)};
    }
    if (!file.commit())
        return {false, QStringLiteral("Cannot write file %1. %2").arg(Quoted(path), file.errorString())};
    return {true, {}};
}

TFileResult SaveFileAtomically(const QString& path, const QByteArray& data)
{
    // A short write or -1 differs from the size and fails the save.
    return SaveFileAtomically(path, [&data](QIODevice& out) { return out.write(data) == data.size(); });
}

TFileRead ReadWholeFile(const QString& path, qint64 maxBytes)
{
    TFileRead r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.Error = QStringLiteral("Cannot open file %1. %2").arg(Quoted(path), file.errorString());
        return r;
    }
    const qint64 size = file.size();
    if (size > maxBytes) {
        r.Error = QStringLiteral("Cannot open file %1. The file is too large").arg(Quoted(path));
        return r;
    }
    // Read to the end in chunks rather than trusting the size (a file may grow, or be
    // a device without an end).
    if (size > 0)
        r.Data.reserve(size);
    constexpr qint64 Chunk = 1 << 16;
    while (true) {
        const QByteArray chunk = file.read(Chunk);
        // An empty chunk can mean an error or the end, so the error is tested first.
        if (file.error() != QFileDevice::NoError) {
            r.Error = QStringLiteral("Cannot read file %1. %2").arg(Quoted(path), file.errorString());
            r.Data.clear();
            return r;
        }
        if (chunk.isEmpty())
            break;
        // Tested before appending, so Data never passes maxBytes: with a limit of 100000, one
        // 65536-byte chunk fits, a second makes 131072 and is refused.
        if (r.Data.size() + chunk.size() > maxBytes) {
            r.Error = QStringLiteral("Cannot open file %1. The file is too large").arg(Quoted(path));
            r.Data.clear();
            return r;
        }
        r.Data += chunk;
    }
    r.Ok = true;
    return r;
}

}  // namespace sdv
