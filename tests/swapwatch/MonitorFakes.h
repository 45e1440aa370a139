/*
 * Keeps the state of each faked service in plain containers and lets a test seed it, arm failures
 * and read back what the monitor did. In the registry a key handle is only a number mapped to a
 * lower-cased path, and the values are looked up by that path on each call. The window and the
 * dialog append to public logs, and their optional callbacks run inside the call, so a test can
 * act while the logic waits for a prompt, a message or a resync. The containers have no locks, so
 * they belong to one thread at a time; the atomic progress counter is the exception.
 */
#pragma once
// Small fakes of the monitor's other platform services and a recording main window and
// dialog, for the swapwatch tests.
#include "platform/MessageBox.h"
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/WindowTitles.h"
#include "swapwatch/DialogView.h"
#include "swapwatch/MonitorWindowPort.h"
#include "swapwatch/NonSyncRaidSet.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kov::test {

// The registry in memory: keys by lower-cased path, values in write order, every operation
// logged, and chosen operations made to fail.
class FakeRegistry final : public Registry {
public:
    enum class Op { Create, Open, Query, Set, DeleteValue, DeleteSubKey };

    // Each call arms one failure, and the first matching operation uses it up. An empty name
    // matches whatever comes next of that kind. Creating and opening compare the whole path passed
    // in, the other operations only the value or subkey name, in either case without regard to
    // letter case.
    void failNext(Op op, std::string name = {}) { faults_.push_back({op, lower(name)}); }
    bool hasKey(const std::string& path) const { return keys_.count(lower(path)) != 0; }
    // The names of the key's values in the order they were first set.
    std::vector<std::string> valueNames(const std::string& path) const {
        // A key that does not exist gives the same empty list as one without values; hasKey tells
        // them apart.
        std::vector<std::string> names;
        if (auto it = keys_.find(lower(path)); it != keys_.end())
            for (const auto& [name, value] : it->second)
                names.push_back(name);
        return names;
    }
    std::optional<std::uint32_t> dword(const std::string& path, const std::string& name) const {
        auto it = keys_.find(lower(path));
        if (it == keys_.end())
            return std::nullopt;
        for (const auto& [n, v] : it->second)
            if (lower(n) == lower(name)) {
                std::uint32_t x = 0;
                // A value of this name that does not hold a number counts as absent, so the caller
                // gets nullopt and not 0.
                if (v.number(x))
                    return x;
            }
        return std::nullopt;
    }
    // Seeds a value without touching setLog or the armed failures. It appends without searching,
    // and lookups stop at the first match, so the name should be new to the key.
    void setDword(const std::string& path, const std::string& name, std::uint32_t value) {
        auto& values = keys_[lower(path)];
        values.push_back({name, RegistryValue::dword(value)});
    }
    void makeKey(const std::string& path) { keys_[lower(path)]; }
    // Counts handles not yet closed, which lets a test check that the code closed what it opened.
    std::size_t openKeys() const { return handles_.size(); }
    // Names of the values set, in order, over the registry's life.
    std::vector<std::string> setLog;

    bool createKey(std::string_view path, RegistryKey& key, KeyDisposition* disposition) override {
        // Checked before anything is stored, so a create that is made to fail leaves no key
        // behind.
        if (fault(Op::Create, path))
            return false;
        const std::string p = lower(path);
        const bool created = keys_.count(p) == 0;
        // Indexing the map adds the key with no values if it is missing and leaves an existing one
        // as it was. Only this exact path is added, not its parents.
        keys_[p];
        if (disposition)
            *disposition = created ? KeyDisposition::CreatedNew : KeyDisposition::OpenedExisting;
        key = handle(p);
        return true;
    }
    bool openKey(std::string_view path, RegistryKey& key) override {
        const std::string p = lower(path);
        // The root "software" can be opened without having been created; other paths must exist
        // first.
        if (fault(Op::Open, path) || (keys_.count(p) == 0 && p != "software"))
            return false;
        key = handle(p);
        return true;
    }
    void closeKey(RegistryKey key) override { handles_.erase(key); }
    bool queryValue(RegistryKey key, std::string_view name, RegistryValue& value) override {
        // The armed failure is tested first, so it is used up even when the handle is not open.
        if (fault(Op::Query, name) || !handles_.count(key))
            return false;
        for (const auto& [n, v] : keys_[handles_[key]])
            if (lower(n) == lower(name)) {
                value = v;
                return true;
            }
        return false;
    }
    bool setValue(RegistryKey key, std::string_view name, const RegistryValue& value) override {
        if (fault(Op::Set, name) || !handles_.count(key))
            return false;
        auto& values = keys_[handles_[key]];
        // Logged once the call can no longer fail, so refused writes do not appear, while
        // overwriting a value adds its name again.
        setLog.emplace_back(name);
        for (auto& [n, v] : values)
            if (lower(n) == lower(name)) {
                // Replacing in place keeps the value's position and the spelling of its first
                // write, which valueNames relies on.
                v = value;
                return true;
            }
        values.push_back({std::string(name), value});
        return true;
    }
    bool deleteValue(RegistryKey key, std::string_view name) override {
        if (fault(Op::DeleteValue, name) || !handles_.count(key))
            return false;
        // Deleting a value that is not there still succeeds, whereas deleting a missing subkey
        // returns false.
        std::erase_if(keys_[handles_[key]],
                      [&](const auto& nv) { return lower(nv.first) == lower(name); });
        return true;
    }
    bool deleteSubKey(RegistryKey key, std::string_view name) override {
        if (fault(Op::DeleteSubKey, name) || !handles_.count(key))
            return false;
        // Removes the one entry for this path. Entries for deeper paths are separate in the map
        // and stay.
        return keys_.erase(handles_[key] + "\\" + lower(name)) != 0;
    }

private:
    struct Fault {
        Op op;
        std::string name;
    };
    static std::string lower(std::string_view s) {
        std::string r(s);
        // The lambda takes unsigned char because std::tolower is undefined for negative values,
        // which a plain char can hold.
        std::transform(r.begin(), r.end(), r.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return r;
    }
    bool fault(Op op, std::string_view name) {
        for (auto it = faults_.begin(); it != faults_.end(); ++it)
            if (it->op == op && (it->name.empty() || it->name == lower(name))) {
                // Erasing invalidates the iterator, so the function has to return at once. This
                // also keeps one operation from using up two failures.
                faults_.erase(it);
                return true;
            }
        return false;
    }
    RegistryKey handle(const std::string& path) {
        handles_[next_] = path;
        // Numbers start at 1 and are not reused, so a closed handle does not come to mean another
        // key.
        return next_++;
    }

    std::map<std::string, std::vector<std::pair<std::string, RegistryValue>>> keys_;
    std::map<RegistryKey, std::string> handles_;
    RegistryKey next_ = 1;
    std::vector<Fault> faults_;
};

// Titles of other windows are put into `titles` by the test; an announced one is there while
// its registration lives.
class FakeWindowTitles final : public WindowTitles {
public:
    std::set<std::string> titles;
    // Titles are compared exactly, letter case included, unlike registry names.
    bool exists(std::string_view title) override { return titles.count(std::string(title)) != 0; }
    std::unique_ptr<TitleRegistration> announce(std::string_view title) override {
        return std::make_unique<Registration>(titles, std::string(title));
    }

private:
    // Holds a reference to the owner's set and erases the title on destruction, so a registration
    // must not outlive the FakeWindowTitles that made it.
    struct Registration final : TitleRegistration {
        Registration(std::set<std::string>& in, std::string name)
            : titles(in), title(std::move(name)) {
            titles.insert(title);
        }
        ~Registration() override { titles.erase(title); }
        std::set<std::string>& titles;
        std::string title;
    };
};

class FakePower final : public Power {
public:
    // No subscription is made and the listener is not kept, so power events do not reach the
    // monitor through this fake.
    std::unique_ptr<PowerSubscription> listen(PowerListener&) override { return nullptr; }
    bool enableShutdownPrivilege() override {
        // Both calls go into one list, so a test can check that the privilege was asked for before
        // the reboot.
        calls.push_back("privilege");
        return true;
    }
    bool reboot() override {
        calls.push_back("reboot");
        return true;
    }
    std::vector<std::string> calls;
};

// The main window as the logic drives it: every call recorded in order.
class RecordingWindow final : public swapwatch::MonitorWindowPort {
public:
    void RestoreFromTray() override { calls.push_back("restore"); }
    void BuildDeviceTree() override { calls.push_back("tree"); }
    void selectDevice(int adapter, int position) override {
        calls.push_back("select " + std::to_string(adapter) + " " + std::to_string(position));
    }
    void ShowDeviceInfo(int a, int ch, int p) override {
        calls.push_back("info " + std::to_string(a) + " " + std::to_string(ch) + " " +
                        std::to_string(p));
    }
    void SetMessageText(const std::string& text) override {
        // The order goes into calls and the wording into messages, so the second "message" entry
        // belongs to messages[1].
        calls.push_back("message");
        messages.push_back(text);
    }
    void NonSyncPrompt() override {
        calls.push_back("prompt");
        // Runs after the prompt has been recorded, so the callback already finds it in calls.
        if (onPrompt)
            onPrompt();
    }
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    std::function<void()> onPrompt;
};

// A dialog view recording texts, progress, buttons, rows and the end; boxes go to `boxes`.
class RecordingDialog final : public swapwatch::SetDialogView {
public:
    explicit RecordingDialog(MessageBox& boxes) : boxes_(boxes) {}
    void setText(int control, const std::string& text) override { texts[control].push_back(text); }
    void setProgress(int control, int position) override {
        progress[control].push_back(position);
        // Raised after the position is stored. Another thread may poll this counter to see
        // progress, but the map itself is not guarded.
        ++progressCalls;
    }
    void enableButton(int control, bool enabled) override { buttons[control] = enabled; }
    MsgAnswer showMessage(const MessageBoxRequest& request) override {
        // The callback comes before the box gives its answer, so a test can change state as if the
        // user were still looking at the message.
        if (onMessage)
            onMessage(request);
        return boxes_.show(request);
    }
    // Only sets a flag; calls that arrive after the end are still recorded.
    void endDialog() override { ended = true; }
    void clearRows() override { rows.clear(); }
    void addRow(const std::string& text) override { rows.push_back(text); }
    void selectRow(int row) override { selected = row; }
    void runResync(int set) override {
        // Nothing is copied here. The callback is where a test plays the resync's effect, and it
        // returns before the caller goes on.
        resyncRuns.push_back(set);
        if (onResync)
            onResync(set);
    }
    // Returns an empty string both for a control that was not set and for one last set to empty
    // text; texts tells the two apart.
    std::string lastText(int control) const {
        auto it = texts.find(control);
        return it == texts.end() || it->second.empty() ? std::string{} : it->second.back();
    }

    std::map<int, std::vector<std::string>> texts;
    std::map<int, std::vector<int>> progress;
    std::map<int, bool> buttons;
    std::vector<std::string> rows;
    // Stays -1 until a row is selected, and clearing the rows does not reset it.
    int selected = -1;
    bool ended = false;
    std::vector<int> resyncRuns;
    std::function<void(int)> onResync;
    std::function<void(const MessageBoxRequest&)> onMessage;
    std::atomic<int> progressCalls{0}; // readable from any thread

private:
    MessageBox& boxes_;
};

} // namespace kov::test
