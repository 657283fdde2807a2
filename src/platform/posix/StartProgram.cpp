/*
 * Starts a program file through posix_spawn with its own name as the only argument and the
 * inherited environment, waiting for the child to end only when both wait flags are set.
 */
#include "platform/StartProgram.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace revu::platform {

bool StartProgram(const std::string& program, bool /*hidden*/, bool waitUntilIdle, bool waitUntilEnd)
{
    std::string name = program;
    // posix_spawn takes non-const char pointers, hence the writable copy of the name.
    char* argv[] = {name.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    if (waitUntilIdle && waitUntilEnd) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return true;
}

} // namespace revu::platform
