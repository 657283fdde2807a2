#pragma once
// Exception classes shared by every library. Each carries exactly the text the
// user reads; the class tells callers what went wrong.

#include <stdexcept>
#include <initializer_list>
#include <string>

namespace revu {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SInvalidPropertyValue = "Invalid property value";
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";

// Replaces the first "%s" of a message template; messages are defined once as
// templates next to the code that raises them.
std::string FormatMessage(const std::string& pattern, const std::string& argument);
// Each "%s" of the pattern in turn; the arguments themselves are never scanned.
std::string FormatMessage(const std::string& pattern, std::initializer_list<std::string> arguments);

} // namespace revu
