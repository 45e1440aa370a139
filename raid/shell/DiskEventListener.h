#pragma once
// Where the main sheet starts and stops the hot-plug listener: started at the sheet's
// initialisation, stopped at "&Exit".
namespace kov {

class DiskEventListener {
public:
    virtual ~DiskEventListener() = default;
    // False when the listener cannot start; the program then goes on without hot-plug notices.
    virtual bool StartDiskEventListener() = 0;
    virtual void StopDiskEventListener() = 0;
};

// Until the listener over the machine's management events exists: starts, and hears nothing.
class QuietDiskEventListener final : public DiskEventListener {
public:
    bool StartDiskEventListener() override { return true; }
    void StopDiskEventListener() override {}
};

} // namespace kov
