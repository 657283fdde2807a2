// The Windows platform layer against the real system: registry, window list,
// process start, the private temporary folder and the executable's path.
#include "base/Errors.h"
#include "platform/ExePath.h"
#include "platform/Registry.h"
#include "platform/StartProgram.h"
#include "platform/TempFolder.h"
#include "platform/TopWindows.h"
#include "platform/win32/Wide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

using namespace revu;
using platform::Narrow;
using platform::Widen;
namespace fs = std::filesystem;

namespace {

// Wine keeps no file ACLs of its own: it shows them made from the Unix mode.
bool UnderWine()
{
    // ntdll is loaded in every Windows process; the Wine-only export is looked up by name, and
    // native Windows returns null for it.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string UniqueName(const std::string& prefix)
{
    // A random number together with the process id keeps names apart between parallel runs and
    // between calls within one run.
    std::random_device random;
    return prefix + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(random());
}

std::vector<BYTE> UserSid()
{
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    // A fixed buffer for the TOKEN_USER structure together with the SID stored after it.
    std::vector<BYTE> buffer(512);
    DWORD size = 0;
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size));
    ::CloseHandle(token);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const BYTE*>(sid);
    // The SID bytes are copied out of the token buffer, so the result stays valid after that
    // buffer goes.
    return {bytes, bytes + ::GetLengthSid(sid)};
}

std::string SidText(PSID sid)
{
    wchar_t* text = nullptr;
    // The text is allocated by the system with LocalAlloc and freed after narrowing; "?" stands
    // for a SID that could not be converted, so comparisons fail visibly.
    if (!::ConvertSidToStringSidW(sid, &text))
        return "?";
    const std::string result = Narrow(text);
    ::LocalFree(text);
    return result;
}

// A fresh folder below the system's temporary path, removed at the end.
class TScratch {
public:
    TScratch()
    {
        wchar_t temp[MAX_PATH + 2];
        // GetTempPathW returns the length without the terminating NUL, and the path already ends
        // in a backslash, so the unique name is appended directly.
        const DWORD length = ::GetTempPathW(MAX_PATH + 2, temp);
        path_ = Narrow(std::wstring(temp, length)) + UniqueName("revu-win32-test-");
        fs::create_directories(Widen(path_));
    }
    ~TScratch()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(Widen(path_), ec);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    const std::string& Path() const { return path_; }
    // Joins with a backslash; the result stays UTF-8 and is widened wherever it reaches the file
    // system.
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

std::string ReadText(const std::string& path)
{
    // Paths are kept as UTF-8 and widened here, so names with non-ASCII characters open correctly;
    // a file that cannot be opened reads as "".
    std::ifstream in(fs::path(Widen(path)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path)
{
    // Any readable attributes count as existing, whether file or folder.
    return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// --- Registry -------------------------------------------------------------

// Each run writes below its own key in the 32-bit view and removes it again.
class Win32Registry : public ::testing::Test {
protected:
    // Each fixture gets its own subkey, so parallel runs and repeated tests never see each other's
    // values.
    const std::string Key = "SOFTWARE\\RevuTests\\" + UniqueName("run");

    void TearDown() override
    {
        // A key the test locked is opened up again so that it can go.
        HKEY locked = nullptr;
        // The lock test leaves Locked readable only; its DACL is replaced with an open one before
        // RegDeleteTreeW can remove the tree.
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(Key + "\\Locked").c_str(), 0, WRITE_DAC | KEY_WOW64_32KEY,
                            &locked) == ERROR_SUCCESS) {
            PSECURITY_DESCRIPTOR open = nullptr;
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;KA;;;WD)", SDDL_REVISION_1, &open,
                                                                   nullptr);
            ::RegSetKeySecurity(locked, DACL_SECURITY_INFORMATION, open);
            ::LocalFree(open);
            ::RegCloseKey(locked);
        }
        // The shared parent is opened to delete this run's subtree; afterwards RegDeleteKeyExW
        // removes the parent itself, which fails while other runs still have subkeys below it, and
        // that result is ignored.
        HKEY tests = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RevuTests", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &tests) ==
            ERROR_SUCCESS) {
            // Takes the last part of Key: for "SOFTWARE\RevuTests\run12_345" it deletes
            // "run12_345", and the deletion must succeed.
            EXPECT_EQ(::RegDeleteTreeW(tests, Widen(Key.substr(Key.rfind('\\') + 1)).c_str()), ERROR_SUCCESS);
            ::RegCloseKey(tests);
        }
        // Only when no other run is using it.
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RevuTests", KEY_WOW64_32KEY, 0);
    }

    // The stored value as the system has it, or "(none)".
    static std::wstring RawValue(const std::string& key, const std::string& value, REGSAM view, DWORD* type = nullptr)
    {
        // The view flag chooses which of the 32-bit and 64-bit views is queried, so the tests can
        // check where a value landed.
        HKEY handle = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(key).c_str(), 0, KEY_QUERY_VALUE | view, &handle) !=
            ERROR_SUCCESS)
            return L"(none)";
        // Room for 256 wide characters; a longer value makes the query fail, and it then reads as
        // "(none)".
        std::wstring text(256, L'\0');
        // Goes in as the buffer size in bytes and comes back as the stored size.
        DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        DWORD stored = 0;
        const LSTATUS status = ::RegQueryValueExW(handle, Widen(value).c_str(), nullptr, &stored,
                                                  reinterpret_cast<BYTE*>(text.data()), &bytes);
        ::RegCloseKey(handle);
        if (status != ERROR_SUCCESS)
            return L"(none)";
        if (type != nullptr)
            *type = stored;
        // Cut to the stored length, then a stored terminating NUL is dropped so that data with and
        // without one compare the same.
        text.resize(bytes / sizeof(wchar_t));
        if (!text.empty() && text.back() == L'\0')
            text.pop_back();
        return text;
    }

    void SetRaw(const std::string& value, DWORD type, const void* data, DWORD bytes) const
    {
        HKEY handle = nullptr;
        // Creates the key if missing, in the 32-bit view, where the code under test writes.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, Widen(Key).c_str(), 0, nullptr, 0,
                                    KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(::RegSetValueExW(handle, Widen(value).c_str(), 0, type, static_cast<const BYTE*>(data), bytes),
                  ERROR_SUCCESS);
        ::RegCloseKey(handle);
    }
};

TEST_F(Win32Registry, WritesTextValuesIntoThe32BitViewAndReadsThemBack)
{
    // A key that does not exist reads as an empty text.
    EXPECT_EQ(platform::ReadRegistryValue(Key + "\\Counter"), ""); // no key yet

    // The series counter as Update keeps it, then other texts over it.
    const struct {
        const char* text;
        const wchar_t* stored;
    } cases[] = {
        {"007", L"007"},
        {"008", L"008"},
        {"Z\xC3\xA4hler \xE2\x82\xAC", L"Z\u00E4hler \u20AC"},
        {"", L""},
    };
    for (const auto& c : cases) {
        platform::WriteRegistryValue(Key + "\\Counter", c.text);
        DWORD type = 0;
        // Checked against the system's own copy, not only through the module's reader: the text
        // must be stored as UTF-16 REG_SZ.
        EXPECT_EQ(RawValue(Key, "Counter", KEY_WOW64_32KEY, &type), c.stored) << c.text;
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << c.text;
        EXPECT_EQ(platform::ReadRegistryValue(Key + "\\Counter"), c.text);
    }
    // Where the 32-bit installers wrote: not in the 64-bit view.
    EXPECT_EQ(RawValue(Key, "Counter", KEY_WOW64_64KEY), L"(none)");

    // Letter case does not matter, as for the system.
    platform::WriteRegistryValue(Key + "\\Sub\\Counter", "041");
    // The path written used "Sub" and "Counter"; reading with other letter case finds the same
    // value.
    EXPECT_EQ(platform::ReadRegistryValue(Key + "\\SUB\\counter"), "041");
    // A missing value, a missing key and a path with no key part all read as empty.
    for (const std::string& missing : {Key + "\\Missing", Key + "\\NoKey\\Counter", std::string("RevuNoSuchValue")})
        EXPECT_EQ(platform::ReadRegistryValue(missing), "") << missing;
}

TEST_F(Win32Registry, StoredDataIsReadAsTheSystemKeepsIt)
{
    // Text without its closing NUL, as some writers leave it.
    const wchar_t unterminated[] = {L'0', L'1', L'2'};
    // Three characters and no NUL: the reader must stop at the stored size rather than look for a
    // terminator.
    SetRaw("Unterminated", REG_SZ, unterminated, sizeof unterminated);
    EXPECT_EQ(platform::ReadRegistryValue(Key + "\\Unterminated"), "012");

    // Longer than any first guess of the reader.
    const std::wstring longText(5000, L'x');
    // The byte count includes the terminating NUL, and the text read back has it removed.
    SetRaw("Long", REG_SZ, longText.c_str(), static_cast<DWORD>((longText.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(platform::ReadRegistryValue(Key + "\\Long"), std::string(5000, 'x'));

    // A number is no text.
    const DWORD number = 7;
    SetRaw("Number", REG_DWORD, &number, sizeof number);
    // A REG_DWORD value reads as empty text rather than as its number.
    EXPECT_EQ(platform::ReadRegistryValue(Key + "\\Number"), "");
}

TEST_F(Win32Registry, AKeyWeMayNotWriteNamesTheKeyAndTheNeedForAnAdministrator)
{
    // This write creates the Locked key along with the value, so the key exists before its DACL is
    // replaced.
    platform::WriteRegistryValue(Key + "\\Locked\\Counter", "001");
    HKEY locked = nullptr;
    ASSERT_EQ(
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(Key + "\\Locked").c_str(), 0, WRITE_DAC | KEY_WOW64_32KEY, &locked),
        ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR readOnly = nullptr;
    // A protected DACL, so nothing inherited from above can add write access back, that grants
    // everyone read access only.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;KR;;;WD)", SDDL_REVISION_1,
                                                                       &readOnly, nullptr));
    ASSERT_EQ(::RegSetKeySecurity(locked, DACL_SECURITY_INFORMATION, readOnly), ERROR_SUCCESS);
    ::LocalFree(readOnly);
    ::RegCloseKey(locked);

    // Changing a value and making a key below both need write access.
    for (const std::string& path : {Key + "\\Locked\\Counter", Key + "\\Locked\\New\\Counter"}) {
        // ADD_FAILURE runs only when the write returns without throwing.
        try {
            platform::WriteRegistryValue(path, "002");
            ADD_FAILURE() << "no error for " << path;
        } catch (const Exception& e) {
            const std::string message = e.Message();
            // The message names the whole path including the HKEY_LOCAL_MACHINE root.
            EXPECT_NE(message.find("HKEY_LOCAL_MACHINE\\" + path), std::string::npos) << message;
            EXPECT_NE(message.find("administrator"), std::string::npos) << message;
        }
    }
    // The refused writes leave the earlier value in place.
    EXPECT_EQ(platform::ReadRegistryValue(Key + "\\Locked\\Counter"), "001");
}

// --- Top-level windows ----------------------------------------------------

// A hidden top-level window of a class of our own, as the caller of Update has.
class TTestWindow {
public:
    // RegisterClassW fails for a class name that is already registered; then no window is made,
    // Window() stays null, and the tests skip.
    explicit TTestWindow(const std::wstring& className) : className_(className)
    {
        WNDCLASSW windowClass{};
        // DefWindowProcW as window procedure: the window needs no behaviour of its own.
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className_.c_str();
        // Created without WS_VISIBLE, so the window stays hidden but is still a top-level window.
        if (::RegisterClassW(&windowClass) != 0)
            window_ = ::CreateWindowExW(0, className_.c_str(), L"caller", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                        nullptr, windowClass.hInstance, nullptr);
    }
    // Destroys the window first, since a class cannot be unregistered while a window of it exists.
    ~TTestWindow()
    {
        Destroy();
        ::UnregisterClassW(className_.c_str(), ::GetModuleHandleW(nullptr));
    }
    TTestWindow(const TTestWindow&) = delete;
    TTestWindow& operator=(const TTestWindow&) = delete;
    HWND Window() const { return window_; }
    void Destroy()
    {
        if (window_ != nullptr)
            ::DestroyWindow(window_);
        // Set to null so that the destructor's later Destroy does nothing.
        window_ = nullptr;
    }

private:
    std::wstring className_;
    HWND window_ = nullptr;
};

// Matches by class name or by handle, so a window listed twice or under a wrong name shows up in
// the count.
std::vector<platform::TTopWindow> WindowsOf(const std::string& className, uint64_t handle)
{
    std::vector<platform::TTopWindow> found;
    for (const platform::TTopWindow& window : platform::EnumTopLevelWindows())
        if (window.ClassName == className || window.Handle == handle)
            found.push_back(window);
    return found;
}

// Wine needs a display for windows: ctest runs this under xvfb-run.
TEST(Win32TopWindows, FindsTheCallersWindowByClassAndHandleUntilItCloses)
{
    // A unique class name, so no window of another run or test matches.
    const std::string className = UniqueName("RevuTestCaller_");
    TTestWindow caller(Widen(className));
    if (caller.Window() == nullptr)
        GTEST_SKIP() << "no window can be created here (no display)";
    // The handle as an unsigned 64-bit number, the form Handle is compared in.
    const auto handle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(caller.Window()));

    const auto found = WindowsOf(className, handle);
    // Exactly one: the window must not be listed twice, and nothing else may carry the class.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ClassName, className);
    EXPECT_EQ(found[0].Handle, handle);

    caller.Destroy();
    // Once destroyed, the window is listed neither by its class nor by its handle.
    EXPECT_TRUE(WindowsOf(className, handle).empty());
}

TEST(Win32TopWindows, LongClassNamesAreCutAtOneHundredCharacters)
{
    // Non-ASCII, so characters and bytes differ.
    std::string className = UniqueName("RevuLong_");
    // A two-byte UTF-8 sequence, one UTF-16 unit, is appended until the name reaches 120 bytes.
    while (className.size() < 120)
        className += "\xC3\xA9";
    TTestWindow caller(Widen(className));
    if (caller.Window() == nullptr)
        GTEST_SKIP() << "no window can be created here (no display)";
    const auto handle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(caller.Window()));

    // Searched by handle alone, since the reported class name is expected to differ from the
    // registered one.
    const auto found = WindowsOf("", handle);
    ASSERT_EQ(found.size(), 1u);
    // Compared in UTF-16 units: the listing keeps the first 100 of them.
    EXPECT_EQ(Widen(found[0].ClassName), Widen(className).substr(0, 100));
}

// --- Program start --------------------------------------------------------

// Built next to this test program.
std::string ProbeProgram()
{
    // The probe sits in the same folder as this test program; find_last_of accepts either
    // separator.
    const std::string self = platform::RunningExecutablePath();
    return self.substr(0, self.find_last_of("\\/") + 1) + "revu_start_probe.exe";
}

TEST(Win32StartProgram, StartsExactlyThatFileFromItsOwnFolderWithoutArguments)
{
    TScratch scratch;
    // Blanks and a semicolon in the folder and in the name: no splitting, no shell.
    const std::string folder = scratch / "my app; del started.txt";
    const std::string program = folder + "\\start probe; x.exe";
    fs::create_directories(Widen(folder));
    // The probe is copied so that both its folder and its file name contain the blanks and the
    // semicolon.
    fs::copy_file(Widen(ProbeProgram()), Widen(program));

    // The probe writes started.txt in its current folder, which is how the checks below tell where
    // it ran.
    ASSERT_TRUE(platform::StartProgram(program, true, true, true));
    // It ended before the call returned, in its own folder, with no arguments.
    EXPECT_EQ(ReadText(folder + "\\started.txt"), "0\n");
    // The file must be neither in the scratch root nor in the test's own working folder.
    EXPECT_FALSE(Exists(scratch / "started.txt"));
    EXPECT_FALSE(Exists("started.txt"));

    // A missing program gives false rather than an exception.
    EXPECT_FALSE(platform::StartProgram(folder + "\\missing.exe", false, false, true));
    EXPECT_FALSE(platform::StartProgram(folder, false, false, true)); // a folder is no program
}

// --- Temporary folder -----------------------------------------------------

struct TAccess {
    // The owner SID as text, "?" when it cannot be converted.
    std::string Owner;
    std::vector<std::string> Allowed; // the SIDs with an access-allowed entry
    // Set when SE_DACL_PROTECTED is on, so no entries are inherited from the parent folder.
    bool Protected = false;
    // Only the first entry is looked at; true when it grants every FILE_ALL_ACCESS bit.
    bool FullAccessForFirst = false;
};

TAccess AccessOf(const std::string& path)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    TAccess access;
    EXPECT_EQ(::GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                                      nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS))
        << path;
    // When the query fails the empty TAccess comes back, and the EXPECT above has already recorded
    // the failure.
    if (descriptor == nullptr)
        return access;
    access.Owner = SidText(owner);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    access.Protected = (control & SE_DACL_PROTECTED) != 0;
    // Walks the entries in order; entries that do not allow access are skipped and not listed.
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (::GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            // SidStart is the first field of the SID stored inside the entry, so its address is
            // the SID itself.
            access.Allowed.push_back(SidText(&allowed->SidStart));
            // Only entry 0 sets the flag; if the first entry allows nothing, FullAccessForFirst
            // stays false.
            if (i == 0)
                access.FullAccessForFirst = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
        }
    }
    ::LocalFree(descriptor);
    return access;
}

void ExpectPrivate(const std::string& path)
{
    // Kept in a vector so that the SID bytes outlive the SidText call.
    std::vector<BYTE> sid = UserSid();
    const std::string user = SidText(sid.data());
    const TAccess access = AccessOf(path);
    EXPECT_EQ(access.Owner, user) << path;
    // Under Wine the only other grantee accepted is "S-1-5-18", the well-known local system SID.
    if (!UnderWine()) {
        // Exactly the DACL that was asked for.
        EXPECT_EQ(access.Allowed, std::vector<std::string>{user}) << path;
        EXPECT_TRUE(access.FullAccessForFirst) << path;
        EXPECT_TRUE(access.Protected) << path;
        return;
    }
    // Wine shows a DACL made from the Unix mode: nobody else may be in it.
    for (const std::string& grantee : access.Allowed)
        EXPECT_TRUE(grantee == user || grantee == "S-1-5-18") << path << ": " << grantee;
}

TEST(Win32TempFolder, IsPrivateToTheUserAndThisProcess)
{
    const std::string folder = platform::GetTempFolder();
    ASSERT_FALSE(folder.empty());
    // Ends in a backslash, so file names can be appended directly.
    EXPECT_EQ(folder.back(), '\\');
    // The folder's own name is "p" plus the process id, the form pruning looks for.
    EXPECT_NE(folder.find("\\p" + std::to_string(::GetCurrentProcessId()) + "\\"), std::string::npos) << folder;
    // A second call returns the same folder, so it is made once per process.
    EXPECT_EQ(platform::GetTempFolder(), folder);
    const DWORD attributes = ::GetFileAttributesW(Widen(folder).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    ExpectPrivate(folder);
    // The per-user folder above it as well.
    ExpectPrivate(fs::path(Widen(folder)).parent_path().parent_path().string());
}

TEST(Win32TempFolder, EnsurePrivateFolderTakesBackOurFoldersAndRefusesOthers)
{
    TScratch scratch;
    const std::string made = scratch / "made";
    ASSERT_TRUE(platform::EnsurePrivateFolder(made));
    ExpectPrivate(made);

    // A folder of ours that everyone may enter is made private.
    const std::string open = scratch / "open";
    PSECURITY_DESCRIPTOR everyone = nullptr;
    // A protected DACL that gives everyone full access, so the folder starts open and nothing
    // inherited can hide the change.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                       &everyone, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, everyone, FALSE};
    ASSERT_TRUE(::CreateDirectoryW(Widen(open).c_str(), &attributes));
    ::LocalFree(everyone);
    const std::vector<std::string> before = AccessOf(open).Allowed;
    // Confirms that Everyone really is on the list before the function is asked to take the folder
    // back.
    ASSERT_NE(std::find(before.begin(), before.end(), "S-1-1-0"), before.end()); // Everyone
    // A trailing backslash must still name the same folder.
    EXPECT_TRUE(platform::EnsurePrivateFolder(open + "\\"));
    ExpectPrivate(open);

    // A file is never taken for the folder.
    const std::string file = scratch / "file";
    // The temporary stream writes and closes at the end of the statement, so the file exists and
    // is not held open.
    std::ofstream(fs::path(Widen(file))) << "x";
    EXPECT_FALSE(platform::EnsurePrivateFolder(file));

    // Nor a planted link, where links can be made (Wine cannot).
    const std::string link = scratch / "link";
    ::CreateSymbolicLinkW(Widen(link).c_str(), Widen(made).c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // The result of CreateSymbolicLinkW is not checked; whether the link exists decides whether
    // the check runs.
    if (Exists(link)) {
        EXPECT_FALSE(platform::EnsurePrivateFolder(link));
    }
}

// Started suspended, the probe never reaches its main, so it writes nothing and lives until
// terminated; the caller owns both returned handles.
PROCESS_INFORMATION StartSuspendedProbe()
{
    std::wstring program = Widen(ProbeProgram());
    // The program path is quoted because it may hold blanks, and the command line is a non-const
    // string because CreateProcessW needs writable text.
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                 nullptr, nullptr, &startup, &process));
    return process;
}

TEST(Win32TempFolder, PrunesOnlyTheFoldersOfProcessesThatEnded)
{
    TScratch scratch;
    // Running (held suspended), ended with its handle still open, ended and gone.
    const PROCESS_INFORMATION running = StartSuspendedProbe();
    const PROCESS_INFORMATION ended = StartSuspendedProbe();
    const PROCESS_INFORMATION gone = StartSuspendedProbe();
    // Waiting ensures both have ended before pruning; ended keeps its handles open, while gone has
    // them closed below.
    for (const PROCESS_INFORMATION& p : {ended, gone}) {
        ::TerminateProcess(p.hProcess, 0);
        ::WaitForSingleObject(p.hProcess, INFINITE);
    }
    ::CloseHandle(gone.hThread);
    ::CloseHandle(gone.hProcess);

    // Process 4321, for example, maps to the folder "p4321" inside the scratch folder.
    const auto folderOf = [&](DWORD pid) { return scratch / ("p" + std::to_string(pid)); };
    // "p12x" is "p" followed by more than digits, so it is no process folder and is kept.
    const struct {
        std::string folder;
        bool kept;
    } cases[] = {
        {folderOf(running.dwProcessId), true}, {folderOf(::GetCurrentProcessId()), true},
        {folderOf(ended.dwProcessId), false},  {folderOf(gone.dwProcessId), false},
        {scratch / "keep-me", true},           {scratch / "p12x", true},
    };
    for (const auto& c : cases) {
        // Every folder gets a file, so pruning must remove folders with contents.
        fs::create_directories(Widen(c.folder));
        std::ofstream(fs::path(Widen(c.folder + "\\RevuSlideshow_a.jpg"))) << "x";
    }
    // The suspended probe is only terminated after this call, so it counts as running throughout.
    platform::PruneStaleProcessFolders(scratch.Path());
    for (const auto& c : cases)
        EXPECT_EQ(Exists(c.folder), c.kept) << c.folder;

    ::TerminateProcess(running.hProcess, 0);
    // Handles of running and ended are closed only now; those of gone were closed before pruning.
    for (const PROCESS_INFORMATION& p : {running, ended}) {
        ::CloseHandle(p.hThread);
        ::CloseHandle(p.hProcess);
    }
}

// --- Executable path and text conversion ----------------------------------

TEST(Win32ExePath, NamesTheRunningTestProgram)
{
    const std::string path = platform::RunningExecutablePath();
    const fs::path wide(Widen(path));
    EXPECT_TRUE(wide.is_absolute()) << path;
    // The name of this test binary.
    EXPECT_EQ(wide.filename().wstring(), L"platform_win32_tests.exe");
    EXPECT_TRUE(fs::is_regular_file(wide)) << path;
}

TEST(Win32Wide, ConvertsUtf8AndUtf16BothWays)
{
    // Among the cases, the last holds an embedded NUL: conversion must use the full length rather
    // than stop at the NUL.
    const struct {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"C:\\Revu\\Update.exe", L"C:\\Revu\\Update.exe"},
        {"Z\xC3\xA4hler \xE2\x82\xAC", L"Z\u00E4hler \u20AC"},
        {"\xF0\x9F\x93\xB7.jpg", L"\xD83D\xDCF7.jpg"}, // beyond the BMP: a surrogate pair
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Widen(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Narrow(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(Win32Wide, RefusesTextThatIsNotUtf8AndMarksBrokenUtf16)
{
    // Windows-1252 text, a cut sequence, an overlong form, an encoded surrogate:
    // none may silently name another file.
    for (const std::string& bad :
         {std::string("caf\xE9"), std::string("\xC3"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80")})
        EXPECT_THROW(Widen(bad), Exception) << bad;
    // A name the system hands back with a lone surrogate (NTFS allows them)
    // still lists, with U+FFFD in its place, rather than stopping the listing.
    EXPECT_EQ(Narrow(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    // A lone low surrogate after valid text: only that unit is replaced.
    EXPECT_EQ(Narrow(std::wstring(L"a\xDC00")), "a\xEF\xBF\xBD");
}

} // namespace
