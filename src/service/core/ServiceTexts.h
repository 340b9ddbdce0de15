#pragma once
// The texts of the service exchange, the event-log download and erase: exchange-log
// lines, progress texts and messages.

#include <QString>

namespace sdv {

// ----- exchange-log lines
inline QString LogLineAscii() { return QStringLiteral("> ASCII"); }
inline QString LogLineModbus() { return QStringLiteral("> MODBUS"); }
inline QString LogLineReadBlock(int block) { return QStringLiteral("> Чтение блока №") + QString::number(block); }
inline QString LogLineErase() { return QStringLiteral("> Удаление"); }
// A block reply of another length than 264 bytes (its first 264 are taken).
inline QString LogLineBlockLength(int block, qsizetype bytes)
{
    return QStringLiteral("> Блок №%1: %2 байт вместо 264").arg(block).arg(bytes);
}

// ----- progress texts of status panel 3 (a "#" is appended every 200 ms)
inline QString ProgressReadLog() { return QStringLiteral("Чтение лога событий  "); }
inline QString ProgressEraseLog() { return QStringLiteral("Удаление лога событий  "); }
inline QString ProgressMark() { return QStringLiteral("#"); }
inline constexpr int ProgressIntervalMs = 200;

// ----- messages
inline QString MsgRestartNeeded() { return QStringLiteral("Ошибка: Необходим перезапуск прибора и SDV Tool!"); }
inline QString MsgZeroDone() { return QStringLiteral("Установка 0 произведена"); }
inline QString MsgLogErased() { return QStringLiteral("Лог событий очищен."); }
inline QString MsgReadLogBlockError(int block)
{
    return QStringLiteral("Чтение лога. Ошибка чтения блока №") + QString::number(block) + u'!';
}
inline QString MsgReadLogNoModbus() { return QStringLiteral("Чтение лога. Ошибка №5!"); }
inline QString MsgEraseLogNoAck() { return QStringLiteral("Удаление лога. Ошибка №4!"); }
inline QString MsgEraseLogNoModbus() { return QStringLiteral("Удаление лога. Ошибка №5!"); }

// ----- the event-log window
inline QString EventLogCaptionSuffix() { return QStringLiteral(".  Лог событий"); }
inline QString EventLogFileFilter() { return QStringLiteral("SDV events file (*.csv)|*.CSV"); }

}  // namespace sdv
