/*
 * Reads entries from a container that may start at an offset inside a larger file. Each
 * TSFDSCustomReader registers itself in a process-wide list guarded by a mutex and parses the
 * entry table once through TSFDSCustomStreamParser. OpenStream limits the source to an entry's
 * byte range and adds a decompressor for compressed entries. ExtractEntry copies an entry to a
 * file, to a stream or nowhere while computing its MD5, then reports the result as an ex code or
 * an exception.
 */
#include "players/common/doze.h"

#include "base/FsPath.h"
#include "base/MD5.h"
#include "base/Text8.h"
#include "players/common/EntryCopy.h"
#include "players/common/SelectiveStream.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace revu {

namespace {

// Function-local statics are created on first use, whatever the order of static initialisation.
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<const TSFDSCustomReader*>& ActiveReaders()
{
    // Holds raw pointers only; readers add and remove themselves in their constructor and
    // destructor.
    static std::vector<const TSFDSCustomReader*> readers;
    return readers;
}

} // namespace

// Codes outside the listed ones give "unknown result".
const char* ExtractResultText(int result)
{
    switch (result) {
    case exOk:
        return "ok";
    case exNoMemory:
        return "out of memory";
    case exDigestMismatch:
        return "MD5 digest does not match";
    case exCannotOpenEntry:
        return "entry missing or cannot be opened";
    case exNoDestination:
        return "destination missing or cannot be created";
    case exReadFailed:
        return "reading the entry failed";
    case exWriteFailed:
        return "writing the destination failed";
    case exAborted:
        return "stopped";
    default:
        return "unknown result";
    }
}

std::unique_ptr<TStream> OpenFileForReading(const std::string& fileName)
{
    return std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
}

size_t ActiveReaderCount()
{
    const std::lock_guard lock(RegistryMutex());
    // The count is taken under the lock and may change as soon as the lock is released.
    return ActiveReaders().size();
}

bool IsActiveReader(const TSFDSCustomReader* reader)
{
    const std::lock_guard lock(RegistryMutex());
    const auto& readers = ActiveReaders();
    return std::find(readers.begin(), readers.end(), reader) != readers.end();
}

// --- TSFDSCustomSource / TSFDSCustomReader -------------------------------

int64_t TSFDSCustomSource::Seek(int64_t offset, TSeekOrigin origin)
{
    // With no source, a seek reports position 0.
    return source_ ? source_->Seek(offset, origin) : 0;
}

TSFDSCustomReader::TSFDSCustomReader()
{
    const std::lock_guard lock(RegistryMutex());
    ActiveReaders().push_back(this);
}

TSFDSCustomReader::~TSFDSCustomReader()
{
    const std::lock_guard lock(RegistryMutex());
    auto& readers = ActiveReaders();
    readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
}

int64_t TSFDSCustomReader::Read(void* /*buffer*/, int64_t /*count*/)
{
    // The reader itself is not a data stream; entries are read through OpenStream.
    throw ESFDSInvalidStreamOperation(SDozeReaderRead);
}

int64_t TSFDSCustomReader::Write(const void* /*buffer*/, int64_t /*count*/)
{
    throw ESFDSInvalidStreamOperation(SDozeReaderWrite);
}

void TSFDSCustomReader::ParseContainer(int nameMode, bool uniqueNames)
{
    nameMode_ = nameMode;
    uniqueNames_ = uniqueNames;
    // Places the source at the container start before parsing; the name settings are stored and
    // also passed to the parser.
    source_->Seek(baseOffset_, TSeekOrigin::soBeginning);
    TSFDSCustomStreamParser parser(source_.get(), name_, baseOffset_);
    parser.Parse(&extraInfo_, &entries_, nameMode, uniqueNames);
    values_ = parser.Values();
    // onEntryListed_ is called once per entry, in table order, after the whole table is parsed.
    if (onEntryListed_)
        for (const auto& record : entries_)
            onEntryListed_(record);
}

const DOZE_FileEntryRecord* TSFDSCustomReader::FindEntry(const std::string& name) const
{
    const int index = IndexOfEntry(name);
    return index < 0 ? nullptr : &entries_[static_cast<size_t>(index)];
}

// A linear, ASCII case-insensitive search; among duplicate names the first one wins.
int TSFDSCustomReader::IndexOfEntry(const std::string& name) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (SameTextAscii(entries_[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

std::unique_ptr<TStream> TSFDSCustomReader::OpenStream(const std::string& name, int64_t& size)
{
    const int index = IndexOfEntry(name);
    if (index < 0)
        throw ESFDSException(SDozeStreamMissing);
    return OpenStream(index, size);
}

std::unique_ptr<TStream> TSFDSCustomReader::OpenStream(int index, int64_t& size)
{
    if (index < 0 || index >= EntryCount())
        throw ESFDSException(SDozeStreamMissing);
    const DOZE_FileEntryRecord& record = entries_[static_cast<size_t>(index)];
    // size is set before the range check, so it holds the record's size even when an exception
    // follows.
    size = record.UncompressedSize;
    // The writer never stores a range outside the container; refuse one rather
    // than read bytes that are not the entry's.
    if (record.DataStart < 0 || record.DataEnd < record.DataStart || record.DataEnd > containerSize_)
        throw ESFDSException(FormatMessage(SDozeEntryOutside, DisplayText(record.Name)));
    // Record offsets are relative to the container, so baseOffset_ is added: a base of 1000 and a
    // DataStart of 16 give 1016.
    const int64_t start = baseOffset_ + record.DataStart;
    const int64_t end = baseOffset_ + record.DataEnd;
    bool windowed = false;
    std::unique_ptr<TStream> stream = OpenRangeSource(windowed, start, end);
    // A source that does not limit itself is wrapped so that reads stop at end.
    if (!windowed)
        stream = std::make_unique<TSelectiveStream>(std::move(stream), start, end);
    if (record.CompressionId != 0) {
        const auto factory = FindCompressionFormat(record.CompressionId);
        if (!factory)
            throw ESFDSDecompressionError(FormatMessage(SDozeUnknownCompression, CompressionIdText(record.CompressionId)));
        // The decompressor replaces the raw stream and is given the uncompressed size.
        stream = factory(std::move(stream), record.UncompressedSize);
    }
    return stream;
}

int TSFDSCustomReader::Fail(int code, bool raise, const std::string& message) const
{
    // The message is kept for callers that do not raise. exAborted raises its own exception type,
    // so a stop can be told apart from a failure.
    lastError_ = message;
    if (!raise)
        return code;
    if (code == exAborted)
        throw ESFDSUserAbortedOperation(message);
    throw ESFDSException(message);
}

int TSFDSCustomReader::ExtractEntry(int index, const std::string& targetFileName, bool raise,
                                    const TSFDSProgressEvent& progress, bool testOnly, bool toFile, TStream* target)
{
    constexpr int64_t blockSize = kDozeBlockSize;
    if (index < 0 || index >= EntryCount())
        return Fail(exCannotOpenEntry, raise, SDozeStreamMissing);
    // A destination is needed only when not testing: a file name for toFile, otherwise a stream.
    if (!testOnly && ((toFile && targetFileName.empty()) || (!toFile && target == nullptr)))
        return Fail(exNoDestination, raise, "No destination was given for the entry.");

    // Cleared so that a successful extraction leaves no earlier message behind.
    lastError_.clear();
    const DOZE_FileEntryRecord& record = entries_[static_cast<size_t>(index)];
    TMD5 md5;
    std::unique_ptr<TStream> entryStream;
    int64_t size = 0;
    try {
        entryStream = OpenStream(index, size);
    } catch (const std::exception& e) {
        return Fail(exCannotOpenEntry, raise, e.what());
    }

    std::unique_ptr<TFileStream> file;
    if (toFile && !testOnly) {
        try {
            const auto folder = FsPath(targetFileName).parent_path();
            // Missing parent folders are created before the file.
            if (!folder.empty() && !std::filesystem::exists(folder))
                std::filesystem::create_directories(folder);
            file = std::make_unique<TFileStream>(targetFileName, TFileMode::fmCreate);
        } catch (const std::exception& e) {
            // File-creation errors are rethrown unchanged rather than passed through Fail.
            if (raise)
                throw;
            lastError_ = e.what();
            return exNoDestination;
        }
        target = file.get();
    }

    // Large entries written to a target without a progress event digest on a
    // second thread; nobody can tell the two paths apart but by the clock.
    constexpr int64_t overlapFrom = 4 << 20;
    bool stop = false;
    std::string error;
    TCopyOutcome outcome = TCopyOutcome::Done;
    try {
        // The overlapped path is taken only for uncompressed entries of at least 4 << 20 = 4194304
        // stored bytes that are really written and have no progress event. All other entries are
        // copied block by block.
        if (!testOnly && !progress && record.DataEnd - record.DataStart >= overlapFrom && record.CompressionId == 0) {
            outcome = CopyAndDigestOverlapped(*entryStream, *target, md5, error);
        } else {
            // Runs after each block; the progress handler may set stop to true, which ends the
            // copy.
            const TCopyBlockEvent afterBlock = [&](int64_t block, int64_t soFar) {
                if (progress)
                    progress(*this, stop, record.Name, targetFileName, block, record.UncompressedSize, soFar);
                return stop;
            };
            // Testing passes a null target, so only the digest is computed.
            outcome = CopyAndDigest(*entryStream, testOnly ? nullptr : target, md5, blockSize, afterBlock, error);
        }
    } catch (const std::bad_alloc&) {
        // Allocation failure maps to exNoMemory; other exceptions from the copy pass out
        // unchanged.
        return Fail(exNoMemory, raise, "Not enough memory to extract the entry.");
    }
    if (outcome == TCopyOutcome::ReadFailed)
        return Fail(exReadFailed, raise, error);
    if (outcome == TCopyOutcome::WriteFailed)
        return Fail(exWriteFailed, raise,
                    "Writing the entry \"" + DisplayText(record.Name) + "\" failed" +
                        (error.empty() ? std::string(".") : ": " + DisplayText(error)));
    // A stop is checked after read and write failures, so those failures take precedence.
    if (stop)
        return Fail(exAborted, raise, "The extraction was stopped.");
    // Digests are compared with the first entry of the same name, as lookups by
    // name would find it.
    const DOZE_FileEntryRecord* reference = FindEntry(record.Name);
    // The digest of every byte copied is compared with the Digest stored in the reference record.
    if (reference == nullptr || md5.Final() != reference->Digest)
        return Fail(exDigestMismatch, raise, "The data of the entry \"" + DisplayText(record.Name) + "\" is corrupted (MD5 Error).");
    return exOk;
}

int TSFDSCustomReader::ExtractEntryByName(const std::string& name, const std::string& targetFileName, bool raise,
                                          const TSFDSProgressEvent& progress, bool testOnly, bool toFile,
                                          TStream* target)
{
    // An unknown name gives index -1, which ExtractEntry reports as exCannotOpenEntry.
    return ExtractEntry(IndexOfEntry(name), targetFileName, raise, progress, testOnly, toFile, target);
}

// --- TSFDSFileReader -----------------------------------------------------

TSFDSFileReader::TSFDSFileReader(const std::string& fileName, int64_t baseOffset,
                                 const std::array<uint8_t, 16>* expectedFormatId, TSFDSFormatCheck formatCheck,
                                 TSFDSEntryListedEvent onEntryListed, int nameMode, bool uniqueNames,
                                 int64_t containerSize, TFileOpener opener)
    : opener_(opener ? std::move(opener) : TFileOpener(OpenFileForReading))
{
    // A failure leaves the constructor; the base destructor takes the reader
    // out of the active list again.
    source_ = opener_(fileName);
    name_ = fileName;
    if (!source_)
        throw ESFDSNilSourceStream(SDozeNilSource);
    baseOffset_ = baseOffset;
    if (expectedFormatId != nullptr)
        expectedFormatId_ = *expectedFormatId;
    // Without a check, every format id is accepted.
    formatCheck_ = formatCheck ? std::move(formatCheck) : TSFDSFormatCheck([](const std::array<uint8_t, 16>&) { return true; });
    onEntryListed_ = std::move(onEntryListed);
    const int64_t available = std::max<int64_t>(source_->Size() - baseOffset, 0);
    // A negative containerSize means all bytes after baseOffset; a larger one is cut to what is
    // there. A file of 5000 bytes with base 1000 and a request of 10000 gives 4000.
    containerSize_ = containerSize < 0 ? available : std::min(containerSize, available);
    // Parsing happens in the constructor, so a constructed reader already holds its entry list.
    ParseContainer(nameMode, uniqueNames);
}

std::unique_ptr<TStream> TSFDSFileReader::OpenRangeSource(bool& alreadyWindowed, int64_t /*start*/, int64_t /*end*/)
{
    // Each call opens a new stream over the whole file, independent of source_, and OpenStream
    // then limits it to the entry's range.
    alreadyWindowed = false;
    return opener_(name_);
}

} // namespace revu
