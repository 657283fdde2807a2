#pragma once
// Update's three kinds of failure: a file skipped as an error, a file skipped
// harmlessly, and a package rejected.

#include "base/Errors.h"

namespace revu {

class EDifferenceError : public Exception {
public:
    using Exception::Exception;
};

class EHarmlessDifferenceError : public Exception {
public:
    using Exception::Exception;
};

class EUpdateFileError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char* SInvalidChanges = "Invalid changes. The Update File may be corrupt.";

} // namespace revu
