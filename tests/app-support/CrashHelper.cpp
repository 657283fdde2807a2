// Installs the crash reporter and then crashes in the way asked for, so the
// tests can look at what a real crash leaves behind.
//
//   app_support_crash_helper <cache-home> <program-name> <how>
//
// Prints "pid <n> ready <0|1>" first. The fault functions have C names so they
// show up readably in the backtrace.

#include "app-support/CrashReport.h"
#include "app-support/RevuApplication.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int* volatile nowhere = nullptr;
volatile int one = 1;
volatile int zero = 0;
// Called through a pointer, with work left after it, so the call is neither
// dropped as a tail call nor the last instruction of CallAbort: a return
// address past its end would be named after whatever follows it.
void (*volatile abortFunction)() = std::abort;
volatile int depthLimit = -1;

} // namespace

extern "C" {

[[gnu::noinline]] void WriteThroughNull()
{
    *nowhere = 1;
}

[[gnu::noinline]] int RecurseForever(int depth)
{
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth == depthLimit)
        return 0;
    return RecurseForever(depth + 1) + pad[0];
}

[[gnu::noinline]] int DivideByZero()
{
#if defined(__x86_64__) || defined(__i386__)
    return one / zero;
#else
    // Other processors return a value instead of trapping.
    return std::raise(SIGFPE) + zero;
#endif
}

[[gnu::noinline]] void ExecuteTrap()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_trap();
#else
    std::raise(SIGILL);
#endif
}

// Reading a mapped page whose file has been cut short is a bus error.
[[gnu::noinline]] int ReadTruncatedMapping(const char* folder)
{
    const std::string path = std::string(folder) + "/bus-mapping";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::unlink(path.c_str()) != 0 || ::ftruncate(fd, 4096) != 0)
        return -1;
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0)
        return -1;
    return *static_cast<volatile char*>(page);
}

[[gnu::noinline]] int CallAbort()
{
    abortFunction();
    return one;
}

} // extern "C"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <cache-home> <program-name> <how>\n", argv[0]);
        return 2;
    }
    // The tests crash on purpose: no core files.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setenv("XDG_CACHE_HOME", argv[1], 1);
    const std::string how = argv[3];

    auto announce = [](bool ready) {
        std::printf("pid %d ready %d\n", static_cast<int>(::getpid()), ready ? 1 : 0);
        std::fflush(stdout);
    };

    if (how == "app-abort") {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        int qtArgc = 1;
        revu::TRevuApplication app(qtArgc, argv, QString::fromLocal8Bit(argv[2]), QStringLiteral("4.5.6-test"));
        announce(::access(revu::CrashReportFolder().c_str(), W_OK) == 0);
        return CallAbort();
    }

    announce(revu::InstallCrashReporter(argv[2], "4.5.6-test"));
    if (how == "segv")
        WriteThroughNull();
    else if (how == "stack")
        return RecurseForever(0);
    else if (how == "fpe")
        return DivideByZero();
    else if (how == "ill")
        ExecuteTrap();
    else if (how == "bus")
        return ReadTruncatedMapping(argv[1]);
    else if (how == "abort")
        return CallAbort();
    else if (how == "exit")
        return 0;
    std::fprintf(stderr, "unknown way to crash: %s\n", how.c_str());
    return 2;
}
