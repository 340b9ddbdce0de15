/*
 * Adds a default extension to file names typed without one.
 */
#include "app/Dialogs.h"

#include <QFileInfo>

namespace sdv {

QString WithDefaultExtension(const QString& fileName, const QString& ext)
{
    if (fileName.isEmpty() || ext.isEmpty())
        return fileName;
    const QFileInfo info(fileName);
    if (!info.suffix().isEmpty())
        return fileName;
    QString name = fileName;
    // "log." with "txt" gives "log.txt", not "log..txt".
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name + QLatin1Char('.') + ext;
}

}  // namespace sdv
