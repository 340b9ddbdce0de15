#pragma once
// The exchange-log entries of a Modbus reply and the register snapshot taken from it.

#include "link/Bytes.h"
#include "link/Modbus.h"

#include <QString>

#include <array>
#include <cstdint>

namespace sdv {


// "Прибор:5  Функция:03  Регистр:0000 = 1234": address in decimal, function code as two
// and register number and value as four upper-case hexadecimal digits.
QString RegisterLogLine(int address, int func, std::uint16_t reg, std::uint16_t value);

// The register entry of a reply. When the number of the first register is below 19,
// every register of the list gets its line (each followed by CR LF) and the values of
// registers 0..18 are stored in the snapshot; otherwise the text is empty and the
// snapshot is left alone.
QString RegisterDump(int address, int func, const TModbusRegisterList& registers, TRegisterSnapshot& snapshot);

// The entry of an exception reply: its message without blanks at either end.
QString ExceptionLogText(const TModbusPacket& reply);

// The text of an entry as the exchange log shows it: one line per line of the entry,
// without a line break after the last one.
QString LogLines(const QString& entry);

}  // namespace sdv
