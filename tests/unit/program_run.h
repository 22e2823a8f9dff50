// A whole program run on the simulated DOS, as the BBS starts it.
#pragma once

#include <gtest/gtest.h>

#include "dos.h"
#include "sim_dos.h"

namespace gfx::test {

using ProgramEntry = void (*)(Dos&);

// Runs the program to its end, which ends the process; gives the exit code, or -1 and a
// failure of the test where the program came back instead.
inline int exit_code_of(ProgramEntry program, Dos& dos) {
    try {
        program(dos);
    } catch (const ProcessEnded& ended) {
        return ended.exit_code;
    }
    ADD_FAILURE() << "the program came back";
    return -1;
}

}  // namespace gfx::test
