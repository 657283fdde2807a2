/*
 * Declares the exceptions the DOZE reader throws and the message patterns it formats into them.
 * Each class only inherits its base's constructors, so callers tell errors apart by type alone,
 * and catching ESFDSException also catches its four subclasses. The patterns with %s take either
 * the container's name or the text of a compression identifier.
 */
#pragma once
// The container reader's exception family. Each carries only its message.

#include "base/Errors.h"

namespace revu {

class ESFDSException : public Exception {
public:
    using Exception::Exception;
};

class ESFDSDecompressionError : public ESFDSException {
public:
    using ESFDSException::ESFDSException;
};

class ESFDSNilSourceStream : public ESFDSException {
public:
    using ESFDSException::ESFDSException;
};

class ESFDSInvalidStreamOperation : public ESFDSException {
public:
    using ESFDSException::ESFDSException;
};

class ESFDSUserAbortedOperation : public ESFDSException {
public:
    using ESFDSException::ESFDSException;
};

// The CR LF pair puts the quoted container name on a line of its own; the parser fills %s with its
// source name.
inline constexpr const char* SDozeNotDoze = "This file is not a DOZE file:\r\n\"%s\"";
inline constexpr const char* SDozeIncomplete = "This DOZE file is incomplete:\r\n\"%s\"";
inline constexpr const char* SDozeTableCorrupted = "The entry table of this DOZE file is corrupted (MD5 Error):\r\n\"%s\"";
inline constexpr const char* SDozeTableInvalid = "The entry table of this DOZE file is invalid:\r\n\"%s\"";
inline constexpr const char* SDozeUnknownCompression = "Read error: Unknown compression format (ID : %s)";
inline constexpr const char* SDozeNilSource = "Error: SourceStream is NIL.";
inline constexpr const char* SDozeStreamMissing = "Requested stream can't be opened because it does not exist.";
inline constexpr const char* SDozeFixedSize = "Stream.SetSize Error: This stream is fixed in size.";
inline constexpr const char* SDozeReaderRead =
    "TSFDSCustomReader.Read error: Can't read directly from this stream. Instead use the OpenStream method to get the data.";
inline constexpr const char* SDozeReaderWrite = "Invalid stream operation. Cannot write to a read-only stream.";
// The parser uses this as its source name when it is given none.
inline constexpr const char* SDozeUnnamedSource = "<STREAM PARSER - UNNAMED SOURCE>";
// Entries whose stored range does not lie inside the container.
inline constexpr const char* SDozeEntryOutside = "The entry \"%s\" lies outside the DOZE file.";

} // namespace revu
