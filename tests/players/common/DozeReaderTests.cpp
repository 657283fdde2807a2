/*
 * Tests the DOZE container reader TSFDSFileReader on containers built by TDozeWriter and stored
 * after a 777-byte prefix, as a show stores them inside an executable. Round trips over writer
 * layouts check that each entry reads back as written; damaged copies check that opening fails
 * with one defined message and leaves no reader registered. Further tests cover entry streams
 * opened by name or index, extraction result codes and the raise flag, progress blocks, registered
 * compression formats, the list of active readers, how much opening reads, entry-name normalising,
 * and TSelectiveStream's clamped window.
 */
#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "players/common/DozeWriter.h"
#include "players/common/SelectiveStream.h"
#include "players/common/doze.h"
#include "players/common/doze_streamingutils.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace revu;
using revu::test::TTempDir;

namespace {

constexpr int64_t kPrefix = 777; // the container never starts at 0 in a show

// Writes the container after kPrefix bytes of "image" and returns the path.
std::string Store(const TTempDir& dir, const std::vector<uint8_t>& container, const std::string& name = "c.bin")
{
    // kPrefix 'I' bytes, then the container; each reader is told that the container starts at
    // kPrefix.
    std::string bytes(kPrefix, 'I');
    bytes.append(container.begin(), container.end());
    const std::string path = dir / name;
    test::WriteFile(path, bytes);
    return path;
}

// A 5-byte text, a 70000-byte patterned picture and an empty entry: 70005 bytes in all.
TDozeWriter ThreeEntries(TDozeWriterOptions options = {})
{
    TDozeWriter w(std::move(options));
    w.Add("Settings", "alpha");
    w.Add("Data\\Pictures\\b.jpg", test::Pattern(70000, 2)); // more than two extraction blocks
    w.Add("empty", "");
    return w;
}

template <typename E>
std::string MessageOf(const std::function<void()>& f)
{
    // Runs f and returns what() of an E it throws; any other std::exception gets a prefix so a
    // wrong type shows in the comparison, and a normal return gives "no exception".
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

std::string ReadAll(TStream& s)
{
    std::string out;
    char buffer[4096];
    // Reads 4096-byte chunks from the current position until Read returns 0 or less.
    for (int64_t n; (n = s.Read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    return out;
}

} // namespace

// --- round trips ---------------------------------------------------------

struct LayoutCase {
    // Also names the test instance, through PrintTo and the name generator.
    const char* name;
    std::function<void(TDozeWriterOptions&)> setup;
};

// Lets gtest print a parameter by its name.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class DozeRoundTrip : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DozeRoundTrip, ReaderGivesBackWhatTheWriterStored)
{
    TTempDir dir;
    TDozeWriterOptions options;
    // Each case changes only the writer options; the entries and checks are the same.
    GetParam().setup(options);
    const TDozeWriter writer = ThreeEntries(options);
    const std::string path = Store(dir, writer.ToBytes());

    TSFDSFileReader reader(path, kPrefix);
    ASSERT_EQ(reader.EntryCount(), 3);
    EXPECT_EQ(reader.Entry(1).Name, "Data\\Pictures\\b.jpg");
    EXPECT_EQ(reader.Entry(1).UncompressedSize, 70000);
    // 5 + 70000 + 0 = 70005.
    EXPECT_EQ(reader.HeaderValues().TotalUncompressedSize, 70005);
    for (int i = 0; i < 3; ++i) {
        TMemoryStream out;
        // Test mode off and no target file, so the data goes to out.
        EXPECT_EQ(reader.ExtractEntry(i, {}, false, nullptr, false, false, &out), exOk) << i;
        EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), writer.Entries()[static_cast<size_t>(i)].Data);
        // Test mode writes nothing and only checks the digest.
        EXPECT_EQ(reader.ExtractEntry(i, {}, false, nullptr, true, false, nullptr), exOk);
    }
}

// One round trip per writer layout, each named after its case.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DozeRoundTrip,
    ::testing::Values(
        LayoutCase{"Default", [](TDozeWriterOptions&) {}},
        LayoutCase{"InfoLast", [](TDozeWriterOptions& o) { o.Layout = TDozeLayout::DataTableInfo; }},
        LayoutCase{"DataReversed", [](TDozeWriterOptions& o) { o.DataOrder = {2, 1, 0}; }},
        LayoutCase{"LowerCaseTags", [](TDozeWriterOptions& o) { o.Signature = ".doze"; o.EntryTag = "doze"; }},
        LayoutCase{"WideIntegers", [](TDozeWriterOptions& o) { o.IntegerCode = doze::vaInt64; }},
        LayoutCase{"Int32Integers", [](TDozeWriterOptions& o) { o.IntegerCode = doze::vaInt32; }},
        LayoutCase{"LongTexts", [](TDozeWriterOptions& o) { o.TextCode = doze::vaLString; }},
        LayoutCase{"Utf8Texts", [](TDozeWriterOptions& o) { o.TextCode = doze::vaUTF8String; }},
        LayoutCase{"Utf16Texts", [](TDozeWriterOptions& o) { o.TextCode = doze::vaWString; }},
        LayoutCase{"InfoAndExtraFields",
                   [](TDozeWriterOptions& o) {
                       o.InfoText1 = "REVU";
                       o.InfoNumber2 = 70000;
                       // Extra fields of kinds Text and Date, which the reader must step past to
                       // reach the entries.
                       o.ExtraFields.push_back({"Author", TExtraInfoKind::Text, "me", 0, 0, false});
                       o.ExtraFields.push_back({"When", TExtraInfoKind::Date, {}, 0, 45000.5, false});
                   }}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) { return param.param.name; });

TEST(DozeReader, KeepsHeaderInfoAndExtraFields)
{
    TTempDir dir;
    TDozeWriterOptions o;
    o.FormatId = {1, 2, 3};
    o.AuxHeaderStamp = 0x1122334455LL;
    o.InfoText1 = "one";
    o.InfoText6 = "six";
    o.InfoNumber1 = 42;
    o.ExtraFields.push_back({"Count", TExtraInfoKind::Int64, {}, 1LL << 40, 0, false});
    o.ExtraFields.push_back({"Flag", TExtraInfoKind::Boolean, {}, 0, 0, true});
    o.ExtraFields.push_back({"Blob", TExtraInfoKind::Bytes, std::string("\0\1", 2), 0, 0, false});
    o.ExtraFields.push_back({"COUNT", TExtraInfoKind::Int64, {}, 7, 0, false}); // replaces "Count"
    const std::string path = Store(dir, ThreeEntries(o).ToBytes());
    TSFDSFileReader reader(path, kPrefix);
    EXPECT_EQ(reader.HeaderValues().FormatId[2], 3);
    EXPECT_EQ(reader.HeaderValues().AuxHeaderStamp, 0x1122334455LL);
    EXPECT_EQ(reader.HeaderValues().InfoText1, "one");
    EXPECT_EQ(reader.HeaderValues().InfoText6, "six");
    EXPECT_EQ(reader.HeaderValues().InfoNumber1, 42);
    // "COUNT" replaced "Count", so three fields remain.
    ASSERT_EQ(reader.ExtraInfo().Count(), 3u);
    // Lookup ignores case and finds the later value 7.
    EXPECT_EQ(reader.ExtraInfo().Find("count")->Int64Value, 7);
    EXPECT_TRUE(reader.ExtraInfo().Find("flag")->BoolValue);
    EXPECT_EQ(reader.ExtraInfo().Find("Blob")->Bytes, std::string("\0\1", 2));
}

TEST(DozeReader, ExtraFieldOfUnknownKindIsAByteBlock)
{
    // Hand-made info section: eight empty values, one field of kind 9.
    TMemoryStream info;
    // The values in order: three texts, a number, a text, a number, two texts.
    for (int i = 0; i < 3; ++i)
        doze::WriteTypedText(info, "");
    doze::WriteTypedInt32(info, 0);
    doze::WriteTypedText(info, "");
    doze::WriteTypedInt32(info, 0);
    doze::WriteTypedText(info, "");
    doze::WriteTypedText(info, "");
    // Field count 1, then the field's name "Odd", kind 9 and a byte block.
    doze::WriteTypedInt64(info, 1);
    doze::WriteTypedText(info, "Odd");
    doze::WriteTypedInt64(info, 9);
    doze::WriteTypedBytes(info, "xyz");

    TDozeWriterOptions o;
    o.Layout = TDozeLayout::DataTableInfo; // the info section is the container's tail
    std::vector<uint8_t> bytes = ThreeEntries(o).ToBytes();
    // The tests treat header offset 75 as holding the info section's start; the bytes from there
    // are cut off and the hand-made section put in their place.
    const int64_t infoAt = LoadLE<int64_t>(bytes.data() + 75);
    bytes.resize(static_cast<size_t>(infoAt));
    bytes.insert(bytes.end(), info.Bytes().begin(), info.Bytes().end());
    TTempDir dir;
    TSFDSFileReader reader(Store(dir, bytes), kPrefix);
    ASSERT_NE(reader.ExtraInfo().Find("odd"), nullptr);
    EXPECT_EQ(reader.ExtraInfo().Find("odd")->Kind, TExtraInfoKind::Bytes);
    // The unknown kind keeps its payload as bytes.
    EXPECT_EQ(reader.ExtraInfo().Find("odd")->Bytes, "xyz");
}

TEST(DozeReader, EmptyContainerOpensWithNoEntries)
{
    TTempDir dir;
    const std::string path = Store(dir, TDozeWriter().ToBytes());
    TSFDSFileReader reader(path, kPrefix);
    EXPECT_EQ(reader.EntryCount(), 0);
    // With no entries the table is empty: start equals end.
    EXPECT_EQ(reader.HeaderValues().TableStart, reader.HeaderValues().TableEnd);
}

// --- malformed containers ------------------------------------------------

struct DamageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>& bytes, const TDozeWriteResult& layout)> damage;
    std::string message; // %s: the container's path
    // True when the expected exception is ESFDSDecompressionError rather than another kind.
    bool decompressionError = false;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DozeDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DozeDamage, GivesTheDefinedErrorAndNoReader)
{
    TTempDir dir;
    const TDozeWriter writer = ThreeEntries();
    TMemoryStream stream;
    // Write returns the layout (table bounds, info offset, records) that the damage functions aim
    // at.
    const TDozeWriteResult layout = writer.Write(stream);
    std::vector<uint8_t> bytes = stream.Bytes();
    GetParam().damage(bytes, layout);
    const std::string path = Store(dir, bytes);
    // Counted before opening: a constructor that throws must not leave its reader registered.
    const size_t before = ActiveReaderCount();
    std::string message;
    bool decompression = false;
    // Any of the three exception kinds supplies the message; reaching the next line means opening
    // succeeded.
    try {
        TSFDSFileReader reader(path, kPrefix);
        message = "no exception";
    } catch (const ESFDSDecompressionError& e) {
        message = e.what();
        decompression = true;
    } catch (const ESFDSException& e) {
        message = e.what();
    } catch (const EReadError& e) {
        message = e.what();
    }
    // FormatMessage puts the stored path in place of %s.
    EXPECT_EQ(message, FormatMessage(GetParam().message, path));
    EXPECT_EQ(decompression, GetParam().decompressionError);
    EXPECT_EQ(ActiveReaderCount(), before);
}

namespace {

// Stores v little-endian at byte at, overwriting 8 bytes.
void PutI64(std::vector<uint8_t>& b, size_t at, int64_t v)
{
    StoreLE<int64_t>(b.data() + at, v);
}

const std::string kNotDoze = "This file is not a DOZE file:\r\n\"%s\"";
const std::string kIncomplete = "This DOZE file is incomplete:\r\n\"%s\"";
const std::string kCorrupted = "The entry table of this DOZE file is corrupted (MD5 Error):\r\n\"%s\"";
const std::string kInvalid = "The entry table of this DOZE file is invalid:\r\n\"%s\"";

// Rewrites the table through f and stores its true digest, so that only the
// change under test is wrong.
void RewriteTable(std::vector<uint8_t>& b, const TDozeWriteResult& l,
                  const std::function<void(std::vector<uint8_t>& table)>& f)
{
    // The rewritten table may change length, so the end field at offset 42 is set from its new
    // size and the MD5 at offset 51 is recomputed over it.
    std::vector<uint8_t> table(b.begin() + l.TableStart, b.begin() + l.TableEnd);
    f(table);
    b.erase(b.begin() + l.TableStart, b.begin() + l.TableEnd);
    b.insert(b.begin() + l.TableStart, table.begin(), table.end());
    PutI64(b, 42, l.TableStart + static_cast<int64_t>(table.size()));
    const TMD5Digest d = TMD5::Of(table.data(), table.size());
    std::copy(d.begin(), d.end(), b.begin() + 51);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Malformed, DozeDamage,
    ::testing::Values(
        DamageCase{"Signature", [](auto& b, auto&) { b[1] = 'X'; }, kNotDoze},
        DamageCase{"Magic", [](auto& b, auto&) { b[6] ^= 1; }, kNotDoze},
        DamageCase{"NotComplete", [](auto& b, auto&) { b[25] = 0; }, kIncomplete},
        DamageCase{"TableBeyondFile", [](auto& b, auto&) { PutI64(b, 34, 1LL << 40); }, kIncomplete},
        DamageCase{"TableStartNegative", [](auto& b, auto&) { PutI64(b, 34, -5000); }, kIncomplete},
        DamageCase{"TableStartOverflows", [](auto& b, auto&) { PutI64(b, 34, INT64_MAX); }, kIncomplete},
        DamageCase{"TableByteChanged", [](auto& b, auto& l) { b[static_cast<size_t>(l.TableStart) + 6] ^= 0x20; }, kCorrupted},
        DamageCase{"TableEndBeyondFile", [](auto& b, auto&) { b.push_back(0); PutI64(b, 42, 1LL << 50); }, kCorrupted},
        DamageCase{"TableEndBeforeStart", [](auto& b, auto&) { PutI64(b, 42, 0); }, kCorrupted},
        DamageCase{"EntryTagWrong",
                   [](auto& b, auto& l) { RewriteTable(b, l, [](auto& tbl) { tbl[0] = 'X'; }); }, kInvalid},
        DamageCase{"EntryCountTooLarge", [](auto& b, auto&) { StoreLE<int32_t>(b.data() + 26, 4); }, "Stream read error"},
        DamageCase{"EntryCountHuge", [](auto& b, auto&) { StoreLE<int32_t>(b.data() + 26, INT32_MAX); }, "Stream read error"},
        DamageCase{"NameWithBadTypeCode",
                   [](auto& b, auto& l) { RewriteTable(b, l, [](auto& tbl) { tbl[4] = 0x55; }); }, "Invalid property value"},
        DamageCase{"NameLengthHuge",
                   [](auto& b, auto& l) {
                       RewriteTable(b, l, [](auto& tbl) {
                           tbl[4] = doze::vaLString; // was a short text of 8 bytes: now claims 2 GiB
                           StoreLE<int32_t>(tbl.data() + 5, INT32_MAX);
                       });
                   },
                   "Stream read error"},
        DamageCase{"InfoBeyondFile", [](auto& b, auto&) { PutI64(b, 75, 1LL << 40); }, "Stream read error"},
        DamageCase{"InfoNegative", [](auto& b, auto&) { PutI64(b, 75, -10000); }, "Stream read error"},
        DamageCase{"InfoBadCode", [](auto& b, auto& l) { b[static_cast<size_t>(l.InfoOffset)] = 0x55; }, "Invalid property value"},
        DamageCase{"CutInHeader", [](auto& b, auto&) { b.resize(40); }, "Stream read error"},
        DamageCase{"CutInTable", [](auto& b, auto& l) { b.resize(static_cast<size_t>(l.TableEnd) - 10); }, kCorrupted},
        DamageCase{"TableCompressed", [](auto& b, auto&) { b[50] = 5; }, "Read error: Unknown compression format (ID : 005)", true},
        DamageCase{"TableCompressedHighId", [](auto& b, auto&) { b[50] = 0xAB; }, "Read error: Unknown compression format (ID : 0AB)", true}),
    [](const ::testing::TestParamInfo<DamageCase>& param) { return param.param.name; });

TEST(DozeReader, ChangedEntryDataOpensAndFailsOnlyAtExtraction)
{
    TTempDir dir;
    TMemoryStream stream;
    const TDozeWriteResult layout = ThreeEntries().Write(stream);
    std::vector<uint8_t> bytes = stream.Bytes();
    // One bit of entry 1's data, 100 bytes in, is flipped.
    bytes[static_cast<size_t>(layout.Records[1].DataStart) + 100] ^= 1;
    // Opening reads only header, info and table, so it succeeds.
    TSFDSFileReader reader(Store(dir, bytes), kPrefix);
    EXPECT_EQ(reader.ExtractEntry(0, {}, false, nullptr, true, false, nullptr), exOk);
    EXPECT_EQ(reader.ExtractEntry(1, {}, false, nullptr, true, false, nullptr), exDigestMismatch);
    // The target keeps the complete (damaged) data.
    const std::string target = dir / "out/b.jpg";
    EXPECT_EQ(reader.ExtractEntry(1, target, false, nullptr, false, true, nullptr), exDigestMismatch);
    // All 70000 bytes are written though the digest fails.
    EXPECT_EQ(test::ReadFile(target).size(), 70000u);
}

// --- entry streams -------------------------------------------------------

TEST(DozeReader, OpenStreamFindsNamesWithoutRegardToCase)
{
    TTempDir dir;
    TDozeWriter w;
    w.Add("FileBuildList", "list");
    w.Add("Other", "x");
    TSFDSFileReader reader(Store(dir, w.ToBytes()), kPrefix);
    int64_t size = -1;
    // The name is matched ignoring case; size receives the entry's length.
    auto s = reader.OpenStream("FILEBUILDLIST", size);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(ReadAll(*s), "list");
    // Each stream has its own position.
    auto a = reader.OpenStream(0, size);
    // Index 0 opened twice.
    auto b = reader.OpenStream(0, size);
    char c;
    // Reading one byte from a leaves b at its start.
    a->Read(&c, 1);
    EXPECT_EQ(ReadAll(*b), "list");
    EXPECT_EQ(ReadAll(*a), "ist");

    const std::string missing = "Requested stream can't be opened because it does not exist.";
    EXPECT_EQ(MessageOf<ESFDSException>([&] { reader.OpenStream("nothing", size); }), missing);
    // Index 2 is past the two entries.
    EXPECT_EQ(MessageOf<ESFDSException>([&] { reader.OpenStream(2, size); }), missing);
    EXPECT_EQ(MessageOf<ESFDSException>([&] { reader.OpenStream(-1, size); }), missing);
}

TEST(DozeReader, EntriesOutsideTheContainerAreRefused)
{
    TTempDir dir;
    TDozeWriter w;
    w.Add("ok", "data");
    w.Add("backwards", "data");
    w.Add("beyond", "data");
    w.Add("negative", "data");
    TMemoryStream stream;
    const TDozeWriteResult layout = w.Write(stream);
    std::vector<uint8_t> bytes = stream.Bytes();
    // Patch the ranges in the table (IntegerCode 0 wrote them as code 2, 3 or 4).
    RewriteTable(bytes, layout, [&](std::vector<uint8_t>& table) {
        TSFDS_FileEntrys records;
        TDozeWriter again;
        for (auto r : layout.Records) {
            // backwards: start after end; beyond: end far past the file; negative: start before 0.
            if (r.Name == "backwards")
                std::swap(r.DataStart, r.DataEnd);
            if (r.Name == "beyond")
                r.DataEnd = 1LL << 40;
            if (r.Name == "negative")
                r.DataStart = -50;
            records.push_back(r);
        }
        TMemoryStream t;
        for (const auto& r : records) {
            // Each record: tag, stored name, size, a number, start, end, two numbers, 16-byte
            // digest, a text and a number.
            t.WriteBuffer("DOZE", 4);
            doze::WriteTypedText(t, r.StoredName);
            doze::WriteTypedInt64(t, r.UncompressedSize);
            doze::WriteTypedInt32(t, 0);
            doze::WriteTypedInt64(t, r.DataStart, doze::vaInt64);
            doze::WriteTypedInt64(t, r.DataEnd, doze::vaInt64);
            doze::WriteTypedInt32(t, 0);
            doze::WriteTypedInt32(t, 0);
            t.WriteBuffer(r.Digest.data(), 16);
            doze::WriteTypedText(t, "");
            doze::WriteTypedInt32(t, 0);
        }
        table = t.Bytes();
    });
    TSFDSFileReader reader(Store(dir, bytes), kPrefix);
    int64_t size = 0;
    EXPECT_EQ(ReadAll(*reader.OpenStream("ok", size)), "data");
    for (const char* name : {"backwards", "beyond", "negative"}) {
        EXPECT_EQ(MessageOf<ESFDSException>([&] { reader.OpenStream(name, size); }),
                  std::string("The entry \"") + name + "\" lies outside the DOZE file.");
        // Extraction by name refuses the same entries with exCannotOpenEntry.
        EXPECT_EQ(reader.ExtractEntryByName(name, {}, false, nullptr, true, false, nullptr), exCannotOpenEntry);
    }
}

TEST(DozeReader, ContainerSizeKeepsEntriesOutOfTheTrailer)
{
    TTempDir dir;
    TDozeWriter w;
    w.Add("a", "data");
    std::vector<uint8_t> bytes = w.ToBytes();
    const std::string path = Store(dir, bytes);
    // Claim the whole container is 10 bytes: every entry now lies outside.
    TSFDSFileReader reader(path, kPrefix, nullptr, nullptr, nullptr, 0, false, static_cast<int64_t>(bytes.size()));
    // With the container's true size the entry lies inside and extracts.
    EXPECT_EQ(reader.ExtractEntry(0, {}, false, nullptr, true, false, nullptr), exOk);
    // A size of 90 bytes leaves the entry's data beyond the limit, so extraction cannot open it.
    TSFDSFileReader small(path, kPrefix, nullptr, nullptr, nullptr, 0, false, 90);
    EXPECT_EQ(small.ExtractEntry(0, {}, false, nullptr, true, false, nullptr), exCannotOpenEntry);
}

TEST(DozeReader, CompressedEntriesNeedARegisteredFormat)
{
    TTempDir dir;
    TDozeWriter w;
    w.Add("plain", "abc");
    // Stored bytes are the data XOR 0x5A; format 1 is unknown until registered.
    std::string stored = "secret";
    for (char& c : stored)
        c = static_cast<char>(c ^ 0x5A);
    TDozeWriterEntry& packed = w.Add("packed", stored);
    packed.CompressionId = 1;
    // The digest is of the plain text, so extraction passes only when the data is decoded first.
    packed.DigestOverride = TMD5::Of("secret");
    TSFDSFileReader reader(Store(dir, w.ToBytes()), kPrefix);
    int64_t size = 0;
    const std::string unknown = "Read error: Unknown compression format (ID : 001)";
    // Unregistered ID 1 is printed as 001.
    EXPECT_EQ(MessageOf<ESFDSDecompressionError>([&] { reader.OpenStream("packed", size); }), unknown);
    EXPECT_EQ(reader.ExtractEntryByName("packed", {}, false, nullptr, true, false, nullptr), exCannotOpenEntry);

    // The decoder reads the stored stream whole and XORs it back.
    RegisterCompressionFormat(1, [](std::unique_ptr<TStream> s, int64_t) -> std::unique_ptr<TStream> {
        std::string data = ReadAll(*s);
        for (char& c : data)
            c = static_cast<char>(c ^ 0x5A);
        return std::make_unique<TMemoryStream>(std::vector<uint8_t>(data.begin(), data.end()));
    });
    EXPECT_EQ(ReadAll(*reader.OpenStream("packed", size)), "secret");
    EXPECT_EQ(reader.ExtractEntryByName("packed", {}, false, nullptr, true, false, nullptr), exOk);
    // After unregistering, the same reader refuses the entry again, so the format is looked up at
    // each open.
    UnregisterCompressionFormat(1);
    EXPECT_EQ(reader.ExtractEntryByName("packed", {}, false, nullptr, true, false, nullptr), exCannotOpenEntry);
}

// --- extraction ----------------------------------------------------------

TEST(DozeExtract, ResultCodes)
{
    TTempDir dir;
    TDozeWriter w = ThreeEntries();
    w.Add("Data\\Pictures\\b.jpg", "a different picture"); // duplicate name, other digest
    w.Add("settings", "alpha");                         // duplicate name, same digest
    TSFDSFileReader reader(Store(dir, w.ToBytes()), kPrefix);

    struct Case {
        const char* what;
        std::function<int()> run;
        int expected;
    };
    // Entries 3 and 4 repeat the names of entries 1 and 0 (4 differs only in case); the repeat
    // with other content is expected to fail its digest check, the one with the same content to
    // pass.
    const Case cases[] = {
        {"test mode, intact", [&] { return reader.ExtractEntry(0, {}, false, nullptr, true, false, nullptr); }, exOk},
        {"zero-byte entry", [&] { return reader.ExtractEntry(2, dir / "e/empty", false, nullptr, false, true, nullptr); }, exOk},
        {"index too high", [&] { return reader.ExtractEntry(5, {}, false, nullptr, true, false, nullptr); }, exCannotOpenEntry},
        {"negative index", [&] { return reader.ExtractEntry(-1, {}, false, nullptr, true, false, nullptr); }, exCannotOpenEntry},
        {"unknown name", [&] { return reader.ExtractEntryByName("nope", {}, false, nullptr, true, false, nullptr); }, exCannotOpenEntry},
        {"empty target name", [&] { return reader.ExtractEntry(0, "", false, nullptr, false, true, nullptr); }, exNoDestination},
        {"no target stream", [&] { return reader.ExtractEntry(0, "", false, nullptr, false, false, nullptr); }, exNoDestination},
        {"target below a file", [&] { return reader.ExtractEntry(0, dir / "c.bin/x", false, nullptr, false, true, nullptr); }, exNoDestination},
        {"duplicate, other digest", [&] { return reader.ExtractEntry(3, {}, false, nullptr, true, false, nullptr); }, exDigestMismatch},
        {"duplicate, same digest", [&] { return reader.ExtractEntry(4, {}, false, nullptr, true, false, nullptr); }, exOk},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
    // The zero-byte entry still creates its file.
    EXPECT_TRUE(test::FileExists(dir / "e/empty"));
    EXPECT_EQ(test::ReadFile(dir / "e/empty"), "");
}

TEST(DozeExtract, CreatesTheFolderChainAndReplacesTheFile)
{
    TTempDir dir;
    const TDozeWriter w = ThreeEntries();
    TSFDSFileReader reader(Store(dir, w.ToBytes()), kPrefix);
    const std::string target = dir / "a/b/c/picture.jpg";
    // a/b/c is created on the way.
    EXPECT_EQ(reader.ExtractEntry(1, target, false, nullptr, false, true, nullptr), exOk);
    EXPECT_EQ(test::ReadFile(target), w.Entries()[1].Data);
    // A 200000-byte file is put in place; extracting the 5-byte entry over it must leave exactly
    // "alpha", with no old tail.
    test::WriteFile(target, std::string(200000, 'z'));
    EXPECT_EQ(reader.ExtractEntry(0, target, false, nullptr, false, true, nullptr), exOk);
    EXPECT_EQ(test::ReadFile(target), "alpha");
}

TEST(DozeExtract, ProgressReportsBlocksAndCanStop)
{
    TTempDir dir;
    TSFDSFileReader reader(Store(dir, ThreeEntries().ToBytes()), kPrefix);
    std::vector<int64_t> blocks;
    int64_t last = 0;
    const TSFDSProgressEvent watch = [&](TSFDSCustomReader&, bool&, const std::string& name, const std::string&,
                                         int64_t block, int64_t total, int64_t soFar) {
        EXPECT_EQ(name, "Data\\Pictures\\b.jpg");
        EXPECT_EQ(total, 70000);
        blocks.push_back(block);
        last = soFar;
    };
    TMemoryStream out;
    EXPECT_EQ(reader.ExtractEntry(1, {}, false, watch, false, false, &out), exOk);
    // 70000 = 32768 + 32768 + 4464: one call per block.
    EXPECT_EQ(blocks, (std::vector<int64_t>{32768, 32768, 4464}));
    // soFar reaches the full size.
    EXPECT_EQ(last, 70000);

    const TSFDSProgressEvent stop = [](TSFDSCustomReader&, bool& s, const std::string&, const std::string&, int64_t,
                                       int64_t, int64_t) { s = true; };
    // Without the raise flag a stop gives exAborted; with it, ESFDSUserAbortedOperation.
    EXPECT_EQ(reader.ExtractEntry(1, {}, false, stop, true, false, nullptr), exAborted);
    EXPECT_THROW(reader.ExtractEntry(1, {}, true, stop, true, false, nullptr), ESFDSUserAbortedOperation);
}

TEST(DozeExtract, WriteFailureAndRaiseFlag)
{
    class TFullStream : public TMemoryStream {
    public:
        // Accepts no bytes, like a full device.
        int64_t Write(const void*, int64_t) override { return 0; }
    };
    TTempDir dir;
    TSFDSFileReader reader(Store(dir, ThreeEntries().ToBytes()), kPrefix);
    TFullStream full;
    // A write that takes 0 bytes gives exWriteFailed.
    EXPECT_EQ(reader.ExtractEntry(0, {}, false, nullptr, false, false, &full), exWriteFailed);
    // The raise flag turns failure codes into exceptions: a failed write, index 9, an empty target
    // name.
    EXPECT_THROW(reader.ExtractEntry(0, {}, true, nullptr, false, false, &full), ESFDSException);
    EXPECT_THROW(reader.ExtractEntry(9, {}, true, nullptr, true, false, nullptr), ESFDSException);
    EXPECT_THROW(reader.ExtractEntry(0, "", true, nullptr, false, true, nullptr), ESFDSException);
}

TEST(DozeExtract, LargeEntriesGiveTheSameResultsAsSmallOnes)
{
    class TFailingStream : public TMemoryStream {
    public:
        int64_t Write(const void* buffer, int64_t count) override
        {
            // Accepts writes until more than 5 MiB are stored, then takes nothing.
            return Bytes().size() > (5u << 20) ? 0 : TMemoryStream::Write(buffer, count);
        }
    };
    TTempDir dir;
    TDozeWriter w;
    const std::string big = test::Pattern((9u << 20) + 12345, 11); // several chunks and a short tail
    w.Add("big", big);
    w.Add("exact", test::Pattern(8u << 20, 12)); // ends exactly on a chunk
    TDozeWriterEntry& damaged = w.Add("damaged", big);
    // The stored digest is of other data, so even a complete write ends in a mismatch.
    damaged.DigestOverride = TMD5::Of(big + "x");
    TSFDSFileReader reader(Store(dir, w.ToBytes()), kPrefix);

    EXPECT_EQ(reader.ExtractEntry(0, dir / "big", false, nullptr, false, true, nullptr), exOk);
    EXPECT_EQ(test::ReadFile(dir / "big"), big);
    TMemoryStream exact;
    EXPECT_EQ(reader.ExtractEntry(1, {}, false, nullptr, false, false, &exact), exOk);
    EXPECT_EQ(exact.Bytes().size(), 8u << 20);
    EXPECT_EQ(reader.ExtractEntry(2, dir / "damaged", false, nullptr, false, true, nullptr), exDigestMismatch);
    // The file keeps the full data despite the mismatch.
    EXPECT_EQ(test::ReadFile(dir / "damaged"), big);
    TFailingStream failing;
    // The 9 MiB entry fails part way, after 5 MiB.
    EXPECT_EQ(reader.ExtractEntry(0, {}, false, nullptr, false, false, &failing), exWriteFailed);
}

// --- the reader object ---------------------------------------------------

TEST(DozeReader, IsNotReadableAsAStreamItself)
{
    TTempDir dir;
    TSFDSFileReader reader(Store(dir, ThreeEntries().ToBytes()), kPrefix);
    char c;
    // The reader derives from a stream class yet refuses direct Read and Write; data comes through
    // OpenStream.
    EXPECT_EQ(MessageOf<ESFDSInvalidStreamOperation>([&] { reader.Read(&c, 1); }),
              "TSFDSCustomReader.Read error: Can't read directly from this stream. Instead use the OpenStream method to get the data.");
    EXPECT_EQ(MessageOf<ESFDSInvalidStreamOperation>([&] { reader.Write(&c, 1); }),
              "Invalid stream operation. Cannot write to a read-only stream.");
}

TEST(DozeReader, ActiveReadersListFollowsLifetimes)
{
    TTempDir dir;
    const std::string path = Store(dir, ThreeEntries().ToBytes());
    // Other readers may be alive, so counts are taken relative to before.
    const size_t before = ActiveReaderCount();
    {
        TSFDSFileReader a(path, kPrefix);
        auto b = std::make_unique<TSFDSFileReader>(path, kPrefix);
        EXPECT_EQ(ActiveReaderCount(), before + 2);
        EXPECT_TRUE(IsActiveReader(&a));
        // Destroying a reader removes it from the list at once.
        b.reset();
        EXPECT_EQ(ActiveReaderCount(), before + 1);
    }
    EXPECT_EQ(ActiveReaderCount(), before);
    // A missing file throws EFOpenError and registers nothing.
    EXPECT_THROW(TSFDSFileReader(dir / "missing", 0), EFOpenError);
    EXPECT_EQ(ActiveReaderCount(), before);
}

TEST(DozeReader, OpeningReadsOnlyHeaderInfoAndTable)
{
    TTempDir dir;
    TDozeWriter w;
    // 40 entries of 100000 bytes, about 4 MB, far more than opening should read.
    for (int i = 0; i < 40; ++i)
        w.Add("Data\\Pictures\\" + std::to_string(i) + ".jpg", test::Pattern(100000, static_cast<uint32_t>(i)));
    TMemoryStream stream;
    const TDozeWriteResult layout = w.Write(stream);
    const std::string path = Store(dir, stream.Bytes());
    int64_t counted = 0;
    // Each file the reader opens is wrapped so that counted adds up the bytes read.
    const TFileOpener counting = [&](const std::string& name) {
        return std::make_unique<test::TCountingStream>(OpenFileForReading(name), &counted);
    };
    TSFDSFileReader reader(path, kPrefix, nullptr, nullptr, nullptr, 0, false, -1, counting);
    EXPECT_EQ(reader.EntryCount(), 40);
    // In the default layout the info section lies between its offset and the first entry's data.
    const int64_t info = layout.Records[0].DataStart - layout.InfoOffset;
    const int64_t table = layout.TableEnd - layout.TableStart;
    // At most header, info and table plus one block read ahead; at least header and table.
    EXPECT_LE(counted, kDozeHeaderSize + info + table + kDozeBlockSize);
    EXPECT_GE(counted, kDozeHeaderSize + table);
}

TEST(DozeParser, NameModesAndUniqueNames)
{
    struct Case {
        int mode;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {0, "a//b:c", "a//b:c"},
        {1, "Data/Pictures//x:y*?.jpg", "Data\\Pictures\\xy.jpg"},
        {2, "\\\\a<>|\"b", "\\ab"},
        {3, "Data\\\\Pictures\\x.jpg", "Data/Pictures/x.jpg"},
        {3, std::string("a\0b", 3), "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeEntryName(c.in, c.mode), c.out) << c.mode << " " << c.in;

    TDozeWriter w;
    // Repeated, case-variant, empty and space-led names.
    for (const char* name : {"x", "X", "", " lead", "x", "Unnamed File"})
        w.Add(name, "d");
    TTempDir dir;
    // The last argument, true, asks for unique names.
    TSFDSFileReader reader(Store(dir, w.ToBytes()), kPrefix, nullptr, nullptr, nullptr, 0, true);
    std::vector<std::string> names;
    for (const auto& e : reader.Entries())
        names.push_back(e.Name);
    // Trace: "x" stays; "X" repeats it ignoring case and gets ".1"; "" becomes "Unnamed File"; "
    // lead" becomes "Unnamed File.1"; the second "x" takes the next number, ".2"; the literal
    // "Unnamed File" now clashes and gets ".2".
    EXPECT_EQ(names, (std::vector<std::string>{"x", "X.1", "Unnamed File", "Unnamed File.1", "x.2", "Unnamed File.2"}));
    // StoredName keeps the name as written.
    EXPECT_EQ(reader.Entry(3).StoredName, " lead");
}

// --- TSelectiveStream ----------------------------------------------------

TEST(SelectiveStream, StaysInsideItsWindow)
{
    // Twenty bytes: '0' to '9', then 'a' to 'j'.
    TMemoryStream source(std::vector<uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'});
    // Window [5, 15) of the source: 10 bytes.
    TSelectiveStream w(&source, 5, 15);
    EXPECT_EQ(w.Size(), 10);
    EXPECT_EQ(w.Seek(8, TSeekOrigin::soBeginning), 8);
    char buffer[8] = {};
    // From window position 8 (source 13) only two bytes remain: "de".
    EXPECT_EQ(w.Read(buffer, 5), 2);
    EXPECT_EQ(std::string(buffer, 2), "de");
    // Seeks clamp to 0..10 from any origin.
    EXPECT_EQ(w.Seek(50, TSeekOrigin::soBeginning), 10);
    EXPECT_EQ(w.Read(buffer, 5), 0);
    EXPECT_EQ(w.Seek(-3, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(w.Seek(-100, TSeekOrigin::soCurrent), 0);
    EXPECT_EQ(w.Seek(100, TSeekOrigin::soEnd), 10);
    EXPECT_EQ(w.Seek(-100, TSeekOrigin::soEnd), 0);
    EXPECT_EQ(w.Seek(-2, TSeekOrigin::soEnd), 8);
    // Writing also stops at the window's end: 2 of 3 bytes land at source 13 and 14, and 15 keeps
    // 'f'.
    EXPECT_EQ(w.Write("XYZ", 3), 2);
    EXPECT_EQ(source.Bytes()[13], 'X');
    EXPECT_EQ(source.Bytes()[15], 'f');
    EXPECT_EQ(MessageOf<ESFDSInvalidStreamOperation>([&] { w.SetSize(3); }),
              "Stream.SetSize Error: This stream is fixed in size.");
    EXPECT_EQ(MessageOf<ESFDSNilSourceStream>([] { TSelectiveStream(nullptr, 0, 1); }), "Error: SourceStream is NIL.");
    // A start past the end gives an empty window.
    TSelectiveStream backwards(&source, 10, 4);
    EXPECT_EQ(backwards.Size(), 0);
}
