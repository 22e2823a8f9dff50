#include "gfxveil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "door_sys_fixture.h"
#include "sim_dos.h"

namespace gfx {
namespace {

using test::Bytes;
using test::door_sys;
using test::door_sys_head;
using test::Fault;
using test::kDoorSysPath;
using test::kMarkerPath;
using test::Service;
using test::SimDos;
using test::to_bytes;
using test::to_text;

const std::string kBanner = "GFXVEIL 1.0 - hides RIP graphics in DOOR.SYS before a door runs";
const std::string kChanging = "RIP graphics enabled, DOOR.SYS being changed!";
const std::string kNotChanging = "RIP graphics not enabled, DOOR.SYS not changed.";

// Runs the whole program as the BBS would start it; gives its exit code.
int run_to_end(SimDos& dos) {
    try {
        run_gfxveil(dos);
    } catch (const test::ProcessEnded& end) {
        return end.exit_code;
    }
}

// The lines print_line writes: CR LF after each on a redirected standard output, the screen's
// newline on the console.
std::string printed(const std::vector<std::string>& lines, bool redirected) {
    std::string out;
    for (const std::string& line : lines) out += line + (redirected ? "\r\n" : "\n");
    return out;
}

std::string report(const std::string& error, const std::string& address) {
    return "\r\n" + error + " in module GFXVEIL  at address " + address + "\r\n";
}

std::optional<std::string> file_text(const SimDos& dos, const std::string& path) {
    if (!dos.exists(path)) return std::nullopt;
    return to_text(dos.contents(path));
}

TEST(gfxveil_test, RunsToTheEndWithEitherGraphicsLine) {
    const std::string head = door_sys_head();
    const std::size_t p = head.size() + 1;
    const struct {
        const char* name;
        std::string door_sys;
        std::uint8_t attributes;
        std::optional<std::string> marker_before;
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
        SimDos dos;
        dos.add_file(kDoorSysPath, c.door_sys, c.attributes);
        if (c.marker_before) dos.add_file(kMarkerPath, *c.marker_before);

        EXPECT_EQ(run_to_end(dos), 0);
        EXPECT_EQ(dos.output_text(),
                  printed({"", kBanner, c.veils ? kChanging : kNotChanging, ""}, true));
        const Bytes before = to_bytes(c.door_sys);
        EXPECT_EQ(dos.contents(kDoorSysPath), c.veils ? test::veiled(before, p) : before);
        EXPECT_EQ(file_text(dos, kMarkerPath),
                  c.veils ? std::optional<std::string>("") : std::nullopt);
        EXPECT_EQ(dos.open_handles(), 0u);
        EXPECT_EQ(dos.key_waits, 0);
    }
}

TEST(gfxveil_test, SecondRunBeforeTheRestoreKeepsGrAndRemovesTheMarker) {
    SimDos dos;
    const Bytes original = to_bytes(door_sys("RIP"));
    dos.add_file(kDoorSysPath, original);
    EXPECT_EQ(run_to_end(dos), 0);
    dos.output.clear();

    EXPECT_EQ(run_to_end(dos), 0);
    EXPECT_EQ(dos.output_text(), printed({"", kBanner, kNotChanging, ""}, true));
    EXPECT_EQ(dos.contents(kDoorSysPath),
              test::veiled(original, static_cast<std::size_t>(test::graphics_line_position())));
    EXPECT_FALSE(dos.exists(kMarkerPath));
}

struct PlannedFault {
    Service service;
    int nth;
    Fault fault;
};

struct FailureCase {
    const char* name;
    std::optional<std::string> door_sys;  // none: no DOOR.SYS on the drive
    std::uint8_t door_attributes = 0;
    std::optional<std::string> marker_before = std::nullopt;
    std::uint8_t marker_attributes = 0;
    std::vector<PlannedFault> faults = {};
    bool redirected = false;  // standard output; otherwise it is the console
    DosVersion version = {5, 0};
    // What the run leaves behind.
    std::vector<std::string> lines = {};
    std::string error = {};
    std::string address = {};
    std::optional<std::string> door_after = std::nullopt;
    std::optional<std::string> marker_after = std::nullopt;
    bool marker_unknown = false;  // the fault only pretends that the marker has gone
};

// Every failure ends the run with the report and exit code 0, and leaves no file open. With no
// marker on the drive beforehand and standard output on the console (so that print_line makes
// no DOS call), the DOS calls of a run come in this order: opens 1 and 2 for the marker (the
// first finds none), create 1 and close 1 making it, write 1 emptying it and close 2; opens 3
// to 5 for DOOR.SYS (read and write, write, read); one read per byte of the scan, then the read
// of the "RIP" test; write 2 for "GR" and one read and one write per pass of the rewrite;
// close 3 for DOOR.SYS.
TEST(gfxveil_test, FailureEndsTheRunWithTheReport) {
    const std::string head = door_sys_head();
    const std::string rip = door_sys("RIP");
    const std::string gr = door_sys("GR");
    const std::string eighteen_lines = head.substr(0, head.rfind("90\r\n"));
    const Bytes rip_bytes = to_bytes(rip);
    const std::size_t p = head.size() + 1;
    const int scan_reads = static_cast<int>(head.size());  // every byte before p, once each
    const int test_read = scan_reads + 1;
    const int first_pass_read = scan_reads + 2;
    const int first_pass_write = 3;
    // Redirected, every byte of a line and its CR and LF are writes of their own: the CR of the
    // last blank line follows the first blank line, the banner, the emptying of the marker and
    // the "not changed" line.
    const int last_line_write =
        static_cast<int>(2 + kBanner.size() + 2 + 1 + kNotChanging.size() + 2 + 1);
    const auto partly_veiled = [&](int passes_done) {
        return to_text(test::partly_veiled(rip_bytes, p, p + 2 + passes_done));
    };
    const std::vector<std::string> started = {"", kBanner};
    const std::vector<std::string> changing = {"", kBanner, kChanging};
    const std::vector<std::string> not_changing = {"", kBanner, kNotChanging};
    const PlannedFault door_sys_refused[] = {{Service::open, 3, Fault::error_of(5)},
                                             {Service::open, 4, Fault::error_of(5)},
                                             {Service::open, 5, Fault::error_of(5)}};
    const PlannedFault door_sys_shared[] = {{Service::open, 3, Fault::error_of(5, 32)},
                                            {Service::open, 4, Fault::error_of(5, 32)},
                                            {Service::open, 5, Fault::error_of(5, 32)}};

    const FailureCase cases[] = {
        {.name = "first line to a redirected output, device not ready",
         .door_sys = rip,
         .faults = {{Service::write, 1, Fault::critical(2, false)}},
         .redirected = true,
         .lines = {},
         .error = "Device timeout",
         .address = "0001:0100",
         .door_after = rip},
        {.name = "read-only marker",
         .door_sys = rip,
         .marker_before = "stale",
         .marker_attributes = attribute::read_only,
         .lines = started,
         .error = "Path/File access error",
         .address = "0001:0300",
         .door_after = rip,
         .marker_after = "stale"},
        {.name = "marker shared with another program",
         .door_sys = rip,
         .marker_before = "stale",
         .faults = {{Service::open, 1, Fault::error_of(5, 32)}},
         .lines = started,
         .error = "Permission denied",
         .address = "0001:0300",
         .door_after = rip,
         .marker_after = "stale"},
        {.name = "no free handle for the marker",
         .door_sys = rip,
         .marker_before = "stale",
         .faults = {{Service::open, 1, Fault::error_of(dos_error::too_many_open_files)}},
         .lines = started,
         .error = "Too many files",
         .address = "0001:0300",
         .door_after = rip,
         .marker_after = "stale"},
        {.name = "no room in the directory for the marker",
         .door_sys = rip,
         .faults = {{Service::create, 1, Fault::error_of(5, 82)}},
         .lines = started,
         .error = "Too many files",
         .address = "0001:0300",
         .door_after = rip},
        {.name = "emptying the marker refused",
         .door_sys = rip,
         .faults = {{Service::write, 1, Fault::error_of(5)}},
         .lines = started,
         .error = "Path/File access error",
         .address = "0001:0300",
         .door_after = rip,
         .marker_after = ""},
        {.name = "emptying the marker refused, locked",
         .door_sys = rip,
         .marker_before = "stale",
         .faults = {{Service::write, 1, Fault::error_of(5, 33)}},
         .lines = started,
         .error = "Permission denied",
         .address = "0001:0300",
         .door_after = rip,
         .marker_after = "stale"},
        {.name = "DOOR.SYS refused at every access",
         .door_sys = rip,
         .faults = {std::begin(door_sys_refused), std::end(door_sys_refused)},
         .lines = started,
         .error = "Path/File access error",
         .address = "0001:0400",
         .door_after = rip,
         .marker_after = ""},
        {.name = "DOOR.SYS shared at every access",
         .door_sys = rip,
         .faults = {std::begin(door_sys_shared), std::end(door_sys_shared)},
         .lines = started,
         .error = "Permission denied",
         .address = "0001:0400",
         .door_after = rip,
         .marker_after = ""},
        {.name = "DOOR.SYS shared on DOS 2, where no sharing is told apart",
         .door_sys = rip,
         .faults = {std::begin(door_sys_shared), std::end(door_sys_shared)},
         .version = {2, 10},
         .lines = started,
         .error = "Path/File access error",
         .address = "0001:0400",
         .door_after = rip,
         .marker_after = ""},
        {.name = "missing DOOR.SYS cannot be created",
         .door_sys = std::nullopt,
         .faults = {{Service::create, 2, Fault::error_of(5)}},
         .lines = started,
         .error = "Path/File access error",
         .address = "0001:0400",
         .door_after = std::nullopt,
         .marker_after = ""},
        {.name = "missing DOOR.SYS, directory full",
         .door_sys = std::nullopt,
         .faults = {{Service::create, 2, Fault::error_of(5, 82)}},
         .lines = started,
         .error = "Too many files",
         .address = "0001:0400",
         .door_after = std::nullopt,
         .marker_after = ""},
        {.name = "missing DOOR.SYS is created empty and has no graphics line",
         .door_sys = std::nullopt,
         .lines = started,
         .error = "Bad record number",
         .address = "0001:0500",
         .door_after = "",
         .marker_after = ""},
        {.name = "too few lines",
         .door_sys = eighteen_lines + "RIP",
         .lines = started,
         .error = "Bad record number",
         .address = "0001:0500",
         .door_after = eighteen_lines + "RIP",
         .marker_after = ""},
        {.name = "read refused during the scan",
         .door_sys = rip,
         .faults = {{Service::read, 10, Fault::error_of(5)}},
         .lines = started,
         .error = "Path/File access error",
         .address = "0001:0500",
         .door_after = rip,
         .marker_after = ""},
        {.name = "read locked during the scan",
         .door_sys = rip,
         .faults = {{Service::read, scan_reads, Fault::error_of(5, 33)}},
         .lines = started,
         .error = "Permission denied",
         .address = "0001:0500",
         .door_after = rip,
         .marker_after = ""},
        {.name = "read refused in the RIP test",
         .door_sys = rip,
         .faults = {{Service::read, test_read, Fault::error_of(5)}},
         .lines = started,
         .error = "Path/File access error",
         .address = "0001:0600",
         .door_after = rip,
         .marker_after = ""},
        {.name = "read-only DOOR.SYS with RIP",
         .door_sys = rip,
         .door_attributes = attribute::read_only,
         .lines = changing,
         .error = "Path/File access error",
         .address = "0001:0602",
         .door_after = rip,
         .marker_after = ""},
        {.name = "first write of the rewrite shared",
         .door_sys = rip,
         .faults = {{Service::write, 2, Fault::error_of(5, 32)}},
         .lines = changing,
         .error = "Permission denied",
         .address = "0001:0602",
         .door_after = rip,
         .marker_after = ""},
        {.name = "write refused in a later pass",
         .door_sys = rip,
         .faults = {{Service::write, first_pass_write + 20, Fault::error_of(5)}},
         .lines = changing,
         .error = "Path/File access error",
         .address = "0001:0602",
         .door_after = partly_veiled(20),
         .marker_after = ""},
        {.name = "read refused in a later pass",
         .door_sys = rip,
         .faults = {{Service::read, first_pass_read + 30, Fault::error_of(5)}},
         .lines = changing,
         .error = "Path/File access error",
         .address = "0001:0602",
         .door_after = partly_veiled(30),
         .marker_after = ""},
        {.name = "disk write-protected in the middle of the rewrite",
         .door_sys = rip,
         .faults = {{Service::write, first_pass_write + 40, Fault::critical(0)}},
         .lines = changing,
         .error = "Permission denied",
         .address = "0001:0602",
         .door_after = partly_veiled(40),
         .marker_after = ""},
        {.name = "disk not ready in the middle of the rewrite",
         .door_sys = rip,
         .faults = {{Service::write, first_pass_write + 40, Fault::critical(2, true)}},
         .lines = changing,
         .error = "Disk not ready",
         .address = "0001:0602",
         .door_after = partly_veiled(40),
         .marker_after = ""},
        {.name = "deleting the marker refused",
         .door_sys = gr,
         .faults = {{Service::delete_file, 1, Fault::error_of(5)}},
         .lines = not_changing,
         .error = "Path/File access error",
         .address = "0001:0702",
         .door_after = gr,
         .marker_after = ""},
        {.name = "marker gone before it is deleted",
         .door_sys = gr,
         .faults = {{Service::find_first, 1, Fault::error_of(dos_error::no_more_files)}},
         .lines = not_changing,
         .error = "File not found",
         .address = "0001:0702",
         .door_after = gr,
         .marker_unknown = true},
        {.name = "last blank line to a redirected output, disk not ready",
         .door_sys = gr,
         .faults = {{Service::write, last_line_write, Fault::critical(2, true)}},
         .redirected = true,
         .lines = not_changing,
         .error = "Disk not ready",
         .address = "0001:0800",
         .door_after = gr},
        {.name = "closing DOOR.SYS refused",
         .door_sys = rip,
         .faults = {{Service::close, 3, Fault::error_of(5)}},
         .lines = {"", kBanner, kChanging, ""},
         .error = "Path/File access error",
         .address = "0001:0900",
         .door_after = to_text(test::veiled(rip_bytes, p)),
         .marker_after = ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimDos dos;
        dos.dos_version = c.version;
        dos.stdout_is_console = !c.redirected;
        if (c.door_sys) dos.add_file(kDoorSysPath, *c.door_sys, c.door_attributes);
        if (c.marker_before) dos.add_file(kMarkerPath, *c.marker_before, c.marker_attributes);
        for (const PlannedFault& f : c.faults) dos.fail_call(f.service, f.nth, f.fault);

        EXPECT_EQ(run_to_end(dos), 0);
        EXPECT_EQ(c.faults.empty(), !dos.fault_hit());
        EXPECT_EQ(dos.output_text(), printed(c.lines, c.redirected) + report(c.error, c.address));
        EXPECT_EQ(file_text(dos, kDoorSysPath), c.door_after);
        if (!c.marker_unknown) {
            EXPECT_EQ(file_text(dos, kMarkerPath), c.marker_after);
        }
        EXPECT_EQ(dos.open_handles(), 0u);
        EXPECT_EQ(dos.critical_handler(), nullptr);
    }
}

// With both standard handles on the console the report waits for a key.
TEST(gfxveil_test, ReportOnTheConsoleWaitsForAKey) {
    SimDos dos;
    dos.stdout_is_console = true;
    dos.stdin_is_console = true;
    dos.add_file(kDoorSysPath, door_sys("RIP"), attribute::read_only);

    EXPECT_EQ(run_to_end(dos), 0);
    EXPECT_EQ(dos.output_text(), printed({"", kBanner, kChanging}, false) +
                                     report("Path/File access error", "0001:0602") +
                                     "\r\nHit any key to return to system\r\n");
    EXPECT_EQ(dos.key_waits, 1);
}

TEST(gfxveil_test, OldDosVersions) {
    const std::string rip = door_sys("RIP");
    const std::string veiled = to_text(
        test::veiled(to_bytes(rip), static_cast<std::size_t>(test::graphics_line_position())));
    const struct {
        DosVersion version;
        std::string output;
        std::string door_after;
        bool marker;
    } cases[] = {
        {{1, 0}, "", rip, false},
        {{1, 25}, "", rip, false},
        {{2, 0}, "\r\nRequires DOS 2.10 or later\r\n", rip, false},
        {{2, 9}, "\r\nRequires DOS 2.10 or later\r\n", rip, false},
        {{2, 10}, printed({"", kBanner, kChanging, ""}, true), veiled, true},
        {{3, 0}, printed({"", kBanner, kChanging, ""}, true), veiled, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor));
        SimDos dos;
        dos.dos_version = c.version;
        dos.add_file(kDoorSysPath, rip);

        EXPECT_EQ(run_to_end(dos), 0);
        EXPECT_EQ(dos.output_text(), c.output);
        EXPECT_EQ(to_text(dos.contents(kDoorSysPath)), c.door_after);
        EXPECT_EQ(dos.exists(kMarkerPath), c.marker);
        if (!c.marker) {
            EXPECT_EQ(dos.total_calls(), 0);
        }
    }
}

}  // namespace
}  // namespace gfx
