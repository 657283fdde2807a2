// Writes the seed corpora: small valid shows and containers of every shape
// our writer makes. Run once; the seeds are kept in the source tree.

#include "base/LittleEndian.h"
#include "fuzz/FuzzUpdateTree.h"
#include "players/common/DozeWriter.h"
#include "players/common/SlideshowPackageWriter.h"
#include "players/common/doze_streamingutils.h"
#include "exitsurvey/PEFixture.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/Lh5Unit.h"
#include "update/engine/UpdatePackage.h"
#include "update/engine/aCRC32.h"

#include <filesystem>
#include <fstream>

using namespace revu;

namespace {

// The prefix becomes the first input byte, which the doze reader target takes as its options byte.
// 0xFF means no prefix at all, so 0xFF itself can never be written as a prefix.
void Save(const std::string& path, const std::vector<uint8_t>& bytes, uint8_t prefix = 0)
{
    std::ofstream out(path, std::ios::binary);
    if (prefix != 0xFF)
        out.put(static_cast<char>(prefix));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The result is the image, then the payload, then an 8-byte trailer: the payload length as a
// 32-bit little-endian value and four tag bytes. The exe stream target expects the payload to end
// exactly 8 bytes before the end of the file.
std::vector<uint8_t> WithTrailer(const std::string& image, std::vector<uint8_t> payload)
{
    std::vector<uint8_t> out(image.begin(), image.end());
    out.insert(out.end(), payload.begin(), payload.end());
    uint8_t trailer[8];
    StoreLE<int32_t>(trailer, static_cast<int32_t>(payload.size()));
    // copy_n takes four characters, so the literal's NUL is left out.
    std::copy_n("ZTeK", 4, trailer + 4);
    out.insert(out.end(), trailer, trailer + 8);
    return out;
}

// Each picture file holds only its name and a few words, not image data. The files are rewritten
// under the temporary folder on every run.
TDozeWriter SmallShow()
{
    const std::string dir = std::filesystem::temp_directory_path() / "revu-seeds";
    std::filesystem::create_directories(dir);
    for (const char* name : {"a.jpg", "b.bmp", "t.jpg"})
        std::ofstream(dir + "/" + name) << name << " picture bytes";
    TShowPlan plan;
    plan.TitlePicture = dir + "/t.jpg";
    plan.BackgroundPicture = dir + "/b.bmp";
    plan.Captions = true;
    for (const char* name : {"a.jpg", "b.bmp"}) {
        TSlidePlan s;
        s.PicturePath = dir + "/" + name;
        s.Caption = std::string("caption of ") + name;
        plan.Slides.push_back(s);
    }
    return BuildSlideshowContainer(plan);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string root = argv[1];
    const std::string reader = root + "/doze_reader";
    const std::string exe = root + "/exe_stream";
    std::filesystem::create_directories(reader);
    std::filesystem::create_directories(exe);

    // The same show is saved twice: raw for the doze reader, and wrapped in a trailer for the exe
    // stream.
    TDozeWriter show = SmallShow();
    Save(reader + "/show", show.ToBytes());
    TDozeWriterOptions wide;
    wide.IntegerCode = doze::vaInt64;
    wide.TextCode = doze::vaWString;
    wide.Layout = TDozeLayout::DataTableInfo;
    wide.ExtraFields.push_back({"Note", TExtraInfoKind::Text, "x", 0, 0, false});
    wide.ExtraFields.push_back({"Blob", TExtraInfoKind::Bytes, "yz", 0, 0, false});
    TDozeWriter w(wide);
    // The explicit length of 5 keeps the embedded NULs; built from the literal alone, the string
    // would stop at the first \0 and hold one byte.
    w.Add("FileBuildList", std::string("\1\0\0\0" "0", 5));
    w.Add("x", "data");
    // Prefix 7 gives the reader base 7 % 64 = 7, with 7 >> 6 = 0 and bit 32 clear.
    Save(reader + "/wide-info-last", w.ToBytes(), 7);
    TDozeWriter empty;
    Save(reader + "/empty", empty.ToBytes());

    // Here the image is 64 filler bytes in front of the payload.
    Save(exe + "/show", WithTrailer(std::string(64, 'I'), show.ToBytes()), 0xFF);
    std::vector<uint8_t> texts;
    // Twelve strings, each written as a 4-byte little-endian length followed by its bytes; the
    // empty ones add only a zero length.
    for (const char* t : {"1", "caption", "name", "", "", "", "Normal", "T", "T", "External", "12", "3"}) {
        uint8_t len[4];
        StoreLE<int32_t>(len, static_cast<int32_t>(std::strlen(t)));
        texts.insert(texts.end(), len, len + 4);
        texts.insert(texts.end(), t, t + std::strlen(t));
    }
    Save(exe + "/slide-list", WithTrailer("MZ", texts), 0xFF);
    // This file is only the 8-byte trailer, announcing a payload of length 0.
    Save(exe + "/empty-payload", WithTrailer("", {}), 0xFF);

    const std::string pe = root + "/pe_version";
    std::filesystem::create_directories(pe);
    // Defaults: PE32 with version words 0x00020007 and 0x00030009.
    Save(pe + "/pe32", test::MakePE({}), 0xFF);
    // By position: PE32+, with a version block, versions 1.2 and 3.4, and type 16.
    Save(pe + "/pe32plus", test::MakePE({true, true, 0x00010002, 0x00030004, 16}), 0xFF);
    // The version block is still written, but the tree's top type is 3, so no version type is
    // found.
    Save(pe + "/no-version", test::MakePE({false, true, 0, 0, 3}), 0xFF);

    const std::string lh5 = root + "/lh5";
    std::filesystem::create_directories(lh5);
    const std::pair<const char*, std::string> inputs[] = {
        {"text", "slide show picture update REVU the of and window package slide show picture update"},
        {"zeros", std::string(3000, '\0')},
        {"mixed", std::string("abcabcabcabc") + std::string(500, 'q') + "0123456789abcdefghij"},
    };
    for (const auto& [name, text] : inputs) {
        TMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
        TMemoryStream out;
        EncodeLh5(in, out);
        // Each seed is the encoder's output exactly, with no prefix byte.
        Save(lh5 + "/" + name, out.Bytes(), 0xFF);
    }

    const std::string diff = root + "/diff_apply";
    std::filesystem::create_directories(diff);
    const std::pair<std::string, std::string> pairs[] = {
        {"the old text of a small file that changes a little", "the new text of a small file that changed a little"},
        {std::string(200, 'a') + "middle" + std::string(200, 'b'), std::string(200, 'a') + std::string(200, 'b') + "end"},
        {"", "all new"},
    };
    int k = 0;
    for (const auto& [oldText, newText] : pairs) {
        TMemoryStream o(std::vector<uint8_t>(oldText.begin(), oldText.end()));
        TMemoryStream n(std::vector<uint8_t>(newText.begin(), newText.end()));
        TMemoryStream d;
        MakeDifference(o, n, d);
        // This matches the diff apply target's layout: the old length as two little-endian bytes,
        // then the old file, then the difference. The lengths here are under 64 KB, so they
        // survive the 16-bit field.
        std::vector<uint8_t> seed = {static_cast<uint8_t>(oldText.size() & 0xFF), static_cast<uint8_t>(oldText.size() >> 8)};
        seed.insert(seed.end(), oldText.begin(), oldText.end());
        seed.insert(seed.end(), d.Bytes().begin(), d.Bytes().end());
        Save(diff + "/pair" + std::to_string(++k), seed, 0xFF);
    }

    // Pairs for the maker: as they are, and a seed repeated to megabytes with
    // edits at and around the chunk boundaries.
    const std::string make = root + "/diff_make";
    std::filesystem::create_directories(make);
    {
        const std::string oldText = "the old text of a small file that changes a little";
        const std::string newText = "the new text of a small file that changed a little";
        // First byte 0 selects the even shape. The old length goes into the next two bytes, low
        // byte first, and fits in one byte because the text is 50 bytes long.
        std::vector<uint8_t> seed = {0, static_cast<uint8_t>(oldText.size()), 0};
        seed.insert(seed.end(), oldText.begin(), oldText.end());
        seed.insert(seed.end(), newText.begin(), newText.end());
        Save(make + "/small", seed, 0xFF);
    }
    // Same layout that Edit reads: a 4-byte little-endian position, a kind byte taken modulo 3 (0
    // insert, 1 delete, 2 overwrite), a 2-byte length, and a final byte 7 that salts the inserted
    // or overwritten bytes.
    const auto command = [](std::vector<uint8_t>& to, uint32_t at, uint8_t kind, uint16_t length) {
        const uint8_t c[8] = {static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at >> 16),
                              static_cast<uint8_t>(at >> 24), kind, static_cast<uint8_t>(length),
                              static_cast<uint8_t>(length >> 8), 7};
        to.insert(to.end(), c, c + 8);
    };
    for (const uint8_t shape : {1, 3}) {
        // Both shapes are odd; bit 1 of shape 3 makes every 4 KB differ. 3 gives (1 + 3 % 6) << 20
        // = 4 MB, and 100 gives 16 + 100 = 116 seed bytes. The four commands after the seed give
        // count 4.
        std::vector<uint8_t> seed = {shape, 3, 100}; // 4 MB from a 116-byte seed
        for (int i = 0; i < 116; ++i)
            seed.push_back(static_cast<uint8_t>(i * 37 + 11));
        command(seed, 2097152 - 100, 0, 300);  // insertion across the first boundary
        command(seed, 1000000, 1, 40000);      // deletion
        command(seed, 3000000, 2, 200);        // overwrite
        // Edits run in order, so after +300 and -40000 bytes the file is 4,154,604 bytes long.
        // Edit then takes the position modulo 4,154,605: 4,194,299 becomes 39,694, and 60,000
        // bytes are deleted there.
        command(seed, 2 * 2097152 - 5, 1, 60000);
        Save(make + (shape == 1 ? "/repeated" : "/repeated-varied"), seed, 0xFF);
    }

    // Changes streams for the package reader, fitted to the fuzz tree.
    const std::string updates = root + "/update_package";
    std::filesystem::create_directories(updates);
    const auto& tree = fuzz::UpdateTree();
    const auto fingerprint = [](const std::string& bytes) {
        // Fingerprints hold the CRC32 and the size of the bytes, with the middle field left at 0.
        return TFileFingerprint{CRC32Of(bytes.data(), bytes.size()), 0, static_cast<uint32_t>(bytes.size())};
    };
    const auto record = [&](const std::string& name, const std::string& from, const std::string& to) {
        TChangeRecord r;
        r.FileName = name;
        r.OldFile = fingerprint(from);
        r.NewFile = fingerprint(to);
        return r;
    };
    const std::string newA = "the new text of a small file that changed a little";
    TMemoryStream o(std::vector<uint8_t>(tree[0].second.begin(), tree[0].second.end()));
    TMemoryStream n(std::vector<uint8_t>(newA.begin(), newA.end()));
    TMemoryStream d;
    MakeDifference(o, n, d);
    const std::string difference(d.Bytes().begin(), d.Bytes().end());
    // The flags byte becomes the first input byte, which the update package target turns into its
    // two package flags (bits 0 and 1). Flags 1 and 3 also add one extra record each.
    for (const uint8_t flags : {0, 1, 3}) {
        TUpdatePackageWriter pkg;
        pkg.BeginSection("1.0", "1.1");
        pkg.AddPatch(record("a.txt", tree[0].second, newA), difference);
        // The path uses backslashes and reaches a folder that is not in the tree yet.
        TChangeRecord added = record("sub\\new\\d.txt", "", "added");
        added.Action = caAdd;
        pkg.AddFile(added, "added");
        pkg.AddDelete(record("b.bin", tree[1].second, ""));
        TChangeRecord replaced = record("sub/c.txt", tree[2].second, "replaced");
        replaced.Action = caReplace;
        pkg.AddFile(replaced, "replaced");
        pkg.AddUnknown(record("x", "", ""), 9, "skip");
        if (flags == 1)
            pkg.AddDelete(record("missing.txt", "m", "")); // harmless
        if (flags == 3)
            pkg.AddPatch(record("gone.txt", "g", "h"), difference); // undoes the rest
        std::vector<uint8_t> seed = {flags};
        // Only the changes stream goes into the seed, because the target wraps it into a package
        // with its own checksum.
        seed.insert(seed.end(), pkg.ChangesStream().begin(), pkg.ChangesStream().end());
        Save(updates + "/changes" + std::to_string(flags), seed, 0xFF);
    }
    return 0;
}
