#pragma once
// What `revu-pack inspect` reports of a slideshow executable.

#include <nlohmann/json.hpp>
#include <string>

namespace revu::pack {

// Raises revu::Exception (the system's own message) when the file carries no
// payload or no valid container; payloadOffset is -1 in the first case.
nlohmann::json InspectShow(const std::string& showPath, int& payloadOffset);

// The same facts as a readable table.
std::string FormatInspection(const nlohmann::json& report);

} // namespace revu::pack
