#include "cli/Console.h"

#include <cstring>

#include <windows.h>

namespace sdv::cli {

namespace {

// Windows calls this on a thread of its own. Ctrl+C and Ctrl+Break are answered at
// once; a closed console, a logoff or a shutdown end the process as soon as the
// handler returns, so for those it waits here while the command ends the careful way
// (the main thread's exit ends this thread; Windows allows a few seconds).
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (!TakeStop())
        return FALSE;  // the second stop: the default handler ends the program
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return TRUE;
    default:
        ::Sleep(INFINITE);
        return TRUE;
    }
}

}  // namespace

void WriteErrorRaw(const char* text)
{
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE)
        return;
    DWORD done = 0;
    ::WriteFile(err, text, static_cast<DWORD>(std::strlen(text)), &done, nullptr);
}

void CatchStops()
{
    // The program writes UTF-8 (Russian texts included); a console shows it as such.
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace sdv::cli
