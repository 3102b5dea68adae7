// What StdoutBuffer does the same on every system; its writes are the
// twins' (writeBuffered in process_posix.cpp and process_win.cpp).
#include "platform/process.h"

namespace sismed::platform {

StdoutBuffer::int_type StdoutBuffer::overflow(int_type c)
{
    if (!writeBuffered())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int StdoutBuffer::sync()
{
    return writeBuffered() ? 0 : -1;
}

} // namespace sismed::platform
