#include "platform/TempFolder.h"

#include "base/Errors.h"
#include "platform/win32/Wide.h"

#include <cwchar>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

namespace fs = std::filesystem;

namespace revu::platform {

namespace {

constexpr const char* SNoPrivateFolder = "No private temporary folder could be created for this user.";
constexpr const char* SNoUser = "The user of this process cannot be determined.";

struct TLocalFree {
    void operator()(void* p) const { ::LocalFree(p); }
};
using TLocalMemory = std::unique_ptr<void, TLocalFree>;

struct THandle {
    HANDLE Handle;
    ~THandle()
    {
        if (Handle != INVALID_HANDLE_VALUE && Handle != nullptr)
            ::CloseHandle(Handle);
    }
};

// The SID of the user this process runs as, copied out of its token.
std::vector<BYTE> UserSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        throw Exception(SNoUser);
    const THandle owner{token};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        throw Exception(SNoUser);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const BYTE*>(sid);
    return {bytes, bytes + ::GetLengthSid(sid)};
}

std::wstring SidText(std::vector<BYTE>& sid)
{
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid.data(), &text))
        throw Exception(SNoUser);
    const TLocalMemory owner(text);
    return text;
}

// Owned by the user, full access for the user alone, nothing inherited from
// the folder above; files and folders made inside inherit the same.
TLocalMemory PrivateDescriptor(std::vector<BYTE>& sid)
{
    const std::wstring user = SidText(sid);
    const std::wstring sddl = L"O:" + user + L"D:P(A;OICI;FA;;;" + user + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        throw Exception(SNoPrivateFolder);
    return TLocalMemory(descriptor);
}

// Nobody but the user may enter: SYSTEM and the administrators can reach
// every file anyway, so their entries take nothing away. A missing DACL lets
// everyone in.
bool IsPrivate(PACL dacl, std::vector<BYTE>& sid)
{
    if (dacl == nullptr)
        return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false;
        const PSID grantee = const_cast<DWORD*>(&static_cast<const ACCESS_ALLOWED_ACE*>(ace)->SidStart);
        if (!::EqualSid(grantee, sid.data()) && !::IsWellKnownSid(grantee, WinLocalSystemSid) &&
            !::IsWellKnownSid(grantee, WinBuiltinAdministratorsSid))
            return false;
    }
    return true;
}

// Owner and private access of an open folder; false when it is not ours.
bool CheckAccess(HANDLE folder, std::vector<BYTE>& sid, bool& isPrivate)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                          nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const TLocalMemory free(descriptor);
    isPrivate = IsPrivate(dacl, sid);
    return owner != nullptr && ::EqualSid(owner, sid.data());
}

std::string WithoutTrailingSeparator(std::string path)
{
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') && path[path.size() - 2] != ':')
        path.pop_back();
    return path;
}

// A process we may not open still runs; only a missing or ended one is gone.
bool ProcessIsGone(DWORD pid)
{
    const THandle process{::OpenProcess(SYNCHRONIZE, FALSE, pid)};
    if (process.Handle == nullptr)
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    return ::WaitForSingleObject(process.Handle, 0) == WAIT_OBJECT_0;
}

std::string CreateProcessFolder()
{
    wchar_t temp[MAX_PATH + 2];
    const DWORD length = ::GetTempPathW(MAX_PATH + 2, temp);
    if (length == 0 || length > MAX_PATH + 1)
        throw Exception(SNoPrivateFolder);
    const std::string root = UserTempRoot(Narrow(std::wstring(temp, length)));
    if (!EnsurePrivateFolder(root))
        throw Exception(SNoPrivateFolder);
    PruneStaleProcessFolders(root);
    const std::string folder = root + "\\p" + std::to_string(::GetCurrentProcessId());
    // One left by an earlier process with our number is stale.
    std::error_code ec;
    fs::remove_all(Widen(folder), ec);
    if (!EnsurePrivateFolder(folder))
        throw Exception("The temporary folder \"" + folder + "\" could not be created.");
    return folder + '\\';
}

struct TProcessFolder {
    std::mutex mutex;
    std::string folder;

    // Runs at exit, like any static.
    ~TProcessFolder()
    {
        if (!folder.empty()) {
            std::error_code ec;
            fs::remove_all(Widen(WithoutTrailingSeparator(folder)), ec);
        }
    }
};

} // namespace

std::string UserTempRoot(const std::string& parent)
{
    std::vector<BYTE> sid = UserSid();
    return WithoutTrailingSeparator(parent) + "\\revu-" + Narrow(SidText(sid));
}

bool EnsurePrivateFolder(const std::string& folder)
{
    const std::wstring path = Widen(WithoutTrailingSeparator(folder));
    std::vector<BYTE> sid = UserSid();
    const TLocalMemory descriptor = PrivateDescriptor(sid);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (!::CreateDirectoryW(path.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return false;

    // Opened as it is: a planted link or junction is seen, not followed.
    const THandle opened{::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    BY_HANDLE_FILE_INFORMATION info{};
    if (opened.Handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(opened.Handle, &info))
        return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return false;
    bool isPrivate = false;
    if (!CheckAccess(opened.Handle, sid, isPrivate))
        return false;
    if (isPrivate)
        return true;

    // Ours, but others may enter: give it the private DACL, on this handle.
    return ::SetKernelObjectSecurity(opened.Handle, DACL_SECURITY_INFORMATION, descriptor.get()) &&
           CheckAccess(opened.Handle, sid, isPrivate) && isPrivate;
}

void PruneStaleProcessFolders(const std::string& userRoot)
{
    std::error_code ec;
    for (fs::directory_iterator it(Widen(userRoot), ec), end; !ec && it != end; it.increment(ec)) {
        const std::wstring name = it->path().filename().wstring();
        if (name.size() < 2 || name[0] != L'p' || name.find_first_not_of(L"0123456789", 1) != std::wstring::npos)
            continue;
        const unsigned long pid = std::wcstoul(name.c_str() + 1, nullptr, 10);
        if (pid == ::GetCurrentProcessId() || !ProcessIsGone(pid))
            continue;
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
    }
}

std::string GetTempFolder()
{
    static TProcessFolder process;
    const std::lock_guard lock(process.mutex);
    if (process.folder.empty())
        process.folder = CreateProcessFolder();
    return process.folder;
}

} // namespace revu::platform
