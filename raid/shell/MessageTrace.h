#pragma once
// A MessageBox that writes each box's caption and text as one line to a file before showing
// it, so that a test driving the real program can read what it was told. Used only when the
// environment names the file (KOV_MESSAGE_TRACE).
#include "platform/MessageBox.h"

#include <filesystem>
#include <mutex>

namespace kov {

class MessageTrace final : public MessageBox {
public:
    MessageTrace(MessageBox& inner, std::filesystem::path file)
        : inner_(inner), file_(std::move(file)) {}
    MsgAnswer show(const MessageBoxRequest& request) override;

private:
    MessageBox& inner_;
    std::filesystem::path file_;
    std::mutex mutex_;
};

} // namespace kov
