#pragma once
// The exchange-log file: the lines of the exchange log in Windows-1251, no byte-order
// mark, every line (the last one included) ending with CR LF. An empty log gives an
// empty file.

#include "service/core/SafeFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sdv {

QByteArray ExchangeLogFileBytes(const QStringList& lines);
TFileResult SaveExchangeLogFile(const QString& path, const QStringList& lines);

}  // namespace sdv
