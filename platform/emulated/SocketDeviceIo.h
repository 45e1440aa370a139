#pragma once
// DeviceIo over the daemon's socket: one connection, one driver session, requests answered
// in order. Safe to use from several threads (one request on the wire at a time).
#include "emulator/PollBudget.h"
#include "emulator/Protocol.h"
#include "platform/DeviceIo.h"
#include "platform/MachineWaits.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kov {

class SocketDeviceIo : public DeviceIo {
public:
    // Takes ownership of a connected socket, and offers the daemon a shared memory region for
    // pass-through data and requests (everything goes through the socket when it takes none).
    // Every request waits at most `bound` for its answer (the offer's included); one left
    // unanswered loses the link.
    explicit SocketDeviceIo(int fd, std::chrono::milliseconds bound = requestBound());
    ~SocketDeviceIo() override;

    bool queryDosDevice(std::string_view name, std::array<char, 64>& target) override;
    DeviceHandle open(std::string_view path, Access access) override;
    ClaimedOpen openClaim(std::string_view path, std::span<const DiskPosition> disks) override;
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data = {}) override;
    void close(DeviceHandle handle) override;
    // One round: the daemon opens, runs the control and closes.
    bool controlOnce(std::string_view path, Access access, std::uint32_t code,
                     std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     std::uint32_t& bytesReturned, std::span<std::uint8_t> data = {}) override;
    // One round when every step's data lies in lent memory; step by step otherwise.
    std::size_t controlSequence(std::span<ControlStep> steps,
                                const std::function<void()>& meanwhile = {}) override;
    // Slots of the shared region, while it has a free one.
    TransferBuffer lendTransferBuffer(std::size_t bytes) override;
    bool holdsLentMemory(std::span<const std::uint8_t> bytes) const override;

    // Runs a kovraid-emu verb (JSON request) on the daemon; false when the link broke.
    bool command(const std::string& request, std::string& reply);
    // Why the link could not be set up: the daemon's reason when it refused the connection (it
    // serves as many as it takes), or why the offer went unanswered; empty otherwise. Such a
    // link answers nothing.
    const std::string& refusal() const { return refusal_; }
    std::string lostReason() const override;

private:
    // Sends a request frame and waits for its reply; false (and the link marked broken) when
    // the daemon went away or answered out of bounds. The channel carries it when the request
    // and a reply payload of `replyPayload` bytes fit there, the socket otherwise.
    // `meanwhile`, when set, runs once the request is on its way, before the wait.
    bool exchange(emu::wire::Type type, std::initializer_list<std::span<const std::uint8_t>> parts,
                  std::uint8_t& status, std::span<std::uint8_t>& reply, std::uint32_t maxReply,
                  std::size_t replyPayload = 0, const std::function<void()>& meanwhile = {});
    bool socketExchange(emu::wire::Type type,
                        std::initializer_list<std::span<const std::uint8_t>> parts,
                        std::uint8_t& status, std::span<std::uint8_t>& reply,
                        std::uint32_t maxReply, const std::function<void()>& meanwhile);
    bool channelExchange(emu::wire::Type type,
                         std::initializer_list<std::span<const std::uint8_t>> parts,
                         std::uint8_t& status, std::span<std::uint8_t>& reply,
                         const std::function<void()>& meanwhile);
    // A ControlOnce's payload for `step` (a held handle in place of its path when it has one),
    // whose data lies in a lent slot or is empty.
    void putStep(std::vector<std::uint8_t>& payload, const ControlStep& step) const;
    // A Control (`head` the handle) or a ControlOnce (`head` the access and the path).
    bool controlRequest(emu::wire::Type type, std::span<const std::uint8_t> head,
                        std::uint32_t code, std::span<const std::uint8_t> in,
                        std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                        std::span<std::uint8_t> data);
    static void giveBack(void* self, std::uint8_t* bytes);
    // Marks the link lost after a failed send or receive: unanswered when its bounded wait ran
    // out, closed otherwise.
    void lose(bool ranOut);

    // What became of the link; only ever moves away from Up.
    enum class Link : std::uint8_t { Up, Refused, Closed, Unanswered };

    int fd_;
    std::chrono::milliseconds bound_;
    std::atomic<Link> link_{Link::Up};
    std::string refusal_; // set before the link is shared
    std::mutex mutex_;
    emu::wire::FrameReader reader_;
    std::unique_ptr<emu::wire::SharedBuffer> shared_;
    bool ranOut_ = false;                    // the last exchange failed by its bound
    std::uint32_t sequence_ = 0;             // of the channel's requests
    emu::wire::PollBudget poll_;             // how long to poll for the daemon's answer
    std::vector<std::uint8_t> channelReply_; // copy of the last channel reply
    std::mutex slotsMutex_;
    std::uint32_t freeSlots_ = (1u << emu::wire::kDataSlots) - 1; // bit i: slot i is free
};

} // namespace kov
