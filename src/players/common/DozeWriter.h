#pragma once
// Writes DOZE containers: what the authoring application produces, for
// revu-pack and for tests that need containers of every shape.

#include "base/MD5.h"
#include "base/Stream.h"
#include "players/common/doze_parser.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace revu {

struct TDozeWriterEntry {
    std::string Name;
    std::string Data;       // the entry's bytes, unless SourceFile is set
    std::string SourceFile; // copied in blocks, for large entries
    uint8_t CompressionId = 0;
    int32_t AuxValue1 = 0;
    uint8_t AuxFlag = 0;
    std::string AuxText;
    int32_t AuxValue2 = 0;
    // Tests only: store other values than the true ones.
    std::optional<int64_t> UncompressedSizeOverride;
    std::optional<TMD5Digest> DigestOverride;
};

enum class TDozeLayout {
    InfoDataTable, // header, info section, entry data, entry table
    DataTableInfo, // header, entry data, entry table, info section
};

struct TDozeWriterOptions {
    std::array<uint8_t, 16> FormatId{};
    bool Complete = true;
    std::string Signature = ".DOZE";
    std::string EntryTag = "DOZE";
    TDozeLayout Layout = TDozeLayout::InfoDataTable;
    // Where each entry's data lies: a permutation of the table order; empty
    // keeps table order.
    std::vector<size_t> DataOrder;
    uint8_t IntegerCode = 0; // 0: smallest code that holds the value
    uint8_t TextCode = 0;    // 0: short text when it fits, else long text
    uint8_t TableCompressionId = 0;
    int32_t AuxHeaderValue = 0;
    int64_t AuxHeaderStamp = 0;
    std::string InfoText1, InfoText2, InfoText3, InfoText4, InfoText5, InfoText6;
    int32_t InfoNumber1 = 0;
    int32_t InfoNumber2 = 0;
    std::vector<TSFDSFileExtraInfoField> ExtraFields;
};

struct TDozeWriteResult {
    int64_t ContainerSize = 0;
    int64_t TableStart = 0;
    int64_t TableEnd = 0;
    int64_t InfoOffset = 0;
    std::vector<DOZE_FileEntryRecord> Records;
};

class TDozeWriter {
public:
    explicit TDozeWriter(TDozeWriterOptions options = {}) : options_(std::move(options)) {}

    TDozeWriterEntry& Add(std::string name, std::string data);
    TDozeWriterEntry& AddFile(std::string name, std::string sourceFile);
    std::vector<TDozeWriterEntry>& Entries() { return entries_; }
    const std::vector<TDozeWriterEntry>& Entries() const { return entries_; }
    TDozeWriterOptions& Options() { return options_; }

    // Writes the container at out's current position, which becomes its base.
    TDozeWriteResult Write(TStream& out) const;
    // The container as bytes, for tests.
    std::vector<uint8_t> ToBytes() const;

private:
    std::string InfoSection() const;
    std::string Table(const std::vector<DOZE_FileEntryRecord>& records) const;

    TDozeWriterOptions options_;
    std::vector<TDozeWriterEntry> entries_;
};

} // namespace revu
