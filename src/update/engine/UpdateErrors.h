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

// The journal could not be written: from here on it no longer tells what the
// folder holds, so nothing may rely on it.
class EJournalWriteError : public EUpdateFileError {
public:
    using EUpdateFileError::EUpdateFileError;
};

// The folder is left holding changes the package did not mean to leave (an
// undo that could not put everything back, or a run stopped part-way). The
// message says what the folder holds; the product must not be started on it.
class EUpdateIncomplete : public EUpdateFileError {
public:
    using EUpdateFileError::EUpdateFileError;
};

inline constexpr const char* SInvalidChanges = "Invalid changes. The Update File may be corrupt.";

} // namespace revu
