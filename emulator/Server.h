#pragma once
// kovraid-emu serve: the machine's daemon on DIR/driver.sock. One thread per client; a
// malformed, truncated or oversized frame ends that client's connection and nothing else.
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
    explicit Server(Machine& machine) : machine_(machine) {}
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

private:
    void serveClient(int fd);
    void serveConnection(int fd); // everything of serveClient but the end of the connection
    bool checkDirectory(const std::filesystem::path& socketPath, std::string& error) const;
    bool openStopPipe(std::string& error);

    Machine& machine_;
    OsServices* services_ = nullptr;
    std::filesystem::path socketPath_;
    int listenFd_ = -1;
    bool ownsSocketFile_ = false; // bound here (removed at the end), not handed over
    int stopPipe_[2] = {-1, -1};
    std::mutex clientsMutex_;
    std::vector<int> clientFds_;
    struct Client {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Client> threads_;
};

} // namespace kov::emu
