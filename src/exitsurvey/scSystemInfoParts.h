#pragma once
// What the system-specific halves of TscSystemInfo share.

#include <cstdint>
#include <functional>
#include <string>

namespace revu {

std::string Trim(const std::string& text);
uint64_t ProcessorTicks();
// Processor speed in MHz from the tick counter over a quarter second.
double MeasureProcessorSpeed(const std::function<void(int)>& wait, const std::function<bool()>& raisePriority,
                             const std::function<void()>& restorePriority);

} // namespace revu
