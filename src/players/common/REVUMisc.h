#pragma once
// Small helpers shared by the players and ExitSurvey.

#include <cstdint>
#include <string>

namespace revu {

// "hh:nn:ss" below a day; from a day on "<days> days" followed directly by
// the "hh:nn:ss" of the rest and one blank, as the Information dialogs show it.
std::string FormatDuration(int64_t seconds);

} // namespace revu
