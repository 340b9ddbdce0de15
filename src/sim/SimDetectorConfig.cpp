// A detector's description made real: a --detector option and a detector file
// read into SimDetectorConfig, the gas given by name looked up in the table of
// the detector's model and firmware, and the detector the description tells of
// made and put on the bus.
#include "sim/SimDetectorConfig.h"

#include "device/Catalog.h"
#include "device/RegisterMap.h"
#include "service/core/EventLog.h"
#include "sim/SimKeyValues.h"

#include <QRegularExpression>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace sdv {

using simkeys::Fail;

namespace {

const GasEntry* GasByName(const QString& name, bool legacy, int* row)
{
    const TGasCatalog table = legacy ? OlderFirmwareCatalog() : CurrentCatalog();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const GasEntry& g = table[i];
        if (name.compare(g.Formula, Qt::CaseInsensitive) == 0 || name.compare(g.Name, Qt::CaseInsensitive) == 0) {
            *row = static_cast<int>(i);
            return &g;
        }
    }
    return nullptr;
}

// The gas row a config names, in the table its detector will use. False when the
// name is not a gas of that table.
bool ResolveGas(SimDetectorConfig& c, QString* error)
{
    const QString gasName = c.GasName;
    if (gasName.isEmpty())
        return true;
    SimDetectorSpec& s = c.Spec;
    const std::uint16_t firmware =
        s.Firmware ? s.Firmware : s.OldFirmware ? SimModelOf(s.Model).FirmwareOld : SimModelOf(s.Model).FirmwareNew;
    const bool legacy = SimUsesLegacyGasTable(SimModelOf(s.Model).Family, firmware);
    int row = 0;
    if (!GasByName(gasName, legacy, &row)) {
        Fail(error, QStringLiteral("gas: \"%1\" is no gas of the %2 gas table (a row number, a formula or a name; see --list-gases)")
                        .arg(gasName, legacy ? QStringLiteral("older") : QStringLiteral("current")));
        return false;
    }
    s.GasRow = row;
    c.GasName.clear();
    return true;
}

// Finishes a description: the gas given by name is looked up in the table of the
// model and firmware, and the whole is checked by making it once.
bool Finish(SimDetectorConfig* c, QString* error)
{
    return ResolveGas(*c, error) && CheckDetectorConfig(*c, error);
}

// One "key=value" pair ("key" alone: an empty value).
bool ApplyPair(SimDetectorConfig* c, const QString& pair, QString* error)
{
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    const QString key = eq < 0 ? pair : pair.left(eq);
    const QString value = eq < 0 ? QString() : pair.mid(eq + 1);
    return ApplyDetectorKey(c, key, value, error);
}

}  // namespace

bool CheckDetectorConfig(const SimDetectorConfig& config, QString* error)
{
    try {
        SimBus bus;
        AddConfiguredDetector(bus, config);
    } catch (const std::exception& e) {
        return Fail(error, QString::fromUtf8(e.what()));
    }
    return true;
}

bool ParseDetectorOption(const QString& text, SimDetectorConfig* config, QString* error)
{
    for (const QString& pair : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!ApplyPair(config, pair, error))
            return false;
    return Finish(config, error);
}

bool ParseDetectorFile(const QByteArray& content, const QString& fileName, std::vector<SimDetectorConfig>* out,
                       QString* error)
{
    std::vector<SimDetectorConfig> found;
    const QString text = QString::fromUtf8(content);
    const QStringList lines = text.split(QLatin1Char('\n'));
    auto where = [&](int lineNo) { return QStringLiteral("%1:%2: ").arg(fileName).arg(lineNo); };
    auto finishLast = [&](int lineNo) {
        if (found.empty())
            return true;
        QString why;
        if (!Finish(&found.back(), &why))
            return Fail(error, QStringLiteral("%1the detector of line %2: %3").arg(where(lineNo)).arg(found.back().Origin.section(u' ', 1, 1), why));
        return true;
    };

    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines[i];
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        // comments: "#" or ";" at the start or after a blank
        static const QRegularExpression comment(QStringLiteral("(^|\\s)[#;].*$"));
        line.remove(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (line.compare(QLatin1String("[detector]"), Qt::CaseInsensitive) != 0)
                return Fail(error, where(lineNo) + QStringLiteral("\"%1\": the file knows only [detector] sections").arg(line));
            if (!finishLast(lineNo))
                return false;
            found.emplace_back();
            found.back().Origin = QStringLiteral("line %1 of %2").arg(lineNo).arg(fileName);
            continue;
        }
        if (found.empty())
            return Fail(error, where(lineNo) + QStringLiteral("\"%1\" stands before the first [detector] line").arg(line));
        QString why;
        if (!ApplyPair(&found.back(), line, &why))
            return Fail(error, where(lineNo) + why);
    }
    if (!finishLast(static_cast<int>(lines.size())))
        return false;
    if (found.empty())
        return Fail(error, QStringLiteral("%1: no [detector] in the file").arg(fileName));
    for (SimDetectorConfig& c : found)
        out->push_back(std::move(c));
    return true;
}

namespace {

// The program sorts detectors by serial number: a serial of another model would
// put the detector in another family of the tree.
void CheckSerialOfModel(const SimDetectorSpec& spec)
{
    const SimModelInfo& model = SimModelOf(spec.Model);
    SimModel ofSerial{};
    if (!SimModelOfSerial(static_cast<std::int32_t>(spec.Serial), &ofSerial) || ofSerial != spec.Model) {
        throw std::invalid_argument(QStringLiteral("serial %1 is not a serial number of the %2 (%3 to %4)")
                                        .arg(spec.Serial)
                                        .arg(QString::fromUtf8(model.Name))
                                        .arg(model.SerialFirst)
                                        .arg(model.SerialLast)
                                        .toStdString());
    }
}

// The registers given as they are, then the bits given for registers 4 and 5.
void SetGivenRegisters(SimDetector& d, const SimDetectorConfig& config)
{
    for (const auto& [reg, value] : config.Registers)
        d.SetRegister(reg, value);
    if (config.StateBits)
        d.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(d.Register(Reg::StateWord) | config.StateBits));
    if (config.FaultBits)
        d.SetRegister(Reg::FaultWord, static_cast<std::uint16_t>(d.Register(Reg::FaultWord) | config.FaultBits));
}

// The gas's first (0) or second (1) unit, or a unit code given by name (below 0).
void SetUnit(SimDetector& d, int index)
{
    const GasEntry& gas = d.Gas();
    if (index < 0) {  // a unit given by name
        const int code = -index;
        if (code == gas.Unit1)
            index = 0;
        else if (code == gas.Unit2)
            index = 1;
        else
            throw std::invalid_argument(
                QStringLiteral("unit %1 is not a unit of %2").arg(UnitName(code), gas.Name.toString()).toStdString());
    }
    const std::uint16_t faults = d.Register(Reg::FaultWord);
    d.SetRegister(Reg::FaultWord, static_cast<std::uint16_t>(index ? (faults | FaultBit::SecondUnit) : (faults & ~FaultBit::SecondUnit)));
}

// Raw steps of one unit of the gas's first unit as shown.
double FirstUnitScale(const GasEntry& gas) { return std::pow(10.0, SimDigitsIn(gas, gas.Unit1)); }

// The gas at the sensor given as shown, in raw steps (the detector's own level
// when none is given).
std::uint16_t GivenGasLevel(const SimDetector& d, const std::optional<double>& given)
{
    if (!given)
        return d.GasLevel();
    const double raw = std::round(*given * FirstUnitScale(d.Gas()));
    if (raw > 0xFFFF)
        throw std::invalid_argument(QStringLiteral("level %1 is more than the detector can read").arg(*given).toStdString());
    return static_cast<std::uint16_t>(raw);
}

// The test gas given as shown, in raw steps.
SimGasSchedule ScaledGasSchedule(const GasEntry& gas, const SimGasSchedule& given)
{
    const double scale = FirstUnitScale(gas);
    SimGasSchedule schedule = given;
    for (SimGasExposure& e : schedule.Exposures) {
        e.Level *= scale;
        if (e.Level > 0xFFFF)
            throw std::invalid_argument("gasschedule: more gas than the detector can read");
    }
    schedule.NoiseLevel *= scale;
    return schedule;
}

void SetEvents(SimDetector& d, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& events)
{
    QList<TEventRecord> records;
    for (const auto& [code, argument] : events)
        records.append(TEventRecord{code, argument});
    d.SetEventLog(records);
}

// The values in block order over the detector's own block.
void SetToxicValues(SimDetector& d, const std::vector<double>& values)
{
    TToxicParams t = d.ToxicParams();
    std::vector<float*> floats{&t.Value1, &t.Value2, &t.ZeroOffset, &t.Value4, &t.Value5};
    for (auto* table : {&t.Table1, &t.Table2, &t.Table3})
        for (float& v : *table)
            floats.push_back(&v);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (i == 0)
            t.ParamWord1 = static_cast<std::uint16_t>(v);
        else if (i == 1)
            t.ParamWord2 = static_cast<std::uint16_t>(v);
        else
            *floats[i - 2] = static_cast<float>(v);
    }
    d.SetToxicParams(t);
}

}  // namespace

SimDetector& AddConfiguredDetector(SimBus& bus, const SimDetectorConfig& given)
{
    SimDetectorConfig config = given;
    QString why;
    if (!ResolveGas(config, &why))
        throw std::invalid_argument(why.toStdString());
    if (config.SerialGiven)
        CheckSerialOfModel(config.Spec);
    auto owned = std::make_unique<SimDetector>(config.Spec);  // checks the address and the gas row
    SimDetector& d = *owned;

    SetGivenRegisters(d, config);
    if (config.Unit)
        SetUnit(d, *config.Unit);
    if (d.Register(Reg::StateWord) & StateBit::CurrentSetup) {
        const int held = config.HeldMa.value_or(4);
        d.SetRegister(Reg::Concentration, held == 1 ? ConcCommand::Output1mA : held == 4 ? ConcCommand::Output4mA : 0x0014);
    }
    const std::uint16_t level = GivenGasLevel(d, config.Level);
    if (!config.Gas.Empty())
        d.GasSchedule = ScaledGasSchedule(d.Gas(), config.Gas);
    d.ZeroError = static_cast<int>(std::lround(config.ZeroError * FirstUnitScale(d.Gas())));
    d.SpanError = config.SpanError;
    d.SetGasLevel(level);  // works the measured registers out anew
    d.Faults = config.Faults;
    d.ServiceFaults = config.ServiceFaults;

    if (config.EventsGiven)
        SetEvents(d, config.Events);
    if (!config.ToxicValues.empty())
        SetToxicValues(d, config.ToxicValues);
    return bus.Add(std::move(owned));
}

}  // namespace sdv
