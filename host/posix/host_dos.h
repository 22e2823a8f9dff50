// The platform the programs run on in a POSIX build.
#pragma once

#include "posix_dos.h"

namespace gfx {
using HostDos = PosixDos;
}
