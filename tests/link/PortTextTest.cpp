// The port text of status panel 0 and the names it is made of.

#include "link/PortText.h"

#include <gtest/gtest.h>

namespace sdv {
namespace {

// Checks the text that describes a port: the entry, then baud rate, data bits, parity name and
// stop bits. The parity names are pinned by code first, and the same words then turn up inside the
// full texts. Further down, PortText also gets the port's own name, which decides whether the
// settings are shown at all.
TEST(PortText, ParityNamesByCode)
{
    const char* expected[] = {"None", "Odd", "Even", "Mark", "Space"};
    ASSERT_EQ(ParityNames.size(), 5u);
    for (int code = 0; code < 5; ++code) {
        EXPECT_STREQ(ParityNames[code], expected[code]);
        EXPECT_EQ(ParityName(static_cast<TParity>(code)), QString::fromLatin1(expected[code]));
    }
}

TEST(PortText, EntryBaudDataBitsParityAndStopBitsWithNoOtherSeparators)
{
    struct Case {
        QString entry;
        TLineSettings s;
        QString text;
    };
    // The empty settings of the first row take the defaults of TLineSettings, which come out as
    // 19200 / 8-Even-1. Data bits of 9 and 0 are both shown as 8, while 4 is shown as it is.
    const Case cases[] = {
        {"COM1", {}, "COM1: 19200 / 8-Even-1"},
        {"ttyUSB0 (CP2102 USB to UART)", {9600, 8, TParity::pNone, TStopBits::sbOne},
         "ttyUSB0 (CP2102 USB to UART): 9600 / 8-None-1"},
        {"/dev/pts/3", {115200, 7, TParity::pOdd, TStopBits::sbTwo}, "/dev/pts/3: 115200 / 7-Odd-2"},
        {"ttyS0", {1200, 5, TParity::pMark, TStopBits::sbOneAndHalf}, "ttyS0: 1200 / 5-Mark-1.5"},
        {"ttyS1", {4800, 6, TParity::pSpace, TStopBits::sbOne}, "ttyS1: 4800 / 6-Space-1"},
        {"ttyS1", {19200, 4, TParity::pEven, TStopBits::sbOne}, "ttyS1: 19200 / 4-Even-1"},
        {"ttyS1", {19200, 9, TParity::pEven, TStopBits::sbOne}, "ttyS1: 19200 / 8-Even-1"},
        {"ttyS1", {19200, 0, TParity::pEven, TStopBits::sbOne}, "ttyS1: 19200 / 8-Even-1"},
        {"", {19200, 8, TParity::pEven, TStopBits::sbOne}, ": 19200 / 8-Even-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortText(c.entry, c.s), c.text) << c.text.toStdString();
}

TEST(PortText, ANetworkPortShowsTheSettingsItAsksForOrThatTheServerHasThem)
{
    const TLineSettings s{9600, 8, TParity::pNone, TStopBits::sbOne};
    EXPECT_EQ(PortText(QStringLiteral("rfc2217://10.0.0.5:4001"), QStringLiteral("rfc2217://10.0.0.5:4001"), s),
              QStringLiteral("rfc2217://10.0.0.5:4001: 9600 / 8-None-1"));
    EXPECT_EQ(PortText(QStringLiteral("tcp://10.0.0.5:4002"), QStringLiteral("tcp://10.0.0.5:4002"), s),
              QStringLiteral("tcp://10.0.0.5:4002: настройки линии задаёт сервер"));
    EXPECT_EQ(PortText(QStringLiteral("ttyUSB0 (CP2102)"), QStringLiteral("/dev/ttyUSB0"), s),
              QStringLiteral("ttyUSB0 (CP2102): 9600 / 8-None-1"));
}

}  // namespace
}  // namespace sdv
