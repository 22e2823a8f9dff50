// The platform the programs run on in an MS-DOS build.
#pragma once

#include "msdos_dos.h"

namespace gfx {
using HostDos = MsDos;
}
