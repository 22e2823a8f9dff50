// What one INT 21h call through gfx_dos_call gives back, field by field. Apart from the rest of
// the machine (msdos_calls.h), which only a 16-bit x86 build can compile, so that code built
// natively, the window's unit tests, can name it too.
#pragma once

#include <cstdint>

namespace gfx::msdos {

struct Answer {
    std::uint16_t ax;
    std::uint16_t dx;
    std::uint32_t failed;  // not 0 when the carry flag was set
};

}  // namespace gfx::msdos
