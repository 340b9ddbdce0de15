/*
 * Turns the data of a certificate or a line report into HTML, lays that HTML out on A4 pages and
 * writes the resulting PDF to disk. Control runs one way: a save function calls its PDF function,
 * which builds the HTML and passes it to Pdf, and Save writes the bytes that come back. The HTML
 * is joined from small fragments, some of which escape their own input while others take ready
 * markup, so each text must be escaped exactly once. A missing QGuiApplication travels as an empty
 * byte array until Save turns it into a failed result. The font family is chosen at the first
 * request and kept for later ones.
 */
#include "operations/core/report/ReportPdf.h"

#include "operations/core/report/ReportLayout.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPageSize>
#include <QPdfWriter>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

namespace sdv {

namespace {
// Must equal the family name the font database lists, because the same string is used both to look
// the font up and to select it.
const QString DejaVu = QStringLiteral("DejaVu Sans");
}  // namespace

namespace ReportLayout {

// Needed for each text from the data that enters the markup: a "<" or "&" in it would otherwise be
// read as HTML. Applying it twice would print the entities themselves.
QString Esc(const QString& text)
{
    return text.toHtmlEscaped();
}

QString SerialText(std::int32_t serial)
{
    // The zero is always put in front, not padded to a width: 9400101 gives "09400101", and 123
    // would give "0123".
    return QLatin1Char('0') + QString::number(serial);
}

// A null QString counts as empty too, but a text of spaces is kept as it is.
QString Dash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// A two-column table of labels and values, without lines.
QString Fields(const std::vector<std::pair<QString, QString>>& rows)
{
    // Callers pass plain text: labels and values are escaped in the loop, and an empty value
    // becomes "-" there. Passing markup here would print its tags.
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
    for (const auto& [label, value] : rows)
        html += QStringLiteral("<tr><td width=\"200\">%1</td><td><b>%2</b></td></tr>").arg(Esc(label), Esc(Dash(value)));
    return html + QStringLiteral("</table>");
}

// Leaves the body element open, so whoever starts a document with this must append the closing
// tags after the last section. The classes defined here are the ones the tables and paragraphs
// below refer to.
QString Head(const QString& title)
{
    return QStringLiteral("<html><head><meta charset=\"utf-8\"><style>"
                          "body { font-size: 10pt; }"
                          "h1 { font-size: 16pt; text-align: center; margin-bottom: 2pt; }"
                          "p.sub { text-align: center; margin-top: 0; }"
                          "table.grid { border-collapse: collapse; border-color: #606060; }"
                          "table.grid th { background-color: #e4e4e4; font-weight: bold; }"
                          "table.small td, table.small th { font-size: 8pt; }"
                          "table.line td, table.line th { font-size: 7pt; }"
                          "td.bad { background-color: #f6cccc; }"
                          "p.small { font-size: 8pt; color: #404040; }"
                          "</style></head><body><h1>")
           + Esc(title) + QStringLiteral("</h1>");
}

// A section's heading.
QString Section(const QString& title)
{
    // Escapes the title itself, so callers hand over plain text.
    return QStringLiteral("<p style=\"font-size: 12pt; font-weight: bold; margin-top: 12pt; margin-bottom: 4pt\">%1</p>")
        .arg(Esc(title));
}

// The engineer's signature and the date, on lines to be filled in by hand, with
// their captions below.
QString Signature(const QString& engineer)
{
    const QString line = QStringLiteral("_").repeated(28);
    // The four values go in with one call of arg, which fills the places in a single pass, so a
    // "%1" inside the engineer's name would not be replaced again. Without a name, a second line
    // of 28 underscores takes its place and the small caption under it says what to write there;
    // with a name, that caption is empty.
    return QStringLiteral("<p style=\"margin-top: 20pt\">&nbsp;</p><table cellspacing=\"0\" cellpadding=\"0\">"
                          "<tr><td>Инженер:&nbsp;</td><td>%1</td><td>&nbsp;&nbsp;%2&nbsp;&nbsp;&nbsp;&nbsp;</td>"
                          "<td>Дата:&nbsp;</td><td>%3</td></tr>"
                          "<tr><td></td><td align=\"center\"><span style=\"font-size: 7pt\">подпись</span></td>"
                          "<td align=\"center\"><span style=\"font-size: 7pt\">%4</span></td><td></td><td></td></tr>"
                          "</table>")
        .arg(line, engineer.isEmpty() ? QStringLiteral("/ %1 /").arg(line) : QStringLiteral("/ %1 /").arg(Esc(engineer)),
             QStringLiteral("_").repeated(16), engineer.isEmpty() ? QStringLiteral("фамилия, инициалы") : QString());
}

// Lays the HTML out once as one tall document and then draws it slice by slice, one slice for each
// page. The title goes both into the PDF's properties and into each foot.
QByteArray Pdf(const QString& html, QPageLayout::Orientation orientation, const QString& title)
{
    // fonts are known to a QGuiApplication only
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // Declared before the document and the painter, which both use it, so it is destroyed
        // after them. The enclosing block ends its life before the buffer is closed and the bytes
        // are returned.
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(ReportProgram());
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(15, 12, 12, 12),
                                         QPageLayout::Millimeter));
        QTextDocument doc;
        // laid out on the page itself: points are the page's, a line as wide as its text
        // area, the foot of each page kept for its number
        doc.documentLayout()->setPaintDevice(&writer);
        // The page less its margins, in pixels at 300 dpi. In portrait that is 210 - 27 = 183 mm
        // by 297 - 24 = 273 mm, about 2161 by 3224 pixels.
        const QSizeF area = writer.pageLayout().paintRectPixels(writer.resolution()).size();
        // 300 * 8 / 25.4 is about 94 pixels, taken off the height the text may use, so the last
        // line of a page cannot run into the foot.
        const double foot = writer.resolution() * 8 / 25.4;  // 8 mm
        doc.setPageSize(QSizeF(area.width(), area.height() - foot));
        QFont font(ReportFontFamily());
        font.setPointSizeF(10);
        doc.setDefaultFont(font);
        doc.setHtml(html);
        QFont footFont = font;
        footFont.setPointSizeF(7);

        QPainter painter(&writer);
        // The count has to be known before the first page is drawn, since each foot names the
        // total.
        const int pages = doc.pageCount();
        // The shortened height given to the document, not the height of the paper: the slices
        // below must step by the same amount the layout broke its pages at.
        const double pageHeight = doc.pageSize().height();
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                writer.newPage();
            // Saved so that the shift below ends with the text; the foot is placed in the page's
            // own coordinates.
            painter.save();
            // Brings slice i to the top of the page: with a height of 3130, the second page (i =
            // 1) moves document position 3130 to 0.
            painter.translate(0, -i * pageHeight);
            QAbstractTextDocumentLayout::PaintContext context;
            // Given in document coordinates, hence the same offset as the shift. It tells the
            // layout which slice to draw; without it the whole document would be drawn again for
            // each page.
            context.clip = QRectF(0, i * pageHeight, area.width(), pageHeight);
            doc.documentLayout()->draw(&painter, context);
            painter.restore();
            painter.setFont(footFont);
            painter.setPen(QColor(0x40, 0x40, 0x40));
            // The lower 60 % of the reserved strip, 4.8 mm of the 8, which leaves 3.2 mm of space
            // under the text. Both foot texts share this rectangle, one aligned left and one
            // right.
            const QRectF footRect(0, area.height() - foot * 0.6, area.width(), foot * 0.6);
            painter.drawText(footRect, Qt::AlignLeft | Qt::AlignBottom, title + QStringLiteral(" — ") + ReportProgram());
            painter.drawText(footRect, Qt::AlignRight | Qt::AlignBottom,
                             QStringLiteral("Стр. %1 из %2").arg(i + 1).arg(pages));
        }
        // Ends painting while the writer and the buffer still exist, which completes the PDF.
        painter.end();
    }
    buffer.close();
    return bytes;
}

TFileResult Save(const QString& path, const QByteArray& pdf)
{
    // An empty array is what Pdf returns without a QGuiApplication. Stopping here means the file
    // writer is not called and a file already at the path stays untouched.
    if (pdf.isEmpty())
        return {false, QStringLiteral("Не удалось составить PDF (нет шрифтов): %1").arg(path)};
    return SaveFileAtomically(path, pdf);
}

}  // namespace ReportLayout

using namespace ReportLayout;

QString ReportFontFamily()
{
    // The static is initialised once, at the first call, so the search and the font loading are
    // not repeated and the answer stays the same while the program runs.
    static const QString family = [] {
        if (QFontDatabase::hasFamily(DejaVu))
            return DejaVu;
        // Debian's fonts-dejavu-core, or the copy beside the program (the Windows package)
        const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/fonts/");
        // Both the regular and the bold face are loaded, as headings and values are set in bold.
        // Files that do not exist are skipped.
        for (const QString& file : {QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                                    QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
                                    shipped + QStringLiteral("DejaVuSans.ttf"),
                                    shipped + QStringLiteral("DejaVuSans-Bold.ttf")})
            if (QFile::exists(file))
                QFontDatabase::addApplicationFont(file);
        // Asked again instead of checking each load: what counts is whether the family can now be
        // found.
        if (QFontDatabase::hasFamily(DejaVu))
            return DejaVu;
        // The report is still made without DejaVu, in the system's general font.
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

QString CertificateHtml(const TCertificate& c)
{
    QString html = Head(ReportText::CertificateTitle);
    // This paragraph is built by hand, so the model is escaped here; the tables made by Fields do
    // that themselves.
    html += QStringLiteral("<p class=\"sub\">газоанализатора %1, заводской № %2</p>")
                .arg(Esc(c.Model), SerialText(c.Serial));
    html += Fields({{QStringLiteral("Программа"), c.Program},
                    {QStringLiteral("Дата составления"), c.Made.toString(DateTimeFormat)},
                    {QStringLiteral("Инженер"), c.Engineer},
                    {QStringLiteral("Порт"), c.Port}});
    html += Section(QStringLiteral("Прибор"));
    // The place depends on the tag: with an empty tag neither row appears, even if a place is
    // given.
    if (!c.Tag.isEmpty())
        html += Fields({{QStringLiteral("Позиция"), c.Tag}, {QStringLiteral("Место"), c.Place}});
    html += Fields({{QStringLiteral("Модель"), c.Model},
                    {QStringLiteral("Заводской номер"), SerialText(c.Serial)},
                    {QStringLiteral("Адрес"), QString::number(c.Address)},
                    {QStringLiteral("Версия ПО"), c.Firmware},
                    {QStringLiteral("Газ"), c.Gas},
                    {QStringLiteral("Диапазон измерения"), c.Range},
                    {QStringLiteral("Порог №1"), c.Threshold1},
                    {QStringLiteral("Порог №2"), c.Threshold2}});
    html += Section(QStringLiteral("Градуировка ") + c.Visit.toString(DateFormat));
    html += QStringLiteral("<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">"
                           "<tr><th>Время</th><th>Операция</th><th>Поверочный газ</th>"
                           "<th>Показания до</th><th>Показания после</th><th>Результат</th></tr>");
    for (const TCertificateCalibration& k : c.Calibrations) {
        // Escaped before the message's markup is added, because the finished text goes into the
        // row as it is.
        QString result = Esc(k.Result);
        if (!k.Message.isEmpty())
            result += QStringLiteral("<br><span style=\"font-size: 8pt\">%1</span>").arg(Esc(k.Message));
        // The sixth value completes the opening tag of the last cell: empty gives a plain cell,
        // otherwise the "bad" class colours a calibration that was not done.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td%6>%7</td></tr>")
                    .arg(k.At.toString(QStringLiteral("HH:mm")), Esc(k.Action), Esc(Dash(k.CalibrationGas)),
                         Esc(k.AsFound), Esc(k.AsLeft), k.Done ? QString() : QStringLiteral(" class=\"bad\""), result);
    }
    html += QStringLiteral("</table>");
    // Without gas tests the whole section is left out, heading included, whereas the calibration
    // table above appears even when it has no rows.
    if (!c.GasTests.empty()) {
        html += Section(GasTestText::Title);
        html += QStringLiteral("<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">"
                               "<tr><th>Время</th><th>Проверочный газ</th><th>Показания до</th>"
                               "<th>Установившиеся показания</th><th>T90</th><th>Результат</th></tr>");
        for (const TCertificateGasTest& t : c.GasTests)
            html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td%6>%7</td></tr>")
                        .arg(t.At.toString(QStringLiteral("HH:mm")), Esc(t.Gas), Esc(t.Before), Esc(t.Stable),
                             Esc(t.T90), t.Passed ? QString() : QStringLiteral(" class=\"bad\""), Esc(t.Verdict));
        html += QStringLiteral("</table>");
    }
    // The second arg fills "%2", the lowest place still open after the first. An invalid due date
    // is replaced by words saying that no date is set.
    html += QStringLiteral("<p style=\"margin-top: 10pt\">Следующая градуировка: <b>%1</b> (интервал %2 мес.)</p>")
                .arg(c.NextDue.isValid() ? QStringLiteral("до ") + c.NextDue.toString(DateFormat)
                                         : QStringLiteral("не назначена: градуировка не выполнена"))
                .arg(c.IntervalMonths);
    html += Signature(c.Engineer);
    return html + QStringLiteral("</body></html>");
}

QString LineReportHtml(const TLineReport& r)
{
    QString html = Head(ReportText::LineReportTitle);
    // The counts are taken from the report as given, not recounted from its rows. Without the
    // journal the overdue count is replaced by a note, so that a zero is not mistaken for "nothing
    // overdue".
    html += Fields({{QStringLiteral("Программа"), r.Program},
                    {QStringLiteral("Дата составления"), r.Made.toString(DateTimeFormat)},
                    {QStringLiteral("Инженер"), r.Engineer},
                    {QStringLiteral("Порт"), r.Port},
                    {QStringLiteral("Приборов"), QString::number(r.Rows.size())},
                    {QStringLiteral("В неисправности"), QString::number(r.Faults)},
                    {QStringLiteral("Градуировка просрочена"),
                     r.JournalAvailable ? QString::number(r.OverdueCount) : ReportText::JournalUnavailable}});
    // fifteen columns across a landscape page: a smaller type than the other tables
    html += QStringLiteral("<table class=\"grid line\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                           "width=\"100%\" style=\"margin-top: 8pt\"><thead><tr>");
    // the columns take the width their texts need, a number with its unit on one line
    for (const char* title : {"Адрес", "Зав. №", "Позиция", "Модель", "ПО", "Газ", "Диапазон", "Порог №1", "Порог №2",
                              "Состояние", "Показания", "Связь", "Последняя градуировка", "Следующая",
                              "Проверка газом"})
        html += QStringLiteral("<th>%1</th>").arg(QString::fromUtf8(title));
    // Ends the header group, which Qt's text document repeats at the top of each page the table
    // runs on to.
    html += QStringLiteral("</tr></thead>");
    // The cells below must follow the order of the column titles above, as nothing else ties the
    // two together.
    for (const TLineReportRow& row : r.Rows) {
        const TReportDetector& d = row.Detector;
        const auto cell = [](const QString& text, bool bad) {
            // Takes ready markup, so the caller escapes the text first; some cells pass their own
            // line breaks and bold tags.
            return QStringLiteral("<td%1>%2</td>").arg(bad ? QStringLiteral(" class=\"bad\"") : QString(), text);
        };
        // a number with its unit stays on one line
        const auto value = [](const QString& text) {
            // The spaces are replaced after escaping, otherwise the "&" of the entity would be
            // escaped too: "20 ppm" becomes "20&nbsp;ppm", and an empty text becomes "-".
            return QStringLiteral("<td>%1</td>").arg(Esc(Dash(text)).replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
        };
        // the plan's tag, its place below in small
        const QString tag = row.Tag.isEmpty()
                                ? QStringLiteral("-")
                                : Esc(row.Tag)
                                      + (row.Place.isEmpty() ? QString()
                                                             : QStringLiteral("<br><span style=\"font-size: 6pt\">%1</span>")
                                                                   .arg(Esc(row.Place)));
        // A fault is both bold and coloured. A missing calibration date gives way to the row's
        // note, while a missing due date or gas test shows "-". The gas test cell is coloured only
        // when there is a test date and the test was not passed, so an untested detector is not
        // marked.
        html += QStringLiteral("<tr>") + cell(QString::number(d.Address), false) + cell(SerialText(d.Serial), false)
                + cell(tag, false) + cell(Esc(d.Model), false) + cell(Esc(Dash(d.Firmware)), false)
                + cell(Esc(Dash(d.Gas)), false) + value(d.Range) + value(d.Threshold1) + value(d.Threshold2)
                + cell((d.Fault ? QStringLiteral("<b>") : QString()) + Esc(Dash(d.State))
                           + (d.Fault ? QStringLiteral("</b>") : QString()),
                       d.Fault)
                + value(d.Reading) + cell(Esc(Dash(d.Line)), false)
                + cell(row.LastCalibration.isValid() ? row.LastCalibration.toString(DateFormat)
                                                     : Esc(row.CalibrationNote),
                       false)
                + cell(row.NextDue.isValid()
                           ? row.NextDue.toString(DateFormat)
                                 + (row.Overdue ? QStringLiteral("<br><b>") + ReportText::Overdue + QStringLiteral("</b>")
                                                : QString())
                           : QStringLiteral("-"),
                       row.Overdue)
                + cell(row.LastGasTest.isValid()
                           ? row.LastGasTest.toString(DateFormat) + QStringLiteral("<br>") + Esc(row.GasTestVerdict)
                           : QStringLiteral("-"),
                       row.LastGasTest.isValid() && !row.GasTestPassed)
                + QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    // The interval only fills this sentence; the due dates in the rows are taken as they come.
    html += QStringLiteral("<p class=\"small\">Следующая градуировка: через %1 мес. после последней установки нуля "
                           "или градуировки по концентрации. Выделены приборы в неисправности и с просроченной "
                           "градуировкой.</p>")
                .arg(r.IntervalMonths);
    html += Signature(r.Engineer);
    // Closes the elements that Head left open.
    return html + QStringLiteral("</body></html>");
}

QByteArray CertificatePdf(const TCertificate& certificate)
{
    // Builds the same zero-led number as SerialText, so the foot of each page identifies the
    // detector, for example with "09400101".
    return Pdf(CertificateHtml(certificate), QPageLayout::Portrait,
               ReportText::CertificateTitle + QStringLiteral(" 0") + QString::number(certificate.Serial));
}

QByteArray LineReportPdf(const TLineReport& report)
{
    // Landscape gives the fifteen columns 297 - 27 = 270 mm of width, against 183 mm in portrait.
    return Pdf(LineReportHtml(report), QPageLayout::Landscape, ReportText::LineReportTitle);
}

TFileResult SaveCertificatePdf(const QString& path, const TCertificate& certificate)
{
    // The PDF is complete in memory before the path is touched; the result carries the reason if
    // it could not be made.
    return Save(path, CertificatePdf(certificate));
}

TFileResult SaveLineReportPdf(const QString& path, const TLineReport& report)
{
    return Save(path, LineReportPdf(report));
}

}  // namespace sdv
