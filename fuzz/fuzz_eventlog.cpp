// Fuzz target of the event-log paths that take outside input: the event-log file
// (any bytes a user may open) merged into the table, and four received blocks
// decoded into the table. Checked: no crash or sanitizer report, and a table whose
// rows all fit its column count.

#include "service/core/EventLog.h"
#include "service/core/EventLogFile.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void CheckTable(const sdv::TEventLogTable& table)
{
    for (const auto& row : table.Rows) {
        if (row.Cells.size() > table.ColumnCount) {
            std::fprintf(stderr, "row wider than the table\n");
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    sdv::TEventLogTable table;
    sdv::TLogBlocks blocks;
    for (int n = 0; n < sdv::LogBlockCount; ++n)
        blocks.StoreBlock(n, bytes.sliced(std::min<qsizetype>(bytes.size(), n * 64)));
    sdv::DecodeEventLog(blocks, table);
    CheckTable(table);

    const sdv::TEventLogFileContent content = sdv::ParseEventLogFile(bytes);
    sdv::ApplyEventLogFile(table, content);
    CheckTable(table);
    return 0;
}
