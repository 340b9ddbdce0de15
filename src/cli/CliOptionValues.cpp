// The values of sdvtool-cli's options and the addresses of its arguments: whole numbers
// in decimal or hexadecimal, lists of addresses, the line's settings, times, the gas
// and the currents in their units, and the handler of each option.

#include "cli/CliOptionValues.h"

#include "operations/core/ops/DiscoverOp.h"

#include <cmath>

namespace sdv::cli {

namespace {

// Longer gaps between reads are what watch's --interval is for.
constexpr int MaxPauseMs = 1000;

// --gas, --tolerance, --limit and --measured.
bool ParseCalibrationOption(const QString& name, const QString& v, TCliOptions* o, QString* error)
{
    QString t = v.trimmed();
    // A decimal comma is taken as a point, so "0,5" is 0.5.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double x = t.toDouble(&ok);
    if (!ok || !std::isfinite(x))
        return Fail(error, QStringLiteral("%1: \"%2\" is not a number").arg(name, v));
    if (name == QLatin1String("--gas")) {
        if (x <= 0)
            return Fail(error, QStringLiteral("--gas: \"%1\" is not a concentration above 0").arg(v));
        o->Gas = x;
    } else if (name == QLatin1String("--tolerance")) {
        if (x < 1 || x > 50)
            return Fail(error, QStringLiteral("--tolerance: \"%1\" is not 1..50 %").arg(v));
        o->TolerancePct = x;
    } else if (name == QLatin1String("--limit")) {
        // Whole seconds are required, which makes the cast exact: 90 passes, 90.5 is refused.
        if (x < 10 || x > 600 || x != std::floor(x))
            return Fail(error, QStringLiteral("--limit: \"%1\" is not 10..600 seconds").arg(v));
        o->LimitS = static_cast<int>(x);
    } else {
        // This branch takes every name not matched above. Another option sent through this
        // function needs its own branch before it, or its value lands in MeasuredMa.
        if (x <= 0 || x > 30)
            return Fail(error, QStringLiteral("--measured: \"%1\" is not a current in mA above 0").arg(v));
        o->MeasuredMa = x;
    }
    return true;
}

// The value of an option: "--opt value" or "--opt=value".
bool TakeValue(const QStringList& args, int& i, const QString& inlineValue, bool hasInline, QString* value,
               QString* error)
{
    // A value after "=" is used even when it is empty: "--port=" yields an empty text, and the
    // handler has to refuse it.
    if (hasInline) {
        *value = inlineValue;
        return true;
    }
    // i still stands on the option here, so args[i] names it in the message. Moving i to the value
    // afterwards makes the loop in ParseCliArguments pass over it.
    if (i + 1 >= args.size())
        return Fail(error, QStringLiteral("option %1 needs a value").arg(args[i]));
    *value = args[++i];
    return true;
}

}  // namespace

// Always returns false, so a check can report and leave in one statement. The error pointer is
// written without a test and must not be null.
bool Fail(QString* error, const QString& text)
{
    *error = text;
    return false;
}

// Both limits are included. Text that is not a number, or too large for long long, gives nullopt
// just as a value out of range does.
std::optional<long long> ParseNumber(const QString& text, long long low, long long high)
{
    bool ok = false;
    const QString t = text.trimmed();
    // "0x1F" is read as "1F" in base 16 and gives 31. Without the prefix the base is fixed at 10,
    // so "010" is ten and not an octal eight.
    const long long v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                              : t.toLongLong(&ok, 10);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

// Keeps the order in which addresses are first named and drops repeats: "3,1-4" gives 3, 1, 2, 4.
// An empty list means failure, since even an empty text splits into one item, which is refused.
QList<int> ParseAddressList(const QString& text, QString* error)
{
    QList<int> addresses;
    const auto address = [](const QString& t) { return ParseNumber(t, ScanFirstAddress, ScanLastAddress); };
    for (const QString& item : text.split(QLatin1Char(','))) {
        // The search starts at index 1, so a leading minus is not taken for a range. "-5" goes
        // whole to ParseNumber and fails the lower limit, while "1-6" splits into "1" and "6".
        const qsizetype dash = item.indexOf(QLatin1Char('-'), 1);
        const std::optional<long long> first = address(dash < 0 ? item : item.left(dash));
        const std::optional<long long> last = dash < 0 ? first : address(item.mid(dash + 1));
        if (!first || !last) {
            Fail(error, QStringLiteral("\"%1\" is not an address 1..247 or a range such as 1-6").arg(item));
            return {};
        }
        if (*first > *last) {
            Fail(error, QStringLiteral("the range \"%1\" runs backwards").arg(item));
            return {};
        }
        // A range of one address, such as "5-5", is allowed and adds that address once.
        for (long long a = *first; a <= *last; ++a)
            if (!addresses.contains(static_cast<int>(a)))
                addresses << static_cast<int>(a);
    }
    return addresses;
}

// ---------------------------------------------------------------- the options

TGivenOption::TGivenOption(const QStringList& args, int& i)
    : Args(args), I(i)
{
    const QString& a = args[i];
    const qsizetype eq = a.indexOf(QLatin1Char('='));
    // "--port=X" splits into "--port" and "X". With a single dash, "-p=X" stays whole as the name
    // and matches no option. The split is at the first "=", so the value may hold more of them.
    HasInline = a.startsWith(QLatin1String("--")) && eq > 0;
    Name = HasInline ? a.left(eq) : a;
    Inline = HasInline ? a.mid(eq + 1) : QString();
}

// Call it once per option: without an inline value each call moves the shared index and takes
// another argument.
bool TGivenOption::Value(QString* value, QString* error) { return TakeValue(Args, I, Inline, HasInline, value, error); }

bool TakeName(TGivenOption& opt, const QString& failure, QString* out, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    // Only a truly empty name is refused. Unlike OptText, this neither trims the value nor refuses
    // one made of spaces.
    if (v.isEmpty())
        return Fail(error, failure);
    *out = v;
    return true;
}

bool OptPort(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeName(opt, QStringLiteral("--port: no port given"), &o->Port.Port, error);
}

bool OptBaud(TGivenOption& opt, TCliOptions* o, QString* error)
{
    // Only the range is checked here; whether the port takes the rate shows in TCliLink::Open.
    return TakeNumber(opt, 50, 4000000, QStringLiteral("a baud rate"), &o->Port.Line.BaudRate, error);
}

bool OptParity(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeChoice(opt,
                      {{"none", TParity::pNone}, {"n", TParity::pNone}, {"odd", TParity::pOdd},
                       {"o", TParity::pOdd}, {"even", TParity::pEven}, {"e", TParity::pEven}},
                      QStringLiteral("none, odd or even"), &o->Port.Line.Parity, error);
}

bool OptStopBits(TGivenOption& opt, TCliOptions* o, QString* error)
{
    // The words are compared as text, not as numbers, so "1,5" and "2.0" are refused.
    return TakeChoice(opt,
                      {{"1", TStopBits::sbOne}, {"1.5", TStopBits::sbOneAndHalf}, {"2", TStopBits::sbTwo}},
                      QStringLiteral("1, 1.5 or 2"), &o->Port.Line.StopBits, error);
}

bool OptTimeout(TGivenOption& opt, TCliOptions* o, QString* error)
{
    if (!TakeNumber(opt, 1, 60000, QStringLiteral("1..60000 ms"), &o->Port.TimeoutMs, error))
        return false;
    // Set after the value is accepted. It lets ScanProbeTimeoutMs tell a given 1000 ms from the
    // default 1000 ms.
    o->TimeoutGiven = true;
    return true;
}

bool OptPause(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeNumber(opt, 0, MaxPauseMs, QStringLiteral("0..%1 ms").arg(MaxPauseMs), &o->PauseMs, error);
}

bool OptInterval(TGivenOption& opt, TCliOptions* o, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    bool ok = false;
    const double s = v.toDouble(&ok);
    // The upper limit is one day, 86400000 ms, which still fits an int.
    if (!ok || !std::isfinite(s) || s < 0 || s > 86400)
        return Fail(error, QStringLiteral("--interval: \"%1\" is not 0..86400 seconds").arg(v));
    // Rounded, because a product that falls just under a whole millisecond would lose one if cut
    // off. 0.25 gives 250, and 0.0004 gives 0.
    o->IntervalMs = static_cast<int>(std::lround(s * 1000));
    return true;
}

bool OptCount(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeNumber(opt, 1, 1000000000, QStringLiteral("a positive number"), &o->Count, error);
}

bool OptFormat(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeChoice(opt,
                      {{"tsv", TWatchFormat::Tsv}, {"csv", TWatchFormat::Csv}, {"jsonl", TWatchFormat::Jsonl}},
                      QStringLiteral("tsv, csv or jsonl"), &o->Format, error);
}

bool OptSerial(TGivenOption& opt, TCliOptions* o, QString* error)
{
    // The upper limit is the largest signed 32-bit value. Zero is accepted here, though the
    // certificate command's own argument starts at 1.
    return TakeNumber(opt, 0, 0x7FFFFFFF, QStringLiteral("a serial number"), &o->Serial, error);
}

bool OptSince(TGivenOption& opt, TCliOptions* o, QString* error)
{
    // The text is kept as typed; CheckCommandArguments tries it as a date once the command is
    // known.
    return opt.Value(&o->Since, error);
}

bool OptCalibration(TGivenOption& opt, TCliOptions* o, QString* error)
{
    QString v;
    // The name goes along because four options share this handler and differ in limits and field.
    return opt.Value(&v, error) && ParseCalibrationOption(opt.Name, v, o, error);
}

bool OptOut(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeName(opt, QStringLiteral("--out: no file given"), &o->Out, error);
}

}  // namespace sdv::cli
