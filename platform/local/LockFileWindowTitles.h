#pragma once
// Windows by title for this desktop: one file per title in a private directory of the user,
// named by the hex digits of the title's bytes. A window holds a read lock (open file
// description lock) on its title's file while it lives; a title exists while someone holds that
// lock. The kernel drops the lock when the holder dies, even by SIGKILL, so no title outlives
// its program, and no display, server or thread is needed. The files stay (empty, one per
// title ever used); the lock is what counts.
#include "platform/WindowTitles.h"

#include <filesystem>
#include <string>

namespace kov {

class LockFileWindowTitles final : public WindowTitles {
public:
    // The titles of this user: $XDG_RUNTIME_DIR/kovraid-titles, else a 0700 directory
    // /tmp/kovraid-titles-UID that must belong to the user.
    static std::filesystem::path defaultDirectory();

    explicit LockFileWindowTitles(std::filesystem::path directory = defaultDirectory());

    bool exists(std::string_view title) override;
    std::unique_ptr<TitleRegistration> announce(std::string_view title) override;

private:
    // The directory, created 0700 if missing; false when it is not a private directory of
    // this user (someone else's, a symbolic link, open to others).
    bool ready();
    std::filesystem::path fileOf(std::string_view title) const;

    std::filesystem::path directory_;
};

} // namespace kov
