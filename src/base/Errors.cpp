/*
 * Fills "%s" placeholders in message templates by plain text substitution; no other format codes
 * are read.
 */
#include "base/Errors.h"

namespace revu {

std::string FormatMessage(const std::string& pattern, const std::string& argument)
{
    const auto at = pattern.find("%s");
    if (at == std::string::npos)
        return pattern;
    std::string result = pattern.substr(0, at);
    result += argument;
    result += pattern.substr(at + 2);
    return result;
}

std::string FormatMessage(const std::string& pattern, std::initializer_list<std::string> arguments)
{
    std::string result;
    size_t from = 0;
    // Each argument takes the next "%s" in turn. Extra arguments are dropped, and any "%s" left
    // over stays in the text, so ("%s of %s", {"3"}) gives "3 of %s".
    for (const std::string& argument : arguments) {
        const auto at = pattern.find("%s", from);
        if (at == std::string::npos)
            break;
        result += pattern.substr(from, at - from);
        result += argument;
        from = at + 2;
    }
    result += pattern.substr(from);
    return result;
}

} // namespace revu
