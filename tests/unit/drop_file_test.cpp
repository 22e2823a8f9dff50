#include "drop_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "door_sys_fixture.h"
#include "sim_dos.h"

namespace gfx {
namespace {

using test::Bytes;
using test::door_sys;
using test::door_sys_head;
using test::DosCall;
using test::Fault;
using test::kDoorSysPath;
using test::kMarkerPath;
using test::RecordingRaiser;
using test::repeated;
using test::Service;
using test::to_bytes;
using test::to_text;

constexpr std::uint16_t kBadRecordNumber = 63;

template <class Call>
std::optional<std::uint16_t> raised_by(Call&& call) {
    try {
        call();
    } catch (const RunError& error) {
        return error.code;
    }
    return std::nullopt;
}

// A file of the given length whose bytes are all 'x' (never CR or LF).
std::string filler(std::size_t length) { return std::string(length, 'x'); }

// DOOR.SYS on drive C:, opened as file 1 as both programs open it.
struct OpenDoorSys {
    explicit OpenDoorSys(const Bytes& bytes) {
        dos.add_file(kDoorSysPath, bytes);
        files.open_binary(kDoorSysName, 1);
    }
    explicit OpenDoorSys(const std::string& text) : OpenDoorSys(to_bytes(text)) {}

    const Bytes& bytes() const { return dos.contents(kDoorSysPath); }

    // A later run: the file is closed and opened again.
    void reopen() {
        files.close_all();
        files.open_binary(kDoorSysName, 1);
    }

    // The graphics line is found and tested, as a program does before either rewrite.
    std::int16_t locate(ByteView value) {
        const std::int16_t p = find_graphics_line(files, 1);
        EXPECT_TRUE(graphics_line_starts_with(files, 1, p, value));
        return p;
    }

    test::SimDos dos;
    RecordingRaiser raiser;
    FileLayer files{dos, raiser};
};

TEST(drop_file_test, GraphicsLineBeginsAfterTheNineteenthCrLfPair) {
    const struct {
        const char* name;
        std::string bytes;
        std::int16_t position;
    } cases[] = {
        {"nineteen bare CR LF", repeated("\r\n", 19) + "RIP", 39},
        {"CR CR LF counts no pair", repeated("\r\r\n", 19) + repeated("\r\n", 19) + "RIP", 96},
        {"CR LF LF counts one pair", repeated("\r\n\n", 19) + "RIP", 57},
        {"LF CR LF counts one pair", repeated("\n\r\n", 19) + "RIP", 58},
        {"LF alone counts nothing", repeated("\n", 30) + repeated("\r\n", 19) + "RIP", 69},
        {"a real DOOR.SYS", door_sys("RIP"), test::graphics_line_position()},
        {"19th LF just before 32767", filler(32766 - 38) + repeated("\r\n", 19) + "RIP", 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDoorSys door(c.bytes);
        EXPECT_EQ(find_graphics_line(door.files, 1), c.position);
        EXPECT_EQ(to_text(door.bytes()), c.bytes);
        EXPECT_EQ(door.dos.calls(Service::write), 0);
    }
}

TEST(drop_file_test, FileOfExactlyNineteenLinesGivesItsLengthPlusOne) {
    OpenDoorSys door(door_sys_head());
    const std::int16_t p = find_graphics_line(door.files, 1);
    EXPECT_EQ(p, static_cast<std::int16_t>(door_sys_head().size() + 1));
    EXPECT_FALSE(graphics_line_starts_with(door.files, 1, p, kRip));
    EXPECT_FALSE(graphics_line_starts_with(door.files, 1, p, kGr));
}

TEST(drop_file_test, ScanNeedingPosition32768FailsWith63AndChangesNothing) {
    const std::string head = door_sys_head();
    const std::string eighteen_lines = head.substr(0, head.rfind("90\r\n"));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"eighteen pairs", eighteen_lines + "RIP\n"},
        {"19th LF at 32767", filler(32767 - 38) + repeated("\r\n", 19) + "RIP"},
        {"CR at 32767", repeated("\r\n", 18) + filler(32766 - 36) + "\r\nRIP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDoorSys door(c.bytes);
        EXPECT_EQ(raised_by([&] { find_graphics_line(door.files, 1); }), kBadRecordNumber);
        EXPECT_EQ(door.raiser.last, kBadRecordNumber);
        // Each of the positions 1 to 32767 is read once, one byte at a time.
        EXPECT_EQ(door.dos.calls(Service::read), 32767);
        EXPECT_EQ(door.dos.calls(Service::write), 0);
        EXPECT_EQ(to_text(door.bytes()), c.bytes);
    }
}

TEST(drop_file_test, GraphicsLineTestLooksOnlyAtTheFirstBytes) {
    const struct {
        std::string graphics_line;  // the file ends right after it
        const char* value;
        bool starts_with;
    } cases[] = {
        {"RIP\r\n", "RIP", true},  {"RIPSCRIP 1.54\r\n", "RIP", true},
        {"RIP", "RIP", true},      {"rip\r\n", "RIP", false},
        {"RiP\r\n", "RIP", false}, {"RI", "RIP", false},
        {"GR\r\n", "RIP", false},  {"", "RIP", false},
        {"GR\r\n", "GR", true},    {"GRAPHICS\r\n", "GR", true},
        {"GR", "GR", true},        {"gr\r\n", "GR", false},
        {"G", "GR", false},        {"", "GR", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.graphics_line + " tested for " + c.value);
        OpenDoorSys door(door_sys_head() + c.graphics_line);
        const std::int16_t p = find_graphics_line(door.files, 1);
        EXPECT_EQ(graphics_line_starts_with(door.files, 1, p, bytes_of(c.value)), c.starts_with);
    }
}

TEST(drop_file_test, RewritesAtTheEndsOfTheFile) {
    const std::string head = door_sys_head();
    const struct {
        const char* name;
        bool veil;  // else lift
        std::string before;
        std::string after;
    } cases[] = {
        {"veil, file ends CR LF", true, head + "RIP\r\n23\r\n", head + "GR\r\n23\r\n\n"},
        {"veil, RIP ends the file", true, head + "RIP", head + "GRP"},
        {"lift, GRP ends the file", false, head + "GRP", head + "RIP"},
        {"lift, GR ends the file: one byte more", false, head + "GR", head + "RIP"},
        {"lift, a real GR line loses the CR before the last LF", false, head + "GR\r\n23\r\n",
         head + "RIP\r\n23\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDoorSys door(c.before);
        const std::int16_t p = door.locate(c.veil ? kRip : kGr);
        c.veil ? veil_rip(door.files, 1, p) : lift_rip(door.files, 1, p);
        EXPECT_EQ(to_text(door.bytes()), c.after);
    }
}

TEST(drop_file_test, VeilMatchesItsByteTable) {
    const std::string head = door_sys_head();
    const std::string cases[] = {
        door_sys("RIP"),
        door_sys("RIPSCRIP 1.54"),
        head + "RIP\r\n",
        head + "RIPx",
        head + "RIP" + std::string("\0\xff\r\r\n\x1a", 6),
    };
    for (const std::string& before : cases) {
        SCOPED_TRACE(before.substr(head.size()));
        OpenDoorSys door(before);
        const std::int16_t p = door.locate(kRip);
        veil_rip(door.files, 1, p);
        EXPECT_EQ(door.bytes(), test::veiled(to_bytes(before), p));
    }
}

TEST(drop_file_test, LiftMatchesItsByteTable) {
    const std::string head = door_sys_head();
    const std::string cases[] = {
        door_sys("GR"),  door_sys("GRAPHICS"),
        head + "GR\r\n", head + "GRx",
        head + "GR",     to_text(test::veiled(to_bytes(door_sys("RIP")), head.size() + 1)),
    };
    for (const std::string& before : cases) {
        SCOPED_TRACE(before.substr(head.size()));
        OpenDoorSys door(before);
        const std::int16_t p = door.locate(kGr);
        lift_rip(door.files, 1, p);
        EXPECT_EQ(door.bytes(), test::lifted(to_bytes(before), p));
    }
}

// The rewrites count in 32 bits, so files of any length come back whole.
TEST(drop_file_test, VeilThenLiftGivesBackEveryByte) {
    const std::string head = door_sys_head();
    const Bytes cases[] = {
        to_bytes(door_sys("RIP")),      to_bytes(head + "RIP"),
        to_bytes(head + "RIP\r\n"),     test::long_rip_door_sys(32766),
        test::long_rip_door_sys(32767), test::long_rip_door_sys(32768),
        test::long_rip_door_sys(32769), test::long_rip_door_sys(70000),
    };
    for (const Bytes& original : cases) {
        SCOPED_TRACE(original.size());
        OpenDoorSys door(original);
        const std::int16_t p = door.locate(kRip);
        EXPECT_EQ(raised_by([&] { veil_rip(door.files, 1, p); }), std::nullopt);
        EXPECT_TRUE(door.bytes() == test::veiled(original, p));

        door.reopen();
        EXPECT_EQ(door.locate(kGr), p);
        EXPECT_EQ(raised_by([&] { lift_rip(door.files, 1, p); }), std::nullopt);
        EXPECT_TRUE(door.bytes() == original);
    }
}

// Neither rewrite keeps a copy of the file or goes over a byte twice: there is one pass for each
// byte from p + 2 to the end (hide) or from the end - 2 down to p (restore), each with at most
// one read and one write, and the graphics value is one write more.
TEST(drop_file_test, RewritesReadAndWriteAtMostOncePerByteMoved) {
    const Bytes cases[] = {to_bytes(door_sys("RIP")), test::long_rip_door_sys(5000)};
    for (const Bytes& original : cases) {
        SCOPED_TRACE(original.size());
        OpenDoorSys door(original);
        test::SimDos& dos = door.dos;
        const std::int16_t p = door.locate(kRip);
        const int passes = static_cast<int>(original.size()) - p - 1;
        int reads = dos.calls(Service::read);
        int writes = dos.calls(Service::write);

        veil_rip(door.files, 1, p);
        EXPECT_LE(dos.calls(Service::read) - reads, passes);
        EXPECT_LE(dos.calls(Service::write) - writes, passes + 1);

        door.reopen();
        door.locate(kGr);
        reads = dos.calls(Service::read);
        writes = dos.calls(Service::write);

        lift_rip(door.files, 1, p);
        EXPECT_LE(dos.calls(Service::read) - reads, passes);
        EXPECT_LE(dos.calls(Service::write) - writes, passes + 1);
        EXPECT_TRUE(door.bytes() == original);
    }
}

// The pass for n of the hide rewrite reads at n and writes the byte from n + 1 there.
DosCall veil_pass(Service service, std::size_t n) {
    const std::int32_t at = static_cast<std::int32_t>(n);
    return service == Service::read ? DosCall::read_at(kDoorSysPath, at)
                                    : DosCall::write_at(kDoorSysPath, at);
}

TEST(drop_file_test, VeilFailingInAPassLeavesTheMovedPartAndTheRestAsBefore) {
    const Bytes before = to_bytes(door_sys("RIP"));
    const std::size_t p = static_cast<std::size_t>(test::graphics_line_position());
    const std::size_t length = before.size();
    const struct {
        Service service;
        std::size_t n;  // the pass that fails: p + 2 is the first, the length the last
        Fault fault;
        std::uint16_t code;
    } cases[] = {
        {Service::write, p + 2, Fault::error_of(5), 75},
        {Service::write, p + 11, Fault::error_of(5, 32), 70},
        {Service::write, length, Fault::error_of(5), 75},
        {Service::read, p + 2, Fault::error_of(5), 75},
        {Service::read, p + 19, Fault::error_of(5, 33), 70},
        {Service::read, length, Fault::error_of(5), 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(service_name(c.service)) + " in the pass for " +
                     std::to_string(c.n));
        OpenDoorSys door(before);
        const std::int16_t at = door.locate(kRip);
        door.dos.fail(veil_pass(c.service, c.n), c.fault);

        EXPECT_EQ(raised_by([&] { veil_rip(door.files, 1, at); }), c.code);
        EXPECT_TRUE(door.dos.fault_hit());
        EXPECT_EQ(door.bytes(), test::partly_veiled(before, p, c.n));
        EXPECT_NE(door.files.find_open(1), nullptr);
    }
}

// Another program cuts DOOR.SYS to m bytes just before the read of the pass for n. The passes
// go on while their reads bring bytes and stop at the first that brings none: the file keeps
// the length it was cut to, and every byte written is one that a read brought.
TEST(drop_file_test, VeilFindingTheFileShorterStopsAndWritesNothingItDidNotRead) {
    const Bytes before = to_bytes(door_sys("RIP"));
    const std::size_t p = static_cast<std::size_t>(test::graphics_line_position());
    const std::size_t length = before.size();
    const struct {
        std::size_t n;  // the pass whose read finds the file cut
        std::size_t m;  // the length it was cut to
    } cases[] = {
        {p + 2, 0},       {p + 2, p + 1},       {p + 2, p + 2},
        {p + 10, p + 9},  {p + 10, p + 10},     {p + 10, p + 11},
        {p + 10, p + 30}, {length, length - 1}, {length - 1, length - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("cut to " + std::to_string(c.m) + " before the pass for " +
                     std::to_string(c.n));
        OpenDoorSys door(before);
        const std::int16_t at = door.locate(kRip);
        door.dos.fail(veil_pass(Service::read, c.n),
                      Fault::cut_to(static_cast<std::uint32_t>(c.m)));

        EXPECT_EQ(raised_by([&] { veil_rip(door.files, 1, at); }), std::nullopt);
        EXPECT_TRUE(door.dos.fault_hit());
        Bytes expected = test::partly_veiled(before, p, std::max(c.n, c.m));
        expected.resize(c.m);
        EXPECT_EQ(door.bytes(), expected);
    }
}

// The pass for n of the restore rewrite reads at n and writes that byte at n + 1; the write of
// "RIP" at p comes where a pass for p - 1 would.
DosCall lift_pass(Service service, std::size_t n) {
    return service == Service::read
               ? DosCall::read_at(kDoorSysPath, static_cast<std::int32_t>(n))
               : DosCall::write_at(kDoorSysPath, static_cast<std::int32_t>(n + 1));
}

TEST(drop_file_test, LiftFailingInAPassLeavesTheMovedPartAndTheRestAsBefore) {
    const std::size_t p = static_cast<std::size_t>(test::graphics_line_position());
    const Bytes before = test::veiled(to_bytes(door_sys("RIP")), p);
    const std::size_t length = before.size();
    const struct {
        Service service;
        std::size_t n;  // the pass that fails: the length - 2 is the first, p the last
        Fault fault;
        std::uint16_t code;
    } cases[] = {
        {Service::read, length - 2, Fault::error_of(5), 75},
        {Service::write, length - 2, Fault::error_of(5, 32), 70},
        {Service::write, length - 14, Fault::error_of(5), 75},
        {Service::read, p, Fault::error_of(5), 75},
        {Service::write, p, Fault::error_of(5), 75},
        {Service::write, p - 1, Fault::error_of(5), 75},  // the write of "RIP"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(service_name(c.service)) + " in the pass for " +
                     std::to_string(c.n));
        OpenDoorSys door(before);
        const std::int16_t at = door.locate(kGr);
        door.dos.fail(lift_pass(c.service, c.n), c.fault);

        EXPECT_EQ(raised_by([&] { lift_rip(door.files, 1, at); }), c.code);
        EXPECT_TRUE(door.dos.fault_hit());
        EXPECT_EQ(door.bytes(), test::partly_lifted(before, c.n));
        if (c.n == p - 1) {
            EXPECT_EQ(to_text(door.bytes()).substr(p - 1, 3), "GGR");
        }
    }
}

// DOS reports lengths up to 4 GiB - 1. A DOOR.SYS longer than the rewrites take is refused
// with 63 before anything is written, by either rewrite; the longest one taken is rewritten.
// The simulated DOS reports the length of a file much longer than the bytes it holds: hiding
// then moves what there is and stops where the reads come up empty, and restoring is stopped
// by a failure of its first move, to the length - 2, which shows that it got so far.
TEST(drop_file_test, RewritesLeaveAFileTooLongForThemUntouched) {
    constexpr std::uint32_t kLongest = static_cast<std::uint32_t>(kLongestRewritable);
    const std::uint32_t lengths[] = {kLongest, kLongest + 1, kLongest + 2, kLongest + 3,
                                     UINT32_MAX};
    const std::size_t p = static_cast<std::size_t>(test::graphics_line_position());
    for (const bool veil : {true, false}) {
        const Bytes before =
            veil ? to_bytes(door_sys("RIP")) : test::veiled(to_bytes(door_sys("RIP")), p);
        for (const std::uint32_t length : lengths) {
            SCOPED_TRACE(std::string(veil ? "hiding" : "restoring") + " a file of " +
                         std::to_string(length) + " bytes");
            const bool taken = length <= kLongest;
            OpenDoorSys door(before);
            door.dos.report_length(kDoorSysPath, length);
            const std::int16_t at = door.locate(veil ? kRip : kGr);
            const int writes = door.dos.calls(Service::write);
            const DosCall first_pass =
                DosCall::move_to(kDoorSysPath, static_cast<std::int32_t>(length - 2));
            if (!veil) door.dos.fail(first_pass, Fault::error_of(5));

            const std::optional<std::uint16_t> raised = raised_by(
                [&] { veil ? veil_rip(door.files, 1, at) : lift_rip(door.files, 1, at); });
            if (taken && veil) {
                EXPECT_EQ(raised, std::nullopt);
                EXPECT_EQ(door.bytes(), test::veiled(before, p));
                continue;
            }
            EXPECT_EQ(raised, kBadRecordNumber);
            EXPECT_EQ(door.dos.fault_hit(), taken);
            EXPECT_EQ(door.dos.calls(Service::write), writes);
            EXPECT_EQ(door.bytes(), before);
        }
    }
}

TEST(drop_file_test, MarkerIsLeftEmptyAndFileNumberOneFree) {
    const std::optional<std::string> before[] = {std::nullopt, "", "left over from a crash\r\n"};
    for (const auto& marker : before) {
        SCOPED_TRACE(marker.value_or("(no marker)"));
        test::SimDos dos;
        RecordingRaiser raiser;
        FileLayer files{dos, raiser};
        if (marker) dos.add_file(kMarkerPath, *marker);
        create_marker(files);
        ASSERT_TRUE(dos.exists(kMarkerPath));
        EXPECT_TRUE(dos.contents(kMarkerPath).empty());
        EXPECT_EQ(files.find_open(1), nullptr);
        EXPECT_EQ(dos.open_handles(), 0u);
        dos.add_file(kDoorSysPath, door_sys("RIP"));
        EXPECT_EQ(raised_by([&] { files.open_binary(kDoorSysName, 1); }), std::nullopt);
    }
}

}  // namespace
}  // namespace gfx
