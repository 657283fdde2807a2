/*
 * Reads and writes string values below HKEY_LOCAL_MACHINE, in the 32-bit view, at paths that
 * SplitRegistryPath cuts into a key and a value name. TKey holds each opened key and closes it
 * however the function leaves. Reading gives empty text on any failure, a missing key or a value
 * that is not REG_SZ. Writing creates the key when needed and throws an Exception naming the path,
 * with an administrator hint when access is denied.
 */
#include "platform/Registry.h"

#include "base/Errors.h"
#include "platform/win32/Wide.h"

#include <windows.h>

namespace revu::platform {

namespace {

// 32-bit installers of earlier versions wrote the values, so a 64-bit build
// looks where they are: the 32-bit view.
constexpr REGSAM SView = KEY_WOW64_32KEY;

constexpr const char* SCannotWrite = "Cannot write the registry value\r\n   HKEY_LOCAL_MACHINE\\";
constexpr const char* SNeedsAdministrator =
    "\r\nWriting below HKEY_LOCAL_MACHINE needs an administrator: run the program as administrator.";

// The key without the trailing "\" that SplitRegistryPath keeps.
std::wstring KeyName(const TRegistryPath& split)
{
    std::wstring key = Widen(split.Key);
    while (!key.empty() && key.back() == L'\\')
        key.pop_back();
    return key;
}

// Copying is deleted, so each handle is closed exactly once; Out lets the open and create calls
// fill it.
class TKey {
public:
    TKey() = default;
    ~TKey()
    {
        if (key_ != nullptr)
            ::RegCloseKey(key_);
    }
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

} // namespace

std::string ReadRegistryValue(const std::string& path)
{
    const TRegistryPath split = SplitRegistryPath(path);
    TKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyName(split).c_str(), 0, KEY_QUERY_VALUE | SView, key.Out()) !=
        ERROR_SUCCESS)
        return {};
    const std::wstring value = Widen(split.Value);
    std::wstring text(64, L'\0');
    for (;;) {
        DWORD type = 0;
        auto bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const LSTATUS status =
            ::RegQueryValueExW(key.Get(), value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
        if (status == ERROR_MORE_DATA) {
            // On ERROR_MORE_DATA, bytes holds the needed size, so a 200-byte value gives 100
            // characters plus one spare, and the query repeats.
            text.resize(bytes / sizeof(wchar_t) + 1);
            continue;
        }
        // REG_EXPAND_SZ, REG_DWORD and other types count as absent.
        if (status != ERROR_SUCCESS || type != REG_SZ)
            return {};
        // The stored text need not end with a NUL, or may end with several.
        text.resize(bytes / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        return Narrow(text);
    }
}

void WriteRegistryValue(const std::string& path, const std::string& text)
{
    const TRegistryPath split = SplitRegistryPath(path);
    const std::wstring keyName = KeyName(split);
    const std::wstring value = Widen(split.Value);
    const std::wstring data = Widen(text);
    TKey key;
    LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_SET_VALUE | SView, nullptr, key.Out(), nullptr);
    // A failed create keeps its status, so the checks below report it in the same way as a failed
    // set.
    if (status == ERROR_SUCCESS)
        status = ::RegSetValueExW(key.Get(), value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    // The message reads "Cannot write the registry value", then the path on an indented line below
    // HKEY_LOCAL_MACHINE\, then the hint.
    if (status == ERROR_ACCESS_DENIED)
        throw Exception(SCannotWrite + path + SNeedsAdministrator);
    if (status != ERROR_SUCCESS)
        throw Exception(SCannotWrite + path);
}

std::string RegistryFileName()
{
    return "HKEY_LOCAL_MACHINE (32-bit view)";
}

} // namespace revu::platform
