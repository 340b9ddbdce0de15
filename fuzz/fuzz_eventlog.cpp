// Fuzz target of the event-log paths that take outside input: the event-log file
// (any bytes a user may open) merged into the table, and four received blocks
// decoded into the table. Checked: no crash or sanitizer report, a table whose rows
// all fit its column count, a file within the reader's limits, and the same content
// whether the file comes whole or in pieces of any size (a piece may end inside a
// character, a byte-order mark or a CR LF).

#include "service/core/EventLog.h"
#include "service/core/EventLogFile.h"

#include <QByteArrayView>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void CheckTable(const sdv::TEventLogTable& table)
{
    for (const auto& row : table.Rows) {
        if (row.Cells.size() > table.ColumnCount)
            Fail("row wider than the table");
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
    if (content.Lines.size() > sdv::EventLogFileMaxLines || content.MaxFields > sdv::EventLogFileMaxColumns)
        Fail("a file past the limits accepted");
    sdv::ApplyEventLogFile(table, content);
    CheckTable(table);

    // the same bytes in pieces of 1 to 7 bytes, the sizes taken from the input
    sdv::TEventLogFileParser parser;
    for (qsizetype at = 0, k = 0; at < bytes.size(); ++k) {
        const qsizetype piece = std::min<qsizetype>(bytes.size() - at, 1 + static_cast<std::uint8_t>(bytes[k % bytes.size()]) % 7);
        if (!parser.Feed(bytes.sliced(at, piece)))
            break;
        at += piece;
    }
    const sdv::TEventLogFileContent pieces = parser.Finish();
    if (pieces.Status != content.Status || pieces.Error != content.Error || pieces.Lines != content.Lines)
        Fail("the file read in pieces differs from the whole");
    return 0;
}
