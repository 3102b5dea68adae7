#pragma once
// Linux only. Permission bits that stop root too, for tests of folders the
// program may not write: root passes over them by its capabilities, which
// this takes out of the calling thread's effective set for a while. The
// process stays root (files it owns stay its own); only what the bits
// forbid is refused, as it is to any other user.
#include <initializer_list>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sismed::test {

// While it lives, the calling thread, and every thread it starts
// meanwhile, is held to files' permission bits: CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH and CAP_FOWNER leave its effective set (they stay
// permitted, and come back when it goes). For a process without them
// nothing changes.
class PermissionBitsBind {
public:
    PermissionBitsBind()
    {
        held_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        if (!held_)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        held_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionBitsBind()
    {
        if (held_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    PermissionBitsBind(const PermissionBitsBind&) = delete;
    PermissionBitsBind& operator=(const PermissionBitsBind&) = delete;

    // False when the capabilities could not be set: the bits may not bind.
    bool held() const { return held_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0}; // 0: this thread
    __user_cap_data_struct saved_[2]{};
    bool held_ = false;
};

} // namespace sismed::test
