/*
 * Converts background type names to modes and back, reads and writes slide lists, and checks
 * picture and file names. A slide list is a count text followed by that many records, each made of
 * eleven text values in a fixed order. ReadFromStream derives the typed fields from those texts
 * and keeps the texts themselves, so WriteToStream reproduces them.
 */
#include "players/common/SlideshowWizAssist.h"

#include "base/Text8.h"
#include "players/common/StreamAssist.h"

namespace revu {

// Compares whole padded names, so an unpadded name or any unknown text decodes as tiled.
int DecodeBackgroundMode(const std::string& text)
{
    if (text == kBackgroundNoImage)
        return bgNone;
    if (text == kBackgroundCentered)
        return bgCentered;
    if (text == kBackgroundStretched)
        return bgStretched;
    return bgTiled;
}

// Negative modes also reach the default and give tiled.
const std::string& BackgroundModeName(int mode)
{
    switch (mode) {
    case bgNone:
        return kBackgroundNoImage;
    case bgCentered:
        return kBackgroundCentered;
    case bgStretched:
        return kBackgroundStretched;
    default:
        return kBackgroundTiled;
    }
}

bool TSldShFileBuildObj::ReadFromStream(TStream& stream)
{
    TStreamAssistClass assist;
    // This order is the record layout, and WriteToStream must list the fields in the same order.
    std::string* fields[] = {&Caption,  &DisplayFileName, &Text3,      &BuildPath,      &Text5,       &NormalText,
                             &MarkText, &RandomText,      &SourceKindText, &TransitionText, &StayTimeText};
    for (std::string* field : fields)
        if (!assist.ReadTextValue(stream, *field))
            return false;
    // The comparisons are exact and case-sensitive; only T counts as true for the mark and random
    // flags.
    NormalFlag = NormalText == "Normal";
    MarkFlag = MarkText == "T";
    RandomTransition = RandomText == "T";
    // External maps to skExternal, --- to skNone, and any other text to skOther.
    SourceKind = SourceKindText == "External" ? skExternal : SourceKindText == "---" ? skNone : skOther;
    // Only the low byte is kept: 257 gives 1 and -1 gives 255, with 0 passed as the StrToIntDef
    // default.
    TransitionNumber = static_cast<uint8_t>(StrToIntDef(TransitionText, 0) & 0xFF);
    StayTime = StrToIntDef(StayTimeText, 0);
    return true;
}

void TSldShFileBuildObj::WriteToStream(TStream& stream) const
{
    TStreamAssistClass assist;
    for (const std::string* field : {&Caption, &DisplayFileName, &Text3, &BuildPath, &Text5, &NormalText, &MarkText,
                                     &RandomText, &SourceKindText, &TransitionText, &StayTimeText})
        assist.WriteTextValue(stream, *field);
}

bool ReadSlideList(TStream& stream, TSlideList& list)
{
    TStreamAssistClass assist;
    std::string countText;
    if (!assist.ReadTextValue(stream, countText))
        return false;
    // A count that does not parse takes the StrToIntDef default of 0, which gives no records and a
    // result of true.
    const int32_t count = StrToIntDef(countText, 0);
    // Records are read one by one, so a count larger than the stream ends at the
    // first record that is cut short.
    for (int32_t i = 0; i < count; ++i) {
        TSldShFileBuildObj record;
        if (!record.ReadFromStream(stream))
            return false;
        // Records read before a failing one stay in the list.
        list.push_back(std::move(record));
    }
    return true;
}

void WriteSlideList(TStream& stream, const TSlideList& list)
{
    TStreamAssistClass assist;
    // The count is stored as decimal text, not as a binary integer.
    assist.WriteTextValue(stream, std::to_string(list.size()));
    for (const auto& record : list)
        record.WriteToStream(stream);
}

bool IsCoverPictureName(const std::string& fileName)
{
    // Searches for the last dot of the whole string; upper-casing makes .jpg and .JPG match.
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return false;
    // The same pictures as the Classic player: a show looks alike in both.
    const std::string ext = UpperCaseAscii(fileName.substr(dot));
    return ext == ".BMP" || ext == ".DIB" || ext == ".JPG" || ext == ".JPEG" || ext == ".JPE" || ext == ".PNG";
}

std::string EntryFileNamePart(const std::string& entryName)
{
    const auto cut = entryName.find_last_of("\\/:");
    return cut == std::string::npos ? entryName : entryName.substr(cut + 1);
}

bool IsSafeFileName(const std::string& name)
{
    // Rejects names that would leave or repeat the folder, as well as every separator that
    // BaseFileName cuts at.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // The cast keeps bytes of 0x80 and above, as in UTF-8, from being read as negative and so
        // taken for control codes.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

} // namespace revu
