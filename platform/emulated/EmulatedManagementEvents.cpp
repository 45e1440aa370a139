/*
 * Delivers the machine's pushed management events to sinks that subscribe with one fixed query.
 * connectServer checks the namespace and pings the machine, then returns a Connection that shares
 * the ServiceClient. A subscription registers a client listener that passes on management events
 * alone, wrapped in a KovEventObject, and the id it gets back is kept per sink. Cancelling the
 * call or destroying the connection unlistens by that id.
 */
#include "platform/emulated/EmulatedManagementEvents.h"

#include <map>
#include <mutex>
#include <string>

namespace kov {
namespace {

// Folds ASCII letters alone, so the locale has no say: 'W' (87) becomes 'w' (119). The size test
// must come first, because this form of std::equal reads as many characters from b as a has.
bool sameText(std::string_view a, std::string_view b) {
    const auto low = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return low(x) == low(y); });
}

// The query with its words separated by single blanks, so that spacing does not matter.
std::string normalised(std::string_view text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank)
            out.push_back(c);
        else if (!out.empty() && out.back() != ' ')
            out.push_back(' ');
    }
    // Runs are already collapsed, so at most one trailing blank is left: "  SELECT \t *  " becomes
    // "SELECT *".
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

class KovEventObject final : public ManagementObject {
public:
    explicit KovEventObject(const emu::ServiceEvent& e) : event_(e) {}
    bool getInt32(std::string_view name, std::int32_t& value) const override {
        std::uint32_t v = 0;
        if (sameText(name, "PortID"))
            v = event_.a;
        else if (sameText(name, "SubportID"))
            v = event_.b;
        else if (sameText(name, "Option"))
            v = event_.c;
        else
            return false;
        // An unknown name has returned before this, so the caller's value stays as it was.
        value = static_cast<std::int32_t>(v);
        return true;
    }

private:
    emu::ServiceEvent event_;
};

class Connection final : public ManagementConnection {
public:
    explicit Connection(std::shared_ptr<ServiceClient> client) : client_(std::move(client)) {}
    ~Connection() override {
        std::map<ManagementEventSink*, std::uint64_t> calls;
        {
            std::lock_guard lock(mutex_);
            // Emptying the map under the lock lets unlisten run without it. unlisten may wait for
            // a delivery in progress, and the sink being served may itself need mutex_ in
            // cancelAsyncCall.
            calls.swap(calls_);
        }
        for (const auto& [sink, id] : calls)
            client_->unlisten(id);
    }

    bool execNotificationQueryAsync(std::string_view language, std::string_view query,
                                    ManagementEventSink& sink) override {
        if (!sameText(language, kManagementQueryLanguage) ||
            !sameText(normalised(query), kManagementQuery))
            return false;
        std::lock_guard lock(mutex_);
        if (calls_.contains(&sink))
            return false;
        // The listener holds a reference, so the sink must live until its call is cancelled or the
        // connection is gone. The event object is on the stack and ends with the indicate call.
        const std::uint64_t id = client_->listen([&sink](const emu::ServiceEvent& e) {
            if (e.kind != emu::ServiceEventKind::Management)
                return;
            const KovEventObject object(e);
            const ManagementObject* objects[] = {&object};
            sink.indicate(objects);
        });
        if (id == 0)
            return false;
        calls_[&sink] = id;
        return true;
    }

    void cancelAsyncCall(ManagementEventSink& sink) override {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex_);
            const auto it = calls_.find(&sink);
            if (it == calls_.end())
                return;
            id = it->second;
            calls_.erase(it);
        }
        // Called without mutex_ for the same reason as in the destructor.
        client_->unlisten(id);
    }

private:
    std::shared_ptr<ServiceClient> client_;
    std::mutex mutex_;
    std::map<ManagementEventSink*, std::uint64_t> calls_;
};

} // namespace

EmulatedManagementEvents::EmulatedManagementEvents(std::shared_ptr<ServiceClient> client)
    : client_(std::move(client)) {}

std::unique_ptr<ManagementConnection>
EmulatedManagementEvents::connectServer(std::string_view nameSpace) {
    if (!sameText(nameSpace, kManagementNamespace) || !client_->callOk({{"verb", "ping"}}))
        return nullptr;
    return std::make_unique<Connection>(client_);
}

} // namespace kov
