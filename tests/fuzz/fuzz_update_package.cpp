// The update package reader on hostile changes streams, applied to a small
// scratch tree. The input is the unpacked body: the target wraps it into a
// package with a correct checksum (first byte: the two flags), so the
// records and handlers are reached. Whatever the stream says, nothing may
// appear outside the scratch tree.

#include "base/Stream.h"
#include "tests/fuzz/FuzzUpdateTree.h"
#include "update/engine/UpdatePackage.h"
#include "update/engine/UpdateRun.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& Scratch()
{
    static const fs::path path = revu::fuzz::ScratchFolder("update");
    return path;
}

void PlantTree()
{
    fs::remove_all(Scratch());
    for (const auto& [name, content] : revu::fuzz::UpdateTree()) {
        const fs::path file = Scratch() / "T" / name;
        fs::create_directories(file.parent_path());
        revu::TFileStream out(file.string(), revu::TFileMode::fmCreate);
        out.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    PlantTree();
    const std::string package = (Scratch() / "p.Upd").string();
    revu::TUpdatePackageWriter writer;
    writer.AddRaw(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    writer.Write(package, {(data[0] & 1) != 0, (data[0] & 2) != 0});

    revu::fuzz::TNoLog log;
    revu::TUpdateRun run((Scratch() / "T").string(), log);
    try {
        run.ProcessUpdateFile(package);
    } catch (const std::exception&) {
    }
    for (const auto& entry : fs::directory_iterator(Scratch())) {
        const std::string name = entry.path().filename().string();
        if (name != "T" && name != "p.Upd")
            __builtin_trap();
    }
    // A run that ended, however, leaves no journal behind.
    if (fs::exists(Scratch() / "T" / revu::kJournalFileName))
        __builtin_trap();
    return 0;
}
