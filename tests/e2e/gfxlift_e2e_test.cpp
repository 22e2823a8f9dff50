// gfxlift as a BBS runs it after a door: the built binary in a directory holding DOOR.SYS and,
// when gfxveil changed it, the marker; afterwards a look at exactly what it printed and what it
// left on disk. Where a case begins from gfxveil's work, the real gfxveil does that work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "door_sys.h"
#include "process.h"
#include "transcripts.h"

namespace {

using namespace e2e;
using namespace gfx::support;

const std::string kGfxlift = GFXLIFT_BINARY;
const std::string kGfxveil = GFXVEIL_BINARY;

// Set on DOOR.SYS just before gfxlift runs, so that a file it does not write keeps a time
// stamp that no run can produce.
constexpr timespec kOldTime = {1'000'000'000, 0};

enum class DoorAfter {
    missing,        // not created: gfxlift did not open it
    created_empty,  // gfxlift's open made it
    unchanged,      // the bytes and time stamp it had just before gfxlift ran
    original,       // the bytes the test wrote, before gfxveil changed them
    exactly,        // the bytes the case spells out
};

// One case: the directory before gfxlift runs, how often it runs, and what it must leave. The
// setters keep each row to the few things that make it differ.
struct LiftCase {
    std::string name;
    std::optional<DoorSys> door;  // none: there is no DOOR.SYS at all
    std::string door_name = kDoorSys;
    mode_t door_mode = 0644;
    std::optional<ExistingFile> marker;
    bool veil_first = false;  // gfxveil runs on the directory before gfxlift
    int runs = 1;
    std::string output;  // all that follows the banner, on every run
    DoorAfter door_after = DoorAfter::unchanged;
    std::string door_bytes;  // for DoorAfter::exactly
    bool marker_kept = false;

    LiftCase(std::string case_name, std::optional<DoorSys> door_sys)
        : name(std::move(case_name)), door(std::move(door_sys)) {}
    LiftCase& spelt(std::string file_name) {
        door_name = std::move(file_name);
        return *this;
    }
    LiftCase& read_only() {
        door_mode = 0444;
        return *this;
    }
    LiftCase& with_marker(ExistingFile file = {kMarker, ""}) {
        marker = std::move(file);
        return *this;
    }
    LiftCase& after_gfxveil() {
        veil_first = true;
        return *this;
    }
    LiftCase& run_times(int n) {
        runs = n;
        return *this;
    }
    LiftCase& expect(std::string text, DoorAfter door_state, std::string bytes = {}) {
        output = std::move(text);
        door_after = door_state;
        door_bytes = std::move(bytes);
        return *this;
    }
    LiftCase& keeping_marker() {
        marker_kept = true;
        return *this;
    }
};

void PrintTo(const LiftCase& c, std::ostream* os) { *os << c.name; }

std::vector<LiftCase> lift_cases() {
    using enum DoorAfter;
    const DoorSys rip = door_sys("RIP");
    const DoorSys gr = door_sys("GR");
    const ExistingFile read_only_marker{kMarker, "", 0444};
    std::vector<LiftCase> cases = {
        LiftCase("NoMarkerLeavesDoorSysMissing", std::nullopt).expect(kNotChangedRun, missing),
        LiftCase("NoMarkerLeavesDoorSysAsItWas", gr).expect(kNotChangedRun, unchanged),
        LiftCase("RestoresWhatGfxveilChanged", rip).after_gfxveil().expect(kChangedRun, original),
        LiftCase("MarkerWithoutDoorSysLeavesItEmpty", std::nullopt)
            .with_marker()
            .expect(kChangedThenFailed, created_empty),
        LiftCase("ReadOnlyGrDoorSysIsNotWritten", gr)
            .read_only()
            .with_marker()
            .expect(kChangedThenFailed, unchanged),
        LiftCase("ReadOnlyMarkerIsNeverDeleted", gr)
            .with_marker(read_only_marker)
            .run_times(3)
            .expect(kNotChangedRun, unchanged)
            .keeping_marker(),
        LiftCase("LowerCaseGrIsNotLifted", door_sys("gr"))
            .with_marker()
            .expect(kChangedRun, unchanged),
        // Nothing follows the line to move, so "RIP" extends the file by its third byte.
        LiftCase("GrEndingTheFileGrowsToRip", DoorSys{crlf_lines(1, 19), "GR"})
            .with_marker()
            .expect(kChangedRun, exactly, crlf_lines(1, 19) + "RIP"),
        // gfxveil did not write this "GR", so there is no doubled last byte to drop: the byte
        // before the last goes instead, and the file keeps its length.
        LiftCase("GrNotFromGfxveilDropsTheCrBeforeTheLastLf", gr)
            .with_marker()
            .expect(kChangedRun, exactly, gr.head + "RIP\r\n" + crlf_lines(21, 51) + "LINE 52\n"),
        LiftCase("LowerCaseNamesAreRestoredInPlace", rip)
            .spelt("door.sys")
            .with_marker({"vglx4817", ""})
            .after_gfxveil()
            .expect(kChangedRun, original),
    };
    // Around the largest position a 16-bit count reaches, and well past it.
    for (const std::size_t length : {32767, 32768, 32769, 70000})
        cases.push_back(
            LiftCase("RoundTripOf" + std::to_string(length) + "Bytes", door_sys("RIP", length))
                .after_gfxveil()
                .expect(kChangedRun, original));
    return cases;
}

std::optional<std::string> expected_door(const LiftCase& c,
                                         const std::optional<std::string>& before) {
    switch (c.door_after) {
        case DoorAfter::missing: return std::nullopt;
        case DoorAfter::created_empty: return "";
        case DoorAfter::unchanged: return before;
        case DoorAfter::original: return c.door->bytes();
        case DoorAfter::exactly: return c.door_bytes;
    }
    return std::nullopt;
}

std::optional<timespec> modification_time(const TempDir& dir, const std::string& name) {
    struct stat st;
    if (::stat((dir.path() / name).c_str(), &st) != 0) return std::nullopt;
    return st.st_mtim;
}

class GfxliftRun : public testing::TestWithParam<LiftCase> {};

TEST_P(GfxliftRun, LeavesExactOutputAndFiles) {
    const LiftCase& c = GetParam();
    TempDir dir;
    if (c.door) dir.write_file(c.door_name, c.door->bytes(), c.door_mode);
    if (c.marker) dir.write_file(c.marker->name, c.marker->bytes, c.marker->mode);
    if (c.veil_first) {
        const RunResult veil = run_program(kGfxveil, dir);
        ASSERT_EQ(veil.stdout_bytes, kVeilBanner + kEnabledRun);
        ASSERT_TRUE(same_contents(dir.read_file(c.door_name), veiled(*c.door)));
    }
    const std::optional<std::string> before = dir.read_file(c.door_name);
    if (before) {
        const timespec times[2] = {kOldTime, kOldTime};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / c.door_name).c_str(), times, 0), 0);
    }

    for (int run = 1; run <= c.runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const RunResult result = run_program(kGfxlift, dir);
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
        EXPECT_EQ(result.stdout_bytes, kLiftBanner + c.output);
    }

    const std::string door_name = c.door ? c.door_name : kDoorSys;
    EXPECT_TRUE(same_contents(dir.read_file(door_name), expected_door(c, before))) << door_name;
    if (c.door_after == DoorAfter::unchanged) {
        const std::optional<timespec> mtime = modification_time(dir, door_name);
        ASSERT_TRUE(mtime.has_value());
        EXPECT_EQ(mtime->tv_sec, kOldTime.tv_sec) << "DOOR.SYS was written";
        EXPECT_EQ(mtime->tv_nsec, kOldTime.tv_nsec) << "DOOR.SYS was written";
    }
    if (c.marker_kept) {
        EXPECT_TRUE(same_contents(dir.read_file(c.marker->name), c.marker->bytes));
    }
    std::vector<std::string> entries;
    if (c.door_after != DoorAfter::missing) entries.push_back(door_name);
    if (c.marker_kept) entries.push_back(c.marker->name);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(dir.entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Door, GfxliftRun, testing::ValuesIn(lift_cases()),
                         [](const testing::TestParamInfo<LiftCase>& info) {
                             return info.param.name;
                         });

}  // namespace
