#pragma once
// The calibration certificate and the line report as A4 PDF files, laid out by Qt's
// text document and written by its PDF writer with the font embedded (DejaVu Sans,
// loaded from its file when the system does not list it), so that Cyrillic prints
// the same everywhere. Needs a QGuiApplication (on the "offscreen" platform for a
// program without a display): without one no PDF is made and the save says so.

#include "link/files/SafeFile.h"
#include "operations/core/report/ReportData.h"

#include <QByteArray>
#include <QString>

namespace sdv {

// The font family the reports are set in.
QString ReportFontFamily();

// The documents as HTML for Qt's text document.
QString CertificateHtml(const TCertificate& certificate);
QString LineReportHtml(const TLineReport& report);

// The PDF files' bytes: the certificate in portrait, the line report in landscape.
QByteArray CertificatePdf(const TCertificate& certificate);
QByteArray LineReportPdf(const TLineReport& report);

// Written whole or not at all (the safe file writer): a failure leaves no file.
TFileResult SaveCertificatePdf(const QString& path, const TCertificate& certificate);
TFileResult SaveLineReportPdf(const QString& path, const TLineReport& report);

}  // namespace sdv
