#pragma once
// Linux only. Permission bits that stop root too, for tests of folders the
// program may not write: root passes over them by its capabilities, which
// this takes out of the calling thread's effective set for a while. The
// process stays root (files it owns stay its own); only what the bits
// forbid is refused, as it is to any other user.
#include <initializer_list>

#include <string>

#include <linux/capability.h>
#include <sys/mount.h>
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

// While it lives, `folder` is a read-only file system of its own (a
// read-only bind mount of itself): creating a file in it fails with EROFS,
// for root too. held() is false where mounting is not allowed (no
// CAP_SYS_ADMIN): the test then skips.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(std::string folder) : folder_(std::move(folder))
    {
        if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return;
        mounted_ = true;
        held_ = ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) == 0;
    }
    ~ReadOnlyMount()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    bool held() const { return held_; }

private:
    std::string folder_;
    bool mounted_ = false;
    bool held_ = false;
};

} // namespace sismed::test
