#pragma once
// Every message box the programs show goes through this interface: the Qt implementation
// shows a real box, the scripted one records texts and answers from a queue.
#include <cstdint>
#include <string>

namespace kov {

enum class MsgButtons { Ok, YesNo, OkCancel, AbortRetryIgnore };
enum class MsgIcon { None, Information, Exclamation, Error, Question };
enum class MsgAnswer { Ok, Cancel, Yes, No, Abort, Retry, Ignore };

// An opaque owner window; nullptr means "no owner" (boxes raised from worker threads).
using MsgOwner = const void*;

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    MsgOwner owner = nullptr;
};

class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual MsgAnswer show(const MessageBoxRequest& request) = 0;
};

// The caption of a plain message box: the program's name.
inline constexpr const char* kProgramCaption = "Raid";

} // namespace kov
