// The version reader on real Windows executables: this test program, whose
// version resource windres compiled, read by our parser and by the system.

#include "base/WidePath.h"
#include "exitsurvey/PEVersion.h"
#include "platform/ExePath.h"
#include "support/TestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

using namespace revu;

namespace {

// What Windows itself reads as the product version.
std::string SystemProductVersion(const std::string& path)
{
    const std::wstring wide = WideFilePath(path);
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &handle);
    if (size == 0)
        return "none";
    std::vector<uint8_t> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::GetFileVersionInfoW(wide.c_str(), 0, size, block.data()) ||
        !::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
        return "none";
    return FormatVersionNumber(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
}

} // namespace

TEST(PEVersionOnWindows, ReadsWhatTheSystemReadsFromARealExecutable)
{
    const std::string self = platform::RunningExecutablePath();
    const TFixedVersion ours = ReadFixedProductVersion(self);
    EXPECT_EQ(FormatVersionNumber(ours.ProductVersionMS, ours.ProductVersionLS), "4.3.2.1");
    EXPECT_EQ(SystemProductVersion(self), "4.3.2.1");
}

TEST(PEVersionOnWindows, AnExecutableWithoutAVersionResourceReadsAsZero)
{
    // The start probe carries no version resource; a show built on it would not either.
    const std::string probe = test::BinPath("../tests/revu_start_probe");
    ASSERT_TRUE(test::FileExists(probe)) << probe;
    const TFixedVersion none = ReadFixedProductVersion(probe);
    EXPECT_EQ(FormatVersionNumber(none.ProductVersionMS, none.ProductVersionLS), "0.0.0.0");
    EXPECT_EQ(SystemProductVersion(probe), "none");
}
