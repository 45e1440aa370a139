#include "platform/win32/NativePassThrough.h" // first: the SDK's control-code macros go

#include "platform/win32/WideText.h"
#include "platform/win32/Win32DeviceIo.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kov::win32 {
namespace {

HANDLE toHandle(DeviceHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

bool Win32DeviceIo::queryDosDevice(std::string_view name, std::array<char, 64>& target) {
    std::wstring wideName;
    if (!toWide(name, wideName))
        return false;
    // The answer is a list of zero-terminated strings; the first is the device's target.
    std::vector<wchar_t> answer(1024);
    while (QueryDosDeviceW(wideName.c_str(), answer.data(), static_cast<DWORD>(answer.size())) ==
           0) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || answer.size() >= 65536)
            return false;
        answer.resize(answer.size() * 4);
    }
    const std::string text = toUtf8(answer.data());
    target.fill(0);
    std::memcpy(target.data(), text.data(), std::min(text.size(), target.size()));
    return true;
}

DeviceHandle Win32DeviceIo::open(std::string_view path, Access access) {
    std::wstring widePath;
    if (!toWide(path, widePath))
        return kInvalidHandle;
    const DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const HANDLE handle = CreateFileW(widePath.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    // INVALID_HANDLE_VALUE has all bits set, as kInvalidHandle.
    return reinterpret_cast<DeviceHandle>(handle);
}

bool Win32DeviceIo::control(DeviceHandle handle, std::uint32_t code,
                            std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            std::uint32_t& bytesReturned, std::span<std::uint8_t> data) {
    bytesReturned = 0;
    if (handle == kInvalidHandle)
        return false;
    if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT)
        return passThrough(handle, in, out, bytesReturned, data);
    // `in` and `out` may be one buffer: DeviceIoControl copies the input before it answers.
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(toHandle(handle), code, const_cast<std::uint8_t*>(in.data()),
                                    static_cast<DWORD>(in.size()), out.data(),
                                    static_cast<DWORD>(out.size()), &returned, nullptr);
    bytesReturned = returned;
    return ok != 0;
}

bool Win32DeviceIo::passThrough(DeviceHandle handle, std::span<const std::uint8_t> in,
                                std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                                std::span<std::uint8_t> data) {
    if (in.size() < sizeof(ScsiPassThroughDirect) || out.size() < sizeof(ScsiPassThroughDirect)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    ScsiPassThroughDirect block = readRecord<ScsiPassThroughDirect>(in, 0);
    // The driver moves DataTransferLength bytes at the buffer's address: never more than the
    // buffer that travels beside the block.
    NativePassThrough native;
    if (!toNativePassThrough(block, data, native)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(toHandle(handle), IOCTL_SCSI_PASS_THROUGH_DIRECT, &native,
                                    sizeof native, &native, sizeof native, &returned, nullptr);
    if (!ok)
        return false;
    fromNativePassThrough(native, block);
    writeRecord(out, 0, block);
    bytesReturned = sizeof block;
    return true;
}

void Win32DeviceIo::close(DeviceHandle handle) {
    if (handle != kInvalidHandle && handle != 0)
        CloseHandle(toHandle(handle));
}

} // namespace kov::win32
