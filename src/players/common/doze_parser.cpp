/*
 * Reads a DOZE container from a source stream whose data starts at a base offset: the fixed
 * header, the info section of typed values, and the entry table, whose MD5 digest is checked
 * before any record is read. Parse runs these steps in file order. It seeks to the info section,
 * then to the table, and reads the table through a TSelectiveStream window that a registered
 * decompressor may wrap. Header values stay in the parser, while extra fields and entry records go
 * into lists the caller passes; either list may be null to skip it. Every format error throws.
 */
#include "players/common/doze_parser.h"

#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "base/Text8.h"
#include "players/common/SelectiveStream.h"
#include "players/common/doze_compression.h"
#include "players/common/doze_exceptions.h"
#include "players/common/doze_streamingutils.h"

#include <algorithm>
#include <cstring>

namespace revu {

using namespace doze;

namespace {

// Tables up to this size are read once into memory; larger ones are streamed
// twice (digest, then records) so that a lying header costs no memory.
constexpr int64_t kTableInMemoryLimit = 64LL << 20;

bool AddOffset(int64_t base, int64_t offset, int64_t& result)
{
    // Rejects both signed overflow and a negative sum, so a header offset never produces a
    // position before the start of the stream: base 100 with offset -200 fails.
    return !__builtin_add_overflow(base, offset, &result) && result >= 0;
}

} // namespace

void TSFDSFileExtraInfoList::Set(TSFDSFileExtraInfoField field)
{
    for (auto& existing : fields_) {
        if (SameTextAscii(existing.Name, field.Name)) {
            existing = std::move(field);
            return;
        }
    }
    fields_.push_back(std::move(field));
}

const TSFDSFileExtraInfoField* TSFDSFileExtraInfoList::Find(const std::string& name) const
{
    for (const auto& field : fields_)
        if (SameTextAscii(field.Name, name))
            return &field;
    return nullptr;
}

// Modes 1 and 2 give backslash-separated names with NUL : * ? " < > | removed. Mode 3 gives
// slash-separated names and removes only NUL. Both modes collapse runs of separators, so in mode 1
// "a//b:c" becomes a\bc.
std::string NormalizeEntryName(const std::string& name, int nameMode)
{
    std::string out;
    if (nameMode == 1 || nameMode == 2) {
        for (char c : name) {
            if (c == '/')
                c = '\\';
            if (c == '\0' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
                continue;
            if (c == '\\' && !out.empty() && out.back() == '\\')
                continue;
            out += c;
        }
        return out;
    }
    if (nameMode == 3) {
        for (char c : name) {
            if (c == '\\')
                c = '/';
            if (c == '\0')
                continue;
            if (c == '/' && !out.empty() && out.back() == '/')
                continue;
            out += c;
        }
        return out;
    }
    return name;
}

TSFDSCustomStreamParser::TSFDSCustomStreamParser(TStream* source, std::optional<std::string> sourceName,
                                                 int64_t baseOffset)
    : source_(source), name_(sourceName.value_or(SDozeUnnamedSource)), base_(baseOffset)
{
    if (source_ == nullptr)
        throw ESFDSNilSourceStream(SDozeNilSource);
}

void TSFDSCustomStreamParser::Fail(const char* pattern) const
{
    throw ESFDSException(FormatMessage(pattern, name_));
}

void TSFDSCustomStreamParser::Parse(TSFDSFileExtraInfoList* extraInfo, TSFDS_FileEntrys* entries, int nameMode,
                                    bool uniqueNames)
{
    // Reset first because ReadRecords adds into TotalUncompressedSize; a second Parse would
    // otherwise count on from the first.
    values_ = TSFDSHeaderValues{};
    TStream& src = *source_;

    char signature[5];
    src.ReadBuffer(signature, 5);
    // The five-byte signature is compared ASCII case-insensitively, while the four-byte
    // little-endian magic that follows must match exactly.
    if (!SameTextAscii(std::string(signature, 5), ".DOZE"))
        Fail(SDozeNotDoze);
    if (ReadLE<uint32_t>(src) != kDozeMagic)
        Fail(SDozeNotDoze);
    src.ReadBuffer(values_.FormatId.data(), 16);
    if (ReadLE<uint8_t>(src) == 0)
        Fail(SDozeIncomplete);
    values_.EntryCount = ReadLE<int32_t>(src);
    ReadLE<int32_t>(src); // AuxHeaderValue, not interpreted
    values_.TableStart = ReadLE<int64_t>(src);
    values_.TableEnd = ReadLE<int64_t>(src);
    values_.TableCompressionId = ReadLE<uint8_t>(src);
    src.ReadBuffer(values_.TableDigest.data(), 16);
    values_.AuxHeaderStamp = ReadLE<int64_t>(src);
    values_.InfoOffset = ReadLE<int64_t>(src);

    int64_t infoAt = 0;
    // An unusable info position raises a plain read error, not one of the DOZE messages.
    if (!AddOffset(base_, values_.InfoOffset, infoAt))
        throw EReadError(SReadError);
    src.Seek(infoAt, TSeekOrigin::soBeginning);
    ReadInfoSection(extraInfo);

    int64_t tableAt = 0;
    int64_t tableEnd = 0;
    // The table must start inside the source; if its end overflows, the end is set to the start.
    if (!AddOffset(base_, values_.TableStart, tableAt) || tableAt > src.Size())
        Fail(SDozeIncomplete);
    if (!AddOffset(base_, values_.TableEnd, tableEnd))
        tableEnd = tableAt;
    src.Seek(tableAt, TSeekOrigin::soBeginning);

    std::unique_ptr<TStream> window = std::make_unique<TSelectiveStream>(source_, tableAt, tableEnd);
    // Identifier 0 means the table is stored as is; any other identifier needs a registered
    // factory, or parsing stops here.
    if (values_.TableCompressionId != 0) {
        const auto factory = FindCompressionFormat(values_.TableCompressionId);
        if (!factory)
            throw ESFDSDecompressionError(FormatMessage(SDozeUnknownCompression, CompressionIdText(values_.TableCompressionId)));
        window = factory(std::move(window), -1);
    }

    // LoadTable returns the table bytes when they fit the in-memory limit and null otherwise; in
    // that case the records are read from the window again, after seeking it back to 0.
    std::unique_ptr<TStream> table = LoadTable(*window);
    if (entries != nullptr) {
        TStream& records = table ? *table : *window;
        records.Seek(0, TSeekOrigin::soBeginning);
        ReadRecords(records, *entries, nameMode, uniqueNames);
    }
}

// Reads the info section's typed values in stored order (three texts, a number, a text, a number,
// two texts), then a 64-bit count of named fields.
void TSFDSCustomStreamParser::ReadInfoSection(TSFDSFileExtraInfoList* extraInfo)
{
    TStream& src = *source_;
    values_.InfoText1 = ReadTypedText(src);
    values_.InfoText2 = ReadTypedText(src);
    values_.InfoText3 = ReadTypedText(src);
    values_.InfoNumber1 = ReadTypedInt32(src);
    values_.InfoText4 = ReadTypedText(src);
    values_.InfoNumber2 = ReadTypedInt32(src);
    values_.InfoText5 = ReadTypedText(src);
    values_.InfoText6 = ReadTypedText(src);
    const int64_t count = ReadTypedInt64(src);
    // The caller's list is cleared before any field is read, so fields from an earlier parse never
    // mix with these.
    if (extraInfo != nullptr)
        extraInfo->Clear();
    // Each field costs at least a few bytes, so a lying count ends at the
    // first read past the section instead of looping for long.
    for (int64_t i = 0; i < count; ++i) {
        TSFDSFileExtraInfoField field;
        field.Name = ReadTypedText(src);
        const int64_t kind = ReadTypedInt64(src);
        // Kinds outside 0 to 4 are read as a byte block: kind 7 takes the Bytes branch and needs a
        // binary-coded value next.
        field.Kind = (kind < 0 || kind > 4) ? TExtraInfoKind::Bytes : static_cast<TExtraInfoKind>(kind);
        switch (field.Kind) {
        case TExtraInfoKind::Text:
            field.Bytes = ReadTypedText(src);
            break;
        case TExtraInfoKind::Int64:
            field.Int64Value = ReadTypedInt64(src);
            break;
        case TExtraInfoKind::Date:
            field.DateValue = ReadTypedDate(src);
            break;
        case TExtraInfoKind::Boolean:
            // Only the low byte counts, so a stored 256 reads as false.
            field.BoolValue = (ReadTypedInt32(src) & 0xFF) != 0;
            break;
        case TExtraInfoKind::Bytes:
            field.Bytes = ReadTypedBytes(src);
            break;
        }
        if (extraInfo != nullptr)
            extraInfo->Set(std::move(field));
    }
}

// Reads the window in kDozeBlockSize blocks and hashes every byte. Bytes are copied into memory
// until the copy would pass kTableInMemoryLimit; from then on they are only hashed. A short read
// ends the loop, so a table whose size is an exact multiple of the block size costs one more read,
// which returns 0.
std::unique_ptr<TStream> TSFDSCustomStreamParser::LoadTable(TStream& window)
{
    window.Seek(0, TSeekOrigin::soBeginning);
    TMD5 md5;
    std::vector<uint8_t> block(kDozeBlockSize);
    auto copy = std::make_unique<TMemoryStream>();
    bool keep = true;
    for (;;) {
        const int64_t got = window.Read(block.data(), kDozeBlockSize);
        if (got > 0) {
            md5.Update(block.data(), static_cast<size_t>(got));
            if (keep && static_cast<int64_t>(copy->Bytes().size()) + got <= kTableInMemoryLimit) {
                copy->Bytes().insert(copy->Bytes().end(), block.begin(), block.begin() + got);
            } else if (keep) {
                keep = false;
                copy.reset();
            }
        }
        if (got < kDozeBlockSize)
            break;
    }
    // The digest is checked before any record is parsed, so no entry ever comes from a table that
    // fails it.
    if (md5.Final() != values_.TableDigest)
        Fail(SDozeTableCorrupted);
    return keep ? std::move(copy) : nullptr;
}

// Appends EntryCount records to entries without clearing it first; each record starts with a
// four-byte DOZE tag followed by typed values in a fixed order.
void TSFDSCustomStreamParser::ReadRecords(TStream& table, TSFDS_FileEntrys& entries, int nameMode, bool uniqueNames)
{
    for (int32_t i = 0; i < values_.EntryCount; ++i) {
        char tag[4];
        table.ReadBuffer(tag, 4);
        if (!SameTextAscii(std::string(tag, 4), "DOZE"))
            Fail(SDozeTableInvalid);
        DOZE_FileEntryRecord record;
        record.StoredName = ReadTypedText(table);
        record.Name = NormalizeEntryName(record.StoredName, nameMode);
        if (uniqueNames) {
            // Names are checked ASCII case-insensitively against every record already in entries
            // and get .1, .2 and so on until free: a third "a.txt" becomes "a.txt.2".
            if (record.Name.empty() || record.Name[0] == ' ')
                record.Name = "Unnamed File";
            const std::string baseName = record.Name;
            auto taken = [&](const std::string& candidate) {
                return std::any_of(entries.begin(), entries.end(),
                                   [&](const DOZE_FileEntryRecord& e) { return SameTextAscii(e.Name, candidate); });
            };
            for (int n = 1; taken(record.Name); ++n)
                record.Name = baseName + "." + std::to_string(n);
        }
        record.UncompressedSize = ReadTypedInt64(table);
        record.AuxValue1 = ReadTypedInt32(table);
        record.DataStart = ReadTypedInt64(table);
        record.DataEnd = ReadTypedInt64(table);
        record.CompressionId = static_cast<uint8_t>(ReadTypedInt32(table) & 0xFF);
        record.AuxFlag = static_cast<uint8_t>(ReadTypedInt32(table) & 0xFF);
        table.ReadBuffer(record.Digest.data(), 16);
        record.AuxText = ReadTypedText(table);
        record.AuxValue2 = ReadTypedInt32(table);
        // The running total saturates instead of wrapping: INT64_MAX plus 1 stays INT64_MAX, and a
        // negative size that overflows downward gives INT64_MIN.
        if (__builtin_add_overflow(values_.TotalUncompressedSize, record.UncompressedSize,
                                   &values_.TotalUncompressedSize))
            values_.TotalUncompressedSize = record.UncompressedSize < 0 ? INT64_MIN : INT64_MAX;
        entries.push_back(std::move(record));
    }
}

} // namespace revu
