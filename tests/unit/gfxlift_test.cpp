/*
 * Runs GFXLIFT on a simulated DOS and checks that it restores DOOR.SYS only when a usable marker
 * can be deleted, and what it prints and leaves behind when a step fails. Most cases are rows of
 * LiftCase, which check_run turns into a prepared machine, a run and a comparison of transcript,
 * file bytes, marker and open handles. Small helpers aim faults at one seek, read or write of the
 * byte-by-byte restore. The remaining tests start the program themselves, to count reads, use the
 * screen or run it more than once.
 */
#include "gfxlift.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "door_sys_fixture.h"
#include "gfxveil.h"
#include "program_run.h"
#include "sim_dos.h"
#include "transcripts.h"

namespace gfx {
namespace {

using test::Bytes;
using test::door_sys;
using test::door_sys_head;
using test::DosCall;
using test::Fault;
using test::kDoorSysPath;
using test::kMarkerPath;
using test::partly_lifted;
using test::Service;
using test::SimDos;
using test::to_bytes;
using test::to_text;

using support::error_text;
using support::lift_report;

namespace text = support::text;

// Whole transcripts with standard output redirected, where every line ends CR LF.
const std::string& kOpening = support::kLiftBanner;
const std::string kNothingToRestore = kOpening + support::kNotChangedRun;
const std::string kRestored = kOpening + support::kChangedRun;
// Holds both status lines: "changed" is printed before DOOR.SYS is opened, so a later failure adds
// the "not changed" line behind it.
const std::string kRestoreFailed = kOpening + support::kChangedThenFailed;

int run_lift(SimDos& dos) { return test::exit_code_of(run_gfxlift, dos); }
int run_veil(SimDos& dos) { return test::exit_code_of(run_gfxveil, dos); }

// Only present lets the restore begin. The other values lead to the same transcript as a missing
// marker, and whatever bears the name is left in place.
enum class Marker { absent, present, read_only, hidden, system, directory };

void place_marker(SimDos& dos, Marker marker) {
    switch (marker) {
        case Marker::absent: break;
        case Marker::present: dos.add_file(kMarkerPath, Bytes{}); break;
        case Marker::read_only: dos.add_file(kMarkerPath, Bytes{}, attribute::read_only); break;
        case Marker::hidden: dos.add_file(kMarkerPath, Bytes{}, attribute::hidden); break;
        case Marker::system: dos.add_file(kMarkerPath, Bytes{}, attribute::system); break;
        case Marker::directory: dos.add_directory(kMarkerPath); break;
    }
}

// A fault of the plan: the call it strikes, or every such call.
struct PlannedFault {
    DosCall call;
    Fault fault;
    // False strikes a single matching call. True is for a refusal that must hold however often the
    // program tries, such as opening DOOR.SYS with different access.
    bool every = false;
};

// A DOOR.SYS whose graphics line is "GR" and whose last line is a text byte, CR and LF; the
// lifted form loses the CR before the last byte.
const std::string kGrText = door_sys_head() + "GR\r\n23\r\nY\r\n";
// The file keeps its length. Counting from the last byte L, the first pass copies the Y at L - 2
// over the CR at L - 1; the passes before it shift the rest, and "RIP" then covers the three bytes
// from the graphics line on.
const std::string kLiftedText = door_sys_head() + "RIP\r\n23\r\nY\n";
// Where every pass of the restore ran but "RIP" was not written: the G stays, the old line
// follows one byte later.
const std::string kAllMovedText = door_sys_head() + "GGR\r\n23\r\nY\n";

// Positions in the simulated file count from 1, hence the + 1 to reach the byte after the head.
const std::size_t kP = door_sys_head().size() + 1;  // the graphics line of kGrText
const std::size_t kLength = kGrText.size();

std::int32_t at(std::size_t position) { return static_cast<std::int32_t>(position); }

// The restore's pass for n copies the byte at n to n + 1: it seeks to n, reads there and writes
// at n + 1. The passes run from n = length - 2 down to p, each after the one for n + 1, which
// ends with its write at n + 2; the "GR" test has seeked and read at p before them all.
DosCall in_pass(std::size_t n, const DosCall& call) {
    // The scan and the "GR" test may touch the same position before the passes begin, so the fault
    // is armed only after the write of the pass before. The first pass has n + 2 equal to the
    // length and no pass ahead of it, so its call is used as it is.
    return n + 2 < kLength ? call.after(DosCall::write_at(kDoorSysPath, at(n + 2))) : call;
}
DosCall seek_of_pass(std::size_t n) { return in_pass(n, DosCall::move_to(kDoorSysPath, at(n))); }
DosCall read_of_pass(std::size_t n) { return in_pass(n, DosCall::read_at(kDoorSysPath, at(n))); }
// Needs no such ordering: the passes write to n + 1, so each position from p + 1 on is written
// once.
DosCall write_of_pass(std::size_t n) { return DosCall::write_at(kDoorSysPath, at(n + 1)); }
// The passes write from p + 1 upwards, so the only write at p itself is that of "RIP".
const DosCall kRipWrite = DosCall::write_at(kDoorSysPath, at(kP));

std::vector<PlannedFault> plan(std::initializer_list<PlannedFault> faults) { return faults; }
PlannedFault fails(const DosCall& call, const Fault& fault) { return {call, fault}; }
PlannedFault fails_every(const DosCall& call, const Fault& fault) { return {call, fault, true}; }

const std::vector<PlannedFault> kNoFaults;
// No file at all, as opposed to an empty string, which stands for a file of length 0.
const std::optional<std::string> kNoDoorSys;
constexpr bool kMarkerLeft = true;
constexpr bool kMarkerGone = false;
constexpr bool kOpened = true;
constexpr bool kNotOpened = false;

// One run of GFXLIFT: the machine it starts on, the faults it meets and everything it must leave
// behind.
struct LiftCase {
    const char* name;
    Marker marker;
    // Without a value, DOOR.SYS is not created before the run.
    std::optional<std::string> door;
    std::uint8_t door_attributes;
    std::vector<PlannedFault> faults;
    std::string transcript;
    // Without a value, DOOR.SYS must not exist afterwards. A missing file may well turn into "",
    // because opening it for the restore creates it.
    std::optional<std::string> door_after;
    bool marker_after;
    bool door_opened;  // whether DOOR.SYS was opened or created at all
};

void plan_faults(SimDos& dos, const std::vector<PlannedFault>& faults) {
    for (const PlannedFault& f : faults) {
        if (f.every)
            dos.fail_every(f.call, f.fault);
        else
            dos.fail(f.call, f.fault);
    }
}

// Builds a new simulated DOS for each row, with output redirected, so no row can affect another.
// Files and faults must be set up before the run.
void check_run(const LiftCase& c) {
    SCOPED_TRACE(c.name);
    SimDos dos;
    place_marker(dos, c.marker);
    if (c.door) dos.add_file(kDoorSysPath, *c.door, c.door_attributes);
    plan_faults(dos, c.faults);

    EXPECT_EQ(run_lift(dos), 0);
    EXPECT_EQ(dos.output_text(), c.transcript);
    // Stops the row here on a mismatch, since comparing contents makes no sense when the file is
    // there or missing against expectation.
    ASSERT_EQ(dos.exists(kDoorSysPath), c.door_after.has_value());
    if (c.door_after) {
        EXPECT_EQ(to_text(dos.contents(kDoorSysPath)), *c.door_after);
    }
    EXPECT_EQ(dos.exists(kMarkerPath), c.marker_after);
    // Counts opens and creates of any file, refused ones included. A row with kNotOpened therefore
    // also shows that the marker was not opened.
    EXPECT_EQ(dos.calls(Service::open) + dos.calls(Service::create) > 0, c.door_opened);
    // A planned fault has to strike. Otherwise a fault aimed at a call the program does not make
    // would let the row pass as an ordinary run.
    EXPECT_EQ(dos.fault_hit(), !c.faults.empty());
    EXPECT_EQ(dos.open_handles(), 0u);
    EXPECT_EQ(dos.key_waits, 0);
}

TEST(gfxlift_test, OutcomesOfARun) {
    std::string line_at_32768 = door_sys_head();
    // Widens the first line until the head is 32767 bytes long. The number of lines stays the
    // same, but the graphics line now begins at 32768, one past the last position the scan reads.
    line_at_32768.insert(0, 32767 - line_at_32768.size(), 'x');
    line_at_32768 += "GR\r\n";
    // The rows fall into three groups: no usable marker, where DOOR.SYS is not opened; a marker
    // and a "GR" line, which is restored; and a marker with a DOOR.SYS that cannot be restored,
    // where the marker is gone all the same.
    const LiftCase cases[] = {
        {"no marker", Marker::absent, kGrText, 0, kNoFaults, kNothingToRestore, kGrText,
         kMarkerGone, kNotOpened},
        {"no marker, no DOOR.SYS", Marker::absent, kNoDoorSys, 0, kNoFaults, kNothingToRestore,
         kNoDoorSys, kMarkerGone, kNotOpened},
        {"marker name is a directory", Marker::directory, kGrText, 0, kNoFaults, kNothingToRestore,
         kGrText, kMarkerLeft, kNotOpened},
        {"marker is hidden", Marker::hidden, kGrText, 0, kNoFaults, kNothingToRestore, kGrText,
         kMarkerLeft, kNotOpened},
        {"marker is a system file", Marker::system, kGrText, 0, kNoFaults, kNothingToRestore,
         kGrText, kMarkerLeft, kNotOpened},
        {"marker is read-only", Marker::read_only, kGrText, 0, kNoFaults, kNothingToRestore,
         kGrText, kMarkerLeft, kNotOpened},
        {"marker found, graphics line GR", Marker::present, kGrText, 0, kNoFaults, kRestored,
         kLiftedText, kMarkerGone, kOpened},
        {"marker found, no DOOR.SYS", Marker::present, kNoDoorSys, 0, kNoFaults, kRestoreFailed, "",
         kMarkerGone, kOpened},
        {"marker found, empty DOOR.SYS", Marker::present, "", 0, kNoFaults, kRestoreFailed, "",
         kMarkerGone, kOpened},
        {"marker found, graphics line at 32768", Marker::present, line_at_32768, 0, kNoFaults,
         kRestoreFailed, line_at_32768, kMarkerGone, kOpened},
        {"marker found, DOOR.SYS read-only", Marker::present, kGrText, attribute::read_only,
         kNoFaults, kRestoreFailed, kGrText, kMarkerGone, kOpened},
    };
    for (const LiftCase& c : cases) check_run(c);
}

TEST(gfxlift_test, EveryFailureAfterTheBannerGoesToTheTrapHandler) {
    const Bytes gr = to_bytes(kGrText);
    const Fault refused = Fault::error_of(dos_error::access_denied);
    // Access denied as the plain error with a sharing violation behind it. The trap handler's
    // output must be the same as for a plain refusal.
    const Fault shared = Fault::error_of(dos_error::access_denied, dos_error::sharing_violation);
    const Fault no_entry = Fault::error_of(dos_error::access_denied, dos_error::cannot_make_entry);
    const Fault not_ready = Fault::critical(critical_code::not_ready);
    const Fault protect = Fault::critical(critical_code::write_protected);
    const Fault bad_move = Fault::error_of(dos_error::invalid_function);
    // Bytes of redirected output are counted from 1 over the whole run, so the first byte after a
    // known text is its size plus one.
    const DosCall first_status_byte = DosCall::stdout_byte(kOpening.size() + 1);
    const DosCall closing_blank_byte =
        DosCall::stdout_byte((kOpening + text::kChanged + "\r\n").size() + 1);
    const DosCall door_sys_close = DosCall::on(Service::close, kDoorSysPath);
    // A failure part-way through the first status line leaves the column after the bytes
    // written. The handler's line fits behind at most this many of them; behind more it starts
    // a line of its own.
    const std::size_t fits_behind = 80 - text::kNotChanged.size();
    // Lets the given number of bytes of the first status line through and fails the next one.
    const auto failing_after = [&](std::size_t bytes_written) {
        return DosCall::stdout_byte(kOpening.size() + bytes_written + 1);
    };
    // What is on record at that failure: the opening and the part of the status line that got out.
    const auto cut_short = [&](std::size_t bytes_written) {
        return kOpening + text::kChanged.substr(0, bytes_written);
    };
    // The old line and what follows it take 11 bytes, p to p + 10, so the passes run from p + 8
    // down to p, nine in all.
    const std::size_t first_n = kLength - 2;
    // Copies the "2" of the line after "GR". The passes for p + 8 to p + 5 are done by then, and
    // four more would follow after this one.
    const std::size_t mid_n = kP + 4;
    // The same bytes are expected whether the pass fails in its seek, its read or its write,
    // because a pass changes the file only by a write that succeeds.
    const std::string mid_moved = to_text(partly_lifted(gr, mid_n));
    // All passes but the one for p have run, so only the G has not yet been copied.
    const std::string last_moved = to_text(partly_lifted(gr, kP));
    // The rows follow the order of the program's steps. Up to the failed delete the marker is
    // left; from the first status line on it is gone, even where nothing was restored, so a second
    // run would find nothing to do.
    const LiftCase cases[] = {
        // Step 4: the marker is not deleted.
        {"delete refused", Marker::present, kGrText, 0,
         plan({fails(DosCall::on(Service::delete_file, kMarkerPath), refused)}), kNothingToRestore,
         kGrText, kMarkerLeft, kNotOpened},
        {"drive not ready while finding the marker", Marker::present, kGrText, 0,
         plan({fails(DosCall::on(Service::find_first, kMarkerPath), not_ready)}), kNothingToRestore,
         kGrText, kMarkerLeft, kNotOpened},
        // Step 5: the marker is gone, DOOR.SYS never opened.
        {"device failure on the first status line", Marker::present, kGrText, 0,
         plan({fails(first_status_byte, not_ready)}), kNothingToRestore, kGrText, kMarkerGone,
         kNotOpened},
        {"device failure in the first status line, the handler's line fits", Marker::present,
         kGrText, 0, plan({fails(failing_after(fits_behind), not_ready)}),
         cut_short(fits_behind) + text::kNotChanged + "\r\n\r\n", kGrText, kMarkerGone, kNotOpened},
        {"device failure late in the first status line", Marker::present, kGrText, 0,
         plan({fails(failing_after(fits_behind + 1), not_ready)}),
         cut_short(fits_behind + 1) + "\r\n" + text::kNotChanged + "\r\n\r\n", kGrText, kMarkerGone,
         kNotOpened},
        // Step 6.
        {"DOOR.SYS refused for every access", Marker::present, kGrText, 0,
         plan({fails_every(DosCall::on(Service::open, kDoorSysPath), refused)}), kRestoreFailed,
         kGrText, kMarkerGone, kOpened},
        {"DOOR.SYS missing and cannot be made", Marker::present, kNoDoorSys, 0,
         plan({fails(DosCall::on(Service::create, kDoorSysPath), no_entry)}), kRestoreFailed,
         kNoDoorSys, kMarkerGone, kOpened},
        // Step 7.
        {"scan read refused", Marker::present, kGrText, 0,
         plan({fails(DosCall::read_at(kDoorSysPath, 1), shared)}), kRestoreFailed, kGrText,
         kMarkerGone, kOpened},
        {"drive not ready in the scan", Marker::present, kGrText, 0,
         plan({fails(DosCall::read_at(kDoorSysPath, 20), not_ready)}), kRestoreFailed, kGrText,
         kMarkerGone, kOpened},
        // Step 8, the "GR" test.
        {"test read refused", Marker::present, kGrText, 0,
         plan({fails(DosCall::read_at(kDoorSysPath, at(kP)), refused)}), kRestoreFailed, kGrText,
         kMarkerGone, kOpened},
        // Step 8, lift_rip: the pass for n fails in its seek, read or write.
        {"seek of the first pass", Marker::present, kGrText, 0,
         plan({fails(seek_of_pass(first_n), bad_move)}), kRestoreFailed, kGrText, kMarkerGone,
         kOpened},
        {"read of the first pass", Marker::present, kGrText, 0,
         plan({fails(read_of_pass(first_n), refused)}), kRestoreFailed, kGrText, kMarkerGone,
         kOpened},
        {"write of the first pass", Marker::present, kGrText, 0,
         plan({fails(write_of_pass(first_n), shared)}), kRestoreFailed, kGrText, kMarkerGone,
         kOpened},
        {"seek of a middle pass", Marker::present, kGrText, 0,
         plan({fails(seek_of_pass(mid_n), bad_move)}), kRestoreFailed, mid_moved, kMarkerGone,
         kOpened},
        {"read of a middle pass", Marker::present, kGrText, 0,
         plan({fails(read_of_pass(mid_n), not_ready)}), kRestoreFailed, mid_moved, kMarkerGone,
         kOpened},
        {"write of a middle pass", Marker::present, kGrText, 0,
         plan({fails(write_of_pass(mid_n), protect)}), kRestoreFailed, mid_moved, kMarkerGone,
         kOpened},
        {"seek of the last pass", Marker::present, kGrText, 0,
         plan({fails(seek_of_pass(kP), bad_move)}), kRestoreFailed, last_moved, kMarkerGone,
         kOpened},
        {"read of the last pass", Marker::present, kGrText, 0,
         plan({fails(read_of_pass(kP), refused)}), kRestoreFailed, last_moved, kMarkerGone,
         kOpened},
        {"write of the last pass", Marker::present, kGrText, 0,
         plan({fails(write_of_pass(kP), refused)}), kRestoreFailed, last_moved, kMarkerGone,
         kOpened},
        // A short write closes DOOR.SYS before the handler runs. The refused close is that one,
        // whose refusal is ignored, so the end has nothing left to close and nothing to report.
        {"disk full in a middle pass", Marker::present, kGrText, 0,
         plan({fails(write_of_pass(mid_n), Fault::short_write(0)), fails(door_sys_close, refused)}),
         kRestoreFailed, mid_moved, kMarkerGone, kOpened},
        {"write of RIP", Marker::present, kGrText, 0, plan({fails(kRipWrite, refused)}),
         kRestoreFailed, kAllMovedText, kMarkerGone, kOpened},
        // Steps 9 and 10: DOOR.SYS is restored all the same.
        {"close refused", Marker::present, kGrText, 0, plan({fails(door_sys_close, refused)}),
         kRestoreFailed, kLiftedText, kMarkerGone, kOpened},
        {"drive not ready at the close", Marker::present, kGrText, 0,
         plan({fails(door_sys_close, not_ready)}), kRestoreFailed, kLiftedText, kMarkerGone,
         kOpened},
        {"device failure on the closing blank line", Marker::present, kGrText, 0,
         plan({fails(closing_blank_byte, not_ready)}), kRestoreFailed, kLiftedText, kMarkerGone,
         kOpened},
    };
    for (const LiftCase& c : cases) check_run(c);
}

TEST(gfxlift_test, ScanReadsOnToPosition32767BeforeTheHandlerRuns) {
    SimDos dos;
    place_marker(dos, Marker::present);
    // 14 bytes and far fewer lines than the scan looks for, so it runs past the end of the file
    // without finding the graphics line.
    const std::string short_door = "COM1:\r\n38400\r\n";
    dos.add_file(kDoorSysPath, short_door);
    EXPECT_EQ(run_lift(dos), 0);
    EXPECT_EQ(dos.output_text(), kRestoreFailed);
    // One read for each position from 1 to 32767. Reading past the end does not stop the scan;
    // running out of positions does, and that leads to the trap handler.
    EXPECT_EQ(dos.calls(Service::read), 32767);
    EXPECT_EQ(to_text(dos.contents(kDoorSysPath)), short_door);
    EXPECT_FALSE(dos.exists(kMarkerPath));
}

TEST(gfxlift_test, GraphicsLineNotBeginningWithGrIsNotWritten) {
    // The comparison is exact: both letters, in this order and in capitals. The last two rows end
    // the file after one byte of the graphics line and before it.
    const char* const lines[] = {"RIP\r\n", "GX\r\n", "gr\r\n", "Gr\r\n",
                                 "gR\r\n",  "RG\r\n", "G",      ""};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        SimDos dos;
        // On the screen, printing does not use the write service, so the write count below can
        // only come from files and must be 0.
        dos.stdout_is_console = true;
        dos.stdin_is_console = true;
        place_marker(dos, Marker::present);
        const std::string before = door_sys_head() + line;
        dos.add_file(kDoorSysPath, before);
        EXPECT_EQ(run_lift(dos), 0);
        // On the screen each line ends in a newline of the screen's own.
        EXPECT_EQ(dos.output_text(), "\n" + text::kLiftBanner + "\n" + text::kChanged + "\n\n");
        EXPECT_EQ(dos.calls(Service::write), 0);
        EXPECT_EQ(to_text(dos.contents(kDoorSysPath)), before);
        // The marker was deleted before DOOR.SYS was looked at, so it is spent although nothing
        // was rewritten.
        EXPECT_FALSE(dos.exists(kMarkerPath));
        EXPECT_EQ(dos.open_handles(), 0u);
        EXPECT_EQ(dos.key_waits, 0);
    }
}

TEST(gfxlift_test, RestoresWhatGfxveilHidAndLeavesNoMarker) {
    SimDos dos;
    const std::string original = door_sys("RIP");
    dos.add_file(kDoorSysPath, original);
    EXPECT_EQ(run_veil(dos), 0);
    ASSERT_TRUE(dos.exists(kMarkerPath));
    // If GFXVEIL had changed nothing, finding the original bytes at the end would prove nothing
    // about the restore.
    ASSERT_NE(to_text(dos.contents(kDoorSysPath)), original);
    // Clears only the transcript. The marker and the rewritten DOOR.SYS stay, as they would
    // between two programs run on one machine.
    dos.output.clear();

    EXPECT_EQ(run_lift(dos), 0);
    EXPECT_EQ(dos.output_text(), kRestored);
    EXPECT_EQ(to_text(dos.contents(kDoorSysPath)), original);
    EXPECT_FALSE(dos.exists(kMarkerPath));

    // The marker is spent: a second run leaves the restored file alone.
    dos.output.clear();
    EXPECT_EQ(run_lift(dos), 0);
    EXPECT_EQ(dos.output_text(), kNothingToRestore);
    EXPECT_EQ(to_text(dos.contents(kDoorSysPath)), original);
}

TEST(gfxlift_test, ReadOnlyMarkerStopsEveryRun) {
    SimDos dos;
    place_marker(dos, Marker::read_only);
    dos.add_file(kDoorSysPath, kGrText);
    // Both runs share one machine, so the second shows that the first left the marker as it was.
    for (int run = 0; run < 2; ++run) {
        dos.output.clear();
        EXPECT_EQ(run_lift(dos), 0);
        EXPECT_EQ(dos.output_text(), kNothingToRestore);
    }
    EXPECT_TRUE(dos.exists(kMarkerPath));
    EXPECT_EQ(to_text(dos.contents(kDoorSysPath)), kGrText);
    // The counts cover both runs together.
    EXPECT_EQ(dos.calls(Service::open) + dos.calls(Service::create), 0);
}

// Failures the trap may not take end with the report instead, once, and with exit code 0.
TEST(gfxlift_test, UntrappedFailuresAreReported) {
    const Fault not_ready = Fault::critical(critical_code::not_ready);
    const Fault refused = Fault::error_of(dos_error::access_denied);
    const Fault write_fault = Fault::critical(critical_code::write_fault);
    // The blank line before the banner takes bytes 1 and 2, so this is byte 3.
    const DosCall first_banner_byte = DosCall::stdout_byte(std::string("\r\n").size() + 1);
    // The second line end of the trap handler, after its message has gone out in full.
    const DosCall handler_blank_byte =
        DosCall::stdout_byte((kOpening + text::kNotChanged + "\r\n").size() + 1);
    // Two rows fail before the trap is armed and report an address in 0001, with the marker
    // untouched. The other two fail inside the trap handler, which has no trap of its own, and
    // report an address in 0002.
    const struct {
        const char* name;
        Marker marker;
        std::vector<PlannedFault> faults;
        std::string transcript;
        // False both where the marker was absent from the start and where the run deleted it
        // before failing.
        bool marker_after;
    } cases[] = {
        {"blank line before the banner", Marker::present,
         plan({fails(DosCall::stdout_byte(1), not_ready)}),
         lift_report(error_text(error_number::disk_not_ready), "0001:0100"), true},
        {"banner", Marker::present, plan({fails(first_banner_byte, not_ready)}),
         "\r\n" + lift_report(error_text(error_number::disk_not_ready), "0001:0200"), true},
        {"handler's blank line", Marker::absent, plan({fails(handler_blank_byte, write_fault)}),
         kOpening + text::kNotChanged + "\r\n" +
             lift_report(error_text(error_number::device_fault), "0002:0200"),
         false},
        {"close at the end of the handler", Marker::present,
         plan({fails(DosCall::on(Service::read, kDoorSysPath), refused),
               fails(DosCall::on(Service::close, kDoorSysPath), refused)}),
         kRestoreFailed +
             lift_report(error_text(error_number::path_file_access_error), "0002:0300"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDos dos;
        place_marker(dos, c.marker);
        dos.add_file(kDoorSysPath, kGrText);
        plan_faults(dos, c.faults);
        EXPECT_EQ(run_lift(dos), 0);
        EXPECT_TRUE(dos.fault_hit());
        EXPECT_EQ(dos.output_text(), c.transcript);
        // None of these failures comes after a write to DOOR.SYS, so its bytes are the same in
        // each row.
        EXPECT_EQ(to_text(dos.contents(kDoorSysPath)), kGrText);
        EXPECT_EQ(dos.exists(kMarkerPath), c.marker_after);
        EXPECT_EQ(dos.open_handles(), 0u);
        EXPECT_EQ(dos.key_waits, 0);
    }
}

// Both input and output are consoles, the one setting in which a report would ask for a key. The
// trap handler's message is an ordinary line, so the run ends at once.
TEST(gfxlift_test, TrapHandlerOnTheConsoleWaitsForNoKey) {
    SimDos dos;
    dos.stdout_is_console = true;
    dos.stdin_is_console = true;
    place_marker(dos, Marker::present);
    dos.add_file(kDoorSysPath, kGrText);
    dos.fail(DosCall::on(Service::read, kDoorSysPath), Fault::error_of(dos_error::access_denied));
    EXPECT_EQ(run_lift(dos), 0);
    EXPECT_EQ(dos.output_text(),
              "\n" + text::kLiftBanner + "\n" + text::kChanged + "\n" + text::kNotChanged + "\n\n");
    EXPECT_EQ(dos.key_waits, 0);
}

}  // namespace
}  // namespace gfx
