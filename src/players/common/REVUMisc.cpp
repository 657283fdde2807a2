#include "players/common/REVUMisc.h"

#include <cstdio>

namespace revu {

std::string FormatDuration(int64_t seconds)
{
    // A negative running time can only come from a damaged package; it reads as none.
    if (seconds < 0)
        seconds = 0;
    const int64_t days = seconds / 86400;
    const int64_t rest = seconds % 86400;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    if (days == 0)
        return time;
    return std::to_string(days) + " days" + time + " ";
}

} // namespace revu
