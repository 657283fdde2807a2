#pragma once
// Values below HKEY_LOCAL_MACHINE. On Windows the registry itself, through its
// 32-bit view, where 32-bit installers wrote them; the values are REG_SZ
// text. Outside Windows one text file stands for it: REVU_REGISTRY_FILE names
// it, else "registry" in the user's configuration folder for REVU. One value
// per line, "path=text"; paths compare without regard to ASCII letter case.

#include <string>

namespace revu::platform {

struct TRegistryPath {
    std::string Key;   // up to and including the last "\"; empty without one
    std::string Value; // after the last "\"
};
TRegistryPath SplitRegistryPath(const std::string& path);

// A missing value, or a store that cannot be read, reads as empty.
std::string ReadRegistryValue(const std::string& path);
// Creates the store (and its folder) when missing; other values are kept as
// they are. The store is replaced whole, so a crash never leaves half of it.
// Raises revu::Exception when it cannot be written (on Windows, also when
// only an administrator may write there).
void WriteRegistryValue(const std::string& path, const std::string& text);

// Where the values live.
std::string RegistryFileName();

} // namespace revu::platform
