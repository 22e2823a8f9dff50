// The platform the programs run on in a Windows build.
#pragma once

#include "windows_dos.h"

namespace gfx {
using HostDos = WindowsDos;
}
