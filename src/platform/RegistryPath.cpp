/*
 * Splits a registry path at its last backslash, the key keeping it: "A\\B\\C" gives "A\\B\\" and
 * "C", while "C" alone gives an empty key.
 */
#include "platform/Registry.h"

namespace revu::platform {

TRegistryPath SplitRegistryPath(const std::string& path)
{
    const auto slash = path.rfind('\\');
    if (slash == std::string::npos)
        return {{}, path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

} // namespace revu::platform
