#include "gfxlift.h"
#include "posix_dos.h"

int main() {
    gfx::PosixDos dos;
    gfx::run_gfxlift(dos);
}
