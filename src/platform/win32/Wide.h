#pragma once
// UTF-8 inside the program, UTF-16 at the Windows boundary: every text that
// reaches a system call goes through Widen, every text that comes back
// through Narrow (both from base, which streams use too).

#include "base/WidePath.h"

namespace revu::platform {

using revu::Narrow;
using revu::Widen;

} // namespace revu::platform
