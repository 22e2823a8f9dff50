/*
 * Runs the whole gfxveil program against a simulated DOS machine and judges it by what it leaves
 * there: printed text, exit code, DOOR.SYS, the marker file and open handles. Two tests cover runs
 * that reach their end: a graphics line starting with RIP is rewritten and an empty marker is
 * left, while other contents stay untouched and the marker goes. The third plants refused calls or
 * unfit files and expects a report naming an error and an address. The tests share the small
 * helpers at the top, and each table case builds its own machine, so no case depends on another.
 */
#include "gfxveil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "door_sys_fixture.h"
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
using test::Service;
using test::SimDos;
using test::to_bytes;
using test::to_text;

namespace text = support::text;

// The machine is passed by reference and keeps its files and output after the run, so a test can
// inspect it afterwards or run the program on it again.
int run_to_end(SimDos& dos) { return test::exit_code_of(run_gfxveil, dos); }

// The lines print_line writes: CR LF after each on a redirected standard output, the screen's
// newline on the console.
std::string printed(const std::vector<std::string>& lines, bool redirected) {
    // An empty entry stands for a blank line, while an empty list gives no text at all: {"", "A"}
    // redirected becomes CR LF, A, CR LF.
    std::string out;
    for (const std::string& line : lines) out += line + (redirected ? "\r\n" : "\n");
    return out;
}

// Keeps a missing file apart from an empty one: nullopt means no file, "" a file of zero length.
// The marker checks rest on this difference.
std::optional<std::string> file_text(const SimDos& dos, const std::string& path) {
    if (!dos.exists(path)) return std::nullopt;
    return to_text(dos.contents(path));
}

// The first three letters decide, in upper case: "RIPSCRIP 1.54" counts as RIP, "rip" and a file
// that ends after "RI" do not. None of these cases is a failure, not even a file that stops right
// where the graphics line would begin.
TEST(gfxveil_test, RunsToTheEndWithEitherGraphicsLine) {
    const std::string head = door_sys_head();
    // File positions count from 1, so the first byte after the head is size + 1: with a head of
    // 100 bytes, the R of RIP would be at 101.
    const std::size_t p = head.size() + 1;
    const struct {
        const char* name;
        std::string door_sys;
        // The read-only case passes because a GR file is never written to; the same attribute on a
        // RIP file is a failure case further down.
        std::uint8_t attributes;
        // A leftover marker must not survive with its old text: it ends up empty after RIP and
        // deleted after GR.
        std::optional<std::string> marker_before;
        // Sets three expectations at once: which message is printed, whether DOOR.SYS changes and
        // whether a marker remains.
        bool veils;
    } cases[] = {
        {"RIP", door_sys("RIP"), 0, std::nullopt, true},
        {"RIP and more letters", door_sys("RIPSCRIP 1.54"), 0, std::nullopt, true},
        {"RIP ends the file", head + "RIP", 0, std::nullopt, true},
        {"RIP, a marker left over", door_sys("RIP"), 0, "stale\r\n", true},
        {"GR", door_sys("GR"), 0, std::nullopt, false},
        {"GR, a marker left over", door_sys("GR"), 0, "stale\r\n", false},
        {"other letters", door_sys("NG"), 0, std::nullopt, false},
        {"lower-case rip", door_sys("rip"), 0, std::nullopt, false},
        {"cut short by the end of the file", head + "RI", 0, std::nullopt, false},
        {"past the end of the file", head, 0, std::nullopt, false},
        {"read-only, GR", door_sys("GR"), attribute::read_only, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so that no file, output or handle carries over from the one
        // before.
        SimDos dos;
        dos.add_file(kDoorSysPath, c.door_sys, c.attributes);
        if (c.marker_before) dos.add_file(kMarkerPath, *c.marker_before);

        EXPECT_EQ(run_to_end(dos), 0);
        EXPECT_EQ(dos.output_text(), printed({"", text::kVeilBanner,
                                              c.veils ? text::kChanging : text::kNotChanging, ""},
                                             true));
        const Bytes before = to_bytes(c.door_sys);
        // The expected bytes are built from the input, not from the result, so a file that should
        // be left alone is compared byte for byte with what was put on the drive.
        EXPECT_EQ(dos.contents(kDoorSysPath), c.veils ? test::veiled(before, p) : before);
        EXPECT_EQ(file_text(dos, kMarkerPath),
                  c.veils ? std::optional<std::string>("") : std::nullopt);
        EXPECT_EQ(dos.open_handles(), 0u);
        // A run without a failure must end without stopping for a key press.
        EXPECT_EQ(dos.key_waits, 0);
    }
}

// The first run has already turned RIP into GR, so the second one sees nothing to change and takes
// the path that deletes the marker. The marker therefore tells only about the latest run, not
// about whether DOOR.SYS was ever changed.
TEST(gfxveil_test, SecondRunBeforeTheRestoreKeepsGrAndRemovesTheMarker) {
    SimDos dos;
    const Bytes original = to_bytes(door_sys("RIP"));
    dos.add_file(kDoorSysPath, original);
    EXPECT_EQ(run_to_end(dos), 0);
    // Drops the text of the first run, so that the comparison below sees the second run alone.
    dos.output.clear();

    EXPECT_EQ(run_to_end(dos), 0);
    EXPECT_EQ(dos.output_text(), printed({"", text::kVeilBanner, text::kNotChanging, ""}, true));
    // The expected file is the original veiled once; a second rewrite would move the bytes again
    // and fail here.
    EXPECT_EQ(dos.contents(kDoorSysPath),
              test::veiled(original, static_cast<std::size_t>(test::graphics_line_position())));
    EXPECT_FALSE(dos.exists(kMarkerPath));
}

// A fault of the plan: the call it strikes, or every such call.
struct PlannedFault {
    DosCall call;
    Fault fault;
    // The cases that refuse DOOR.SYS at opening set this, so that no further attempt to open it
    // can get through. The others need only one refusal to end the run.
    bool every = false;
};

// A member left out of a case takes its default and is still checked: without marker_after, the
// case demands that no marker exists at the end. Designated initializers must follow the order of
// declaration, so moving a member here means reordering the cases that name it.
struct FailureCase {
    const char* name;
    std::optional<std::string> door_sys;  // none: no DOOR.SYS on the drive
    std::uint8_t door_attributes = 0;
    std::optional<std::string> marker_before = std::nullopt;
    std::uint8_t marker_attributes = 0;
    std::vector<PlannedFault> faults = {};
    // Also picks the newline expected in the output. The cases with a fault on an output byte set
    // it, since the byte counts assume CR LF.
    bool redirected = false;  // standard output; otherwise it is the console
    // One case lowers it to 2.10 and shows that the same refusal, error_of(5, 32), is then
    // reported as path_file_access_error instead of permission_denied.
    DosVersion version = {5, 0};
    // What the run leaves behind.
    std::vector<std::string> lines = {};
    std::uint16_t error = 0;  // the RunError's code
    // Grows with the progress of the run and so tells which step failed: 0300 the marker, 0400
    // opening DOOR.SYS, 0500 the scan for the graphics line, 0600 the RIP test, 0602 the rewrite,
    // 0702 deleting the marker, 0800 the last blank line, 0900 closing.
    std::string address = {};
    // Nullopt demands that DOOR.SYS does not exist, "" that it exists and is empty. Both occur:
    // the first when creating it is refused, the second when creating it works but the scan then
    // finds no lines.
    std::optional<std::string> door_after = std::nullopt;
    std::optional<std::string> marker_after = std::nullopt;
    bool marker_unknown = false;  // the fault only pretends that the marker has gone
};

// Every failure ends the run with the report and exit code 0, and leaves no file open.
TEST(gfxveil_test, FailureEndsTheRunWithTheReport) {
    const std::string head = door_sys_head();
    const std::string rip = door_sys("RIP");
    const std::string gr = door_sys("GR");
    // Cuts the head at its last "90" line, so that the RIP appended in the case comes one line too
    // early. If the head no longer held that text, rfind would give npos, substr would keep the
    // whole head and the case would stop being too short.
    const std::string eighteen_lines = head.substr(0, head.rfind("90\r\n"));
    const Bytes rip_bytes = to_bytes(rip);
    // The same 1-based position as in the first test. It parts two steps: p - 1 is the last byte
    // of the head and is read by the scan (0500), p is first read by the RIP test (0600).
    const std::int32_t p = static_cast<std::int32_t>(head.size() + 1);
    // The pass for n of the rewrite reads at n and writes the byte from n + 1 there.
    const auto pass_read = [&](std::int32_t n) { return DosCall::read_at(kDoorSysPath, n); };
    const auto pass_write = [&](std::int32_t n) { return DosCall::write_at(kDoorSysPath, n); };
    // DOOR.SYS as it stands when the pass for n fails: earlier passes have done their writes, this
    // one has not. A refused read and a refused write at n leave the same bytes, so one helper
    // serves both. There is no rollback; a run stopped at p + 22 leaves the file half rewritten.
    const auto stopped_in_pass = [&](std::int32_t n) {
        return to_text(test::partly_veiled(rip_bytes, static_cast<std::size_t>(p),
                                           static_cast<std::size_t>(n)));
    };
    // Opening is the call to strike when a marker already exists, so the cases using this put a
    // stale one on the drive. Without one, the refusal is planted on the create call instead.
    const DosCall marker_open = DosCall::on(Service::open, kMarkerPath);
    const DosCall door_sys_open = DosCall::on(Service::open, kDoorSysPath);
    const DosCall door_sys_create = DosCall::on(Service::create, kDoorSysPath);
    // Expected when the run fails after the banner but before the RIP test has given its answer.
    const std::vector<std::string> started = {"", text::kVeilBanner};
    // The message comes before the first write, so a failed rewrite has already announced the
    // change, even if no byte of DOOR.SYS was altered.
    const std::vector<std::string> changing = {"", text::kVeilBanner, text::kChanging};
    const std::vector<std::string> not_changing = {"", text::kVeilBanner, text::kNotChanging};
    // The CR of the closing blank line, the first byte after the lines before it.
    const std::size_t closing_line_byte = printed(not_changing, true).size() + 1;

    // The cases follow the order of the run. The marker is emptied before DOOR.SYS is opened, so
    // failures from 0400 to 0602 leave an empty marker although nothing, or only part, was
    // rewritten. The second number of error_of selects the error: 5 alone gives
    // path_file_access_error, 32 or 33 permission_denied, 82 too_many_files. For critical(2, ...)
    // the flag decides: false gives device_timeout, true disk_not_ready.
    const FailureCase cases[] = {
        {.name = "first line to a redirected output, device not ready",
         .door_sys = rip,
         .faults = {{DosCall::stdout_byte(1), Fault::critical(2, false)}},
         .redirected = true,
         .lines = {},
         .error = error_number::device_timeout,
         .address = "0001:0100",
         .door_after = rip},
        {.name = "read-only marker",
         .door_sys = rip,
         .marker_before = "stale",
         .marker_attributes = attribute::read_only,
         .lines = started,
         .error = error_number::path_file_access_error,
         .address = "0001:0300",
         .door_after = rip,
         .marker_after = "stale"},
        {.name = "marker shared with another program",
         .door_sys = rip,
         .marker_before = "stale",
         .faults = {{marker_open, Fault::error_of(5, 32)}},
         .lines = started,
         .error = error_number::permission_denied,
         .address = "0001:0300",
         .door_after = rip,
         .marker_after = "stale"},
        {.name = "no free handle for the marker",
         .door_sys = rip,
         .marker_before = "stale",
         .faults = {{marker_open, Fault::error_of(dos_error::too_many_open_files)}},
         .lines = started,
         .error = error_number::too_many_files,
         .address = "0001:0300",
         .door_after = rip,
         .marker_after = "stale"},
        {.name = "no room in the directory for the marker",
         .door_sys = rip,
         .faults = {{DosCall::on(Service::create, kMarkerPath), Fault::error_of(5, 82)}},
         .lines = started,
         .error = error_number::too_many_files,
         .address = "0001:0300",
         .door_after = rip},
        {.name = "emptying the marker refused",
         .door_sys = rip,
         .faults = {{DosCall::on(Service::write, kMarkerPath), Fault::error_of(5)}},
         .lines = started,
         .error = error_number::path_file_access_error,
         .address = "0001:0300",
         .door_after = rip,
         .marker_after = ""},
        {.name = "emptying the marker refused, locked",
         .door_sys = rip,
         .marker_before = "stale",
         .faults = {{DosCall::on(Service::write, kMarkerPath), Fault::error_of(5, 33)}},
         .lines = started,
         .error = error_number::permission_denied,
         .address = "0001:0300",
         .door_after = rip,
         .marker_after = "stale"},
        {.name = "DOOR.SYS refused at every access",
         .door_sys = rip,
         .faults = {{door_sys_open, Fault::error_of(5), true}},
         .lines = started,
         .error = error_number::path_file_access_error,
         .address = "0001:0400",
         .door_after = rip,
         .marker_after = ""},
        {.name = "DOOR.SYS shared at every access",
         .door_sys = rip,
         .faults = {{door_sys_open, Fault::error_of(5, 32), true}},
         .lines = started,
         .error = error_number::permission_denied,
         .address = "0001:0400",
         .door_after = rip,
         .marker_after = ""},
        {.name = "DOOR.SYS shared on DOS 2, where no sharing is told apart",
         .door_sys = rip,
         .faults = {{door_sys_open, Fault::error_of(5, 32), true}},
         .version = {2, 10},
         .lines = started,
         .error = error_number::path_file_access_error,
         .address = "0001:0400",
         .door_after = rip,
         .marker_after = ""},
        {.name = "missing DOOR.SYS cannot be created",
         .door_sys = std::nullopt,
         .faults = {{door_sys_create, Fault::error_of(5)}},
         .lines = started,
         .error = error_number::path_file_access_error,
         .address = "0001:0400",
         .door_after = std::nullopt,
         .marker_after = ""},
        {.name = "missing DOOR.SYS, directory full",
         .door_sys = std::nullopt,
         .faults = {{door_sys_create, Fault::error_of(5, 82)}},
         .lines = started,
         .error = error_number::too_many_files,
         .address = "0001:0400",
         .door_after = std::nullopt,
         .marker_after = ""},
        {.name = "missing DOOR.SYS is created empty and has no graphics line",
         .door_sys = std::nullopt,
         .lines = started,
         .error = error_number::bad_record_number,
         .address = "0001:0500",
         .door_after = "",
         .marker_after = ""},
        {.name = "too few lines",
         .door_sys = eighteen_lines + "RIP",
         .lines = started,
         .error = error_number::bad_record_number,
         .address = "0001:0500",
         .door_after = eighteen_lines + "RIP",
         .marker_after = ""},
        {.name = "read refused during the scan",
         .door_sys = rip,
         .faults = {{DosCall::read_at(kDoorSysPath, 10), Fault::error_of(5)}},
         .lines = started,
         .error = error_number::path_file_access_error,
         .address = "0001:0500",
         .door_after = rip,
         .marker_after = ""},
        {.name = "read locked during the scan",
         .door_sys = rip,
         .faults = {{DosCall::read_at(kDoorSysPath, p - 1), Fault::error_of(5, 33)}},
         .lines = started,
         .error = error_number::permission_denied,
         .address = "0001:0500",
         .door_after = rip,
         .marker_after = ""},
        {.name = "read refused in the RIP test",
         .door_sys = rip,
         .faults = {{DosCall::read_at(kDoorSysPath, p), Fault::error_of(5)}},
         .lines = started,
         .error = error_number::path_file_access_error,
         .address = "0001:0600",
         .door_after = rip,
         .marker_after = ""},
        {.name = "read-only DOOR.SYS with RIP",
         .door_sys = rip,
         .door_attributes = attribute::read_only,
         .lines = changing,
         .error = error_number::path_file_access_error,
         .address = "0001:0602",
         .door_after = rip,
         .marker_after = ""},
        {.name = "first write of the rewrite shared",
         .door_sys = rip,
         .faults = {{DosCall::write_at(kDoorSysPath, p), Fault::error_of(5, 32)}},
         .lines = changing,
         .error = error_number::permission_denied,
         .address = "0001:0602",
         .door_after = rip,
         .marker_after = ""},
        {.name = "write refused in a later pass",
         .door_sys = rip,
         .faults = {{pass_write(p + 22), Fault::error_of(5)}},
         .lines = changing,
         .error = error_number::path_file_access_error,
         .address = "0001:0602",
         .door_after = stopped_in_pass(p + 22),
         .marker_after = ""},
        {.name = "read refused in a later pass",
         .door_sys = rip,
         .faults = {{pass_read(p + 32), Fault::error_of(5)}},
         .lines = changing,
         .error = error_number::path_file_access_error,
         .address = "0001:0602",
         .door_after = stopped_in_pass(p + 32),
         .marker_after = ""},
        {.name = "disk write-protected in the middle of the rewrite",
         .door_sys = rip,
         .faults = {{pass_write(p + 42), Fault::critical(0)}},
         .lines = changing,
         .error = error_number::permission_denied,
         .address = "0001:0602",
         .door_after = stopped_in_pass(p + 42),
         .marker_after = ""},
        {.name = "disk not ready in the middle of the rewrite",
         .door_sys = rip,
         .faults = {{pass_write(p + 42), Fault::critical(2, true)}},
         .lines = changing,
         .error = error_number::disk_not_ready,
         .address = "0001:0602",
         .door_after = stopped_in_pass(p + 42),
         .marker_after = ""},
        {.name = "deleting the marker refused",
         .door_sys = gr,
         .faults = {{DosCall::on(Service::delete_file, kMarkerPath), Fault::error_of(5)}},
         .lines = not_changing,
         .error = error_number::path_file_access_error,
         .address = "0001:0702",
         .door_after = gr,
         .marker_after = ""},
        {.name = "marker gone before it is deleted",
         .door_sys = gr,
         .faults = {{DosCall::on(Service::find_first, kMarkerPath),
                     Fault::error_of(dos_error::no_more_files)}},
         .lines = not_changing,
         .error = error_number::file_not_found,
         .address = "0001:0702",
         .door_after = gr,
         .marker_unknown = true},
        {.name = "last blank line to a redirected output, disk not ready",
         .door_sys = gr,
         .faults = {{DosCall::stdout_byte(closing_line_byte), Fault::critical(2, true)}},
         .redirected = true,
         .lines = not_changing,
         .error = error_number::disk_not_ready,
         .address = "0001:0800",
         .door_after = gr},
        {.name = "closing DOOR.SYS refused",
         .door_sys = rip,
         .faults = {{DosCall::on(Service::close, kDoorSysPath), Fault::error_of(5)}},
         .lines = {"", text::kVeilBanner, text::kChanging, ""},
         .error = error_number::path_file_access_error,
         .address = "0001:0900",
         .door_after = to_text(test::veiled(rip_bytes, static_cast<std::size_t>(p))),
         .marker_after = ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimDos dos;
        dos.dos_version = c.version;
        dos.stdout_is_console = !c.redirected;
        if (c.door_sys) dos.add_file(kDoorSysPath, *c.door_sys, c.door_attributes);
        if (c.marker_before) dos.add_file(kMarkerPath, *c.marker_before, c.marker_attributes);
        // The faults must be in place before the run starts, as the program runs to its end in one
        // call.
        for (const PlannedFault& f : c.faults) {
            if (f.every)
                dos.fail_every(f.call, f.fault);
            else
                dos.fail(f.call, f.fault);
        }

        // A failed run also exits with 0, so the exit code cannot tell failure from success; only
        // the report can.
        EXPECT_EQ(run_to_end(dos), 0);
        // A planned fault must really have struck. Otherwise a mistyped position or path would
        // leave the fault unused, and the case would be testing something else.
        EXPECT_EQ(c.faults.empty(), !dos.fault_hit());
        // The report follows the last printed line directly, so this also proves that nothing more
        // was printed after the failure, such as the closing blank line.
        EXPECT_EQ(dos.output_text(),
                  printed(c.lines, c.redirected) +
                      support::veil_report(support::error_text(c.error), c.address));
        EXPECT_EQ(file_text(dos, kDoorSysPath), c.door_after);
        if (!c.marker_unknown) {
            EXPECT_EQ(file_text(dos, kMarkerPath), c.marker_after);
        }
        // Holds even where closing DOOR.SYS was itself refused.
        EXPECT_EQ(dos.open_handles(), 0u);
        // Checked in every case, not just those with a critical error: the run must not leave a
        // handler of its own installed on the machine.
        EXPECT_EQ(dos.critical_handler(), nullptr);
    }
}

}  // namespace
}  // namespace gfx
