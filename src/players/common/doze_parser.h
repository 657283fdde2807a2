#pragma once
// The DOZE container layout: header, info section and entry table, and the
// parser that reads them from a source stream at a base offset.

#include "base/MD5.h"
#include "base/Stream.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace revu {

inline constexpr int kDozeHeaderSize = 83;
inline constexpr uint32_t kDozeMagic = 0x06B10903;
inline constexpr int kDozeBlockSize = 32768;

struct DOZE_FileEntryRecord {
    std::string Name;       // after the parser's name options
    std::string StoredName; // exactly as stored
    int64_t UncompressedSize = 0;
    int32_t AuxValue1 = 0;
    int64_t DataStart = 0;
    int64_t DataEnd = 0;
    uint8_t CompressionId = 0;
    uint8_t AuxFlag = 0;
    TMD5Digest Digest{};
    std::string AuxText;
    int32_t AuxValue2 = 0;
};

using TSFDS_FileEntrys = std::vector<DOZE_FileEntryRecord>;

enum class TExtraInfoKind : int { Text = 0, Int64 = 1, Date = 2, Boolean = 3, Bytes = 4 };

struct TSFDSFileExtraInfoField {
    std::string Name;
    TExtraInfoKind Kind = TExtraInfoKind::Bytes;
    std::string Bytes; // text and byte-block kinds
    int64_t Int64Value = 0;
    double DateValue = 0;
    bool BoolValue = false;
};

class TSFDSFileExtraInfoList {
public:
    // A field whose name repeats (ASCII case-insensitive) replaces the earlier value.
    void Set(TSFDSFileExtraInfoField field);
    const TSFDSFileExtraInfoField* Find(const std::string& name) const;
    void Clear() { fields_.clear(); }
    size_t Count() const { return fields_.size(); }
    const TSFDSFileExtraInfoField& operator[](size_t index) const { return fields_[index]; }

private:
    std::vector<TSFDSFileExtraInfoField> fields_;
};

struct TSFDSHeaderValues {
    std::array<uint8_t, 16> FormatId{};
    int32_t EntryCount = 0;
    int64_t TableStart = 0;
    int64_t TableEnd = 0;
    uint8_t TableCompressionId = 0;
    TMD5Digest TableDigest{};
    int64_t AuxHeaderStamp = 0;
    int64_t InfoOffset = 0;
    std::string InfoText1, InfoText2, InfoText3, InfoText4, InfoText5, InfoText6;
    int32_t InfoNumber1 = 0;
    int32_t InfoNumber2 = 0;
    int64_t TotalUncompressedSize = 0;
};

// Rewrites an entry name as NameMode 1, 2 or 3 asks; 0 leaves it.
std::string NormalizeEntryName(const std::string& name, int nameMode);

class TSFDSCustomStreamParser {
public:
    // sourceName names the container in messages; none gives the unnamed text.
    TSFDSCustomStreamParser(TStream* source, std::optional<std::string> sourceName, int64_t baseOffset);

    void Parse(TSFDSFileExtraInfoList* extraInfo, TSFDS_FileEntrys* entries, int nameMode, bool uniqueNames);

    const TSFDSHeaderValues& Values() const { return values_; }

private:
    [[noreturn]] void Fail(const char* pattern) const;
    void ReadInfoSection(TSFDSFileExtraInfoList* extraInfo);
    std::unique_ptr<TStream> LoadTable(TStream& window);
    void ReadRecords(TStream& table, TSFDS_FileEntrys& entries, int nameMode, bool uniqueNames);

    TStream* source_;
    std::string name_;
    int64_t base_;
    TSFDSHeaderValues values_;
};

} // namespace revu
