#pragma once
// The DOZE container reader: a directory of named entries inside a file at a
// base offset, each readable as a bounded stream or extractable with its MD5
// digest checked.

#include "base/Stream.h"
#include "players/common/doze_compression.h"
#include "players/common/doze_exceptions.h"
#include "players/common/doze_parser.h"

#include <functional>
#include <memory>
#include <string>

namespace revu {

// Extraction result codes.
enum TExtractResult : int {
    exOk = 0,
    exNoMemory = 11,
    exDigestMismatch = 13,
    exCannotOpenEntry = 15,
    exNoDestination = 16,
    exReadFailed = 18,
    exWriteFailed = 19,
    exAborted = 21,
};

// Short English text for a result code, for tools that print them.
const char* ExtractResultText(int result);

class TSFDSCustomReader;

using TSFDSProgressEvent = std::function<void(TSFDSCustomReader& reader, bool& stop, const std::string& entryName,
                                              const std::string& targetFileName, int64_t blockCount,
                                              int64_t uncompressedSize, int64_t soFar)>;
using TSFDSFormatCheck = std::function<bool(const std::array<uint8_t, 16>& formatId)>;
using TSFDSEntryListedEvent = std::function<void(const DOZE_FileEntryRecord& record)>;

// Opens a file for reading; tests swap it to watch what the reader reads.
using TFileOpener = std::function<std::unique_ptr<TStream>(const std::string& fileName)>;
std::unique_ptr<TStream> OpenFileForReading(const std::string& fileName);

// The process-wide list of live readers.
size_t ActiveReaderCount();
bool IsActiveReader(const TSFDSCustomReader* reader);

class TSFDSCustomSource : public TStream {
public:
    const std::string& Name() const { return name_; }
    int64_t BaseOffset() const { return baseOffset_; }
    const std::array<uint8_t, 16>& ExpectedFormatId() const { return expectedFormatId_; }

    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

protected:
    std::string name_;
    std::array<uint8_t, 16> expectedFormatId_{};
    int64_t baseOffset_ = 0;
    std::unique_ptr<TStream> source_;
};

class TSFDSCustomReader : public TSFDSCustomSource {
public:
    ~TSFDSCustomReader() override;

    // The reader is a stream by class, not by content.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;

    int32_t EntryCount() const { return static_cast<int32_t>(entries_.size()); }
    const DOZE_FileEntryRecord& Entry(int index) const { return entries_.at(static_cast<size_t>(index)); }
    const TSFDS_FileEntrys& Entries() const { return entries_; }
    const TSFDSFileExtraInfoList& ExtraInfo() const { return extraInfo_; }
    const TSFDSHeaderValues& HeaderValues() const { return values_; }

    // First record in table order whose name matches (ASCII case-insensitive).
    const DOZE_FileEntryRecord* FindEntry(const std::string& name) const;
    int IndexOfEntry(const std::string& name) const;

    // The caller owns the stream; each has its own file handle and position.
    std::unique_ptr<TStream> OpenStream(const std::string& name, int64_t& size);
    std::unique_ptr<TStream> OpenStream(int index, int64_t& size);

    int ExtractEntry(int index, const std::string& targetFileName, bool raise, const TSFDSProgressEvent& progress,
                     bool testOnly, bool toFile, TStream* target);
    // Why the last extraction failed, with the system's reason where there is one.
    const std::string& LastError() const { return lastError_; }
    int ExtractEntryByName(const std::string& name, const std::string& targetFileName, bool raise,
                           const TSFDSProgressEvent& progress, bool testOnly, bool toFile, TStream* target);

    // Opens the container's bytes [start, end) anew.
    virtual std::unique_ptr<TStream> OpenRangeSource(bool& alreadyWindowed, int64_t start, int64_t end) = 0;

protected:
    TSFDSCustomReader();
    void ParseContainer(int nameMode, bool uniqueNames);

    TSFDS_FileEntrys entries_;
    TSFDSFileExtraInfoList extraInfo_;
    TSFDSHeaderValues values_;
    int nameMode_ = 0;
    bool uniqueNames_ = false;
    // Bytes of the container from the base on; no entry may reach past them.
    int64_t containerSize_ = 0;
    TSFDSFormatCheck formatCheck_;
    TSFDSEntryListedEvent onEntryListed_;

private:
    int Fail(int code, bool raise, const std::string& message) const;
    mutable std::string lastError_;
};

class TSFDSFileReader : public TSFDSCustomReader {
public:
    // containerSize limits the container to that many bytes from the base
    // (a payload followed by its trailer); -1 means up to the end of the file.
    TSFDSFileReader(const std::string& fileName, int64_t baseOffset, const std::array<uint8_t, 16>* expectedFormatId = nullptr,
                    TSFDSFormatCheck formatCheck = nullptr, TSFDSEntryListedEvent onEntryListed = nullptr,
                    int nameMode = 0, bool uniqueNames = false, int64_t containerSize = -1,
                    TFileOpener opener = nullptr);

    std::unique_ptr<TStream> OpenRangeSource(bool& alreadyWindowed, int64_t start, int64_t end) override;

private:
    TFileOpener opener_;
};

} // namespace revu
