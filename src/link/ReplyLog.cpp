/*
 * Turns Modbus replies into log text, and splits finished entries into plain lines for display.
 */
#include "link/ReplyLog.h"

namespace sdv {

namespace {

// The digit count is a minimum: arg() pads but never cuts, so callers must pass values that fit.
QString Hex(int v, int digits) { return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

QString RegisterLogLine(int address, int func, std::uint16_t reg, std::uint16_t value)
{
    return QStringLiteral("Прибор:") + QString::number(address) + QStringLiteral("  Функция:") + Hex(func & 0xFF, 2)
           + QStringLiteral("  Регистр:") + Hex(reg, 4) + QStringLiteral(" = ") + Hex(value, 4);
}

QString RegisterDump(int address, int func, const TModbusRegisterList& registers, TRegisterSnapshot& snapshot)
{
    QString text;
    // Count() is tested first so that register 0 is read only from a non-empty list.
    if (registers.Count() == 0 || registers.GetRegNumber(0) >= SnapshotSlots)
        return text;
    Snapshot(registers, snapshot);
    for (int i = 0; i < registers.Count(); ++i)
        text += RegisterLogLine(address, func, registers.GetRegNumber(i), registers.GetRegValue(i)) + QStringLiteral("\r\n");
    return text;
}

QString ExceptionLogText(const TModbusPacket& reply) { return reply.ExceptionMessage().trimmed(); }

QString LogLines(const QString& entry)
{
    QString text = entry;
    // CR LF must go first, or each pair would become two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Only one final break is removed: "a\r\n\r\n" becomes "a\n".
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

}  // namespace sdv
