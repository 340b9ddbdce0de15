/*
 * Checks the byte strings of the service line on their own, with no port or detector involved.
 * Addresses pass through two encodings and back, built commands are compared with exact bytes, and
 * the parsers are fed first what the builders produce and then malformed strings. The address
 * table drives the first test, the others use literal values, and no state passes from one test to
 * another.
 */
#include "service/core/ServiceCommands.h"

#include <gtest/gtest.h>

using namespace sdv;

namespace {

struct AddressCase {
    int Address;
    const char* Hex;  // in front of "WRTOXIC"
    const char* Log;  // in the log commands
};

// The log encoding adds the nibble's value to '0', so 10 to 15 become the characters that follow
// '9'. Address 171 is 0xAB: hex gives "AB", the log form gives ":;".
const AddressCase AddressCases[] = {
    {0, "00", "00"},     {5, "05", "05"},     {9, "09", "09"},     {10, "0A", "0:"},
    {15, "0F", "0?"},    {16, "10", "10"},    {26, "1A", "1:"},    {171, "AB", ":;"},
    {0xCD, "CD", "<="},  {0xEF, "EF", ">?"},  {247, "F7", "?7"},   {255, "FF", "??"},
};

}  // namespace

TEST(ServiceAddress, BothEncodingsOfEveryNibble)
{
    for (const auto& c : AddressCases) {
        SCOPED_TRACE(c.Address);
        const auto a = static_cast<std::uint8_t>(c.Address);
        EXPECT_EQ(HexAddressChars(a), QByteArray(c.Hex));
        EXPECT_EQ(LogAddressChars(a), QByteArray(c.Log));
        EXPECT_EQ(DecodeHexAddressChars(c.Hex), a);
        EXPECT_EQ(DecodeLogAddressChars(c.Log), a);
    }
    // Every address survives both encodings.
    for (int a = 0; a < 256; ++a) {
        // The counter is an int because a std::uint8_t would wrap from 255 back to 0 and the loop
        // would not end.
        const auto addr = static_cast<std::uint8_t>(a);
        EXPECT_EQ(DecodeHexAddressChars(HexAddressChars(addr)), addr);
        EXPECT_EQ(DecodeLogAddressChars(LogAddressChars(addr)), addr);
    }
}

TEST(ServiceAddress, EncodingsDoNotAcceptEachOther)
{
    // Lower-case hex, the other encoding's letters and wrong lengths are not addresses.
    EXPECT_FALSE(DecodeHexAddressChars("1a"));
    EXPECT_FALSE(DecodeHexAddressChars("1:"));
    EXPECT_FALSE(DecodeLogAddressChars("1A"));
    EXPECT_FALSE(DecodeLogAddressChars("1@"));
    EXPECT_FALSE(DecodeLogAddressChars("1"));
    EXPECT_FALSE(DecodeHexAddressChars("123"));
}

TEST(ServiceCommands, ExactBytesOnTheLine)
{
    EXPECT_EQ(ReadToxicCommand(), QByteArray("RDTOXIC\r"));
    EXPECT_EQ(ConcQueryCommand(), QByteArray("CONC?\r"));
    EXPECT_EQ(ModbusCommand(), QByteArray("MODBUS\r"));

    // Address 26: digit one and a colon, never a capital A.
    EXPECT_EQ(EraseLogCommand(26), QByteArray::fromHex("23313A57524C4F470D"));
    EXPECT_EQ(ReadLogCommand(26, 3), QByteArray::fromHex("23313A52444C4F47330D"));
    // "#1:WRLOG" with its carriage return is 9 bytes, and the block digit makes the read command
    // 10. The size constants have to follow the builders.
    EXPECT_EQ(EraseLogCommand(26).size(), EraseLogCommandBytes);
    EXPECT_EQ(ReadLogCommand(26, 3).size(), ReadLogCommandBytes);

    for (int block = 0; block < 4; ++block)
        EXPECT_EQ(ReadLogCommand(5, block), QByteArray("#05RDLOG") + char('0' + block) + '\r');
}

TEST(ServiceCommands, SimulatorParsesWhatTheProgramSends)
{
    for (int a : {0, 5, 26, 171, 255}) {
        const auto addr = static_cast<std::uint8_t>(a);
        for (int block = 0; block < 4; ++block) {
            const auto req = ParseReadLogCommand(ReadLogCommand(addr, block));
            ASSERT_TRUE(req);
            EXPECT_EQ(req->Address, addr);
            EXPECT_EQ(req->Block, block);
        }
        EXPECT_EQ(ParseEraseLogCommand(EraseLogCommand(addr)), addr);
    }
    EXPECT_FALSE(ParseReadLogCommand("#1ARDLOG0\r"));  // hex letters are not the log encoding
    EXPECT_FALSE(ParseReadLogCommand("#1:RDLOG0"));    // no carriage return
    EXPECT_FALSE(ParseReadLogCommand("#1:RDLOGx\r"));
    // The keyword decides: RDLOG at the erase command's length is still refused, and so is a
    // complete read command.
    EXPECT_FALSE(ParseEraseLogCommand("#1:RDLOG\r"));
    EXPECT_FALSE(ParseEraseLogCommand(ReadLogCommand(26, 0)));
}
