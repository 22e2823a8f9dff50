// GFXLIFT: after a door, turns the "GR" that GFXVEIL left in DOOR.SYS back into "RIP" when the
// change marker says that GFXVEIL changed it.
#pragma once

#include "dos.h"

namespace gfx {

[[noreturn]] void run_gfxlift(Dos& dos);

}  // namespace gfx
