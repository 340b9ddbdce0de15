// The Telnet COM-port control protocol without sockets: the escaping of 0xFF, the
// decoding of a stream cut anywhere by the network, the option negotiation that
// never answers an answer, and the line-setting commands byte for byte.

#include "link/NetChannel.h"
#include "link/Rfc2217.h"

#include "support/Frames.h"

#include <gtest/gtest.h>

namespace sdv::rfc2217 {
namespace {

using sdv::test::Bytes;

// Runs the Telnet layer on byte arrays alone: what the encoders produce, what the decoder makes of
// it, and which replies the option negotiation gives. Bytes fed to a decoder leave it as data or
// as events, and its state carries over from one Feed to the next, so a sequence may be split
// between calls. The negotiation object also keeps state, which makes the order of its steps part
// of the test. The last part checks how network port names are parsed and told apart.
TEST(Rfc2217Test, DataEscapingDoublesEvery0xFFAndDecodingUndoesIt)
{
    const QByteArray frame = Bytes({0x01, 0xFF, 0x03, 0xFF, 0xFF});
    // Five bytes with three 0xFF among them become eight on the wire.
    const QByteArray wire = EscapeData(frame);
    EXPECT_EQ(wire, Bytes({0x01, 0xFF, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(EscapeData(Bytes({0x01, 0x02})), Bytes({0x01, 0x02}));

    TTelnetDecoder dec;
    QByteArray data;
    std::vector<TTelnetEvent> events;
    dec.Feed(wire, data, events);
    EXPECT_EQ(data, frame);
    EXPECT_TRUE(events.empty());
}

TEST(Rfc2217Test, LineCommandsByteForByte)
{
    // 19200 = 0x00004B00; 8 data bits; even = 3; one stop bit = 1
    EXPECT_EQ(LineCommands({19200, 8, TParity::pEven, TStopBits::sbOne}),
              Bytes({255, 250, 44, 1, 0, 0, 0x4B, 0, 255, 240, 255, 250, 44, 2, 8, 255, 240, 255, 250, 44, 3, 3, 255,
                     240, 255, 250, 44, 4, 1, 255, 240}));
    // a value byte 0xFF inside a subnegotiation is doubled as well
    EXPECT_EQ(ComPortCommand(TComCommand::SetBaudRate, BaudValue(0x0001C2FF)),
              Bytes({255, 250, 44, 1, 0x00, 0x01, 0xC2, 0xFF, 0xFF, 255, 240}));
    // A command from the server carries the client's code plus 100, so SetParity goes out as 103
    // instead of 3.
    EXPECT_EQ(ComPortCommand(TComCommand::SetParity, Bytes({1}), /*fromServer=*/true),
              Bytes({255, 250, 44, 103, 1, 255, 240}));

    struct Case {
        TParity Parity;
        std::uint8_t Code;
    };
    // Checked in both directions, so that a parity sent and one reported by the server cannot
    // drift apart.
    for (const Case c : {Case{TParity::pNone, 1}, Case{TParity::pOdd, 2}, Case{TParity::pEven, 3},
                         Case{TParity::pMark, 4}, Case{TParity::pSpace, 5}}) {
        EXPECT_EQ(ParityCode(c.Parity), c.Code);
        EXPECT_EQ(ParityFromCode(c.Code), c.Parity);
    }
    // 0 and 6 lie just outside the codes 1..5 and must give no parity, not a default one.
    EXPECT_EQ(ParityFromCode(0), std::nullopt);
    EXPECT_EQ(ParityFromCode(6), std::nullopt);
    // The codes do not follow the length of the stop bits: two is 2, one and a half is 3.
    EXPECT_EQ(StopSizeCode(TStopBits::sbTwo), 2);
    EXPECT_EQ(StopSizeCode(TStopBits::sbOneAndHalf), 3);
    EXPECT_EQ(StopBitsFromCode(3), TStopBits::sbOneAndHalf);
    EXPECT_EQ(StopBitsFromCode(9), std::nullopt);
    EXPECT_EQ(DataSizeCode(4), 5);  // the protocol knows 5..8
}

TEST(Rfc2217Test, AStreamCutAnywhereDecodesTheSame)
{
    // data, a negotiation, an escaped 0xFF, a baud-rate reply holding an escaped
    // 0xFF, a NOP, more data
    const QByteArray stream = Bytes({0x05, 0x03, 255, 253, 44, 0x10, 255, 255, 0x11, 255, 250, 44, 101, 0, 1, 0xC2, 255,
                                     255, 255, 240, 255, 241, 0x20});
    // Each escaped pair counts as one byte here. In the run 255, 255, 255, 240 the first two are a
    // value byte and the last two end the subnegotiation.
    const QByteArray wantData = Bytes({0x05, 0x03, 0x10, 0xFF, 0x11, 0x20});
    // The first piece has cut bytes and the rest follows in pieces of step bytes. Step 1 splits
    // each pair of bytes, step 1000 delivers the rest in one go, and the cuts 0 and size() give an
    // empty first piece and an uncut stream.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        for (int step : {1, 3, 1000}) {
            // A new decoder for each split, since leftover state would hide which cut went wrong.
            TTelnetDecoder dec;
            QByteArray data;
            std::vector<TTelnetEvent> events;
            dec.Feed(stream.left(cut), data, events);
            for (qsizetype i = cut; i < stream.size(); i += step)
                dec.Feed(stream.mid(i, step), data, events);
            SCOPED_TRACE(testing::Message() << "cut " << cut << " step " << step);
            EXPECT_EQ(data, wantData);
            // Two events, because the NOP is swallowed without one. It must be an ASSERT, as both
            // elements are read below.
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0].Kind, TTelnetEvent::TKind::Negotiation);
            EXPECT_EQ(events[0].Verb, DO);
            EXPECT_EQ(events[0].Option, OptComPort);
            EXPECT_EQ(events[1].Kind, TTelnetEvent::TKind::Subnegotiation);
            EXPECT_EQ(events[1].Option, OptComPort);
            // The payload starts with the command, 101, and leaves out the option byte and the
            // closing IAC SE. The doubled 0xFF is single again.
            EXPECT_EQ(events[1].Payload, Bytes({101, 0, 1, 0xC2, 0xFF}));
        }
    }
}

TEST(Rfc2217Test, AnOverlongOrBrokenSubnegotiationIsDroppedAndTheDataGoesOn)
{
    // One decoder serves both halves, so the second feed also shows that the first left it in a
    // usable state.
    TTelnetDecoder dec;
    QByteArray data;
    std::vector<TTelnetEvent> events;
    QByteArray longSub = Bytes({255, 250, 44, 101});
    // Past its limit the decoder has to go on swallowing bytes until IAC SE. If it gave up
    // earlier, the rest of the x's would arrive as data in front of 0x42.
    longSub += QByteArray(MaxSubnegotiation * 4, 'x');
    longSub += Bytes({255, 240, 0x42});
    dec.Feed(longSub, data, events);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(data, Bytes({0x42}));

    // IAC followed by something else than SE or IAC inside: ends it, nothing reported
    dec.Feed(Bytes({255, 250, 44, 101, 1, 255, 253, 0x43}), data, events);
    // The byte 253 goes with the broken subnegotiation and does not start a DO: 0x43 after it is
    // plain data and not an option number.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(data, Bytes({0x42, 0x43}));
}

TEST(Rfc2217Test, NegotiationAgreesOnceAndNeverAnswersAnAnswer)
{
    // The first list holds the options we offer for our own side, sent as WILL, the second those
    // we ask of the server, sent as DO. Offer() sends them in that order.
    TTelnetOptions client({OptBinary, OptComPort}, {OptBinary, OptSuppressGoAhead});
    EXPECT_EQ(client.Offer(), Negotiation(WILL, OptBinary) + Negotiation(WILL, OptComPort) + Negotiation(DO, OptBinary)
                                  + Negotiation(DO, OptSuppressGoAhead));
    EXPECT_TRUE(client.Offer().isEmpty()) << "asked once";

    struct Step {
        std::uint8_t Verb;
        std::uint8_t Option;
        QByteArray Reply;
        const char* Why;
    };
    // The rows run in order on one object, and each relies on the state left by those before.
    // OptSuppressGoAhead is on after its first WILL, so the first WONT is a change and gets a
    // DONT. The second WONT changes nothing and stays unanswered, otherwise two ends could
    // acknowledge each other without end.
    const Step steps[] = {
        {DO, OptComPort, {}, "the answer to our WILL"},
        {DO, OptComPort, {}, "already on: no reply"},
        {WILL, OptBinary, {}, "the answer to our DO"},
        {WILL, OptSuppressGoAhead, {}, "the answer to our DO"},
        {DO, OptBinary, {}, "the answer to our WILL"},
        {WILL, 1 /* echo */, Negotiation(DONT, 1), "not wanted"},
        {DO, 24 /* terminal type */, Negotiation(WONT, 24), "not offered"},
        {WONT, OptSuppressGoAhead, Negotiation(DONT, OptSuppressGoAhead), "switched off by the server: acknowledged"},
        {WONT, OptSuppressGoAhead, {}, "off already"},
        {WILL, OptSuppressGoAhead, Negotiation(DO, OptSuppressGoAhead), "offered again: agreed"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(client.Handle(s.Verb, s.Option), s.Reply) << s.Why;
    EXPECT_TRUE(client.LocalOn(OptComPort));
    EXPECT_TRUE(client.RemoteOn(OptBinary));
    EXPECT_FALSE(client.LocalRefused(OptComPort));

    // A DONT in answer to our WILL needs no reply, but it is remembered as a refusal and not just
    // as an option that is off.
    TTelnetOptions refused({OptComPort}, {});
    refused.Offer();
    EXPECT_TRUE(refused.Handle(DONT, OptComPort).isEmpty());
    EXPECT_TRUE(refused.LocalRefused(OptComPort));
    EXPECT_FALSE(refused.LocalOn(OptComPort));
}

}  // namespace
}  // namespace sdv::rfc2217

namespace sdv {
namespace {

// Valid names are compared part by part. For the others the test asks for a message that can be
// shown to the user.
TEST(NetPortNameTest, NamesAndAddresses)
{
    struct Case {
        const char* Name;
        bool Valid;
        TNetKind Kind;
        const char* Host;
        quint16 Port;
    };
    // The scheme may be in any case, and blanks around the name and a slash at the end are
    // dropped. A host containing colons needs brackets, which are not part of the result: [::1]
    // gives ::1, while a:b is refused. In the invalid rows Kind, Host and Port are fillers that
    // are not compared.
    const Case cases[] = {
        {"rfc2217://127.0.0.1:4001", true, TNetKind::Rfc2217, "127.0.0.1", 4001},
        {"RFC2217://plant-gw.local:7000/", true, TNetKind::Rfc2217, "plant-gw.local", 7000},
        {" tcp://[::1]:502 ", true, TNetKind::Raw, "::1", 502},
        {"tcp://10.1.2.3:65535", true, TNetKind::Raw, "10.1.2.3", 65535},
        {"tcp://10.1.2.3", false, TNetKind::Raw, "", 0},
        {"tcp://10.1.2.3:0", false, TNetKind::Raw, "", 0},
        {"tcp://10.1.2.3:70000", false, TNetKind::Raw, "", 0},
        {"rfc2217://:4001", false, TNetKind::Rfc2217, "", 0},
        {"rfc2217://a:b:4001", false, TNetKind::Rfc2217, "", 0},
        {"/dev/ttyUSB0", false, TNetKind::Raw, "", 0},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.Name);
        QString error;
        const auto a = ParseNetPort(name, &error);
        EXPECT_EQ(a.has_value(), c.Valid) << c.Name;
        if (a) {
            EXPECT_EQ(a->Kind, c.Kind) << c.Name;
            EXPECT_EQ(a->Host, QString::fromUtf8(c.Host)) << c.Name;
            EXPECT_EQ(a->Port, c.Port) << c.Name;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.Name;
            // A percent sign left in the text would be a placeholder such as %1 that no arg() has
            // filled.
            EXPECT_FALSE(error.contains(QLatin1Char('%'))) << error.toStdString();
        }
    }
    // Port 0 is refused in the table above and passes here because of anyPort. The null pointer
    // shows that the error text is optional.
    EXPECT_TRUE(ParseNetPort(QStringLiteral("tcp://127.0.0.1:0"), nullptr, /*anyPort=*/true).has_value());
    EXPECT_TRUE(IsNetPortName(QStringLiteral("tcp://x")));
    EXPECT_FALSE(IsNetPortName(QStringLiteral("/dev/ttyS0")));
    EXPECT_TRUE(IsFixedLinePort(QStringLiteral("TCP://h:1")));
    EXPECT_FALSE(IsFixedLinePort(QStringLiteral("rfc2217://h:1")));
}

}  // namespace
}  // namespace sdv
