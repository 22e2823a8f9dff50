#include "gfxveil.h"
#include "posix_dos.h"

int main() {
    gfx::PosixDos dos;
    gfx::run_gfxveil(dos);
}
