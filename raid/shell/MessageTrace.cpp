#include "raid/shell/MessageTrace.h"

#include <fstream>

namespace kov {

namespace {

// Line feeds and backslashes escaped, so that each box stays on one line.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

} // namespace

MsgAnswer MessageTrace::show(const MessageBoxRequest& request) {
    {
        std::lock_guard lock(mutex_);
        std::ofstream(file_, std::ios::app)
            << escaped(request.caption) << '\t' << escaped(request.text) << std::endl;
    }
    return inner_.show(request);
}

} // namespace kov
