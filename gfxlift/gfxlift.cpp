#include "gfxlift.h"

#include "drop_file.h"
#include "frame.h"
#include "version.h"

namespace gfx {
namespace {

constexpr ByteView kBanner =
    byte_literal<"GFXLIFT " GFX_VERSION " - restores RIP graphics in DOOR.SYS after a door">;
constexpr ByteView kChanged = byte_literal<"DOOR.SYS was changed, RIP graphics being re-enabled!">;
constexpr ByteView kNotChanged = byte_literal<"DOOR.SYS was not changed, exiting...">;

// The module has a line-number table, but an empty one.
constexpr LineEntry kNoLines[] = {{0, 0}};

// Deleting the marker is the test whether GFXVEIL changed DOOR.SYS: a missing marker, like
// every other failure once the trap is armed, goes to the trap handler.
void lift_main_flow(Program& program) {
    FileLayer& files = program.files();
    program.at(main_step(1));
    program.print_line({});
    program.at(main_step(2));
    program.print_line(kBanner);
    program.at(main_step(3));
    program.arm_trap();
    program.at(main_step(4));
    files.delete_matching(kMarkerName);
    program.at(main_step(5));
    program.print_line(kChanged);
    program.at(main_step(6));
    files.open_binary(kDoorSysName, 1);
    program.at(main_step(7));
    const std::int16_t graphics_line = find_graphics_line(files, 1);
    program.at(main_step(8));
    if (graphics_line_starts_with(files, 1, graphics_line, kGr)) {
        program.at(main_step(8, 1));
        lift_rip(files, 1, graphics_line);
    }
    program.at(main_step(9));
    files.close_file(1);
    program.at(main_step(10));
    program.print_line({});
    program.at(main_step(11));
    program.end_program();
}

// Entered once, whatever the failure was; DOOR.SYS stays open until the end closes it.
void lift_trap_handler(Program& program) {
    program.at(handler_step(1));
    program.print_line(kNotChanged);
    program.at(handler_step(2));
    program.print_line({});
    program.at(handler_step(3));
    program.end_program();
}

}  // namespace

void run_gfxlift(Dos& dos) {
    const ProgramDefinition gfxlift = {
        {byte_literal<"GFXLIFT ">, kNoLines}, lift_main_flow, lift_trap_handler};
    run_program(dos, gfxlift);
}

}  // namespace gfx
