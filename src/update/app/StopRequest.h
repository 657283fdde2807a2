#pragma once
// A request from outside to stop an unattended run: SIGTERM, SIGINT or SIGHUP,
// and on Windows Ctrl+C, Ctrl+Break, the console closed, a log-off or a shut
// down. The run finishes or undoes the change it is in, writes its logs and
// ends with 128 + the signal's number; a second request ends it at once.

#include <atomic>
#include <string>

namespace revu {

// The signal that asked the run to stop (Ctrl+C counts as SIGINT; a console
// closed, a log-off or a shut-down as SIGHUP); 0 while nothing did.
std::atomic<int>& StopRequest();
// What a console closed, a log-off or a shut-down counts as.
inline constexpr int kStopBySessionEnd = 1;

void InstallStopHandlers();

// Tells a waiting Windows console handler that the logs are written and the
// process may end.
void StopHandled();

// "SIGTERM", "SIGINT (Ctrl+C)", ...: for the log.
std::string StopRequestName(int signal);

} // namespace revu
