/*
 * Builds the plain-text service commands and takes the two log commands apart again. Both
 * directions share one pair of nibble routines, and the digit table handed to them decides which
 * address encoding is spoken. No state is kept and the port is not touched.
 */
#include "service/core/ServiceCommands.h"

namespace sdv {

namespace {

// digits must hold 16 characters, indexed by nibble value: address 0xC5 picks entries 12 and 5,
// giving "C5" or "<5".
QByteArray NibbleChars(std::uint8_t address, const char* digits)
{
    QByteArray out(2, '\0');
    out[0] = digits[address >> 4];
    out[1] = digits[address & 0x0F];
    return out;
}

constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr char LogDigits[] = "0123456789:;<=>?";

std::optional<std::uint8_t> DecodeNibbles(QByteArrayView two, const char* digits)
{
    if (two.size() != 2)
        return std::nullopt;
    int value = 0;
    for (char c : two) {
        int nibble = -1;
        // The limit of 16 keeps the table's closing zero byte from matching. The comparison is
        // exact, so lower-case hexadecimal is refused.
        for (int i = 0; i < 16; ++i) {
            if (digits[i] == c) {
                nibble = i;
                break;
            }
        }
        if (nibble < 0)
            return std::nullopt;
        value = value * 16 + nibble;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

QByteArray ReadToxicCommand() { return QByteArrayLiteral("RDTOXIC\r"); }
QByteArray ConcQueryCommand() { return QByteArrayLiteral("CONC?\r"); }
QByteArray ModbusCommand() { return QByteArrayLiteral("MODBUS\r"); }

QByteArray HexAddressChars(std::uint8_t address) { return NibbleChars(address, HexDigits); }
QByteArray LogAddressChars(std::uint8_t address) { return NibbleChars(address, LogDigits); }

// block is not checked; only 0 to 9 yield a digit here.
QByteArray ReadLogCommand(std::uint8_t address, int block)
{
    QByteArray cmd = "#" + LogAddressChars(address) + "RDLOG";
    cmd += static_cast<char>('0' + block);
    cmd += '\r';
    return cmd;
}

QByteArray EraseLogCommand(std::uint8_t address)
{
    return "#" + LogAddressChars(address) + "WRLOG\r";
}

std::optional<std::uint8_t> DecodeHexAddressChars(QByteArrayView two) { return DecodeNibbles(two, HexDigits); }
std::optional<std::uint8_t> DecodeLogAddressChars(QByteArrayView two) { return DecodeNibbles(two, LogDigits); }

std::optional<TReadLogRequest> ParseReadLogCommand(QByteArrayView command)
{
    // The length is tested first, which keeps the fixed positions and slices after it in range.
    if (command.size() != ReadLogCommandBytes || command[0] != '#' || command.sliced(3, 5) != "RDLOG"
        || command[9] != '\r' || command[8] < '0' || command[8] > '9')
        return std::nullopt;
    const auto address = DecodeLogAddressChars(command.sliced(1, 2));
    if (!address)
        return std::nullopt;
    return TReadLogRequest{*address, command[8] - '0'};
}

std::optional<std::uint8_t> ParseEraseLogCommand(QByteArrayView command)
{
    // The six-byte slice includes the carriage return, so the end needs no test of its own.
    if (command.size() != EraseLogCommandBytes || command[0] != '#' || command.sliced(3, 6) != "WRLOG\r")
        return std::nullopt;
    return DecodeLogAddressChars(command.sliced(1, 2));
}

}  // namespace sdv
