#pragma once
// The commissioning report ("Протокол пусконаладки") as an A4 PDF file, laid out as the
// certificate and the line report are (ReportLayout.h): the line's summary on the first
// page, then a section per tag, and the signature block.

#include "link/files/SafeFile.h"
#include "operations/core/report/Commissioning.h"

#include <QByteArray>
#include <QString>

namespace sdv {

QString CommissioningHtml(const TCommissioningReport& report);
QByteArray CommissioningPdf(const TCommissioningReport& report);
// Written whole or not at all (the safe file writer): a failure leaves no file.
TFileResult SaveCommissioningPdf(const QString& path, const TCommissioningReport& report);

}  // namespace sdv
