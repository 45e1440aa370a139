#pragma once
// What an action confirmed, checked again once its questions were answered. A question is a
// modal box, and a hot-plug refresh runs while it is open: the records may then hold other
// arrays in the same slots and other disks at the same indexes. The action captures what the
// user chose when the question came up, and after every question acts on that (wherever the
// records hold it now) or on nothing, with kTargetsChanged.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kov {

inline constexpr const char* kTargetsChanged =
    "The disks or arrays of this controller changed before the action could start.\nNothing "
    "was written. Please check them and choose again.";

// Shows kTargetsChanged in a plain box.
void ShowTargetsChanged(RaidInventory& inventory, MsgOwner owner = nullptr);

// A disk as the user saw it: where it sits and which disk it is.
struct DiskIdentity {
    std::uint8_t disk = kUnset8; // index of its DiskRecord
    std::array<char, 41> model{};
    std::array<char, 21> serial{};
    std::uint32_t capacity = 0;
    bool operator==(const DiskIdentity&) const = default;
};
DiskIdentity DiskIdentityOf(const ControllerRecord& c, std::uint8_t disk);

// The disks still sit where they were, each still a single disk, and the controller's records
// are what the driver holds (no reload pending).
bool SingleDisksUnchanged(const RaidInventory& inventory, int controller,
                          std::span<const DiskIdentity> disks);
// The same for disk indexes captured now (0xFF entries are skipped).
std::vector<DiskIdentity> SingleDiskIdentities(const ControllerRecord& c,
                                               std::span<const std::uint8_t> disks);

// An array as the user saw it: its set, its type and state, and its present members.
struct ArrayIdentity {
    int controller = -1;
    std::uint8_t setId = kUnset8;
    std::uint8_t type = 0;
    std::uint8_t memberCount = 0;
    std::uint8_t broken = 0;
    std::vector<DiskIdentity> members; // in member order
    bool operator==(const ArrayIdentity&) const = default;
};
// Nothing when the slot holds no array.
std::optional<ArrayIdentity> ArrayIdentityOf(const RaidInventory& inventory, int controller,
                                             int slot);

// The slot that holds the array now; nothing when the controller holds it no more or its
// records wait for a reload.
std::optional<int> FindConfirmedArray(const RaidInventory& inventory, const ArrayIdentity& array);

} // namespace kov
