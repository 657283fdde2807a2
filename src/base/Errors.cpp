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

} // namespace revu
