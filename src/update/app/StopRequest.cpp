#include "update/app/StopRequest.h"

#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace revu {

namespace {

std::atomic<int> stopRequest{0};
std::atomic<bool> stopHandled{false};

#ifndef _WIN32
void OnSignal(int signal)
{
    int none = 0;
    if (!stopRequest.compare_exchange_strong(none, signal)) {
        // Asked twice: the person means it.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}
#else
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : kStopBySessionEnd;
    int none = 0;
    if (!stopRequest.compare_exchange_strong(none, signal))
        return FALSE; // the system's own handler ends the process
    // After a close, log-off or shut-down the process ends when this returns:
    // the run gets the few seconds the system allows to finish its change.
    if (signal != SIGINT) {
        for (int waited = 0; waited < 4500 && !stopHandled.load(); waited += 50)
            ::Sleep(50);
    }
    return TRUE;
}
#endif

} // namespace

std::atomic<int>& StopRequest()
{
    return stopRequest;
}

void InstallStopHandlers()
{
#ifndef _WIN32
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal ignored when we were started (nohup) stays ignored.
        struct sigaction old{};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action{};
        action.sa_handler = OnSignal;
        // Reads and writes under way go on rather than fail half-way.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
#else
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#endif
}

void StopHandled()
{
    stopHandled = true;
}

std::string StopRequestName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT (Ctrl+C)";
#ifndef _WIN32
    case SIGHUP:
        return "SIGHUP";
#else
    case kStopBySessionEnd:
        return "the end of the session (the console closed, a log-off or a shut-down)";
#endif
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace revu
