#pragma once
// The commands of sdvtool-cli as the help tells them: each command's synopsis, the
// options of its own, how many arguments it takes and what it does.

#include <QHash>
#include <QString>
#include <QStringList>

namespace sdv::cli {

struct TCommandInfo {
    QString Synopsis;      // after the command name
    QStringList Options;   // the command's own options (besides the common ones)
    int MinArgs;
    int MaxArgs;
    QString Text;          // what it does
};

// Every command by its name.
const QHash<QString, TCommandInfo>& Commands();

}  // namespace sdv::cli
