// What ScratchFile does the same on every system: whether a file is open,
// and closing one unpublished. The file itself, its writes and its putting
// in place are the twins' (scratch_file_posix.cpp, scratch_file_win.cpp).
#include "platform/scratch_file.h"

namespace sismed::platform {

ScratchFile::ScratchFile() = default;
ScratchFile::~ScratchFile() = default;
ScratchFile::ScratchFile(ScratchFile&& other) noexcept = default;
ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept = default;

bool ScratchFile::isOpen() const
{
    return impl_ != nullptr;
}

void ScratchFile::discard() noexcept
{
    impl_.reset();
}

} // namespace sismed::platform
