#include "platform/win32/Win32Registry.h"

#include "platform/win32/WideText.h"

#include "platform/win32/WindowsApi.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace kov::win32 {
namespace {

HKEY asKey(void* key) {
    return static_cast<HKEY>(key);
}

} // namespace

Win32Registry::~Win32Registry() {
    for (const auto& [id, hkey] : keys_)
        RegCloseKey(asKey(hkey));
}

RegistryKey Win32Registry::remember(void* hkey) {
    std::lock_guard lock(mutex_);
    const RegistryKey id = next_++;
    keys_[id] = hkey;
    return id;
}

void* Win32Registry::lookUp(RegistryKey key) {
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(key);
    return found == keys_.end() ? nullptr : found->second;
}

bool Win32Registry::createKey(std::string_view path, RegistryKey& key,
                              KeyDisposition* disposition) {
    key = kNoRegistryKey;
    std::wstring widePath;
    if (!toWide(path, widePath))
        return false;
    HKEY hkey = nullptr;
    DWORD how = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, widePath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &hkey, &how) != ERROR_SUCCESS)
        return false;
    key = remember(hkey);
    if (disposition)
        *disposition = how == REG_CREATED_NEW_KEY ? KeyDisposition::CreatedNew
                                                  : KeyDisposition::OpenedExisting;
    return true;
}

bool Win32Registry::openKey(std::string_view path, RegistryKey& key) {
    key = kNoRegistryKey;
    std::wstring widePath;
    if (!toWide(path, widePath))
        return false;
    HKEY hkey = nullptr;
    LSTATUS status =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, widePath.c_str(), 0, KEY_READ | KEY_WRITE, &hkey);
    // A user who may read the key but not change it still reads it.
    if (status == ERROR_ACCESS_DENIED)
        status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, widePath.c_str(), 0, KEY_READ, &hkey);
    if (status != ERROR_SUCCESS)
        return false;
    key = remember(hkey);
    return true;
}

void Win32Registry::closeKey(RegistryKey key) {
    void* hkey = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto found = keys_.find(key);
        if (found == keys_.end())
            return;
        hkey = found->second;
        keys_.erase(found);
    }
    RegCloseKey(asKey(hkey));
}

bool Win32Registry::queryValue(RegistryKey key, std::string_view name, RegistryValue& value) {
    const HKEY hkey = asKey(lookUp(key));
    std::wstring wideName;
    if (!hkey || !toWide(name, wideName))
        return false;
    DWORD type = 0;
    std::vector<BYTE> data(256);
    LSTATUS status = ERROR_MORE_DATA;
    while (status == ERROR_MORE_DATA) {
        DWORD size = static_cast<DWORD>(data.size());
        status = RegQueryValueExW(hkey, wideName.c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA)
            data.resize(size);
        else if (status == ERROR_SUCCESS)
            data.resize(size);
    }
    if (status != ERROR_SUCCESS)
        return false;
    value.type = static_cast<RegistryType>(type);
    if (type == REG_SZ) {
        // UTF-16 up to the first zero character (a value may lack one).
        std::wstring text(data.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
        text.resize(std::wcslen(text.c_str()));
        const std::string utf8 = toUtf8(text);
        value.data.assign(utf8.begin(), utf8.end());
        value.data.push_back(0);
    } else {
        value.data.assign(data.begin(), data.end());
    }
    return true;
}

bool Win32Registry::setValue(RegistryKey key, std::string_view name, const RegistryValue& value) {
    const HKEY hkey = asKey(lookUp(key));
    std::wstring wideName;
    if (!hkey || !toWide(name, wideName))
        return false;
    LSTATUS status = ERROR_INVALID_PARAMETER;
    if (value.type == RegistryType::String) {
        std::wstring text;
        if (!toWide(value.text(), text))
            return false;
        status = RegSetValueExW(hkey, wideName.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegSetValueExW(hkey, wideName.c_str(), 0, static_cast<DWORD>(value.type),
                                value.data.data(), static_cast<DWORD>(value.data.size()));
    }
    // Stored durably only once the key is flushed to the hive.
    return status == ERROR_SUCCESS && RegFlushKey(hkey) == ERROR_SUCCESS;
}

bool Win32Registry::deleteValue(RegistryKey key, std::string_view name) {
    const HKEY hkey = asKey(lookUp(key));
    std::wstring wideName;
    if (!hkey || !toWide(name, wideName))
        return false;
    return RegDeleteValueW(hkey, wideName.c_str()) == ERROR_SUCCESS;
}

bool Win32Registry::deleteSubKey(RegistryKey key, std::string_view name) {
    const HKEY hkey = asKey(lookUp(key));
    std::wstring wideName;
    if (!hkey || !toWide(name, wideName))
        return false;
    // RegDeleteKeyW refuses a key that has subkeys, as the interface wants.
    return RegDeleteKeyW(hkey, wideName.c_str()) == ERROR_SUCCESS;
}

} // namespace kov::win32
