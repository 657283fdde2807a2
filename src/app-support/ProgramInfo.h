#pragma once
// "--version" and "--help" of the window programs, answered before the
// application object exists: neither needs a display, and both go to
// standard output, where a command-line user looks for them.

#include <optional>
#include <ostream>
#include <string_view>

namespace revu {

// Answers a command line that is exactly "--version" or "--help" after the
// program's name. Any other command line, also one that holds these words
// among other parameters, is left to the program, so that its parameters
// keep their meaning. Returns the exit code when it answered.
std::optional<int> AnswerVersionOrHelp(int argc, const char* const* argv, std::string_view program,
                                       std::string_view usage, std::ostream& out);

} // namespace revu
