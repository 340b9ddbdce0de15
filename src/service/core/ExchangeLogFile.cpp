/*
 * Joins the encoded lines into one in-memory byte array, then passes it to SaveFileAtomically and
 * returns that call's result unchanged.
 */
#include "service/core/ExchangeLogFile.h"

#include "service/core/Cp1251.h"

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

}  // namespace sdv
