#pragma once
// The players' temporary folder: private to this user and this process, so
// that nobody else can read or plant files there and two players running at
// the same time never share a file name.

#include <string>

namespace revu::platform {

// Ends with the path separator. Created on first use, removed with everything
// in it when the process ends. Raises revu::Exception when no private folder
// can be had.
std::string GetTempFolder();

// Creates (or accepts) folder with mode 0700 (on Windows: a DACL that lets in
// the user alone) and checks that it is a real directory owned by us that
// nobody else can enter. False when it is not.
bool EnsurePrivateFolder(const std::string& folder);

// The per-user folder that holds the per-process folders, below parent.
std::string UserTempRoot(const std::string& parent);

// Removes the folders of processes that no longer run (left by a crash).
void PruneStaleProcessFolders(const std::string& userRoot);

} // namespace revu::platform
