#pragma once
// What the engine's tests share: trees of files written and read back, change
// records for given contents, differences, and a log that keeps its lines.

#include "update/engine/UpdatePackage.h"
#include "update/engine/UpdateRun.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace revu::test {

// Relative name to content; folders have kDir as content.
using TTree = std::map<std::string, std::string>;
inline constexpr const char* kDir = "<dir>";

class TLog : public IUpdateLog {
public:
    void Add(const std::string& text) override { Lines.push_back(text); }
    std::vector<std::string> Lines;
};

// Everything below root: files with their content, folders as kDir.
TTree Snapshot(const std::string& root);
void Plant(const std::string& root, const TTree& tree);
// The tree with each content as its size and CRC-32, for readable failures.
TTree Summary(const TTree& tree);

TFileFingerprint Fp(const std::string& bytes);
std::string Difference(const std::string& from, const std::string& to);
TChangeRecord Rec(const std::string& name, const std::string& from, const std::string& to, uint8_t action = caPatch);
void Patch(TUpdatePackageWriter& w, const std::string& name, const std::string& from, const std::string& to);
// A package of one section, from version "1.0" to "2.0", written to file.
void WritePackage(const std::string& file, const std::function<void(TUpdatePackageWriter&)>& records,
                  TPackageFlags flags = {});

#ifndef _WIN32
// Runs work in a child process and returns what it returned (an exception
// it raised as "unexpected error: ..."); nullopt when work returned nullopt,
// as it does when what it needs cannot be had here, or the child died.
std::optional<std::string> InAChildProcess(const std::function<std::optional<std::string>()>& work);
// Runs check in a child process that sees a new file system of the given
// size at dir. The check returns what went wrong, or nothing. nullopt: no
// such file system can be had here (mounting needs a mount namespace of our
// own).
std::optional<std::string> OnASmallDisk(const std::string& dir, int64_t bytes, const std::function<std::string()>& check);
// Within such a check: gives the small disk at dir a new size; false when
// it cannot.
bool ResizeSmallDisk(const std::string& dir, int64_t bytes);
#endif

} // namespace revu::test
