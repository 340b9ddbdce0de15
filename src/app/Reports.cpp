/*
 * Makes the two PDF reports and tells the user how it ended. For the certificate one call does
 * everything: journal, data, file name, writing, message. The line report is split in two:
 * AskLineReportFile gets the path first, and SaveLineReportTo receives it later together with the
 * detectors read. The certificate cannot be made without the journal, while the line report can
 * and then says so.
 */
#include "app/Reports.h"

#include "link/files/SafeFile.h"
#include "operations/core/journal/JournalRecord.h"
#include "operations/core/report/ReportPdf.h"

#include <QDateTime>
#include <QWidget>

namespace sdv {

namespace {

// Places the box around the middle of the parent's top-level window, as if it were 300 by 100: a
// window at (100, 100) sized 800 by 600 gives (350, 350). Without a parent the position is (0, 0).
TMsgResult Tell(QWidget* parent, IDialogs& dialogs, const QString& text, TMsgKind kind = TMsgKind::Information)
{
    QPoint pos;
    if (parent) {
        const QRect g = parent->window()->frameGeometry();
        pos = {g.x() + g.width() / 2 - 150, g.y() + g.height() / 2 - 50};
    }
    return dialogs.MessageBox(parent, pos, text, kind);
}

// The file name asked; a file that cannot be written is told and gives "".
QString AskFile(QWidget* parent, IDialogs& dialogs, const QString& title, const QString& proposed)
{
    const QString path =
        dialogs.SaveFileName(parent, TFileDialogSpec{title, ReportWindowText::PdfFilter, QStringLiteral("pdf"), proposed});
    if (path.isEmpty())
        return {};
    // Tested right after the choice, so that an unusable path is told before the report is written
    // or, for the line report, before the detectors are read.
    if (const TFileResult can = CheckFileCanBeSaved(path); !can.Ok) {
        dialogs.ShowError(parent, can.Error);
        return {};
    }
    return path;
}

}  // namespace

bool SaveCertificateOf(QWidget* parent, IDialogs& dialogs, std::int32_t serial)
{
    const IJournal* journal = ProgramJournal();
    if (!journal) {
        Tell(parent, dialogs, ReportWindowText::CertificateNeedsJournal, TMsgKind::Warning);
        return false;
    }
    QString why;
    // Made before the file name is asked: the proposed name needs the visit's date, and a
    // certificate that cannot be made should not cost the user a file dialog.
    const std::optional<TCertificate> certificate = MakeCertificate(*journal, serial, QDateTime::currentDateTime(), &why);
    if (!certificate) {
        Tell(parent, dialogs, why, TMsgKind::Warning);
        return false;
    }
    // The name carries a zero before the serial number: 512 appears as 0512.
    const QString path = AskFile(parent, dialogs, ReportText::CertificateTitle,
                                 QStringLiteral("Протокол градуировки 0%1 %2.pdf")
                                     .arg(serial)
                                     .arg(certificate->Visit.toString(QStringLiteral("yyyy-MM-dd"))));
    if (path.isEmpty())
        return false;
    const TFileResult saved = SaveCertificatePdf(path, *certificate);
    if (!saved.Ok) {
        dialogs.ShowError(parent, saved.Error);
        return false;
    }
    Tell(parent, dialogs, ReportWindowText::Saved(ReportText::CertificateTitle, path));
    return true;
}

QString AskLineReportFile(QWidget* parent, IDialogs& dialogs)
{
    return AskFile(parent, dialogs, ReportText::LineReportTitle,
                   QStringLiteral("Протокол проверки линии %1.pdf")
                       .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
}

bool SaveLineReportTo(QWidget* parent, IDialogs& dialogs, const QString& path,
                      const std::vector<TReportDetector>& detectors, const QString& port)
{
    // May be null here; the report is made all the same, and the closing message gets an extra
    // line about it.
    const IJournal* journal = ProgramJournal();
    QString why;
    const std::optional<TLineReport> report =
        MakeLineReport(detectors, journal, QDateTime::currentDateTime(), port, KeptEngineer(journal), &why);
    if (!report) {
        dialogs.ShowError(parent, why);
        return false;
    }
    const TFileResult saved = SaveLineReportPdf(path, *report);
    if (!saved.Ok) {
        dialogs.ShowError(parent, saved.Error);
        return false;
    }
    QString text = ReportWindowText::Saved(ReportText::LineReportTitle, path);
    if (!journal)
        text += QLatin1Char('\n') + ReportWindowText::WithoutJournal;
    Tell(parent, dialogs, text);
    return true;
}

}  // namespace sdv
