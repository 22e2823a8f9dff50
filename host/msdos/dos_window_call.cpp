// The window's way to DOS on MS-DOS itself. The unit tests link a fake DOS in its place.
#include "dos_window.h"
#include "msdos_calls.h"

namespace gfx {

msdos::Answer DosWindow::interrupt_21(std::uint16_t ax, Handle bx, std::uint16_t cx,
                                      std::uintptr_t dx) {
    return msdos::dos_call(ax, bx, cx, static_cast<std::uint16_t>(dx));
}

}  // namespace gfx
