/*
 * Serves one subscribed connection until it ends. The services put events into a bounded queue
 * through deliver, while the connection's thread sleeps in poll on both the socket and an eventfd,
 * then sends what has gathered. The mutex guards the queue and its overflow flag; the eventfd
 * gives poll something to wait on.
 */
#include "emulator/EventStream.h"

#include "emulator/Protocol.h"

#include <array>
#include <cerrno>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kov::emu {
namespace {

class QueuedSubscriber final : public ServiceSubscriber {
public:
    QueuedSubscriber() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~QueuedSubscriber() override {
        if (wake_ >= 0)
            ::close(wake_);
    }
    bool ok() const { return wake_ >= 0; }
    int wakeFd() const { return wake_; }

    void deliver(const ServiceEvent& event) override {
        {
            std::lock_guard lock(mutex_);
            // When the queue is full the event is dropped and the flag stays set. take then
            // returns false, so the stream ends instead of going on with a gap.
            if (queue_.size() >= kMaxPendingEvents)
                overflowed_ = true;
            else
                queue_.push_back(event);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }

    // Takes what is waiting; false once the subscriber fell too far behind.
    bool take(std::deque<ServiceEvent>& out) {
        // The counter is reset before the queue is emptied. In the opposite order, an event queued
        // between the two steps could lose its wake-up and wait for the next one.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        std::lock_guard lock(mutex_);
        out.swap(queue_);
        return !overflowed_;
    }

private:
    int wake_;
    std::mutex mutex_;
    std::deque<ServiceEvent> queue_;
    bool overflowed_ = false;
};

} // namespace

void serveEventStream(OsServices& services, int fd) {
    QueuedSubscriber subscriber;
    if (!subscriber.ok()) {
        wire::sendFrame(fd, static_cast<std::uint8_t>(wire::Status::Failed), {});
        return;
    }
    // Subscribing before the Ok frame means that events raised while it is being sent are queued,
    // not missed.
    services.subscribe(&subscriber);
    bool open = wire::sendFrame(fd, static_cast<std::uint8_t>(wire::Status::Ok), {});
    std::deque<ServiceEvent> batch;
    while (open) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {subscriber.wakeFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            // A subscribed client sends nothing more: anything here is its end.
            std::array<std::uint8_t, 64> ignored{};
            const ssize_t n = ::recv(fd, ignored.data(), ignored.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || n > 0)
                break;
        }
        if (fds[1].revents) {
            open = subscriber.take(batch);
            for (const ServiceEvent& e : batch)
                if (open)
                    open = wire::sendFrame(fd, wire::kEventFrame, {encodeServiceEvent(e)});
            batch.clear();
        }
    }
    // The services hold a pointer to this local object, so it must be withdrawn before the
    // function returns.
    services.unsubscribe(&subscriber);
}

} // namespace kov::emu
