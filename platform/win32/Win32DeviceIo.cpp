#include "platform/win32/NativePassThrough.h" // first: the SDK's control-code macros go

#include "platform/driver/KovMessages.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32DeviceIo.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

namespace kov::win32 {
namespace {

HANDLE toHandle(DeviceHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The N of the controller an open device reaches: "ScsiN:" at the end of an adapter's path,
// else the SCSI address of a physical drive. -1 when neither tells.
int controllerOf(HANDLE device, std::string_view path) {
    if (path.size() >= 6 && path.substr(path.size() - 6, 4) == "Scsi" &&
        path[path.size() - 2] >= '0' && path[path.size() - 2] <= '6' && path.back() == ':')
        return path[path.size() - 2] - '0';
    std::array<std::uint8_t, sizeof(ScsiAddress)> address{};
    address[0] = sizeof(ScsiAddress);
    DWORD returned = 0;
    if (!DeviceIoControl(device, IOCTL_SCSI_GET_ADDRESS, address.data(),
                         static_cast<DWORD>(address.size()), address.data(),
                         static_cast<DWORD>(address.size()), &returned, nullptr) ||
        returned < sizeof(ScsiAddress))
        return -1;
    return address[offsetof(ScsiAddress, portNumber)];
}

std::wstring claimName(int controller, const DiskPosition& disk) {
    return L"Global\\KovRaid-Scsi" + std::to_wstring(controller) + L"-" +
           std::to_wstring(disk.port) + L"-" + std::to_wstring(disk.subport);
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

ClaimedOpen Win32DeviceIo::openClaim(std::string_view path, std::span<const DiskPosition> disks) {
    ClaimedOpen result;
    const DeviceHandle device = open(path, Access::ReadWrite);
    const int controller = device == kInvalidHandle ? -1 : controllerOf(toHandle(device), path);
    if (controller < 0) {
        close(device);
        result.refusal = ClaimRefusal::OpenFailed;
        return result;
    }
    Claim claim;
    const auto letGo = [&] {
        for (void* object : claim.objects)
            CloseHandle(object);
        close(device);
    };
    for (const DiskPosition& disk : disks) {
        if (std::find(claim.disks.begin(), claim.disks.end(), disk) != claim.disks.end())
            continue; // named twice
        const HANDLE object = CreateMutexW(nullptr, FALSE, claimName(controller, disk).c_str());
        const DWORD why = GetLastError();
        if (object == nullptr || why == ERROR_ALREADY_EXISTS) {
            if (object != nullptr)
                CloseHandle(object);
            letGo();
            result.refusal = object != nullptr ? ClaimRefusal::InUse : ClaimRefusal::OpenFailed;
            result.busy = disk;
            return result;
        }
        claim.disks.push_back(disk);
        claim.objects.push_back(object);
    }
    std::lock_guard lock(mutex_);
    claims_[device] = std::move(claim);
    result.handle = device;
    return result;
}

bool Win32DeviceIo::claimLets(DeviceHandle handle, std::uint8_t port, std::uint8_t subport) {
    std::lock_guard lock(mutex_);
    const auto it = claims_.find(handle);
    if (it == claims_.end())
        return true;
    const std::vector<DiskPosition>& held = it->second.disks;
    return std::find(held.begin(), held.end(), DiskPosition{port, subport}) != held.end();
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
    if (!claimLets(handle, block.cdb[vendorcdb::kPort], block.cdb[vendorcdb::kSubport])) {
        block.scsiStatus = kScsiReservationConflict; // refused before anything reached a disk
        writeRecord(out, 0, block);
        bytesReturned = sizeof block;
        return true;
    }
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
    if (handle == kInvalidHandle || handle == 0)
        return;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = claims_.find(handle); it != claims_.end()) {
            for (void* object : it->second.objects)
                CloseHandle(object);
            claims_.erase(it);
        }
    }
    CloseHandle(toHandle(handle));
}

} // namespace kov::win32
