#pragma once
// The values of sdvtool-cli's options: an option as it stands on the command line, its
// value taken within its limits (a whole number, a name, one of a few words), and the
// handler of each option that puts its value into the options.

#include "cli/CliOptions.h"

#include "device/Family.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

namespace sdv::cli {

// False, with the reason in error.
bool Fail(QString* error, const QString& text);

// An option as it stands on the command line: "--opt value" or "--opt=value"
// ("-x" takes its value from the next argument only).
class TGivenOption {
public:
    TGivenOption(const QStringList& args, int& i);

    QString Name;  // as given, without "=value"

    // The option's value; the next argument is taken for it unless it stood after "=".
    bool Value(QString* value, QString* error);

private:
    const QStringList& Args;
    int& I;
    QString Inline;
    bool HasInline = false;
};

// What a field holds: an option that may be left out holds its value in an optional.
template <typename T>
struct TFieldValue {
    using Type = T;
};
template <typename T>
struct TFieldValue<std::optional<T>> {
    using Type = T;
};

// A whole-number option's value from low to high into its field; what such a value
// is, for the message.
template <typename T>
bool TakeNumber(TGivenOption& opt, long long low, long long high, const QString& what, T* out, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    const std::optional<long long> x = ParseNumber(v, low, high);
    if (!x)
        return Fail(error, QStringLiteral("%1: \"%2\" is not %3").arg(opt.Name, v, what));
    *out = static_cast<typename TFieldValue<T>::Type>(*x);
    return true;
}

// One of a few words (in any case) into its field; the words it takes, for the message.
template <typename T>
bool TakeChoice(TGivenOption& opt, std::initializer_list<std::pair<const char*, std::type_identity_t<T>>> choices,
                const QString& words, T* out, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    const QString word = v.toLower();
    for (const auto& [name, value] : choices)
        if (word == QLatin1String(name)) {
            *out = value;
            return true;
        }
    return Fail(error, QStringLiteral("%1: %2, not \"%3\"").arg(opt.Name, words, v));
}

// --port and --out: a name that is not empty; the failure when it is.
bool TakeName(TGivenOption& opt, const QString& failure, QString* out, QString* error);

// One option's handler: takes its value (if it has one) into the options.
using OptionHandler = bool (*)(TGivenOption& opt, TCliOptions* o, QString* error);

template <bool TCliOptions::*Flag>
bool SetFlag(TGivenOption&, TCliOptions* o, QString*)
{
    o->*Flag = true;
    return true;
}

// The line's settings and the master's timing.
bool OptPort(TGivenOption& opt, TCliOptions* o, QString* error);
bool OptBaud(TGivenOption& opt, TCliOptions* o, QString* error);
bool OptParity(TGivenOption& opt, TCliOptions* o, QString* error);
bool OptStopBits(TGivenOption& opt, TCliOptions* o, QString* error);
bool OptTimeout(TGivenOption& opt, TCliOptions* o, QString* error);
bool OptPause(TGivenOption& opt, TCliOptions* o, QString* error);

// --from, --to and --address: an address on the line.
template <std::optional<int> TCliOptions::*Address>
bool OptAddress(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeNumber(opt, ScanFirstAddress, ScanLastAddress, QStringLiteral("an address 1..247"), &(o->*Address), error);
}

// watch: the time between rounds, their number and the lines' format.
bool OptInterval(TGivenOption& opt, TCliOptions* o, QString* error);
bool OptCount(TGivenOption& opt, TCliOptions* o, QString* error);
bool OptFormat(TGivenOption& opt, TCliOptions* o, QString* error);

// --allowance and --listen: a time in ms up to `Most`.
template <std::optional<int> TCliOptions::*Ms, int Most>
bool OptMs(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeNumber(opt, 0, Most, QStringLiteral("0..%1 ms").arg(Most), &(o->*Ms), error);
}

// --engineer and --journal: a text that is not blank.
template <QString TCliOptions::*Text>
bool OptText(TGivenOption& opt, TCliOptions* o, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    if (v.trimmed().isEmpty())
        return Fail(error, QStringLiteral("%1: nothing given").arg(opt.Name));
    o->*Text = v.trimmed();
    return true;
}

// journal: the records of a serial number, from a date on.
bool OptSerial(TGivenOption& opt, TCliOptions* o, QString* error);
bool OptSince(TGivenOption& opt, TCliOptions* o, QString* error);

// --gas, --tolerance, --limit and --measured: a number in the unit of its own.
bool OptCalibration(TGivenOption& opt, TCliOptions* o, QString* error);

bool OptOut(TGivenOption& opt, TCliOptions* o, QString* error);

}  // namespace sdv::cli
