/*
 * Prints a banner, creates the marker, then finds the graphics line of DOOR.SYS and either changes
 * it or deletes the marker again. After a completed run the marker therefore remains only if the
 * line started with kRip. The step numbers set before the calls give a failure report its address:
 * a failed open at step 4 shows 0001:0400.
 */
#include "gfxveil.h"

#include "drop_file.h"
#include "frame.h"
#include "version.h"

namespace gfx {
namespace {

constexpr ByteView kBanner =
    byte_literal<"GFXVEIL " GFX_VERSION " - hides RIP graphics in DOOR.SYS before a door runs">;
constexpr ByteView kChanging = byte_literal<"RIP graphics enabled, DOOR.SYS being changed!">;
constexpr ByteView kNotChanging = byte_literal<"RIP graphics not enabled, DOOR.SYS not changed.">;

// Straight-line and untrapped: any failure ends the run with the report.
void veil_main_flow(Program& program) {
    FileLayer& files = program.files();
    program.at(main_step(1));
    program.print_line({});
    program.at(main_step(2));
    program.print_line(kBanner);
    program.at(main_step(3));
    create_marker(files);
    program.at(main_step(4));
    files.open_binary(kDoorSysName, 1);
    program.at(main_step(5));
    const std::int16_t graphics_line = find_graphics_line(files, 1);
    program.at(main_step(6));
    if (graphics_line_starts_with(files, 1, graphics_line, kRip)) {
        program.at(main_step(6, 1));
        program.print_line(kChanging);
        program.at(main_step(6, 2));
        veil_rip(files, 1, graphics_line);
    } else {
        program.at(main_step(7, 1));
        program.print_line(kNotChanging);
        program.at(main_step(7, 2));
        // File 1 is still open here; both branches meet again before step 9 closes it.
        files.delete_matching(kMarkerName);
    }
    program.at(main_step(8));
    program.print_line({});
    program.at(main_step(9));
    files.close_file(1);
    program.at(main_step(10));
    program.end_program();
}

}  // namespace

void run_gfxveil(Dos& dos) {
    // With no line table the report leaves out its line part, and with no trap handler a failure
    // goes straight to the report.
    const ProgramDefinition gfxveil = {
        {byte_literal<"GFXVEIL ">, nullptr}, veil_main_flow, nullptr};
    run_program(dos, gfxveil);
}

}  // namespace gfx
