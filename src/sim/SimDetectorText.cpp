// A detector's words: line settings as they are written ("19200 8E1"), a model
// by any of its names, and the one line sdv-sim prints for a detector.
#include "sim/SimDetectorConfig.h"

#include "device/Catalog.h"
#include "device/RegisterMap.h"
#include "sim/SimKeyValues.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace sdv {

using simkeys::Fail;

namespace {

// "#5", "СДВ-11" and the like are compared without case, blanks and dashes, with
// the Cyrillic letters that look or sound like Latin ones taken as those.
QString ModelKey(const QString& name)
{
    // Upper-casing first lets the switch list capitals only. Underscores are dropped as well, so
    // "сдв_11" and "SDV 11" both give "SDV11".
    QString k;
    for (QChar c : name.toUpper()) {
        switch (c.unicode()) {
        case u'С': k += u'S'; break;
        case u'Д': k += u'D'; break;
        case u'В': k += u'V'; break;
        case u'К': k += u'K'; break;
        case u'Р': k += u'R'; break;
        case u'Т': k += u'T'; break;
        case u'-': case u' ': case u'_': break;
        default: k += c; break;
        }
    }
    return k;
}

}  // namespace

// Checks run from the baud rate to the data bits, and *line is written only when all have passed,
// so a failure leaves the caller's settings as they were. A null line just checks the text.
bool ParseLineSettings(const QString& text, TLineSettings* line, QString* error)
{
    // Data bits, parity and stop bits share one optional group: they are captured together or not
    // at all. "19200 8E1" gives 19200, 8, E and 1, "19200" alone is accepted, and "192008E1" is
    // refused because a separator must follow the rate.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+)\\s*(?:[\\s/,-]\\s*(\\d)([NnEeOo])([12]))?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return Fail(error, QStringLiteral("line settings \"%1\": write them as in \"19200 8E1\" (baud rate, data bits, parity N, E or O, stop bits)").arg(text));
    TLineSettings s;
    // A run of digits too long for the type converts to 0 and then meets the list check like any
    // other rate.
    s.BaudRate = m.captured(1).toUInt();
    if (std::find(BaudRates.begin(), BaudRates.end(), s.BaudRate) == BaudRates.end()) {
        QStringList rates;
        for (std::uint32_t r : BaudRates)
            rates << QString::number(r);
        Fail(error, QStringLiteral("line settings \"%1\": the detectors know the baud rates %2").arg(text, rates.join(u", ")));
        return false;
    }
    // With a bare baud rate, parity and stop bits keep the defaults of TLineSettings. The data
    // bits are only checked here, never stored.
    if (!m.captured(2).isEmpty()) {
        if (m.captured(2) != u"8")
            return Fail(error, QStringLiteral("line settings \"%1\": the detectors use 8 data bits").arg(text));
        const QChar p = m.captured(3).at(0).toUpper();
        // The expression lets through only N, E and O in either case, so whatever is neither N nor
        // O is even.
        s.Parity = p == u'N' ? TParity::pNone : p == u'O' ? TParity::pOdd : TParity::pEven;
        s.StopBits = m.captured(4) == u"2" ? TStopBits::sbTwo : TStopBits::sbOne;
    }
    if (line)
        *line = s;
    return true;
}

QString LineSettingsText(const TLineSettings& line)
{
    // A parity outside the three that ParseLineSettings can set is shown as "?" instead of passing
    // for one of them.
    const char parity = line.Parity == TParity::pNone ? 'N' : line.Parity == TParity::pOdd ? 'O' : line.Parity == TParity::pEven ? 'E' : '?';
    return QStringLiteral("%1 %2%3%4")
        .arg(line.BaudRate)
        .arg(line.ByteSize)
        .arg(QLatin1Char(parity))
        .arg(line.StopBits == TStopBits::sbTwo ? 2 : 1);
}

std::optional<SimModel> SimModelByName(const QString& name)
{
    // The table's names go through ModelKey as well, so a Latin spelling can match a Cyrillic
    // name. The whole key must be equal; a part of a name finds nothing.
    const QString key = ModelKey(name);
    for (SimModel m : {SimModel::Sdv11, SimModel::Sdv12, SimModel::Sdv13, SimModel::Sdv10, SimModel::Krt1D, SimModel::Krt1})
        if (key == ModelKey(QString::fromUtf8(SimModelOf(m).Name)))
            return m;
    return std::nullopt;
}

QString DescribeDetector(const SimDetector& d)
{
    const GasEntry& gas = d.Gas();
    // The second-unit bit sits in the fault word, so the unit shown follows that register and not
    // the gas alone.
    const int unit = (d.Register(Reg::FaultWord) & FaultBit::SecondUnit) ? gas.Unit2 : gas.Unit1;
    // Negative widths pad on the right to keep columns aligned. Serial 42 prints as 0000000042 and
    // firmware 0x12 as 0x0012.
    QString text = QStringLiteral("#%1  %2  %3  firmware 0x%4  %5 (%6, %7)  %8")
                       .arg(d.Address(), -3)
                       .arg(QString::fromUtf8(SimModelOf(d.Model()).Name), -6)
                       .arg(d.Serial(), 10, 10, QLatin1Char('0'))
                       .arg(d.Firmware(), 4, 16, QLatin1Char('0'))
                       .arg(gas.Name.toString(), gas.Formula.toString(), UnitName(unit))
                       .arg(LineSettingsText(d.Line()));
    QStringList notes;
    const std::uint16_t state = d.Register(Reg::StateWord);
    if (state & StateBit::Fault)
        notes << QStringLiteral("fault: ") + FaultText(d.Register(Reg::FaultWord));
    if (state & StateBit::CurrentSetup)
        notes << QStringLiteral("current-output setting mode");
    if (!d.GasSchedule.Empty())
        notes << QStringLiteral("test gas: %1 application(s)%2, sensitivity %3")
                     .arg(d.GasSchedule.Exposures.size())
                     .arg(d.GasSchedule.RepeatS > 0 ? QStringLiteral(" every %1 s").arg(d.GasSchedule.RepeatS) : QString())
                     .arg(d.GasSchedule.Sensitivity);
    if (d.Faults.Silent)
        notes << QStringLiteral("silent");
    // Whole milliseconds only: 1500 µs reads as "slow 1 ms", and a delay below 1000 µs as 0 ms.
    if (d.Faults.DelayUs)
        notes << QStringLiteral("slow %1 ms").arg(d.Faults.DelayUs / 1000);
    if (!d.Faults.Noise.isEmpty())
        notes << QStringLiteral("noisy");
    if (d.Faults.BadCrc)
        notes << QStringLiteral("bad CRC");
    if (d.Faults.Chunks > 1)
        notes << QStringLiteral("%1 chunks").arg(d.Faults.Chunks);
    for (const auto& [reg, code] : d.Faults.Exceptions)
        notes << QStringLiteral("exception %1 for register %2").arg(code).arg(reg);
    const SimServiceFaults& sf = d.ServiceFaults;
    // Block 0 is a real block, so a negative number means no fault and the tests are for 0 and
    // above.
    if (sf.SilentBlock >= 0)
        notes << QStringLiteral("event-log block %1 silent").arg(sf.SilentBlock);
    if (sf.ShortBlock >= 0)
        notes << QStringLiteral("event-log block %1 cut to %2 bytes").arg(sf.ShortBlock).arg(sf.ShortBlockBytes);
    if (sf.LateTailBlock >= 0)
        notes << QStringLiteral("event-log block %1 with its tail %2 ms late").arg(sf.LateTailBlock).arg(sf.LateTailUs / 1000);
    if (sf.SwitchDelayUs)
        notes << QStringLiteral("service mode after %1 ms").arg(sf.SwitchDelayUs / 1000);
    // Silence is tested first, as in ServiceCommand, which returns before it looks at
    // ModbusIgnored. That count falls with each ignored command, so the note gives how many are
    // still to be ignored.
    if (sf.ModbusSilent)
        notes << QStringLiteral("\"MODBUS\" not answered");
    else if (sf.ModbusIgnored)
        notes << QStringLiteral("first %1 \"MODBUS\" ignored").arg(sf.ModbusIgnored);
    if (!notes.isEmpty())
        text += QStringLiteral("  [") + notes.join(QStringLiteral(", ")) + QLatin1Char(']');
    return text;
}

}  // namespace sdv
