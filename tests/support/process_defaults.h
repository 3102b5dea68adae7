#pragma once
// What both process runners share.

namespace sismed::test::detail {

// Removed from a child's environment unless the test gives them: a test's
// own password or server must not leak into a program that should not see
// them.
inline constexpr const char* kRemovedByDefault[] = {
    "SISMED_PASSWORD", "XDG_CONFIG_DIRS", "SISMED_FB_HOST",
    "SISMED_FB_PORT",  "SISMED_FB_USER",  "SISMED_FB_PASSWORD",
};

} // namespace sismed::test::detail
