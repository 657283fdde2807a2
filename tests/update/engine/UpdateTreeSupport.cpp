#include "update/engine/UpdateTreeSupport.h"

#include "support/TestSupport.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/aCRC32.h"

#include <cstdio>
#include <filesystem>

namespace revu::test {

namespace fs = std::filesystem;

TTree Snapshot(const std::string& root)
{
    TTree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        tree[name] = entry.is_directory() && !entry.is_symlink() ? kDir : ReadFile(entry.path().string());
    }
    return tree;
}

void Plant(const std::string& root, const TTree& tree)
{
    for (const auto& [name, content] : tree) {
        if (content == kDir) {
            fs::create_directories(root + "/" + name);
        } else {
            fs::create_directories(fs::path(root + "/" + name).parent_path());
            WriteFile(root + "/" + name, content);
        }
    }
}

TTree Summary(const TTree& tree)
{
    TTree summary;
    for (const auto& [name, content] : tree) {
        char text[48];
        std::snprintf(text, sizeof text, "%zu bytes, CRC %08X", content.size(),
                      CRC32Of(content.data(), content.size()));
        summary[name] = content == kDir ? content : std::string(text);
    }
    return summary;
}

TFileFingerprint Fp(const std::string& bytes)
{
    return {CRC32Of(bytes.data(), bytes.size()), 0, static_cast<uint32_t>(bytes.size())};
}

std::string Difference(const std::string& from, const std::string& to)
{
    TMemoryStream oldFile(std::vector<uint8_t>(from.begin(), from.end()));
    TMemoryStream newFile(std::vector<uint8_t>(to.begin(), to.end()));
    TMemoryStream difference;
    MakeDifference(oldFile, newFile, difference);
    return {difference.Bytes().begin(), difference.Bytes().end()};
}

TChangeRecord Rec(const std::string& name, const std::string& from, const std::string& to, uint8_t action)
{
    TChangeRecord r;
    r.FileName = name;
    r.OldFile = Fp(from);
    r.NewFile = Fp(to);
    r.FileDate = static_cast<int32_t>(PackDosDateTime(1700000000));
    r.Action = action;
    return r;
}

void Patch(TUpdatePackageWriter& w, const std::string& name, const std::string& from, const std::string& to)
{
    w.AddPatch(Rec(name, from, to), Difference(from, to));
}

} // namespace revu::test

namespace revu::test {

void WritePackage(const std::string& file, const std::function<void(TUpdatePackageWriter&)>& records,
                  TPackageFlags flags)
{
    TUpdatePackageWriter writer;
    writer.BeginSection("1.0", "2.0");
    records(writer);
    writer.Write(file, flags);
}

} // namespace revu::test
