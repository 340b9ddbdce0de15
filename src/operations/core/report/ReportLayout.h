#pragma once
// The pieces every PDF document of the program is laid out with: HTML for Qt's text
// document (the head with the title and the styles, a table of labels and values, a
// section's heading, the signature block) and the A4 page writer that numbers each page.

#include "link/files/SafeFile.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace sdv::ReportLayout {

inline const QString DateFormat = QStringLiteral("dd.MM.yyyy");
inline const QString DateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm");

QString Esc(const QString& text);
// "09400101"
QString SerialText(std::int32_t serial);
// "-" for an empty text.
QString Dash(const QString& text);
// A two-column table of labels and values (bold), without lines.
QString Fields(const std::vector<std::pair<QString, QString>>& rows);
// The document's start: the styles and the title.
QString Head(const QString& title);
// A section's heading.
QString Section(const QString& title);
// The engineer's signature and the date, on lines to be filled in by hand.
QString Signature(const QString& engineer);
// The PDF of the HTML on A4 pages, each numbered in its foot with the title beside;
// empty without a QGuiApplication (no fonts).
QByteArray Pdf(const QString& html, QPageLayout::Orientation orientation, const QString& title);
// Written whole or not at all; an empty PDF is refused with the reason.
TFileResult Save(const QString& path, const QByteArray& pdf);

}  // namespace sdv::ReportLayout
