#pragma once
// Where the main sheet starts and stops the hot-plug listener: started at the sheet's
// initialisation, stopped at "&Exit".
namespace kov {

class DiskEventListenerPort {
public:
    virtual ~DiskEventListenerPort() = default;
    // False when the listener cannot start; the program then goes on without hot-plug notices.
    virtual bool StartDiskEventListener() = 0;
    virtual void StopDiskEventListener() = 0;
};

} // namespace kov
