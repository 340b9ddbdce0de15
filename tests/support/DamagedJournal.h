#pragma once
// A journal as a disk or a copy gone wrong leaves it: thousands of calibrations of one
// detector written through the store, then one 4 KiB page of its records' table, near
// the middle of the file, overwritten with garbage.

#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <functional>

namespace sdv::test {

struct TDamagedJournal {
    QString Path;
    int Records = 0;            // written before the damage
    std::int32_t Serial = 0;    // the detector calibrated
    qint64 Page = 0;            // the page overwritten (numbered from 1)
    QString Error;              // why it could not be made (empty: made)
};

// Makes it at path: zeros and spans that were done, a second apart, on one day.
TDamagedJournal MakeDamagedJournal(const QString& path, int records = 3000);

// The file's bytes (empty when it cannot be read).
QByteArray FileBytesOf(const QString& path);

// The file opened as another program opens a database (a connection of its own,
// closed after use); use is not called when it cannot be opened.
void WithDatabase(const QString& path, const std::function<void(QSqlDatabase& db)>& use);

}  // namespace sdv::test
