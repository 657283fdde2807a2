#pragma once
// Slide records of the slide list "FileBuildList", background type names and
// the small helpers both players share.

#include "base/Stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace revu {

// Stored background type names, each filled up with spaces to 20 characters.
inline const std::string kBackgroundNoImage = "NoImage             ";
inline const std::string kBackgroundCentered = "Centered            ";
inline const std::string kBackgroundStretched = "Stretched           ";
inline const std::string kBackgroundTiled = "Tiled               ";

enum TBackgroundType : int { bgNone = 0, bgCentered = 1, bgStretched = 2, bgTiled = 3 };

int DecodeBackgroundMode(const std::string& text);
// The stored name for a mode (tiled for anything above 2).
const std::string& BackgroundModeName(int mode);

enum TSourceKind : int { skExternal = 0, skOther = 1, skNone = 2 };

class TSldShFileBuildObj {
public:
    std::string Caption;
    std::string DisplayFileName;
    std::string Text3;
    std::string BuildPath;
    std::string Text5;
    bool NormalFlag = false;
    bool MarkFlag = false;
    bool RandomTransition = false;
    int SourceKind = skOther;
    uint8_t TransitionNumber = 0;
    int32_t StayTime = 0;

    // The raw texts of the record, kept so that it can be written back as read.
    std::string NormalText;
    std::string MarkText;
    std::string RandomText;
    std::string SourceKindText;
    std::string TransitionText;
    std::string StayTimeText;

    bool ReadFromStream(TStream& stream);
    void WriteToStream(TStream& stream) const;
};

using TSlideList = std::vector<TSldShFileBuildObj>;

// Appends the records read; false when the count or a record was cut short.
bool ReadSlideList(TStream& stream, TSlideList& list);
void WriteSlideList(TStream& stream, const TSlideList& list);

// Carouselle shows only ".BMP" and ".JPG" pictures (any letter case).
bool IsCoverPictureName(const std::string& fileName);

// The text after the last "\", "/" or ":" of an entry name: the name its
// temporary or extracted file gets.
std::string EntryFileNamePart(const std::string& entryName);

// A name that can stand as a single file name inside a folder of ours.
bool IsSafeFileName(const std::string& name);

} // namespace revu
