// What process.h does the same on every system: a text wiped through the
// twins' wipe of bytes, and StdoutBuffer but for its writes to the system
// (writeBuffered and systemErrorText in process_posix.cpp and
// process_win.cpp).
#include "platform/process.h"

namespace sismed::platform {

void wipe(std::string& text)
{
    wipe(text.data(), text.size());
    text.clear();
}

StdoutBuffer::StdoutBuffer(bool closedAtStart) : closedAtStart_(closedAtStart)
{
    setp(buffer_, buffer_ + sizeof buffer_);
}

StdoutBuffer::~StdoutBuffer()
{
    writeBuffered();
}

std::string StdoutBuffer::errorText() const
{
    if (!failed_)
        return std::string();
    if (closedAtStart_)
        return "estaba cerrada cuando empezó el programa";
    return systemErrorText();
}

bool StdoutBuffer::refusedAsClosed()
{
    if (!closedAtStart_ || pptr() == pbase())
        return false;
    // Descriptor 1 is /dev/null, which takes everything: nothing goes there.
    failed_ = true;
    setp(buffer_, buffer_ + sizeof buffer_);
    return true;
}

StdoutBuffer::int_type StdoutBuffer::overflow(int_type c)
{
    if (refusedAsClosed() || !writeBuffered())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int StdoutBuffer::sync()
{
    return !refusedAsClosed() && writeBuffered() ? 0 : -1;
}

} // namespace sismed::platform
