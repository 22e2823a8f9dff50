// GFXVEIL: before a door runs, turns a graphics line of "RIP" in DOOR.SYS into "GR" and leaves
// the change marker for GFXLIFT.
#pragma once

#include "dos.h"

namespace gfx {

[[noreturn]] void run_gfxveil(Dos& dos);

}  // namespace gfx
