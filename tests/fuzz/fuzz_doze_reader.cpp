// The container reader on hostile bytes. The first byte chooses where the
// container starts, so containers at an offset are covered as in a show.

#include "players/common/SlideshowWizAssist.h"
#include "players/common/StreamAssist.h"
#include "players/common/doze.h"
#include "tests/fuzz/FuzzSupport.h"

#include <exception>

using namespace revu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int64_t base = data[0] % 64;
    fuzz::WriteScratch(data + 1, size - 1);
    try {
        TSFDSFileReader reader(fuzz::ScratchFile(), base, nullptr, nullptr, nullptr, data[0] >> 6, (data[0] & 32) != 0);
        for (int i = 0; i < reader.EntryCount() && i < 64; ++i) {
            reader.ExtractEntry(i, {}, false, nullptr, true, false, nullptr);
            TMemoryStream out;
            reader.ExtractEntry(i, {}, false, nullptr, false, false, &out);
            try {
                int64_t entrySize = 0;
                auto s = reader.OpenStream(i, entrySize);
                std::string text;
                TStreamAssistClass().ReadTextValue(*s, text);
                s->Seek(0, TSeekOrigin::soBeginning);
                TSlideList list;
                ReadSlideList(*s, list);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
        // Every defined failure is an exception; crashes and hangs are the bugs.
    }
    return 0;
}
