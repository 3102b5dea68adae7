#pragma once
// The password of an export run: from the first line of a password file
// (--password-file) or else from SISMED_PASSWORD, and its bytes overwritten
// once the run is done with it.
#include <optional>
#include <ostream>
#include <string>

#include "cli/options.h"
#include "platform/process.h"

namespace sismed::cli {

// The password of the run, from the password file of `options` or else
// from `passwordVariable` (wiped either way), into `password`. True, or
// false once the refusal is said on `err`: no password, an empty one, or a
// password file that gives none (unreadable, not a regular file, a first
// line over kPasswordLineMax bytes or with a NUL byte). Warns on `err` when
// other users may read the password file.
bool takePassword(const Options& options, std::optional<std::string>& passwordVariable,
                  std::ostream& err, std::string& password);

// The longest first line a password file may have, in bytes.
inline constexpr std::size_t kPasswordLineMax = 4096;

// The bytes of a secret, overwritten on every way out of the scope that
// holds it, errors included.
class WipedOnExit {
public:
    explicit WipedOnExit(std::string& secret) : secret_(secret) {}
    ~WipedOnExit() { platform::wipe(secret_); }
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

private:
    std::string& secret_;
};

} // namespace sismed::cli
