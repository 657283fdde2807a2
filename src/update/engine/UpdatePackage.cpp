/*
 * Reads and writes the update package format: fixed-size little-endian section headers and change
 * records with length-prefixed text fields, the check of a package file's header, and a writer.
 * The writer appends headers and records to a changes stream held in memory or in a temporary
 * file. EndSection goes back to fill in each section's length, and BeginSection, ChangesStream and
 * Write call it first. Write puts the label, a CRC placeholder and two flag bytes, LH5-packs the
 * whole changes stream with the collected seams, then stores the CRC and renames the finished file
 * into place.
 */
#include "update/engine/UpdatePackage.h"

#include "base/Errors.h"
#include "base/FsPath.h"
#include "base/LittleEndian.h"
#include "players/common/SelectiveStream.h"
#include "update/engine/Lh5Unit.h"
#include "update/engine/TemporaryFileStream.h"
#include "update/engine/UpdateErrors.h"

#include <algorithm>
#include <filesystem>

namespace revu {

namespace {

// A length byte, the text, padding up to the field's size.
std::string ReadShortText(const uint8_t* field, size_t size)
{
    // The length byte is clamped to the field, so a damaged field cannot reach past it: a 32-byte
    // field whose length byte says 200 yields 31 characters.
    const size_t length = std::min<size_t>(field[0], size - 1);
    return std::string(reinterpret_cast<const char*>(field + 1), length);
}

void PutShortText(uint8_t* field, size_t size, const std::string& text)
{
    // Text that does not fit raises instead of being cut; a 256-byte name field takes at most 255
    // characters, a 32-byte version field 31.
    if (text.size() > size - 1)
        throw EWriteError("\"" + text + "\" is longer than " + std::to_string(size - 1) + " characters.");
    field[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), field + 1);
}

void PutFingerprint(uint8_t* at, const TFileFingerprint& f)
{
    // 12 bytes: the CRC-32, then the high and the low 32 bits of the size.
    StoreLE<uint32_t>(at, f.CRC32);
    StoreLE<uint32_t>(at + 4, f.SizeHigh);
    StoreLE<uint32_t>(at + 8, f.SizeLow);
}

TFileFingerprint GetFingerprint(const uint8_t* at)
{
    return {LoadLE<uint32_t>(at), LoadLE<uint32_t>(at + 4), LoadLE<uint32_t>(at + 8)};
}

bool ReadFull(TStream& s, uint8_t* buffer, int64_t count)
{
    // A short read gives false, and each caller turns that into its own error or end of input.
    return s.ReadUpTo(buffer, count) == count;
}

} // namespace

bool TChangeRecord::Read(TStream& stream)
{
    uint8_t raw[kChangeRecordSize];
    if (!ReadFull(stream, raw, kChangeRecordSize))
        return false;
    // Record layout: a 256-byte name field, the old fingerprint at 256, the new one at 268, the
    // date at 280 and the action byte at 284, 285 bytes in all.
    FileName = ReadShortText(raw, 256);
    OldFile = GetFingerprint(raw + 256);
    NewFile = GetFingerprint(raw + 268);
    FileDate = LoadLE<int32_t>(raw + 280);
    Action = raw[284];
    return true;
}

void TChangeRecord::Write(TStream& stream) const
{
    // Zeroed, so the padding after each text is zeros.
    uint8_t raw[kChangeRecordSize] = {};
    PutShortText(raw, 256, FileName);
    PutFingerprint(raw + 256, OldFile);
    PutFingerprint(raw + 268, NewFile);
    StoreLE<int32_t>(raw + 280, FileDate);
    raw[284] = Action;
    stream.WriteBuffer(raw, kChangeRecordSize);
}

bool TSectionHeader::Read(TStream& stream)
{
    uint8_t raw[kSectionHeaderSize];
    if (!ReadFull(stream, raw, kSectionHeaderSize))
        return false;
    // Header layout: the section length, then two 32-byte version fields, 68 bytes in all.
    SectionLength = LoadLE<int32_t>(raw);
    OldVersion = ReadShortText(raw + 4, 32);
    NewVersion = ReadShortText(raw + 36, 32);
    return true;
}

void TSectionHeader::Write(TStream& stream) const
{
    uint8_t raw[kSectionHeaderSize] = {};
    StoreLE<int32_t>(raw, SectionLength);
    PutShortText(raw + 4, 32, OldVersion);
    PutShortText(raw + 36, 32, NewVersion);
    stream.WriteBuffer(raw, kSectionHeaderSize);
}

std::unique_ptr<TStream> OpenPackage(const std::string& fileName)
{
    std::error_code ec;
    // Checked first, so a missing file gets its own message rather than the general reading error.
    if (!std::filesystem::exists(FsPath(fileName), ec))
        throw EUpdateFileError(FormatMessage(SCantFindChanges, fileName));
    try {
        return std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
    } catch (const EStreamError&) {
        throw EUpdateFileError(FormatMessage(SErrorReadingChanges, fileName));
    }
}

TPackageFlags CheckPackageHeader(TStream& package, const std::string& fileName)
{
    char label[15];
    if (!ReadFull(package, reinterpret_cast<uint8_t*>(label), 15))
        throw EUpdateFileError(FormatMessage(SErrorReadingChanges, fileName));
    const std::string found(label, 15);
    // The label must match all 15 bytes exactly.
    if (found != kUpdateIDLabel) {
        throw EUpdateFileError(FormatMessage(SNotAnUpdateFile, {fileName, kUpdateIDLabel, found}));
    }
    uint8_t crcField[4];
    if (!ReadFull(package, crcField, 4))
        throw EUpdateFileError(FormatMessage(STooShortForAnUpdateFile, fileName));
    const uint32_t bodyCrc = LoadLE<uint32_t>(crcField);
    // The checksum covers everything after the CRC field, the flags and the packed changes, as
    // Write computes it.
    if (StreamCRC32(package) != bodyCrc)
        throw EUpdateFileError(SInvalidChanges);
    uint8_t flags[2];
    if (!ReadFull(package, flags, 2))
        throw EUpdateFileError(FormatMessage(SErrorReadingChanges, fileName));
    // Same order as Write puts them: AllOrNothing, then AllowNewName.
    return {flags[0] != 0, flags[1] != 0};
}

TUpdatePackageWriter::TUpdatePackageWriter() : changes_(std::make_unique<TMemoryStream>()) {}

TUpdatePackageWriter::TUpdatePackageWriter(const std::string& scratchFolder)
{
    auto file = std::make_unique<TTemporaryFileStream>(scratchFolder, "revu-mkupdate");
    if (!file->Usable())
        throw EWriteError(FormatMessage("Cannot make a temporary file in\r\n   %s", scratchFolder));
    changes_ = std::move(file);
}

TUpdatePackageWriter::~TUpdatePackageWriter() = default;

void TUpdatePackageWriter::BeginSection(const std::string& oldVersion, const std::string& newVersion)
{
    EndSection();
    // The header is written with length 0; the length counts the header itself, so a section
    // holding one delete record ends up 68 + 285 = 353.
    sectionStart_ = changes_->Position();
    TSectionHeader header;
    header.OldVersion = oldVersion;
    header.NewVersion = newVersion;
    header.Write(*changes_);
}

void TUpdatePackageWriter::EndSection()
{
    // -1 means no section is open, so repeated calls do nothing.
    if (sectionStart_ < 0)
        return;
    const int64_t end = changes_->Position();
    changes_->Seek(sectionStart_, TSeekOrigin::soBeginning);
    // SectionLength is the header's first field, so it is patched at the section's start.
    WriteLE<int32_t>(*changes_, static_cast<int32_t>(end - sectionStart_));
    changes_->Seek(end, TSeekOrigin::soBeginning);
    sectionStart_ = -1;
}

void TUpdatePackageWriter::AddPatch(const TChangeRecord& record, const std::string& difference)
{
    TMemoryStream stream(std::vector<uint8_t>(difference.begin(), difference.end()));
    AddPatch(record, stream);
}

void TUpdatePackageWriter::AddPatch(const TChangeRecord& record, TStream& difference, const std::vector<int64_t>& seams)
{
    const int64_t start = difference.Position();
    // Only the bytes from the current position to the end are taken.
    const int64_t size = difference.Size() - start;
    const uint32_t crc = StreamCRC32(difference);
    TChangeRecord r = record;
    r.Action = caPatch;
    r.Write(*changes_);
    // The length counts the difference and the 4-byte CRC after it: a 1000-byte difference gives
    // 1004.
    WriteLE<int32_t>(*changes_, static_cast<int32_t>(size + 4));
    for (const int64_t seam : seams)
        seams_.push_back(changes_->Position() + seam);
    changes_->CopyFrom(difference, size);
    WriteLE<uint32_t>(*changes_, crc);
}

void TUpdatePackageWriter::AddFile(const TChangeRecord& record, const std::string& content)
{
    TMemoryStream stream(std::vector<uint8_t>(content.begin(), content.end()));
    AddFile(record, stream, static_cast<int64_t>(content.size()));
}

void TUpdatePackageWriter::AddFile(const TChangeRecord& record, TStream& content, int64_t size)
{
    TChangeRecord r = record;
    // Every action other than caReplace is written as caAdd.
    if (r.Action != caReplace)
        r.Action = caAdd;
    // The record has no length field of its own; the size goes into NewFile. For 5368709120 bytes,
    // high is 1 and low is 1073741824.
    r.NewFile.SizeLow = static_cast<uint32_t>(size);
    r.NewFile.SizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
    r.Write(*changes_);
    changes_->CopyFrom(content, size);
}

void TUpdatePackageWriter::AddDelete(const TChangeRecord& record)
{
    TChangeRecord r = record;
    r.Action = caDelete;
    r.Write(*changes_);
}

void TUpdatePackageWriter::AddUnknown(TChangeRecord record, uint8_t action, const std::string& data)
{
    record.Action = action;
    record.Write(*changes_);
    // The length lets a reader skip a record whose action it does not know.
    WriteLE<int32_t>(*changes_, static_cast<int32_t>(data.size()));
    changes_->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

void TUpdatePackageWriter::AddRaw(const std::string& bytes)
{
    changes_->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

int64_t TUpdatePackageWriter::ChangesSize()
{
    return changes_->Position(); // records are only ever appended
}

const std::vector<uint8_t>& TUpdatePackageWriter::ChangesStream()
{
    EndSection();
    // Only a writer built without a scratch folder keeps its changes in memory.
    auto* memory = dynamic_cast<TMemoryStream*>(changes_.get());
    if (memory == nullptr)
        throw EWriteError("The changes of this package are kept in a file, not in memory.");
    return memory->Bytes();
}

namespace {

// Counts what is written and keeps none of it.
class TCountingStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t count) override
    {
        size_ += count;
        return count;
    }
    // Returning the count makes position queries report the bytes written so far.
    int64_t Seek(int64_t, TSeekOrigin) override { return size_; }
    int64_t Written() const { return size_; }

private:
    int64_t size_ = 0;
};

} // namespace

int64_t TUpdatePackageWriter::PackedSize(int64_t from, int64_t to)
{
    const int64_t end = changes_->Position();
    // Reading the range moves the changes stream's position, so it is put back to the end
    // afterwards for later appends.
    TSelectiveStream range(changes_.get(), from, to);
    TCountingStream packed;
    std::vector<int64_t> seams;
    for (const int64_t seam : seams_) {
        // Only seams strictly inside the range count, shifted to be relative to its start.
        if (seam > from && seam < to)
            seams.push_back(seam - from);
    }
    EncodeLh5(range, packed, seams);
    changes_->Seek(end, TSeekOrigin::soBeginning);
    return packed.Written() - 4; // without the unpacked size in front
}

void TUpdatePackageWriter::Write(const std::string& fileName, TPackageFlags flags)
{
    EndSection();
    const int64_t end = changes_->Position();
    const std::string temp = fileName + ".part";
    try {
        {
            TFileStream out(temp, TFileMode::fmCreate);
            out.WriteBuffer(kUpdateIDLabel.data(), 15);
            // A placeholder; the CRC can be computed only once the packed body is written.
            WriteLE<uint32_t>(out, 0); // the body's CRC, once the body is there
            WriteLE<uint8_t>(out, flags.AllOrNothing ? 1 : 0);
            WriteLE<uint8_t>(out, flags.AllowNewName ? 1 : 0);
            changes_->Seek(0, TSeekOrigin::soBeginning);
            EncodeLh5(*changes_, out, seams_);
            // The CRC starts at byte 19, after label and CRC field, matching CheckPackageHeader.
            out.Seek(19, TSeekOrigin::soBeginning);
            const uint32_t crc = StreamCRC32(out);
            out.Seek(15, TSeekOrigin::soBeginning);
            WriteLE<uint32_t>(out, crc);
        }
        // The stream's scope has closed by now, so the file is whole and closed before it replaces
        // fileName.
        std::filesystem::rename(FsPath(temp), FsPath(fileName));
    } catch (...) {
        // On any failure the partial file goes and the changes stream is put back at its end, so
        // the writer can keep appending; the exception passes on.
        RemoveFileAt(temp);
        changes_->Seek(end, TSeekOrigin::soBeginning);
        throw;
    }
    changes_->Seek(end, TSeekOrigin::soBeginning);
}

} // namespace revu
