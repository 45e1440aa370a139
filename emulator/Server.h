#pragma once
// kovraid-emu serve: the machine's daemon on DIR/driver.sock. One thread per client, joined as
// soon as its connection ends; at most maxConnections() clients at once, a client past that
// is told why and disconnected. A malformed, truncated or oversized frame ends that client's
// connection and nothing else.
#include "emulator/Machine.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kov::emu {

class OsServices;

class Server {
public:
    explicit Server(Machine& machine);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The operating-system services the clients reach too (verbs and pushed events); without
    // them only the machine's verbs are served and subscriptions are refused. Not owned.
    void setServices(OsServices* services) { services_ = services; }
    // Binds `socketPath` (mode 0600). Refuses a directory that others may write to and a
    // socket on which a daemon already answers; removes a stale one.
    bool listen(const std::filesystem::path& socketPath, std::string& error);
    // Serves on `fd`, a socket handed over already listening (socket activation): it must be
    // a listening Unix stream socket bound to `socketPath`, so that the daemon serves the
    // machine its clients look for. The socket file stays when the server ends: it belongs to
    // whoever handed it over, which listens on it for the next start.
    bool adopt(int fd, const std::filesystem::path& socketPath, std::string& error);
    // Serves until stop() (from any thread or a signal handler through stopFd()).
    void run();
    void stop();

    static constexpr std::size_t kDefaultMaxConnections = 64;
    // How many clients are served at once (each costs a thread and a shared region).
    void setMaxConnections(std::size_t most) { maxConnections_ = most; }
    std::size_t maxConnections() const { return maxConnections_; }
    // Client threads not yet joined: the connections being served, and those just ended.
    std::size_t connections() const { return clientCount_; }

private:
    void serveClient(int fd);
    void serveConnection(int fd); // everything of serveClient but the end of the connection
    bool checkDirectory(const std::filesystem::path& socketPath, std::string& error) const;
    bool openStopPipe(std::string& error);
    void accept();
    void reapEnded();

    Machine& machine_;
    OsServices* services_ = nullptr;
    std::filesystem::path socketPath_;
    int listenFd_ = -1;
    bool ownsSocketFile_ = false; // bound here (removed at the end), not handed over
    int stopPipe_[2] = {-1, -1};
    int endedPipe_[2] = {-1, -1}; // a byte for every client thread that has ended
    std::atomic<std::size_t> maxConnections_{kDefaultMaxConnections};
    std::atomic<std::size_t> clientCount_{0};
    std::mutex clientsMutex_;
    std::vector<int> clientFds_;
    struct Client {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Client> threads_;
};

} // namespace kov::emu
