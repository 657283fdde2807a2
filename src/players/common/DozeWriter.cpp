/*
 * Assembles a DOZE container in one pass. It writes a zeroed header placeholder, then the info
 * section and entry data in the chosen layout and data order, then the entry table, and finally
 * fills in the header and writes it over the placeholder. Each entry holds either bytes or a file
 * path copied in blocks, and its record's offsets, size and MD5 are taken while its data is
 * written. InfoSection and Table serialize with the typed writers, and all offsets count from the
 * container's base.
 */
#include "players/common/DozeWriter.h"

#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "players/common/doze_streamingutils.h"

#include <algorithm>
#include <numeric>

namespace revu {

using namespace doze;

// The returned reference is for setting the entry's other fields at once; a later Add may move the
// vector's storage and leave it dangling.
TDozeWriterEntry& TDozeWriter::Add(std::string name, std::string data)
{
    TDozeWriterEntry entry;
    entry.Name = std::move(name);
    entry.Data = std::move(data);
    entries_.push_back(std::move(entry));
    return entries_.back();
}

TDozeWriterEntry& TDozeWriter::AddFile(std::string name, std::string sourceFile)
{
    TDozeWriterEntry entry;
    entry.Name = std::move(name);
    entry.SourceFile = std::move(sourceFile);
    entries_.push_back(std::move(entry));
    return entries_.back();
}

std::string TDozeWriter::InfoSection() const
{
    TMemoryStream s;
    const uint8_t tc = options_.TextCode;
    // The 32-bit fields can't take the 64-bit integer code, so that code falls back to 0, the
    // smallest code that holds the value.
    const uint8_t ic = options_.IntegerCode == vaInt64 ? 0 : options_.IntegerCode;
    WriteTypedText(s, options_.InfoText1, tc);
    WriteTypedText(s, options_.InfoText2, tc);
    WriteTypedText(s, options_.InfoText3, tc);
    WriteTypedInt32(s, options_.InfoNumber1, ic);
    WriteTypedText(s, options_.InfoText4, tc);
    WriteTypedInt32(s, options_.InfoNumber2, ic);
    WriteTypedText(s, options_.InfoText5, tc);
    WriteTypedText(s, options_.InfoText6, tc);
    // The extra-field count and each field's kind are written as 64-bit values, followed by a
    // value whose type the kind picks.
    WriteTypedInt64(s, static_cast<int64_t>(options_.ExtraFields.size()), options_.IntegerCode);
    for (const auto& field : options_.ExtraFields) {
        WriteTypedText(s, field.Name, tc);
        WriteTypedInt64(s, static_cast<int64_t>(field.Kind), options_.IntegerCode);
        switch (field.Kind) {
        case TExtraInfoKind::Text:
            WriteTypedText(s, field.Bytes, tc);
            break;
        case TExtraInfoKind::Int64:
            WriteTypedInt64(s, field.Int64Value, options_.IntegerCode);
            break;
        case TExtraInfoKind::Date:
            WriteTypedDate(s, field.DateValue);
            break;
        case TExtraInfoKind::Boolean:
            WriteTypedInt32(s, field.BoolValue ? 1 : 0, ic);
            break;
        case TExtraInfoKind::Bytes:
            WriteTypedBytes(s, field.Bytes);
            break;
        }
    }
    return {s.Bytes().begin(), s.Bytes().end()};
}

std::string TDozeWriter::Table(const std::vector<DOZE_FileEntryRecord>& records) const
{
    TMemoryStream s;
    const uint8_t ic32 = options_.IntegerCode == vaInt64 ? 0 : options_.IntegerCode;
    for (const auto& r : records) {
        // One record per entry, in table order: the 4-byte tag, then the fields, with the 16-byte
        // digest written raw.
        s.WriteBuffer(options_.EntryTag.data(), 4);
        WriteTypedText(s, r.StoredName, options_.TextCode);
        WriteTypedInt64(s, r.UncompressedSize, options_.IntegerCode);
        WriteTypedInt32(s, r.AuxValue1, ic32);
        WriteTypedInt64(s, r.DataStart, options_.IntegerCode);
        WriteTypedInt64(s, r.DataEnd, options_.IntegerCode);
        WriteTypedInt32(s, r.CompressionId, ic32);
        WriteTypedInt32(s, r.AuxFlag, ic32);
        s.WriteBuffer(r.Digest.data(), 16);
        WriteTypedText(s, r.AuxText, options_.TextCode);
        WriteTypedInt32(s, r.AuxValue2, ic32);
    }
    return {s.Bytes().begin(), s.Bytes().end()};
}

TDozeWriteResult TDozeWriter::Write(TStream& out) const
{
    // The header takes exactly 5 signature bytes, and each table record takes exactly 4 tag bytes.
    if (options_.Signature.size() != 5 || options_.EntryTag.size() != 4)
        throw EWriteError("A DOZE signature has 5 characters and an entry tag 4.");
    // Offsets stored in the container count from here, so a container written after other data
    // still starts at 0.
    const int64_t base = out.Position();
    TDozeWriteResult result;
    result.Records.resize(entries_.size());

    std::vector<size_t> order = options_.DataOrder;
    if (order.empty()) {
        order.resize(entries_.size());
        std::iota(order.begin(), order.end(), size_t{0});
    }
    std::vector<size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<size_t> identity(entries_.size());
    std::iota(identity.begin(), identity.end(), size_t{0});
    // A permutation sorts back to 0..n-1. For three entries, {2,0,1} passes, while {2,0,0} sorts
    // to {0,0,2} and is refused.
    if (sorted != identity)
        throw EWriteError("The data order must name every entry once.");

    std::vector<uint8_t> zeros(kDozeHeaderSize, 0);
    // A placeholder, because the header needs the table's offsets and digest, which are known only
    // once the table is written.
    out.WriteBuffer(zeros.data(), kDozeHeaderSize);
    int64_t position = kDozeHeaderSize;

    const std::string info = InfoSection();
    if (options_.Layout == TDozeLayout::InfoDataTable) {
        result.InfoOffset = position;
        out.WriteBuffer(info.data(), static_cast<int64_t>(info.size()));
        position += static_cast<int64_t>(info.size());
    }

    std::vector<uint8_t> block(1 << 20);
    // Data goes in data order, but each record lands at its table index. With order {1,0}, entry
    // 1's data comes first, yet record 0 still describes entry 0.
    for (const size_t index : order) {
        const TDozeWriterEntry& entry = entries_[index];
        DOZE_FileEntryRecord& record = result.Records[index];
        record.Name = record.StoredName = entry.Name;
        record.AuxValue1 = entry.AuxValue1;
        record.CompressionId = entry.CompressionId;
        record.AuxFlag = entry.AuxFlag;
        record.AuxText = entry.AuxText;
        record.AuxValue2 = entry.AuxValue2;
        record.DataStart = position;
        TMD5 md5;
        int64_t length = 0;
        if (!entry.SourceFile.empty()) {
            TFileStream in(entry.SourceFile, TFileMode::fmOpenRead);
            for (;;) {
                const int64_t got = in.Read(block.data(), static_cast<int64_t>(block.size()));
                // A read of 0 or less ends the file.
                if (got <= 0)
                    break;
                md5.Update(block.data(), static_cast<size_t>(got));
                out.WriteBuffer(block.data(), got);
                length += got;
            }
        } else {
            md5.Update(entry.Data.data(), entry.Data.size());
            out.WriteBuffer(entry.Data.data(), static_cast<int64_t>(entry.Data.size()));
            length = static_cast<int64_t>(entry.Data.size());
        }
        position += length;
        record.DataEnd = position;
        // Overrides let tests store false sizes or digests; otherwise the measured length and MD5
        // are kept.
        record.UncompressedSize = entry.UncompressedSizeOverride.value_or(length);
        record.Digest = entry.DigestOverride.value_or(md5.Final());
    }

    // Built from records that now all carry their offsets.
    const std::string table = Table(result.Records);
    result.TableStart = position;
    out.WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
    position += static_cast<int64_t>(table.size());
    result.TableEnd = position;

    if (options_.Layout == TDozeLayout::DataTableInfo) {
        result.InfoOffset = position;
        out.WriteBuffer(info.data(), static_cast<int64_t>(info.size()));
        position += static_cast<int64_t>(info.size());
    }
    result.ContainerSize = position;

    // Header fields sit at fixed byte offsets, each number little-endian. The table compression id
    // is only stored; the table itself is written as built.
    uint8_t header[kDozeHeaderSize] = {};
    std::copy(options_.Signature.begin(), options_.Signature.end(), header);
    StoreLE<uint32_t>(header + 5, kDozeMagic);
    std::copy(options_.FormatId.begin(), options_.FormatId.end(), header + 9);
    header[25] = options_.Complete ? 1 : 0;
    StoreLE<int32_t>(header + 26, static_cast<int32_t>(entries_.size()));
    StoreLE<int32_t>(header + 30, options_.AuxHeaderValue);
    StoreLE<int64_t>(header + 34, result.TableStart);
    StoreLE<int64_t>(header + 42, result.TableEnd);
    header[50] = options_.TableCompressionId;
    // Digest of the table bytes exactly as written.
    const TMD5Digest tableDigest = TMD5::Of(table);
    std::copy(tableDigest.begin(), tableDigest.end(), header + 51);
    StoreLE<int64_t>(header + 67, options_.AuxHeaderStamp);
    StoreLE<int64_t>(header + 75, result.InfoOffset);
    out.Seek(base, TSeekOrigin::soBeginning);
    out.WriteBuffer(header, kDozeHeaderSize);
    // Seeks back past the container so later writes follow it.
    out.Seek(base + position, TSeekOrigin::soBeginning);
    return result;
}

// Written into a fresh memory stream, so its base is 0.
std::vector<uint8_t> TDozeWriter::ToBytes() const
{
    TMemoryStream s;
    Write(s);
    return s.Bytes();
}

} // namespace revu
