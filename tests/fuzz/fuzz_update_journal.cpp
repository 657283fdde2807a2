// Recovery from a hostile journal left in a small scratch tree, with a link
// inside it that leads out. Whatever the journal says, nothing outside the
// tree may change, and recovery either resolves the journal (it is gone) or
// refuses it whole (it stays, the tree untouched).

#include "base/Stream.h"
#include "tests/fuzz/FuzzUpdateTree.h"
#include "update/engine/UpdateErrors.h"
#include "update/engine/UpdateJournal.h"
#include "update/engine/UpdateRun.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& Scratch()
{
    static const fs::path path = revu::fuzz::ScratchFolder("journal");
    return path;
}

void Write(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    revu::TFileStream out(file.string(), revu::TFileMode::fmCreate);
    out.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
}

std::string Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fs::remove_all(Scratch());
    for (const auto& [name, content] : revu::fuzz::UpdateTree())
        Write(Scratch() / "T" / name, content);
    Write(Scratch() / "outside" / "keep.txt", "outside");
    fs::create_directory_symlink("../outside", Scratch() / "T" / "link");
    const std::string journal(reinterpret_cast<const char*>(data), size);
    Write(Scratch() / "T" / revu::kJournalFileName, journal);

    revu::fuzz::TNoLog log;
    revu::TUpdateRun run((Scratch() / "T").string(), log);
    bool refused = false;
    try {
        run.RecoverInterruptedUpdate();
    } catch (const revu::EUpdateFileError&) {
        refused = true;
    }
    const bool stays = fs::exists(Scratch() / "T" / revu::kJournalFileName);
    if (refused != stays)
        __builtin_trap();
    if (refused && Read(Scratch() / "T" / revu::kJournalFileName) != journal)
        __builtin_trap();
    for (const auto& entry : fs::recursive_directory_iterator(Scratch() / "outside")) {
        if (entry.path().filename() != "keep.txt")
            __builtin_trap();
    }
    if (Read(Scratch() / "outside" / "keep.txt") != "outside")
        __builtin_trap();
    for (const auto& entry : fs::directory_iterator(Scratch())) {
        const std::string name = entry.path().filename().string();
        if (name != "T" && name != "outside")
            __builtin_trap();
    }
    return 0;
}
