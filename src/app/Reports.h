#pragma once
// The reports from the windows: the file name asked through the dialogs seam, the
// report made and written whole or not at all, and the user told what came of it.

#include "app/Dialogs.h"
#include "operations/core/report/ReportData.h"

#include <QString>

#include <cstdint>
#include <vector>

class QWidget;

namespace sdv {

namespace ReportWindowText {
inline const QString PdfFilter = QStringLiteral("PDF (*.pdf)|*.pdf|Все файлы (*.*)|*.*");
inline const QString CertificateNeedsJournal =
    QStringLiteral("Журнал недоступен: протокол градуировки составляется по записям журнала.");
inline const QString WithoutJournal =
    QStringLiteral("Журнал недоступен: протокол составлен без последних градуировок.");
inline const QString NoDetectors = QStringLiteral("Нет приборов: сначала найдите приборы линии («Найти»).");
inline const QString NotRead = QStringLiteral("Чтение приборов прервано: протокол не составлен.");
inline const QString PortClosed = QStringLiteral("Порт закрыт: приборы не прочитаны, протокол не составлен.");
inline QString Saved(const QString& title, const QString& path)
{
    return title + QStringLiteral(" сохранён:\n") + path;
}
}  // namespace ReportWindowText

// The calibration certificate of the detector with that serial number, made of the
// program's journal. Asks where to save it; true when it was written.
bool SaveCertificateOf(QWidget* parent, IDialogs& dialogs, std::int32_t serial);

// The line report of the detectors read, saved to path (asked before the detectors
// were read); true when it was written.
bool SaveLineReportTo(QWidget* parent, IDialogs& dialogs, const QString& path,
                      const std::vector<TReportDetector>& detectors, const QString& port);

// Asks for the line report's file name ("" when the user cancelled); a file that
// cannot be written is told here and gives "".
QString AskLineReportFile(QWidget* parent, IDialogs& dialogs);

}  // namespace sdv
