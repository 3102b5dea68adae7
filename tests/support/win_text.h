#pragma once
// UTF-8 <-> UTF-16 for the Windows parts of the test support: the program's
// own conversions.
#ifndef _WIN32
#error "win_text.h is for the Windows parts of the test support"
#endif

#include "platform/win32_support.h"

namespace sismed::test::detail {

using platform::win32::narrow;
using platform::win32::widen;

} // namespace sismed::test::detail
