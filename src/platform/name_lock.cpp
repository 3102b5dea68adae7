// What NameLock does the same on every system: what an attempt left to be
// asked, and letting go. Taking the lock and the held lock itself are the
// twins' (name_lock_posix.cpp, name_lock_win.cpp).
#include "platform/name_lock.h"

namespace sismed::platform {

NameLock::NameLock() = default;
NameLock::~NameLock() = default;
NameLock::NameLock(NameLock&& other) noexcept = default;
NameLock& NameLock::operator=(NameLock&& other) noexcept = default;

bool NameLock::held() const
{
    return impl_ != nullptr;
}

const std::string& NameLock::failure() const
{
    return failure_;
}

NameLock::Refusal NameLock::refusal() const
{
    return refusal_;
}

std::error_code NameLock::error() const
{
    return error_;
}

NameLock::Occupant NameLock::occupant() const
{
    return occupant_;
}

void NameLock::unlock() noexcept
{
    impl_.reset();
}

} // namespace sismed::platform
