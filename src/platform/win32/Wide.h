#pragma once
// UTF-8 inside the program, UTF-16 at the Windows boundary: every text that
// reaches a system call goes through Widen, every text that comes back
// through Narrow.

#include <string>

namespace revu::platform {

// Raise revu::Exception when the input is not valid UTF-8 / UTF-16.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

} // namespace revu::platform
