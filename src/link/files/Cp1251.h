#pragma once
// Windows-1251, the 8-bit Cyrillic code page of the exchange-log file and of event-log
// files written by spreadsheet programs without a byte-order mark.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace sdv {

// Every byte has a character (0x98, unassigned in the code page, stands for U+0098),
// so decoding never fails and decode-encode gives the bytes back.
QString DecodeCp1251(QByteArrayView bytes);
// A character outside the code page is written as "?" (one "?" for a character
// outside the basic plane, too).
QByteArray EncodeCp1251(QStringView text);

}  // namespace sdv
