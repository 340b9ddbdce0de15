/*
 * Builds the report as one HTML text and has the shared layout code turn it into a PDF.
 * CommissioningHtml joins the head, the line's summary, a section for each tag and the signature;
 * CommissioningPdf renders that text, and SaveCommissioningPdf stores the resulting bytes. The
 * summary and the tag sections take a detector's tag, serial number and final check from the same
 * small helpers, so both tell them alike. BadCell puts its text into the markup as given, so its
 * callers escape the text first.
 */
#include "operations/core/report/CommissioningPdf.h"

#include "operations/core/report/ReportLayout.h"

namespace sdv {

using namespace ReportLayout;

namespace {

// "ГЗ-1", or the address for a row without a tag.
QString TagText(const TCommissioningEntry& e)
{
    return e.Tag.isEmpty() ? QStringLiteral("#") + QString::number(e.Address) : e.Tag;
}

// The serial number to show: the one read when the detector answered, otherwise the planned one,
// which may be empty. The result is not escaped, so a caller that puts it into markup does that
// itself.
QString SerialOf(const TCommissioningEntry& e)
{
    return e.Answered ? SerialText(e.Serial) : e.PlannedSerial;
}

// The final check in a line: the verdict, and what against what.
QString FinalText(const TCommissioningEntry& e)
{
    // The reason goes in brackets after the verdict, and without one the verdict stands alone with
    // no empty brackets.
    QString text = e.Verdict;
    if (!e.Reason.isEmpty())
        text += QStringLiteral(" (") + e.Reason + QLatin1Char(')');
    return text;
}

QString BadCell(const QString& html, bool bad)
{
    // Both values go through one arg call, which fills the places in a single pass. With two
    // chained calls, a "%1" or "%2" inside the cell's own text could be taken for a place to fill.
    return QStringLiteral("<td%1>%2</td>").arg(bad ? QStringLiteral(" class=\"bad\"") : QString(), html);
}

QString Summary(const TCommissioningReport& r)
{
    // The counts come ready from the report, while the closing line asks AsPlanned(): a line whose
    // tags all match still fails it when a detector outside the plan was found.
    QString html = Fields({{QStringLiteral("Программа"), r.Program},
                           {QStringLiteral("Дата составления"), r.Made.toString(DateTimeFormat)},
                           {QStringLiteral("Инженер"), r.Engineer},
                           {QStringLiteral("Порт"), r.Port},
                           {QStringLiteral("План линии"), r.PlanFile},
                           {QStringLiteral("Позиций в плане"), QString::number(r.Entries.size())},
                           {QStringLiteral("Как в плане"), QString::number(r.AsPlannedCount)},
                           {QStringLiteral("Отличаются от плана"), QString::number(r.DiffersCount)},
                           {QStringLiteral("Не отвечают"), QString::number(r.NotAnsweringCount)},
                           {QStringLiteral("Другой прибор"), QString::number(r.OtherCount)},
                           {QStringLiteral("Нет в плане"), QString::number(r.NotInPlan.size())},
                           {QStringLiteral("Итог"), r.AsPlanned() ? QStringLiteral("линия соответствует плану")
                                                                  : QStringLiteral("линия не соответствует плану")}});
    html += Section(QStringLiteral("Сводка по позициям"));
    html += QStringLiteral("<table class=\"grid small\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
                           "<thead><tr>");
    // The titles are plain char literals, so fromUtf8 needs this source to be compiled with UTF-8
    // strings.
    for (const char* title : {"Позиция", "Место", "Адрес", "Зав. №", "Модель", "ПО", "Итоговая проверка"})
        html += QStringLiteral("<th>%1</th>").arg(QString::fromUtf8(title));
    html += QStringLiteral("</tr></thead>");
    // The seventh place has no td of its own because BadCell brings the whole cell. It is marked
    // by the entry's AsPlanned flag, whatever the verdict's wording.
    for (const TCommissioningEntry& e : r.Entries)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td>%7</tr>")
                    .arg(Esc(TagText(e)), Esc(Dash(e.Place)), QString::number(e.Address), Esc(Dash(SerialOf(e))),
                         Esc(Dash(e.Model)), Esc(Dash(e.Firmware)), BadCell(Esc(FinalText(e)), !e.AsPlanned));
    html += QStringLiteral("</table>");
    // With nothing extra on the line the whole section is left out, heading included.
    if (!r.NotInPlan.isEmpty()) {
        html += Section(QStringLiteral("Приборы на линии, которых нет в плане"));
        for (const QString& d : r.NotInPlan)
            html += QStringLiteral("<p>%1</p>").arg(Esc(d));
    }
    return html;
}

QString EntryHtml(const TCommissioningEntry& e)
{
    // The page break before the heading starts each tag on a new page and so keeps the summary
    // apart from the first tag. A tag with a place reads "ГЗ-1 — place"; without a place the dash
    // is dropped too.
    QString html = QStringLiteral("<p style=\"font-size: 12pt; font-weight: bold; margin-top: 12pt; margin-bottom: 4pt; "
                                  "page-break-before: always\">%1</p>")
                       .arg(Esc(e.Place.isEmpty() ? TagText(e) : TagText(e) + QStringLiteral(" — ") + e.Place));
    // The serial number read and the planned one stand side by side, so an exchanged detector
    // shows both. For a detector that did not answer, the two lines carry the same planned number.
    html += Fields({{QStringLiteral("Позиция"), TagText(e)},
                    {QStringLiteral("Место"), e.Place},
                    {QStringLiteral("Адрес"), QString::number(e.Address)},
                    {QStringLiteral("Заводской номер"), SerialOf(e)},
                    {QStringLiteral("Заводской номер по плану"), e.PlannedSerial},
                    {QStringLiteral("Модель"), e.Model},
                    {QStringLiteral("Версия ПО"), e.Firmware}});
    html += Section(QStringLiteral("Настройки"));
    html += QStringLiteral("<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
                           "<tr><th>Параметр</th><th>По плану</th><th>Найдено</th></tr>");
    // Only the found cell is marked, since the planned value is what it is measured against. A
    // setting that was not read has an empty Found, which goes through Dash.
    for (const TCommissioningSetting& s : e.Settings)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td>%3</tr>")
                    .arg(Esc(s.Label), Esc(s.Planned), BadCell(Esc(Dash(s.Found)), s.Differs));
    html += QStringLiteral("</table>");
    html += Section(QStringLiteral("Записано"));
    // An empty list is said in words, so that it cannot be mistaken for a section left unfilled;
    // the loop below then adds nothing.
    if (e.Written.isEmpty())
        html += QStringLiteral("<p>ничего не записывалось</p>");
    for (const QString& w : e.Written)
        html += QStringLiteral("<p>%1</p>").arg(Esc(w));
    html += Section(QStringLiteral("Итоговая проверка"));
    html += QStringLiteral("<p><b>%1</b></p>").arg(Esc(FinalText(e)));
    for (const QString& d : e.Differences)
        html += QStringLiteral("<p>%1</p>").arg(Esc(d));
    // Filled only when it says something other than the reason, which FinalText has already
    // printed.
    if (!e.Refusal.isEmpty())
        html += QStringLiteral("<p>не записать: %1</p>").arg(Esc(e.Refusal));
    if (!e.Note.isEmpty())
        html += QStringLiteral("<p class=\"small\">%1</p>").arg(Esc(e.Note));
    return html;
}

}  // namespace

QString CommissioningHtml(const TCommissioningReport& report)
{
    QString html = Head(PlanText::CommissioningTitle) + Summary(report);
    for (const TCommissioningEntry& e : report.Entries)
        html += EntryHtml(e);
    // The signature follows the last tag, and the closing tags below it need Head to have left
    // body and html open.
    html += Signature(report.Engineer);
    return html + QStringLiteral("</body></html>");
}

QByteArray CommissioningPdf(const TCommissioningReport& report)
{
    return Pdf(CommissioningHtml(report), QPageLayout::Portrait, PlanText::CommissioningTitle);
}

TFileResult SaveCommissioningPdf(const QString& path, const TCommissioningReport& report)
{
    // The PDF is complete in memory before Save is called, so rendering never works on the target
    // file.
    return Save(path, CommissioningPdf(report));
}

}  // namespace sdv
