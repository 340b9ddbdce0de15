#include "sim/tool/SimConsole.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace sdv {

namespace {

QCoreApplication* g_app = nullptr;

// On a thread of Windows' own: the quit is posted to the event loop.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    QMetaObject::invokeMethod(g_app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        ::Sleep(2000);  // a closed console ends the process when this returns: let the line close first
    return TRUE;
}

}  // namespace

bool SetUpConsole(QCoreApplication& app)
{
    g_app = &app;
    ::SetConsoleOutputCP(CP_UTF8);  // the detectors' Russian names as they are written
    return ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

}  // namespace sdv
