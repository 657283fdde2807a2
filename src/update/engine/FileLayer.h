#pragma once
// The few file-system operations Update's handlers use, behind one object so
// that a run can be given a layer whose rename or delete fails on purpose:
// a locked file cannot be made by permissions alone when running as root.

#include <cstdint>
#include <string>

namespace revu {

class TFileLayer {
public:
    virtual ~TFileLayer() = default;

    // A file that is not a directory.
    virtual bool FileExists(const std::string& path);
    virtual bool DirectoryExists(const std::string& path);
    // Within one file system; false when it did not happen.
    virtual bool RenameFile(const std::string& from, const std::string& to);
    virtual bool DeleteFile(const std::string& path);
    virtual bool CreateDir(const std::string& path);
    // Only an empty directory goes.
    virtual bool RemoveDir(const std::string& path);
    // Gives the file a DOS-packed local date and time; false when it can't.
    virtual bool SetFileDate(const std::string& path, uint32_t dosDateTime);
    // Makes the file writable for its owner when its attributes can be read.
    virtual void ClearReadOnly(const std::string& path);
    // A name in directory (which ends with a separator) that starts with the
    // first three characters of prefix and is free: the file is made, so the
    // name is ours, then deleted again. Empty when no name can be had.
    virtual std::string MakeUniqueName(const std::string& directory, const std::string& prefix);
};

// The layer every run uses unless it is given another.
TFileLayer& DefaultFileLayer();

} // namespace revu
