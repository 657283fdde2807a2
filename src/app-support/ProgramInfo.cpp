/*
 * Answers a lone "--version" or "--help" by writing the version line, or the usage text followed
 * by a fixed options list, to out, and returns the stream's state as the exit code.
 */
#include "app-support/ProgramInfo.h"

#include "base/Version.h"

namespace revu {

std::optional<int> AnswerVersionOrHelp(int argc, const char* const* argv, std::string_view program,
                                       std::string_view usage, std::ostream& out)
{
    if (argc != 2 || argv[1] == nullptr)
        return std::nullopt;
    const std::string_view option = argv[1];
    if (option == "--version") {
        out << program << ' ' << kRevuVersion << '\n';
    } else if (option == "--help") {
        out << usage;
        // Keeps the options list off the usage text's last line when that text lacks a closing
        // newline.
        if (!usage.empty() && usage.back() != '\n')
            out << '\n';
        out << "\nOptions:\n"
               "  --help     print this help and exit\n"
               "  --version  print the version and exit\n";
    } else {
        return std::nullopt;
    }
    out.flush();
    // A write that failed, for instance to a closed standard output, gives exit code 1.
    return out ? 0 : 1;
}

} // namespace revu
