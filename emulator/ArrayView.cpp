// The logical contents of an array as the operating system sees them, for checks and demos.
// Direct image access: injected faults do not apply here.
#include "emulator/MachineState.h"

#include <algorithm>

namespace kov::emu {
namespace {

constexpr std::uint64_t kStripeStart = 63; // sectors 0..62 stay on member 0

struct Run {
    int member; // member slot
    std::uint64_t memberLba;
    std::uint64_t sectors;
};

// Striping over `n` members from slot `first`: sectors 0..62 on the first member, then block
// b on member b mod n at 63 + (b div n) * B.
Run stripeRun(std::uint64_t lba, std::uint64_t remaining, int first, std::uint64_t n,
              std::uint64_t B) {
    if (lba < kStripeStart)
        return {first, lba, std::min(remaining, kStripeStart - lba)};
    const std::uint64_t rel = lba - kStripeStart;
    const std::uint64_t b = rel / B;
    const std::uint64_t off = rel % B;
    return {first + static_cast<int>(b % n), kStripeStart + (b / n) * B + off,
            std::min(remaining, B - off)};
}

class View {
public:
    View(Controller& c, ArraySlot& a) : c_(c), a_(a) {}

    Disk* member(int slot) {
        const MemberSlot& s = a_.layout.members[slot];
        if (slot >= a_.layout.memberCount || !s.present || s.port < 0)
            return nullptr;
        Disk* d = c_.ports[s.port].disks[0].get();
        return d && d->usable() && d->image ? d : nullptr;
    }

    // Maps one run of the array onto a member (for the single-copy layouts).
    bool mapRun(std::uint64_t lba, std::uint64_t remaining, int half, Run& run) {
        const std::uint64_t B = a_.layout.reference.blockSize;
        const int n = a_.layout.memberCount;
        switch (a_.layout.type) {
        case kTypeRaid0:
            if (B == 0)
                return false;
            run = stripeRun(lba, remaining, 0, static_cast<std::uint64_t>(n), B);
            return true;
        case kTypeRaid01:
            if (B == 0)
                return false;
            run = stripeRun(lba, remaining, 2 * half, static_cast<std::uint64_t>(n / 2), B);
            return true;
        case kTypeRaid1:
            run = {half, lba, remaining};
            return true;
        case kTypeJbod: {
            std::uint64_t start = 0;
            for (int i = 0; i < n; ++i) {
                Disk* d = member(i);
                if (!d)
                    return false; // lengths of later members are unknown without it
                const std::uint64_t skip = i == 0 ? 0 : kStripeStart;
                const std::uint64_t len = d->userCapacity - kConfigReserveSectors - skip;
                if (lba < start + len) {
                    run = {i, skip + (lba - start), std::min(remaining, start + len - lba)};
                    return true;
                }
                start += len;
            }
            return false;
        }
        default:
            return false;
        }
    }

    // Copies of the data: RAID 1 members, RAID 0+1 halves; reads use the first that runs.
    std::vector<int> copies() {
        std::vector<int> out;
        if (a_.layout.type == kTypeRaid1) {
            for (int i = 0; i < std::min<int>(a_.layout.memberCount, 2); ++i)
                if (member(i) && a_.layout.members[i].agrees)
                    out.push_back(i);
        } else if (a_.layout.type == kTypeRaid01) {
            for (int h = 0; h < 2; ++h)
                if (a_.eval.halves[h])
                    out.push_back(h);
        } else {
            out.push_back(0);
        }
        return out;
    }

    Result transfer(std::uint64_t lba, std::uint8_t* buf, std::uint64_t count, bool write) {
        if (a_.layout.type == kTypeRaid5)
            return raid5(lba, buf, count, write);
        const std::vector<int> targets = copies();
        if (targets.empty())
            return Result::failure("no member of the array holds its data");
        for (int copy : targets) {
            std::uint64_t done = 0;
            while (done < count) {
                Run run;
                if (!mapRun(lba + done, count - done, copy, run))
                    return Result::failure("the array's layout cannot be mapped");
                Disk* d = member(run.member);
                if (!d)
                    return Result::failure("member " + std::to_string(run.member) + " is missing");
                // The capacity rules of some types (RAID 0+1 rounds by the member count, not
                // the block) can map the last sectors past a member's data area; they must
                // never reach its configuration sector.
                if (run.memberLba + run.sectors + kConfigReserveSectors > d->userCapacity)
                    return Result::failure("the range maps into the reserved end of member " +
                                           std::to_string(run.member));
                std::uint8_t* p = buf + done * kSectorSize;
                const std::size_t bytes = static_cast<std::size_t>(run.sectors) * kSectorSize;
                const bool ok = write ? d->image->write(run.memberLba, {p, bytes})
                                      : d->image->read(run.memberLba, {p, bytes});
                if (!ok)
                    return Result::failure("transfer failed on member " +
                                           std::to_string(run.member));
                done += run.sectors;
            }
            if (!write)
                break;
        }
        return Result::success();
    }

    // RAID 5: rows of B sectors per member over the data region (sectors 0 .. log start - 1);
    // the parity of row r sits on member r mod n and the data blocks follow it round the
    // members. Row 0 thus starts on the second member, which is where the programs look for a
    // RAID 5's boot sector.
    Result raid5(std::uint64_t lba, std::uint8_t* buf, std::uint64_t count, bool write) {
        const std::uint64_t B = a_.layout.reference.blockSize;
        const auto n = static_cast<std::uint64_t>(a_.layout.memberCount);
        if (B == 0 || n < 3)
            return Result::failure("the array's layout cannot be mapped");
        std::vector<std::uint8_t> oldData, parity;
        std::uint64_t done = 0;
        while (done < count) {
            const Raid5Run run = raid5Run(lba + done, count - done, B, n);
            const std::size_t bytes = static_cast<std::size_t>(run.sectors) * kSectorSize;
            const std::span<std::uint8_t> p(buf + done * kSectorSize, bytes);
            const Result r =
                write ? raid5Write(run, p, oldData, parity) : raid5Read(run, p, oldData);
            if (!r.ok)
                return r;
            done += run.sectors;
        }
        return Result::success();
    }

private:
    // A stretch of a RAID 5 array within one block: its row's parity member, the data member
    // that holds it (the k-th data block of the row) and where.
    struct Raid5Run {
        int parityMember;
        int dataMember;
        std::uint64_t k;
        std::uint64_t memberLba;
        std::uint64_t sectors;
    };

    static Raid5Run raid5Run(std::uint64_t pos, std::uint64_t remaining, std::uint64_t B,
                             std::uint64_t n) {
        const std::uint64_t row = pos / (B * (n - 1));
        const std::uint64_t within = pos % (B * (n - 1));
        const std::uint64_t k = within / B;
        const std::uint64_t off = within % B;
        const int parityMember = static_cast<int>(row % n);
        return {parityMember,
                static_cast<int>((static_cast<std::uint64_t>(parityMember) + 1 + k) % n), k,
                row * B + off, std::min(remaining, B - off)};
    }

    Result raid5Read(const Raid5Run& run, std::span<std::uint8_t> out,
                     std::vector<std::uint8_t>& scratch) {
        Disk* d = member(run.dataMember);
        return d ? readOrFail(*d, run.memberLba, out)
                 : reconstruct(run.dataMember, run.memberLba, out, scratch);
    }

    Result raid5Write(const Raid5Run& run, std::span<const std::uint8_t> data,
                      std::vector<std::uint8_t>& oldData, std::vector<std::uint8_t>& parity) {
        Disk* d = member(run.dataMember);
        Disk* pd = member(run.parityMember);
        if (!d && !pd)
            return Result::failure("members " + std::to_string(run.dataMember) + " and " +
                                   std::to_string(run.parityMember) + " are missing");
        if (!pd) // the row has no parity left to keep
            return d->image->write(run.memberLba, data) ? Result::success()
                                                        : Result::failure("write failed");
        // Reconstruct-write: the parity comes from the whole row, so a written row is
        // consistent whatever the members held before (disks that carried data, the boot
        // sector the creation stamps on a member). Only when another data member is missing is
        // its share known from the old parity alone (read-modify-write). With the data member
        // itself missing, its new contents live in the parity alone.
        oldData.resize(data.size());
        parity.assign(data.begin(), data.end());
        bool wholeRow = true;
        if (const Result r = xorOtherData(run, parity, oldData, wholeRow); !r.ok)
            return r;
        if (!wholeRow) {
            if (!d)
                return Result::failure("two members of the array are missing");
            if (!d->image->read(run.memberLba, oldData) || !pd->image->read(run.memberLba, parity))
                return Result::failure("read failed");
            for (std::size_t i = 0; i < data.size(); ++i)
                parity[i] ^= static_cast<std::uint8_t>(oldData[i] ^ data[i]);
        }
        if ((d && !d->image->write(run.memberLba, data)) ||
            !pd->image->write(run.memberLba, parity))
            return Result::failure("write failed");
        return Result::success();
    }

    // Folds the row's other data blocks into `parity`; `wholeRow` false when one of them is
    // missing (parity then only partly folded).
    Result xorOtherData(const Raid5Run& run, std::span<std::uint8_t> parity,
                        std::vector<std::uint8_t>& scratch, bool& wholeRow) {
        const auto n = static_cast<std::uint64_t>(a_.layout.memberCount);
        for (std::uint64_t j = 0; j + 1 < n; ++j) {
            if (j == run.k)
                continue;
            Disk* other = member(static_cast<int>((run.parityMember + 1 + j) % n));
            if (!other) {
                wholeRow = false;
                return Result::success();
            }
            if (!other->image->read(run.memberLba, scratch))
                return Result::failure("read failed");
            for (std::size_t i = 0; i < parity.size(); ++i)
                parity[i] ^= scratch[i];
        }
        return Result::success();
    }

    static Result readOrFail(Disk& d, std::uint64_t lba, std::span<std::uint8_t> out) {
        return d.image->read(lba, out) ? Result::success() : Result::failure("read failed");
    }

    // A missing member's share of a RAID 5 row: the xor of every other member's.
    Result reconstruct(int missing, std::uint64_t lba, std::span<std::uint8_t> out,
                       std::vector<std::uint8_t>& scratch) {
        std::fill(out.begin(), out.end(), 0);
        scratch.resize(out.size());
        for (int j = 0; j < a_.layout.memberCount; ++j) {
            if (j == missing)
                continue;
            Disk* other = member(j);
            if (!other)
                return Result::failure("members " + std::to_string(missing) + " and " +
                                       std::to_string(j) + " are missing");
            if (!other->image->read(lba, scratch))
                return Result::failure("read failed");
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] ^= scratch[i];
        }
        return Result::success();
    }

    Controller& c_;
    ArraySlot& a_;
};

Result arrayTransfer(MachineState& m, int slot, int index, std::uint64_t lba, std::uint8_t* buf,
                     std::size_t bytes, bool write) {
    std::shared_lock lock(m.mutex);
    Controller* c = m.controllerAt(slot);
    if (!c)
        return Result::failure("no controller in slot " + std::to_string(slot));
    if (index < 0 || index >= static_cast<int>(c->arrays.size()))
        return Result::failure("no array " + std::to_string(index) + " on slot " +
                               std::to_string(slot));
    if (bytes % kSectorSize != 0)
        return Result::failure("transfers are whole sectors");
    ArraySlot& a = c->arrays[index];
    const std::uint64_t count = bytes / kSectorSize;
    const std::uint64_t capacity = a.eval.info.capacity;
    if (lba > capacity || count > capacity - lba)
        return Result::failure("the range ends beyond the array's capacity of " +
                               std::to_string(capacity) + " sectors");
    return View(*c, a).transfer(lba, buf, count, write);
}

} // namespace

Result Machine::readArray(int slot, int arrayIndex, std::uint64_t lba,
                          std::span<std::uint8_t> buffer) {
    return arrayTransfer(*state_, slot, arrayIndex, lba, buffer.data(), buffer.size(), false);
}

Result Machine::writeArray(int slot, int arrayIndex, std::uint64_t lba,
                           std::span<const std::uint8_t> buffer) {
    // The view writes from the caller's bytes; it never modifies them.
    return arrayTransfer(*state_, slot, arrayIndex, lba, const_cast<std::uint8_t*>(buffer.data()),
                         buffer.size(), true);
}

} // namespace kov::emu
