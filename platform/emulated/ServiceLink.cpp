/*
 * Carries verbs and pushed events between a program and the emulated machine, over a Unix socket
 * or by direct calls. The socket link keeps two connections: one for verbs, guarded by a mutex and
 * reopened on demand, and one handed to a reader thread once the subscription is answered. The
 * in-process link runs verbs on the caller's thread and passes events through a locked queue to
 * its own thread. In both, the destructor first makes the event thread stop and then joins it, so
 * the sink is not called afterwards.
 */
#include "platform/emulated/ServiceLink.h"

#include "emulator/OsServices.h"
#include "emulator/Protocol.h"
#include "platform/MachineWaits.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kov {
namespace {

using namespace emu::wire;

// Whether the peer of an idle connection has closed it (nothing else is ever waiting on it).
bool peerClosed(int fd) {
    std::uint8_t byte = 0;
    // MSG_PEEK leaves a waiting byte in place and MSG_DONTWAIT keeps the check from blocking. A
    // result of 0 is an orderly close; EAGAIN only means that nothing has arrived, so the
    // connection still counts as open.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

class SocketLink final : public ServiceLink {
public:
    explicit SocketLink(std::string socketPath)
        : path_(std::move(socketPath)), bound_(requestBound()) {}
    // The order matters: shutdown wakes a reader blocked in a receive, and the descriptor is
    // closed only after the join, so its number cannot be reused while the thread still reads from
    // it.
    ~SocketLink() override {
        if (eventFd_ >= 0)
            ::shutdown(eventFd_, SHUT_RDWR); // ends the reader
        if (events_.joinable())
            events_.join();
        if (eventFd_ >= 0)
            ::close(eventFd_);
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool call(const std::string& request, std::string& reply) override {
        std::lock_guard lock(mutex_);
        // A machine that left a call unanswered is not asked again: each call would hold its
        // caller up for another bound.
        if (unanswered_)
            return false;
        if (fd_ >= 0 && peerClosed(fd_)) {
            // The daemon went away since the last call (and may be back): connect again.
            reader_.reset();
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ < 0) {
            std::string error;
            fd_ = connectUnix(path_, error, bound_);
            if (fd_ < 0) {
                // errno still belongs to the failed connect here. Only a wait that ran out bars
                // later calls; a refused or missing socket is tried again next time.
                unanswered_ = waitRanOut(errno);
                return false;
            }
            reader_ = std::make_unique<FrameReader>(fd_);
        }
        std::uint8_t status = 0;
        std::span<std::uint8_t> answer;
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
        const bool sent = sendFrame(fd_, static_cast<std::uint8_t>(Type::Command), {bytes});
        // errno is taken right after the send, before the reader or close() can overwrite it.
        const bool ranOut = !sent && waitRanOut(errno);
        if (!sent ||
            !reader_->next(status, answer, [](std::uint8_t) { return kMaxCommandFrame; }) ||
            status != static_cast<std::uint8_t>(Status::Ok)) {
            unanswered_ = ranOut || reader_->timedOut();
            // The daemon went away: the next call connects again.
            reader_.reset();
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        reply.assign(answer.begin(), answer.end());
        return true;
    }

    // Uses a connection of its own and does not take mutex_, so a verb waiting for its answer does
    // not hold up events.
    bool startEvents(EventSink sink) override {
        std::string error;
        const int fd = connectUnix(path_, error, bound_);
        if (fd < 0)
            return false;
        auto reader = std::make_unique<FrameReader>(fd);
        std::uint8_t status = 0;
        std::span<std::uint8_t> payload;
        const auto limit = [](std::uint8_t) {
            return kMaxFrame;
        };
        if (!sendFrame(fd, static_cast<std::uint8_t>(Type::Subscribe), {}) ||
            !reader->next(status, payload, limit) ||
            status != static_cast<std::uint8_t>(Status::Ok) ||
            !boundWaits(fd, std::chrono::milliseconds(0))) { // events come when they come
            ::close(fd);
            return false;
        }
        // Set only once the subscription stands: the failure path above closes fd itself, and the
        // destructor must not close it again.
        eventFd_ = fd;
        // The thread owns the reader and the sink and captures nothing of the link. It ends when
        // next() fails, as it does after the destructor's shutdown.
        events_ = std::thread([reader = std::move(reader), sink = std::move(sink), limit] {
            std::uint8_t type = 0;
            std::span<std::uint8_t> bytes;
            while (reader->next(type, bytes, limit))
                if (type == kEventFrame)
                    if (const auto e = emu::decodeServiceEvent(bytes))
                        sink(*e);
        });
        return true;
    }

private:
    std::string path_;
    std::chrono::milliseconds bound_;
    std::mutex mutex_;
    bool unanswered_ = false;
    int fd_ = -1;
    std::unique_ptr<FrameReader> reader_;
    int eventFd_ = -1;
    std::thread events_;
};

class InProcessLink final : public ServiceLink, private emu::ServiceSubscriber {
public:
    explicit InProcessLink(emu::OsServices& services) : services_(services) {}
    // A joinable thread is the sign that startEvents ran; without it there is no subscription to
    // undo.
    ~InProcessLink() override {
        if (!events_.joinable())
            return;
        services_.unsubscribe(this);
        {
            // Set under the lock so that the thread cannot test the predicate, miss the change and
            // then sleep through the notification.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        events_.join();
    }

    bool call(const std::string& request, std::string& reply) override {
        reply = services_.runCommand(request);
        return true;
    }

    bool startEvents(EventSink sink) override {
        events_ = std::thread([this, sink = std::move(sink)] {
            std::unique_lock lock(mutex_);
            for (;;) {
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // Tested before the queue, so events still queued at destruction are dropped.
                if (stopping_)
                    return;
                const emu::ServiceEvent e = queue_.front();
                queue_.pop_front();
                // The sink runs unlocked, so deliver() can go on queueing while it works. One
                // consumer taking from the front keeps the order.
                lock.unlock();
                sink(e);
                lock.lock();
            }
        });
        services_.subscribe(this);
        return true;
    }

private:
    // Only queues the event, so the thread that delivers it is not held up by the sink.
    void deliver(const emu::ServiceEvent& event) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(event);
        }
        wake_.notify_one();
    }

    emu::OsServices& services_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<emu::ServiceEvent> queue_;
    bool stopping_ = false;
    std::thread events_;
};

} // namespace

std::unique_ptr<ServiceLink> socketServiceLink(const std::string& socketPath) {
    return std::make_unique<SocketLink>(socketPath);
}

std::unique_ptr<ServiceLink> inProcessServiceLink(emu::OsServices& services) {
    return std::make_unique<InProcessLink>(services);
}

} // namespace kov
