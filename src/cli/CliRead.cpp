// sdvtool-cli read and watch: a detector's registers 0..18 read and told as lines, as
// JSON or raw, and watch's reads of several detectors in rounds.

#include "cli/CliRun.h"

#include "device/Catalog.h"
#include "device/NumberText.h"
#include "device/PanelState.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace sdv::cli {

namespace {

const QString TemperatureUnit = QStringLiteral("С");
const QString CurrentUnit = QStringLiteral("мА");

// The same "?" goes into the text lines and the JSON "family", so a reading without a model name
// still fills its place.
QString ModelName(const TReading& r) { return r.Model.isEmpty() ? QStringLiteral("?") : r.Model; }

// A value as scripts take it: its exact value with the decimals it needs, a point
// for the decimals.
QString Exact(const TQuantity& q) { return ExactText(q, QLocale::c()); }
QString ExactWithUnit(const TQuantity& q) { return ExactTextWithUnit(q, QLocale::c()); }
// The temperature with the unit the command line writes.
QString TemperatureLine(const TQuantity& q) { return Exact(q) + QLatin1Char(' ') + TemperatureUnit; }

QString YesNo(bool b) { return b ? QStringLiteral("да") : QStringLiteral("нет"); }

// An item of the panel's fixed lists (relay modes, parity), empty for none.
QString ItemText(const QStringList& items, std::optional<int> index)
{
    // The index is checked at both ends because it can come from a register: with three items 0..2
    // give a text, while 3, -1 or no index at all give an empty string instead of a read past the
    // list.
    return index && *index >= 0 && *index < items.size() ? items[*index] : QString();
}
QString RelayText(int mode) { return ItemText(RelayModeItems(), mode); }
// A missing speed leaves the value after its label empty here; StateJson writes 0 for the same
// case.
QString BaudText(const TLineSettingsValue& l) { return l.Baud ? QString::number(*l.Baud) : QString(); }
QString StopBitsText(const TLineSettingsValue& l) { return l.StopBits ? QString::number(*l.StopBits) : QString(); }


// ------------------------------------------------------------------ watch's lines

// One line per read in the format asked for: time, address, concentration, unit and
// state; a read not answered has its reason in place of the state.
class TWatchWriter {
public:
    // The CSV header goes out on construction, so it stands ahead of the first row even when no
    // detector answers. The other two formats have no header. The writer keeps a reference to io,
    // which must outlive it.
    TWatchWriter(TWatchFormat format, const TCliIo& io) : format_(format), io_(io)
    {
        if (format_ == TWatchFormat::Csv)
            io_.Out(QStringLiteral("time,address,concentration,unit,state"));
    }

    // Writes one answered read. The cells must keep the order of the CSV header: time, address,
    // concentration, unit, state.
    void Reading(const QDateTime& time, const TDetectorState& state)
    {
        const TReading& r = state.Reading;
        // When the concentration is not to be shown, its place is kept: null in JSON, "-" in the
        // cells. A script must not take either for a zero reading.
        const bool shown = r.ConcentrationShown();
        if (format_ == TWatchFormat::Jsonl) {
            QJsonObject o{{QStringLiteral("time"), TimeText(time)},
                          {QStringLiteral("address"), state.Address},
                          {QStringLiteral("concentration"), shown ? QJsonValue(r.Concentration.Value) : QJsonValue()},
                          {QStringLiteral("unit"), r.Concentration.Unit},
                          {QStringLiteral("state"), r.StateText},
                          {QStringLiteral("fault"), r.InFault}};
            Json(o);
            return;
        }
        Cells({TimeText(time), QString::number(state.Address), shown ? Exact(r.Concentration) : QStringLiteral("-"),
               r.Concentration.Unit, r.StateText});
    }

    // Writes one failed read. In JSON the "error" key replaces concentration, unit, state and
    // fault, so the key tells the two kinds of record apart. In cells the row keeps its five
    // columns: concentration and unit are empty and the reason stands in the state column.
    void Failure(const QDateTime& time, int address, const QString& why)
    {
        if (format_ == TWatchFormat::Jsonl) {
            Json(QJsonObject{{QStringLiteral("time"), TimeText(time)},
                             {QStringLiteral("address"), address},
                             {QStringLiteral("error"), why}});
            return;
        }
        Cells({TimeText(time), QString::number(address), QString(), QString(), why});
    }

private:
    static QString TimeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

    void Json(const QJsonObject& o) const
    {
        // The compact form holds no line breaks, which keeps each record on a line of its own as
        // JSON Lines needs.
        io_.Out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }

    void Cells(const QStringList& cells) const
    {
        // Both callers return early for Jsonl, so whatever is not Tsv here is Csv.
        io_.Out(format_ == TWatchFormat::Tsv ? TabLine(cells) : CommaLine(cells));
    }

    TWatchFormat format_;
    const TCliIo& io_;
};

}  // namespace

// Reads the detector once and prints it in one of four forms, picked by --json and --raw. Nothing
// goes to the output unless the read ended as Done.
int RunRead(TCliRun& run)
{
    const TCliOptions& o = run.Options;
    TDetectorState state;
    const TRunResult r = run.ReadState(state);
    if (r.Why != TLineEnd::Done)
        return run.Failed(QString(), r);
    if (o.Json) {
        // --raw with --json leaves only the address and the registers; without --raw the decoded
        // values are added to those same two keys.
        QJsonObject json = o.Raw ? RawJson(run.Address(), state.Registers) : StateJson(state);
        // The "tag" key is left out when the address has no tag, so scripts must test for it. The
        // raw text lines never carry the tag.
        if (const QString tag = run.TagAt(run.Address()); !tag.isEmpty())
            json.insert(QStringLiteral("tag"), tag);
        // The indented form ends with a newline of its own, which trimmed() takes off.
        run.Io.Out(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (const QString& line : o.Raw ? RawLines(state.Registers) : StateLines(state, run.TagAt(run.Address())))
            run.Io.Out(line);
    }
    return ExitOk;
}

// Asks each address in turn, round after round, until the count is reached or the user stops it.
// Answered reads are each written; failures are written only when they are news. The silence map
// holds that memory between rounds, and the count of answers decides the exit status.
int RunWatch(TCliRun& run)
{
    const TCliOptions& o = run.Options;
    const QList<int> addresses = ParseAddressList(o.Arguments[0], nullptr);
    TWatchWriter out(o.Format, run.Io);
    // what was last reported of each detector that does not answer (none: it answers)
    QHash<int, QString> silence;
    int answered = 0;
    IClock& clock = run.Link.Clock();
    qint64 roundStart = clock.NowMs();
    bool stopped = false;
    // With a Count of 0 the second condition always holds, so only a stop ends the loop.
    for (int n = 0; !stopped && (o.Count == 0 || n < o.Count); ++n) {
        if (n > 0) {
            // the rounds keep their period; one that took longer is followed at once
            const qint64 due = roundStart + o.IntervalMs;
            // With a period of 2000 and a round begun at 10000: if it ends at 10700, 1300 are left
            // and the next round counts from 12000, not from the moment of waking, so delays do
            // not add up. If it ends at 12500, nothing is left, the next round starts at once and
            // counts from 12500, so lost rounds are not made up in a burst.
            const qint64 left = due - clock.NowMs();
            if (left > 0 && clock.RunUntil([] { return Stopped(); }, static_cast<int>(left)))
                break;
            roundStart = left > 0 ? due : clock.NowMs();
        }
        for (const int address : addresses) {
            // Taken before the request, for each address anew: the line shows when the detector
            // was asked, not when its reply came.
            const QDateTime time = QDateTime::currentDateTime();
            TDetectorState state;
            if (Stopped()) {
                // The break leaves only the loop over addresses; the flag is what ends the rounds.
                stopped = true;
                break;
            }
            const TRunResult r = run.ReadStateOf(address, state);
            // A read cut short by the user says nothing about the detector, so it is neither
            // written as a failure nor remembered in silence.
            if (r.Why == TLineEnd::Stopped) {
                stopped = true;
                break;
            }
            if (r.Why != TLineEnd::Done) {
                const QString why = FailureCell(r);
                // An address not in the map gives an empty string, so a first failure with a
                // reason counts as a change. Reasons A, A, B in three rounds give two lines: the
                // repeat is dropped, the new reason is told.
                if (silence.value(address) != why) {
                    silence.insert(address, why);
                    out.Failure(time, address, why);
                    run.Err(FailureText(address, r));
                }
                // One silent detector does not end the round; the next address is still asked.
                continue;
            }
            // remove() returns how many entries it took out, so the return to life is told once,
            // and only for a detector whose failure was reported.
            if (silence.remove(address) > 0)
                run.Err(QStringLiteral("detector %1 answers again").arg(address));
            ++answered;
            out.Reading(time, state);
        }
    }
    // A single answered read in any round is enough for success, even if other detectors stayed
    // silent or the user ended the watch.
    if (answered > 0)
        return ExitOk;
    return run.Failed(addresses.size() == 1 ? QStringLiteral("detector %1 answered no read").arg(addresses.first())
                                            : QStringLiteral("no detector of %1 answered a read").arg(o.Arguments[0]));
}

// ------------------------------------------------------------------ decoding

void DecodeDetectorState(const QString& line, int address, const TRegisterSnapshot& registers, TDetectorState& state)
{
    state.Address = address;
    state.Registers = registers;
    state.Reading = DecodeReading(line, address, registers);
    // The device record is made from the decoded reading, so this step must come after
    // DecodeReading.
    state.Devices.Put(address, std::make_unique<TDevice>(DeviceRecordOf(state.Reading)));
}

QStringList StateLines(const TDetectorState& s, const QString& tag)
{
    const TReading& r = s.Reading;
    QStringList lines;
    // Each line is the label, a space and the value; a value that is absent leaves the label
    // standing alone.
    const auto add = [&](const QString& label, const QString& value) { lines << label + QLatin1Char(' ') + value; };
    // the tag after the node's text, as the device tree shows it
    add(QStringLiteral("Прибор:"), DeviceNodeText(s.Address, r.Detector.Serial)
                                       + (tag.isEmpty() ? QString() : QStringLiteral("  ") + tag) + QStringLiteral("  ")
                                       + ModelName(r));
    add(QStringLiteral("Газ:"), r.GasText());
    add(QStringLiteral("Концентрация:"), r.ConcentrationShown() ? ExactWithUnit(r.Concentration)
                                                               : QStringLiteral("- (режим установки токового выхода)"));
    add(QStringLiteral("Единица измерения:"), r.Unit);
    add(QStringLiteral("Диапазон измерения:"), ExactWithUnit(r.Range));
    add(QStringLiteral("Порог №1:"), ExactWithUnit(r.Threshold1));
    add(QStringLiteral("Порог №2:"), ExactWithUnit(r.Threshold2));
    add(QStringLiteral("Гистерезис:"), ExactWithUnit(r.Hysteresis));
    add(QStringLiteral("Нулевая зона:"), ExactWithUnit(r.ZeroZone));
    add(QStringLiteral("Концентрация для магнитной градуировки:"), ExactWithUnit(r.MagnetConc));
    add(QStringLiteral("Температура:"), TemperatureLine(r.Temperature));
    add(QStringLiteral("I токового выхода:"), Exact(r.LoopCurrent) + QLatin1Char(' ') + CurrentUnit);
    add(QStringLiteral("Реле №1:"), RelayText(r.Relay1Mode));
    add(QStringLiteral("Реле №2:"), RelayText(r.Relay2Mode));
    add(QStringLiteral("Реле диаг.:"), RelayText(r.RelayDMode));
    // Detectors have either two relay blockings or one blocking of the readings, so the number of
    // lines varies: scripts should look for the label, not count lines.
    if (r.RelayBlockings) {
        add(QStringLiteral("Блокировать реле порога №1:"), YesNo(r.BlockRelay1));
        add(QStringLiteral("Блокировать реле порога №2:"), YesNo(r.BlockRelay2));
    } else {
        add(QStringLiteral("Блокировать показания при превышении порога №2:"), YesNo(r.BlockReadings));
    }
    add(QStringLiteral("Скорость:"), BaudText(r.Line));
    add(QStringLiteral("Четность:"), ItemText(ParityItems(), r.Line.ParityIndex));
    add(QStringLiteral("Стоп-бит:"), StopBitsText(r.Line));
    add(QStringLiteral("Адрес:"), QString::number(r.Line.Address));
    add(QStringLiteral("Состояние:"), r.StateText);
    add(QStringLiteral("Версия:"), FirmwareText(r.Firmware));
    return lines;
}

QStringList RawLines(const TRegisterSnapshot& registers)
{
    QStringList lines;
    for (int r = 0; r < RegisterCount; ++r)
        lines << QString::number(r) + QLatin1Char('\t') + QString::number(registers[static_cast<std::size_t>(r)]);
    return lines;
}

QJsonObject RawJson(int address, const TRegisterSnapshot& registers)
{
    QJsonArray regs;
    for (const std::uint16_t v : registers)
        regs.append(static_cast<int>(v));
    return QJsonObject{{QStringLiteral("address"), address}, {QStringLiteral("registers"), regs}};
}

QJsonObject StateJson(const TDetectorState& s)
{
    const TReading& r = s.Reading;
    const auto value = [](const TQuantity& q) { return QJsonValue(q.Value); };
    // The object starts from the raw form, so the decoded output carries the register values too.
    QJsonObject o = RawJson(s.Address, s.Registers);
    o.insert(QStringLiteral("family"), ModelName(r));
    o.insert(QStringLiteral("serial"), static_cast<qint64>(r.Detector.Serial));
    o.insert(QStringLiteral("gas"), r.Gas);
    o.insert(QStringLiteral("formula"), r.Formula);
    o.insert(QStringLiteral("gasRow"), r.GasRow);
    o.insert(QStringLiteral("unit"), r.Unit);
    // The key stays with a null value when the concentration is not shown, so its presence alone
    // does not prove a measurement.
    o.insert(QStringLiteral("concentration"), r.ConcentrationShown() ? value(r.Concentration) : QJsonValue());
    o.insert(QStringLiteral("range"), value(r.Range));
    o.insert(QStringLiteral("threshold1"), value(r.Threshold1));
    o.insert(QStringLiteral("threshold2"), value(r.Threshold2));
    o.insert(QStringLiteral("hysteresis"), value(r.Hysteresis));
    o.insert(QStringLiteral("zeroZone"), value(r.ZeroZone));
    o.insert(QStringLiteral("magnetConcentration"), value(r.MagnetConc));
    o.insert(QStringLiteral("temperature"), value(r.Temperature));
    o.insert(QStringLiteral("loopCurrent"), value(r.LoopCurrent));
    o.insert(QStringLiteral("relays"), QJsonObject{{QStringLiteral("relay1"), RelayText(r.Relay1Mode)},
                                                   {QStringLiteral("relay2"), RelayText(r.Relay2Mode)},
                                                   {QStringLiteral("relayD"), RelayText(r.RelayDMode)}});
    QJsonObject blockings;
    // The keys inside "blockings" depend on the detector: relay1 and relay2, or readings alone.
    if (r.RelayBlockings) {
        blockings.insert(QStringLiteral("relay1"), r.BlockRelay1);
        blockings.insert(QStringLiteral("relay2"), r.BlockRelay2);
    } else {
        blockings.insert(QStringLiteral("readings"), r.BlockReadings);
    }
    o.insert(QStringLiteral("blockings"), blockings);
    // A speed or stop bit setting that is absent is written as 0 and an absent parity as an empty
    // string, so the four keys are there in each object.
    o.insert(QStringLiteral("line"),
             QJsonObject{{QStringLiteral("baud"), r.Line.Baud ? QJsonValue(static_cast<qint64>(*r.Line.Baud)) : QJsonValue(0)},
                         {QStringLiteral("parity"), ItemText(ParityItems(), r.Line.ParityIndex)},
                         {QStringLiteral("stopBits"), r.Line.StopBits.value_or(0)},
                         {QStringLiteral("address"), r.Line.Address}});
    o.insert(QStringLiteral("state"), r.StateText);
    o.insert(QStringLiteral("fault"), r.InFault);
    o.insert(QStringLiteral("firmware"), FirmwareText(r.Firmware));
    return o;
}

}  // namespace sdv::cli
