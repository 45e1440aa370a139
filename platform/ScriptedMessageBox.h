#pragma once
// A MessageBox for tests: records every box shown and answers from a queue. With the queue
// empty it gives the default answer, or, when none is set, the answer that changes nothing:
// OK for a plain box, No, Cancel, Abort for the others. Safe to use from several threads.
// A hook may stand for what happens while a box is open (a disk plugged in meanwhile).
#include "platform/MessageBox.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kov {

class ScriptedMessageBox final : public MessageBox {
public:
    ScriptedMessageBox() = default;
    explicit ScriptedMessageBox(MsgAnswer defaultAnswer) : defaultAnswer_(defaultAnswer) {}

    void queueAnswer(MsgAnswer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
    }
    void setDefaultAnswer(std::optional<MsgAnswer> answer) {
        std::lock_guard lock(mutex_);
        defaultAnswer_ = answer;
    }
    // Runs `hook` while each box whose text is `text` is open, its answer already taken; the
    // hook may show boxes itself. An empty hook removes it.
    using Hook = std::function<void()>;
    void whileShowing(std::string text, Hook hook) {
        std::lock_guard lock(mutex_);
        hookText_ = std::move(text);
        hook_ = std::move(hook);
    }

    MsgAnswer show(const MessageBoxRequest& request) override {
        Hook hook;
        MsgAnswer answer;
        {
            std::lock_guard lock(mutex_);
            shown_.push_back(request);
            answer = nextAnswer(request);
            if (hook_ && request.text == hookText_)
                hook = hook_;
        }
        if (hook)
            hook(); // the box is open; its answer was chosen already
        return answer;
    }

    std::vector<MessageBoxRequest> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> result;
        for (const MessageBoxRequest& r : shown_)
            result.push_back(r.text);
        return result;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return shown_.size();
    }
    std::size_t pendingAnswers() const {
        std::lock_guard lock(mutex_);
        return answers_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        shown_.clear();
        answers_.clear();
    }

private:
    MsgAnswer nextAnswer(const MessageBoxRequest& request) {
        if (!answers_.empty()) {
            const MsgAnswer answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        if (defaultAnswer_)
            return *defaultAnswer_;
        switch (request.buttons) {
        case MsgButtons::YesNo:
            return MsgAnswer::No;
        case MsgButtons::OkCancel:
            return MsgAnswer::Cancel;
        case MsgButtons::AbortRetryIgnore:
            return MsgAnswer::Abort;
        case MsgButtons::Ok:
            break;
        }
        return MsgAnswer::Ok;
    }

    mutable std::mutex mutex_;
    std::vector<MessageBoxRequest> shown_;
    std::deque<MsgAnswer> answers_;
    std::optional<MsgAnswer> defaultAnswer_;
    std::string hookText_;
    Hook hook_;
};

} // namespace kov
