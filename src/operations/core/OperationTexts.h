#pragma once
// Messages of the writes and calibration commands that more than one front end
// shows: the main window and the command-line program.

#include "device/DetectorId.h"

#include <QString>

namespace sdv {

namespace WriteText {
inline const QString BadValue = QStringLiteral("Неверное значение!");
inline const QString WriteFailed = QStringLiteral("Ошибка записи параметров!");
inline const QString OptionsWritten = QStringLiteral("Параметры изменены!");
inline const QString RangeWritten = QStringLiteral("Диапазон изменен!");
inline const QString TrimDone = QStringLiteral("Коррекция - Ок");
inline const QString AddressTaken = QStringLiteral("Адрес используется другим прибором!");
inline const QString LineSettingsWritten = QStringLiteral("Настройки связи изменены.");
// An exception reply to a write.
inline const QString WriteRefused = QStringLiteral("Ошибка записи!");
// A calibration command (or the switch into the service mode) not answered.
inline const QString CalibrationTimedOut = QStringLiteral("Ошибка градуировки!");
// The detector refused the gas of the option sequence.
inline const QString GasChangeRefused = QStringLiteral("Параметры изменены!\rСмена газа невозможна.");
// The echo of a write that is not what was written: the detector did not take it.
inline const QString EchoDiffers = QStringLiteral("Ответ не совпадает с запросом!");
}  // namespace WriteText

namespace CalibText {
inline const QString ResetDone = QStringLiteral("Сброс градуировки произведён");
inline const QString SpanDone = QStringLiteral("Градуировки произведена");
// The warning before a span on a detector that reads no gas, and the question of a reset.
inline const QString NoGas = QStringLiteral("Необходимо подать ПГС!");
inline const QString AskReset = QStringLiteral("Сбросить градуировку?");
}  // namespace CalibText

namespace LineText {
// An action asked for while another operation holds the line.
inline const QString Busy = QStringLiteral("Дождитесь окончания текущей операции.");
// A write, calibration or current-output operation ended by the choice of another port.
inline const QString PortChanged = QStringLiteral("Операция прервана: выбран другой порт.");
// A write asked for while the panel shows another detector than the selected one.
inline const QString NotRead =
    QStringLiteral("Панель показывает другой прибор. Прочитайте выбранный прибор перед записью.");
// The detector a dialog was opened for is no longer on the line as it was.
inline const QString DetectorGone = QStringLiteral("Прибор не найден. Выполните поиск и откройте окно снова.");
// A write, calibration or service command for a detector read on another line than the
// one open now (another port was chosen since): nothing is sent until it is read here.
// line: the line it was read on, as the port list names it.
inline QString OtherLine(const TDetectorId& d, const QString& line)
{
    return QStringLiteral("Прибор #%1 : 0%2 прочитан на другой линии (%3). Прочитайте его на открытой линии.")
        .arg(d.Address)
        .arg(d.Serial)
        .arg(line);
}
}  // namespace LineText

}  // namespace sdv
