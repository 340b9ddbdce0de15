// Whatever a device server (or something that only pretends to be one) sends: the
// Telnet decoder splits it into data and events without growing without bound, the
// data escaped again decodes to itself, and the negotiation answers each request
// with at most one reply of its own.

#include "link/Rfc2217.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sdv::rfc2217;
    if (size == 0)
        return 0;
    // the first byte cuts the stream in two, as the network may
    const std::size_t cut = size > 1 ? data[0] % size : 0;
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    TTelnetDecoder dec;
    QByteArray out;
    std::vector<TTelnetEvent> events;
    dec.Feed(stream.left(static_cast<qsizetype>(cut)), out, events);
    dec.Feed(stream.mid(static_cast<qsizetype>(cut)), out, events);
    if (out.size() > stream.size())
        std::abort();

    TTelnetDecoder again;
    QByteArray back;
    std::vector<TTelnetEvent> none;
    again.Feed(EscapeData(out), back, none);
    if (back != out || !none.empty())
        std::abort();

    TTelnetOptions options({OptBinary, OptComPort}, {OptBinary, OptSuppressGoAhead});
    options.Offer();
    for (const TTelnetEvent& e : events) {
        if (e.Payload.size() > MaxSubnegotiation)
            std::abort();
        if (e.Kind == TTelnetEvent::TKind::Negotiation && options.Handle(e.Verb, e.Option).size() > 3)
            std::abort();
    }
    return 0;
}
