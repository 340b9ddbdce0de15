#include "link/EventWait.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

#include <windows.h>

namespace sdv {

TEventWait::TEventWait() = default;

TEventWait::~TEventWait() = default;

void TEventWait::WaitUpTo(int ms)
{
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (dispatcher && dispatcher->processEvents(QEventLoop::AllEvents))
        return;
    // Nothing was waiting: sleep until a message comes (a posted event, a port's
    // notification, input) or ms have passed.
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(ms), QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
}

}  // namespace sdv
