// Crashes on purpose after installing the crash reporter: an access
// violation, as a null pointer in the players would give.
#include "app-support/CrashReport.h"

int main()
{
    revu::InstallCrashReporter("crash probe", "9.8.7");
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
