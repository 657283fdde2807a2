// TExeStream over hostile files, then text values and the slide list read from
// the payload it finds.

#include "players/common/ExeStr.h"
#include "players/common/SlideshowWizAssist.h"
#include "players/common/StreamAssist.h"
#include "tests/fuzz/FuzzSupport.h"

#include <exception>

using namespace revu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteScratch(data, size);
    try {
        TExeStream s(fuzz::ScratchFile(), true);
        const int64_t length = s.Size();
        if (s.DataOffset() < 0 || length < 0 || s.DataOffset() + length + 8 != static_cast<int64_t>(size))
            __builtin_trap(); // the payload must lie inside the file
        std::string text;
        TStreamAssistClass assist;
        for (int i = 0; i < 32 && assist.ReadTextValue(s, text); ++i) {
        }
        s.Seek(0, TSeekOrigin::soBeginning);
        TSlideList list;
        ReadSlideList(s, list);
        s.Seek(-3, TSeekOrigin::soEnd);
        char buffer[8];
        if (s.Read(buffer, 8) > 3)
            __builtin_trap(); // reads never enter the trailer
    } catch (const std::exception&) {
    }
    return 0;
}
