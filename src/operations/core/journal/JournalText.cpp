/*
 * Turns journal records into text for tables, separated files and JSON, and turns codes and typed
 * times back into values. Two constant tables pair each listed action and result with a stable
 * code and a displayed name, and the lookups in either direction scan them. Table cells are built
 * first, and the file lines are those same cells joined, so a window and its export show the same
 * text. The JSON object is built separately from the record and carries codes instead of names.
 */
#include "operations/core/journal/JournalText.h"

#include "operations/core/journal/GasTestJournal.h"

#include "service/core/EventLogFile.h"

#include <QJsonArray>
#include <QLocale>
#include <QTimeZone>

namespace sdv {

namespace {

struct TActionText {
    TJournalAction Action;
    const char* Code;
    const char16_t* Name;
};

// The row order is the order JournalActions() returns. A code is also the key for reading a stored
// action back, so changing one makes records that hold the old code unreadable as that action; a
// name can change freely. An action without a row comes out as "?".
const TActionText ActionTexts[] = {
    {TJournalAction::Options, "options", u"Запись параметров"},
    {TJournalAction::Address, "address", u"Адрес и настройки связи"},
    {TJournalAction::GasRange, "range", u"Газ, единица, диапазон"},
    {TJournalAction::Zero, "zero", u"Установка нуля"},
    {TJournalAction::Span, "span", u"Градуировка по ПГС"},
    {TJournalAction::Reset, "reset", u"Сброс градуировки"},
    {TJournalAction::OutputHold, "output", u"Токовый выход: режим установки"},
    {TJournalAction::OutputTrim, "trim", u"Токовый выход: коррекция"},
    {TJournalAction::ToxicZero, "toxic-zero", u"Установка нуля токсичного датчика"},
    {TJournalAction::LogRead, "log-read", u"Чтение лога событий"},
    {TJournalAction::LogErase, "log-erase", u"Стирание лога событий"},
    {TJournalAction::SettingsSaved, "settings-save", u"Настройки сохранены в файл"},
    {TJournalAction::SettingsWritten, "settings-load", u"Настройки записаны из файла"},
    {TJournalAction::SettingsCopied, "settings-copy", u"Настройки скопированы"},
    {TJournalAction::GasTest, "gas-test", u"Проверка газом"},
};

struct TResultText {
    TJournalResult Result;
    const char* Code;
    const char16_t* Name;
};

// Follows the same rule as the action table: codes must stay stable, names are for display only.
const TResultText ResultTexts[] = {
    {TJournalResult::Done, "done", u"Выполнено"},
    {TJournalResult::Failed, "failed", u"Не выполнено"},
    {TJournalResult::Refused, "refused", u"Отказ"},
    {TJournalResult::DoneOutOfTolerance, "done-out-of-tolerance", u"Выполнено, показания вне допуска"},
};

// One line of text in a cell: line breaks become blanks.
QString OneLine(QString text)
{
    // The pair goes first so that a CR LF becomes one blank: "a\r\nb" gives "a b", where replacing
    // the single characters first would give two blanks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QJsonValue ReadingJson(const TJournalReading& r)
{
    // A missing reading becomes JSON null, so the key stays in the record's object.
    if (!r.Valid())
        return QJsonValue();
    // A local QDateTime prints in ISO form without its offset. Converting it to the fixed offset
    // that local time had at that moment makes the offset part of the text, summer time of the
    // date included.
    return QJsonObject{{QStringLiteral("time"), r.At.toOffsetFromUtc(r.At.toLocalTime().offsetFromUtc())
                                                     .toString(Qt::ISODateWithMs)},
                       {QStringLiteral("value"), r.Value},
                       {QStringLiteral("text"), r.Text}};
}

// Uses the same offset conversion as ReadingJson, but to whole seconds; an invalid time gives an
// empty string.
QString IsoTime(const QDateTime& t)
{
    return t.isValid() ? t.toOffsetFromUtc(t.toLocalTime().offsetFromUtc()).toString(Qt::ISODate) : QString();
}

// The row of a table whose column of row type Key holds key, or null.
template <typename Row, std::size_t N, typename Key>
const Row* RowOf(const Row (&table)[N], Key Row::*column, const Key& key)
{
    // The first matching row wins. The pointer leads into a constant table of static lifetime, so
    // callers may keep it.
    for (const Row& row : table)
        if (row.*column == key)
            return &row;
    return nullptr;
}

// The comparison is exact and case-sensitive: "zero" is found, "Zero" is not.
template <typename Row, std::size_t N>
const Row* RowOfCode(const Row (&table)[N], const QString& code)
{
    for (const Row& row : table)
        if (code == QLatin1String(row.Code))
            return &row;
    return nullptr;
}

}  // namespace

const std::vector<TJournalAction>& JournalActions()
{
    // Built from the table on the first call and kept, so the returned reference stays valid and a
    // new table row appears here without further change.
    static const std::vector<TJournalAction> all = [] {
        std::vector<TJournalAction> v;
        for (const TActionText& a : ActionTexts)
            v.push_back(a.Action);
        return v;
    }();
    return all;
}

QString JournalActionCode(TJournalAction action)
{
    const TActionText* row = RowOf(ActionTexts, &TActionText::Action, action);
    // The "?" is no code of the table, so JournalActionOf() gives nullopt for it: an unlisted
    // action does not survive a round trip.
    return row ? QString::fromLatin1(row->Code) : QStringLiteral("?");
}

std::optional<TJournalAction> JournalActionOf(const QString& code)
{
    const TActionText* row = RowOfCode(ActionTexts, code);
    return row ? std::optional<TJournalAction>(row->Action) : std::nullopt;
}

QString JournalResultCode(TJournalResult result)
{
    const TResultText* row = RowOf(ResultTexts, &TResultText::Result, result);
    return row ? QString::fromLatin1(row->Code) : QStringLiteral("?");
}

std::optional<TJournalResult> JournalResultOf(const QString& code)
{
    const TResultText* row = RowOfCode(ResultTexts, code);
    return row ? std::optional<TJournalResult>(row->Result) : std::nullopt;
}

QString JournalActionName(TJournalAction action)
{
    const TActionText* row = RowOf(ActionTexts, &TActionText::Action, action);
    // Names are stored as UTF-16 because they are Cyrillic, which the fromLatin1 used for the
    // codes could not carry.
    return row ? QString::fromUtf16(row->Name) : QStringLiteral("?");
}

QString JournalResultName(TJournalResult result)
{
    const TResultText* row = RowOf(ResultTexts, &TResultText::Result, result);
    return row ? QString::fromUtf16(row->Name) : QStringLiteral("?");
}

// Puts exactly one zero in front and does not pad to a width: 9400101 gives "09400101", and 0
// gives "00".
QString JournalSerialText(std::int32_t serial) { return QLatin1Char('0') + QString::number(serial); }

QString JournalTimeText(const QDateTime& at)
{
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString JournalChangesText(const TJournalRecord& record)
{
    QStringList parts;
    for (const TJournalChange& c : record.Changes) {
        // The arg() call applies to the literal alone, before the name is joined on, so a "%1"
        // inside a name stays as it is.
        const QString name = c.Name.isEmpty() ? QStringLiteral("регистр %1").arg(c.Register)
                                              : c.Name + QStringLiteral(" (регистр %1)").arg(c.Register);
        // The raw register value stands in where no text was recorded. A nameless register 6 going
        // from 100 to 120 reads "регистр 6: 100 -> 120".
        const QString before = c.BeforeText.isEmpty() ? QString::number(c.Before) : c.BeforeText;
        const QString after = c.AfterText.isEmpty() ? QString::number(c.After) : c.AfterText;
        parts << name + QStringLiteral(": ") + before + QStringLiteral(" -> ") + after;
    }
    return parts.join(QStringLiteral("; "));
}

QString JournalReadingText(const TJournalReading& reading)
{
    if (!reading.Valid())
        return {};
    return reading.Text + QStringLiteral(" (") + reading.At.toLocalTime().toString(QStringLiteral("HH:mm:ss"))
           + QLatin1Char(')');
}

QStringList JournalColumns()
{
    // The position is the contract here: JournalCells() must give its values in this order, and
    // MessageColumn (11) and ChangesColumn (12) count from 0 in this list. Inserting a heading
    // means changing all of them, and TagColumn too if it comes before the serial number's
    // neighbour.
    return {QStringLiteral("Дата и время"),   QStringLiteral("Действие"),          QStringLiteral("Результат"),
            QStringLiteral("Адрес"),          QStringLiteral("Зав. номер"),        QStringLiteral("Модель"),
            QStringLiteral("Версия"),         QStringLiteral("Газ"),               QStringLiteral("Диапазон"),
            QStringLiteral("Порог №1"),       QStringLiteral("Порог №2"),          QStringLiteral("Сообщение"),
            QStringLiteral("Изменения"),      QStringLiteral("ПГС"),               QStringLiteral("До градуировки"),
            QStringLiteral("После градуировки"), QStringLiteral("Инженер"),        QStringLiteral("Порт")};
}

QStringList JournalCells(const TJournalRecord& r)
{
    // The free texts pass through OneLine so that one record stays on one row; the JSON form keeps
    // their line breaks.
    return {JournalTimeText(r.At),
            JournalActionName(r.Action),
            JournalResultName(r.Result),
            QString::number(r.Address),
            JournalSerialText(r.Serial),
            r.Model,
            r.Firmware,
            r.Gas,
            r.Range,
            r.Threshold1,
            r.Threshold2,
            OneLine(r.Message),
            OneLine(JournalChangesText(r)),
            r.CalibrationGas,
            JournalReadingText(r.AsFound),
            JournalReadingText(r.AsLeft),
            OneLine(r.Engineer),
            r.Port};
}

QStringList JournalColumnsWithTag()
{
    QStringList columns = JournalColumns();
    // Index 5 is the place right after the serial number at 4, so "Модель" moves from 5 to 6 and
    // UntaggedColumn(6) gives 5 again. JournalCellsWithTag() must insert at the same index.
    columns.insert(TagColumn, QStringLiteral("Позиция"));
    return columns;
}

QStringList JournalCellsWithTag(const TJournalRecord& record, const QString& tag)
{
    QStringList cells = JournalCells(record);
    cells.insert(TagColumn, tag);
    return cells;
}

QJsonObject JournalJson(const TJournalRecord& r)
{
    QJsonArray changes;
    for (const TJournalChange& c : r.Changes)
        changes.append(QJsonObject{{QStringLiteral("register"), c.Register},
                                   {QStringLiteral("before"), c.Before},
                                   {QStringLiteral("after"), c.After},
                                   {QStringLiteral("name"), c.Name},
                                   {QStringLiteral("beforeText"), c.BeforeText},
                                   {QStringLiteral("afterText"), c.AfterText}});
    // The casts give QJsonValue exactly its qint64 constructor; where std::int64_t is another type
    // than qint64, the conversion would be ambiguous.
    QJsonObject o{{QStringLiteral("id"), static_cast<qint64>(r.Id)},
                  {QStringLiteral("time"), IsoTime(r.At)},
                  {QStringLiteral("engineer"), r.Engineer},
                  {QStringLiteral("port"), r.Port},
                  {QStringLiteral("address"), r.Address},
                  {QStringLiteral("serial"), static_cast<qint64>(r.Serial)},
                  {QStringLiteral("model"), r.Model},
                  {QStringLiteral("firmware"), r.Firmware},
                  {QStringLiteral("gas"), r.Gas},
                  {QStringLiteral("range"), r.Range},
                  {QStringLiteral("threshold1"), r.Threshold1},
                  {QStringLiteral("threshold2"), r.Threshold2},
                  {QStringLiteral("action"), JournalActionCode(r.Action)},
                  {QStringLiteral("result"), JournalResultCode(r.Result)},
                  {QStringLiteral("message"), r.Message},
                  {QStringLiteral("changes"), changes},
                  {QStringLiteral("calibrationGas"), r.CalibrationGas},
                  {QStringLiteral("asFound"), ReadingJson(r.AsFound)},
                  {QStringLiteral("asLeft"), ReadingJson(r.AsLeft)}};
    // Unlike the readings, which become null, this key is left out altogether when the record has
    // no gas test.
    if (r.GasTest)
        o.insert(QStringLiteral("gasTest"), GasTestJson(*r.GasTest, true));
    return o;
}

namespace {

// Shared by both exports: the caller chooses the headings and a matching function for the cells,
// and the two must agree in number and order.
QStringList FileLines(const std::vector<TJournalRecord>& records, const QStringList& columns,
                      const std::function<QStringList(const TJournalRecord&)>& cellsOf)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(records.size()) + 1);
    const auto line = [&lines](const QStringList& cells) {
        QString text;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            // The separator goes before every cell but the first, so a line has no trailing ";".
            // Headings take the same path and are quoted by the same rule.
            if (i > 0)
                text += u';';
            text += EventLogFileCell(cells[i]);
        }
        lines << text;
    };
    line(columns);
    for (const TJournalRecord& r : records)
        line(cellsOf(r));
    return lines;
}

}  // namespace

QStringList JournalFileLines(const std::vector<TJournalRecord>& records)
{
    return FileLines(records, JournalColumns(), [](const TJournalRecord& r) { return JournalCells(r); });
}

QStringList JournalFileLines(const std::vector<TJournalRecord>& records,
                             const std::function<QString(std::int32_t serial)>& tagOf)
{
    // Capturing tagOf by reference is sound because FileLines calls the lambda only before it
    // returns. The tag is asked for once per record, so a serial number with ten records is looked
    // up ten times.
    return FileLines(records, JournalColumnsWithTag(),
                     [&tagOf](const TJournalRecord& r) { return JournalCellsWithTag(r, tagOf(r.Serial)); });
}

QString JournalNotReadText(const QString& reason)
{
    return QStringLiteral("Журнал работ не прочитан: ") + reason;
}

QDateTime ParseJournalTime(const QString& typed)
{
    const QString text = typed.trimmed();
    // Each format must match the whole text, so "2026-03-01 14:30" fails the first and is taken by
    // the second. These forms are read as local time, and a date alone means 00:00 of that day,
    // which matters when it is used as the end of a period.
    for (const char* format : {"yyyy-MM-dd", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss", "dd.MM.yyyy",
                               "dd.MM.yyyy HH:mm", "dd.MM.yyyy HH:mm:ss"}) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(format));
        if (t.isValid())
            return t;
    }
    // Reached by forms such as "2026-03-01T14:30:00+03:00", where the offset in the text is
    // respected. Text that fails here too is returned as an invalid time, which the caller must
    // test.
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODate);
    return iso;
}

}  // namespace sdv
