#pragma once
// Update's three kinds of failure: a file skipped as an error, a file skipped
// harmlessly, and a package rejected.

#include "base/Errors.h"

namespace revu {

class EDifferenceError : public Exception {
public:
    using Exception::Exception;
};

// A kind of EDifferenceError: the file is skipped, but nothing went wrong.
class EHarmlessDifferenceError : public EDifferenceError {
public:
    using EDifferenceError::EDifferenceError;
};

class EUpdateFileError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char* SInvalidChanges = "Invalid changes. The Update File may be corrupt.";

} // namespace revu
