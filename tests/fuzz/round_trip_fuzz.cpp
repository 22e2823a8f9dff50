// Feeds arbitrary bytes as DOOR.SYS through GFXVEIL and then GFXLIFT on one simulated DOS, the
// way a BBS runs them around a door, and checks that the pair hands back what it was given.
// The expected outcome of GFXVEIL comes from the tests' own model of the scan and the rewrite
// (tests/support/door_sys_files.h), so that a wrong scan cannot hide behind a message that
// agrees with it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "door_sys_files.h"
#include "fuzz_require.h"
#include "gfxlift.h"
#include "gfxveil.h"
#include "program_texts.h"
#include "run_error.h"
#include "sim_dos.h"
#include "unit/door_sys_fixture.h"

namespace {

using gfx::test::kDoorSysPath;
using gfx::test::kMarkerPath;
using gfx::test::ProcessEnded;
using gfx::test::SimDos;
using Bytes = SimDos::Bytes;
using gfx::support::graphics_line;
using gfx::support::veiled;
namespace text = gfx::support::text;

// Longer files only make each run slower; 80 KB still takes lengths past the 16-bit range.
constexpr std::size_t kMaxInput = std::size_t{80} * 1024;

#define REQUIRE(holds) GFX_FUZZ_REQUIRE("round trip", holds)

bool contains(const std::string& text, std::string_view piece) {
    return text.find(piece) != std::string::npos;
}

bool rip_at(const Bytes& door_sys, std::size_t position) {
    return position + 2 <= door_sys.size() && door_sys[position - 1] == 'R' &&
           door_sys[position] == 'I' && door_sys[position + 1] == 'P';
}

// Runs one program to its end, which must be the end of the process with exit code 0 and with
// every handle given back; any other way out is a fault of the program.
void run_to_end(SimDos& dos, const char* name, void (*program)(gfx::Dos&)) {
    try {
        program(dos);
    } catch (const ProcessEnded& end) {
        if (end.exit_code != 0) std::fprintf(stderr, "%s: exit code %d\n", name, end.exit_code);
        REQUIRE(end.exit_code == 0);
        if (dos.open_handles() != 0)
            std::fprintf(stderr, "%s: %zu handles left open\n", name, dos.open_handles());
        REQUIRE(dos.open_handles() == 0);
        return;
    } catch (const gfx::RunError& error) {
        std::fprintf(stderr, "%s: RunError %u escaped the frame\n", name, error.code);
        __builtin_trap();
    } catch (...) {
        std::fprintf(stderr, "%s: an unknown exception escaped\n", name);
        __builtin_trap();
    }
    std::fprintf(stderr, "%s: returned without ending the process\n", name);
    __builtin_trap();
}

void check_pair(const Bytes& input, bool door_sys_exists) {
    SimDos dos;
    if (door_sys_exists) dos.add_file(kDoorSysPath, input);

    run_to_end(dos, "gfxveil", gfx::run_gfxveil);
    const std::string veil_output = dos.output_text();
    REQUIRE(dos.exists(kDoorSysPath));
    const Bytes after_veil = dos.contents(kDoorSysPath);
    const bool marker_after_veil = dos.exists(kMarkerPath);

    run_to_end(dos, "gfxlift", gfx::run_gfxlift);
    const std::string lift_output = dos.output_text().substr(veil_output.size());
    REQUIRE(dos.exists(kDoorSysPath));
    const Bytes& after_lift = dos.contents(kDoorSysPath);
    REQUIRE(!dos.exists(kMarkerPath));
    // GFXLIFT traps every failure, so it never reports one.
    REQUIRE(!contains(lift_output, " at address "));

    const bool report = contains(veil_output, " at address ");
    const bool enabled = contains(veil_output, text::kChanging);
    const bool not_enabled = contains(veil_output, text::kNotChanging);
    const std::optional<std::size_t> p = graphics_line(input);

    if (enabled && !report) {
        REQUIRE(p && rip_at(input, *p));
        REQUIRE(marker_after_veil);
        REQUIRE(after_veil == veiled(input, *p));
        REQUIRE(contains(lift_output, text::kChanged));
        REQUIRE(!contains(lift_output, text::kNotChanged));
        REQUIRE(after_lift == input);
    } else if (not_enabled && !report) {
        REQUIRE(p && !rip_at(input, *p));
        REQUIRE(!marker_after_veil);
        REQUIRE(after_veil == input);
        REQUIRE(!contains(lift_output, text::kChanged));
        REQUIRE(contains(lift_output, text::kNotChanged));
        REQUIRE(after_lift == input);
    } else {
        REQUIRE(report && !enabled && !not_enabled);
        REQUIRE(after_lift.size() == input.size() || (!door_sys_exists && after_lift.empty()));
        // On a sound disk the only failure is the scan's, which comes before any write.
        REQUIRE(!p);
        REQUIRE(marker_after_veil);
        REQUIRE(after_veil == input && after_lift == input);
        REQUIRE(contains(lift_output, text::kNotChanged));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const Bytes input(data, data + size);
    check_pair(input, true);
    // An empty DOOR.SYS and a missing one, which opening creates empty, must end alike.
    if (input.empty()) check_pair(input, false);
    return 0;
}
