// gfxveil as a BBS runs it: the built binary in a directory holding DOOR.SYS, and afterwards a
// look at exactly what it printed and what it left on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cannot_run.h"
#include "door_sys.h"
#include "hosts.h"
#include "process.h"
#include "tracing.h"
#include "transcripts.h"

namespace {

using namespace e2e;
using namespace gfx::support;

// Runs the gfxveil binary in a fresh temporary directory and compares its standard output,
// DOOR.SYS, the marker and the directory listing with values worked out in the test itself. A
// table of cases drives one parameterised test: a row sets up the directory and run options, and
// expected_door and expected_marker turn its two outcome enums into file contents. Two separate
// tests cover what a row cannot express: a second run over the first one's result, and the number
// of system calls a run makes.
const std::string kGfxveil = GFXVEIL_BINARY;

// expected_door turns these into bytes. All but created_empty read the case's own door, and
// veiled_below_size_limit also reads the file-size limit, so a row naming one of them must have
// set those up.
enum class DoorAfter { unchanged, veiled, veiled_below_size_limit, created_empty };
// An absent marker must also be missing from the directory listing. The value untouched compares
// with the bytes the case wrote, so it needs a row with a marker.
enum class MarkerAfter { absent, empty, untouched };

// One run of the table: how the directory is set up, how the program is started and what it
// must leave. The setters keep each row of the table to the few things that make it differ.
struct VeilCase {
    std::string name;
    std::optional<DoorSys> door;  // none: there is no DOOR.SYS at all
    // Used both to write the file and to find it afterwards, but only when door is set.
    std::string door_name = kDoorSys;
    mode_t door_mode = 0644;
    std::optional<ExistingFile> marker;  // one left behind by an earlier run
    RunOptions options;
    std::string output;  // all that follows the banner
    DoorAfter door_after = DoorAfter::unchanged;
    MarkerAfter marker_after = MarkerAfter::absent;
    Hosts hosts = e2e::kEveryHost;

    VeilCase(std::string case_name, std::optional<DoorSys> door_sys)
        : name(std::move(case_name)), door(std::move(door_sys)) {}
    // The same spelling is expected in the listing afterwards, so a run that made a second file
    // under the upper-case name would fail the case.
    VeilCase& spelt(std::string file_name) {
        door_name = std::move(file_name);
        return *this;
    }
    VeilCase& read_only() {
        door_mode = 0444;
        return *this;
    }
    VeilCase& with_marker(ExistingFile file) {
        marker = std::move(file);
        return *this;
    }
    VeilCase& with_args(std::vector<std::string> args) {
        options.args = std::move(args);
        return *this;
    }
    VeilCase& with_stdout(StdoutTo to) {
        options.stdout_to = to;
        return *this;
    }
    // A file-size limit is a POSIX resource limit.
    VeilCase& with_size_limit(rlim_t bytes) {
        options.file_size_limit = bytes;
        hosts = e2e::kPosixOnly;
        return *this;
    }
    // Every row ends with this call. Without it the defaults expect DOOR.SYS unchanged, and for a
    // row without a door expected_door would then dereference an empty optional.
    VeilCase& expect(std::string text, DoorAfter door_state, MarkerAfter marker_state) {
        output = std::move(text);
        door_after = door_state;
        marker_after = marker_state;
        return *this;
    }
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show a raw byte dump of the case.
void PrintTo(const VeilCase& c, std::ostream* os) { *os << c.name; }

const std::string kNotEnabledRun = kNotEnabled + kCrLf;
// Stands alone after the banner, with neither the enabled nor the not-enabled text before it. The
// rows that expect it also expect an empty marker, so the marker must already exist when this
// failure strikes.
const std::string kBadRecord =
    veil_report(error_text(error_number::bad_record_number), "0001:0500");
// Comes after kEnabled in its row: the change has been announced and the marker made by the time
// the write is refused.
const std::string kAccessOnRewrite =
    veil_report(error_text(error_number::path_file_access_error), "0001:0602");

// The nineteenth CR LF exists, but 33000 filler bytes push it past position 32767. A correct "RIP"
// line follows it, so only the position of the pair can account for the expected error.
std::string long_nineteenth_line_head() {
    return crlf_lines(1, 18) + "LINE 19 " + varied_bytes(33000) + kCrLf;
}

// A lone CR before CR LF, a lone LF and CR LF LF each shift the graphics line away from the
// twentieth line as a text editor would count it.
std::string mixed_endings_head() {
    return crlf_lines(1, 6) + "LINE 07\r\r\n" + "LINE 08\n" + crlf_lines(9, 15) + "\nLINE 16" +
           kCrLf + crlf_lines(17, 21);
}

// The using enum declarations make veiled mean the enumerator inside this function, hiding the
// helper function of the same name that expected_door calls.
std::vector<VeilCase> veil_cases() {
    using enum DoorAfter;
    using enum MarkerAfter;
    // The leftover bytes matter: with an empty stale marker, a run that never touched it would
    // look the same as one that emptied it.
    const ExistingFile stale_marker{kMarker, "left over\r\n"};
    const ExistingFile stale_lower_marker{"vglx4817", "left over\r\n"};
    const DoorSys rip = door_sys("RIP");
    const DoorSys gr = door_sys("GR");
    return {
        VeilCase("RipLineIsVeiled", rip).expect(kEnabledRun, veiled, empty),
        VeilCase("StaleMarkerIsEmptied", rip)
            .with_marker(stale_marker)
            .expect(kEnabledRun, veiled, empty),
        VeilCase("LowerCaseMarkerIsEmptiedInPlace", rip)
            .with_marker(stale_lower_marker)
            .expect(kEnabledRun, veiled, empty),
        VeilCase("LowerCaseDoorSysIsVeiledInPlace", rip)
            .spelt("door.sys")
            .expect(kEnabledRun, veiled, empty),
        VeilCase("LongDoorSysIsVeiledToTheEnd", door_sys("RIP", 40000))
            .expect(kEnabledRun, veiled, empty),
        VeilCase("MixedLineEndingsLocateGraphicsLine",
                 DoorSys{mixed_endings_head(), "RIP" + kCrLf + crlf_lines(21, 52)})
            .expect(kEnabledRun, veiled, empty),
        VeilCase("ArgumentsChangeNothing", rip)
            .with_args({"/?", "-h", "--help", "GR", "door.sys"})
            .expect(kEnabledRun, veiled, empty),
        VeilCase("StdoutPipeGetsSameBytes", rip)
            .with_stdout(StdoutTo::pipe)
            .expect(kEnabledRun, veiled, empty),
        VeilCase("StdoutPipeWithoutReaderStillVeils", rip)
            .with_stdout(StdoutTo::closed_pipe)
            .expect(kEnabledRun, veiled, empty),
        VeilCase("GrLineIsLeftAlone", gr).expect(kNotEnabledRun, unchanged, absent),
        VeilCase("LowerCaseRipIsNotGraphics", door_sys("rip"))
            .expect(kNotEnabledRun, unchanged, absent),
        VeilCase("StaleMarkerIsRemoved", gr)
            .with_marker(stale_marker)
            .expect(kNotEnabledRun, unchanged, absent),
        VeilCase("LowerCaseStaleMarkerIsRemoved", gr)
            .with_marker(stale_lower_marker)
            .expect(kNotEnabledRun, unchanged, absent),
        VeilCase("NoGraphicsLineAfterNineteenLines", DoorSys{crlf_lines(1, 19), ""})
            .expect(kNotEnabledRun, unchanged, absent),
        VeilCase("FileEndsAfterRi", DoorSys{crlf_lines(1, 19), "RI"})
            .expect(kNotEnabledRun, unchanged, absent),
        VeilCase("CrBeforeCrLfIsNoPair", DoorSys{crlf_lines(1, 18) + "LINE 19\r\r\nRIP" + kCrLf,
                                                 "GR" + kCrLf + crlf_lines(21, 52)})
            .expect(kNotEnabledRun, unchanged, absent),
        VeilCase("LoneLfIsNoPair", DoorSys{crlf_lines(1, 18) + "LINE 19\nRIP" + kCrLf,
                                           "GR" + kCrLf + crlf_lines(21, 52)})
            .expect(kNotEnabledRun, unchanged, absent),
        VeilCase("LfAfterCrLfBeginsGraphicsLine",
                 DoorSys{crlf_lines(1, 19), "\nRIP" + kCrLf + crlf_lines(21, 52)})
            .expect(kNotEnabledRun, unchanged, absent),
        VeilCase("ReadOnlyDoorSysWithGrIsAnOrdinaryRun", gr)
            .read_only()
            .expect(kNotEnabledRun, unchanged, absent),
        VeilCase("MissingDoorSysIsBadRecord", std::nullopt)
            .expect(kBadRecord, created_empty, empty),
        VeilCase("EighteenLinesIsBadRecord", DoorSys{crlf_lines(1, 18), ""})
            .expect(kBadRecord, unchanged, empty),
        VeilCase("NineteenthPairBeyond32767IsBadRecord",
                 DoorSys{long_nineteenth_line_head(), "RIP" + kCrLf})
            .expect(kBadRecord, unchanged, empty),
        VeilCase("ReadOnlyDoorSysWithRipFailsRewrite", rip)
            .read_only()
            .expect(kEnabled + kAccessOnRewrite, unchanged, empty),
        VeilCase("ReadOnlyMarkerFailsCreation", rip)
            .with_marker({kMarker, "kept\r\n", 0444})
            .expect(veil_report(error_text(error_number::path_file_access_error), "0001:0300"),
                    unchanged, untouched),
        // The console goes to a pipe so that the limit meets only DOOR.SYS.
        VeilCase("FileSizeLimitIsDiskFull", door_sys("RIP", 2000))
            .with_stdout(StdoutTo::pipe)
            .with_size_limit(1500)
            .expect(kEnabled + veil_report(error_text(error_number::disk_full), "0001:0602"),
                    veiled_below_size_limit, empty),
    };
}

// Works from the bytes in the case, not from the disk, so a mistake by the program cannot leak
// into the expected value.
std::optional<std::string> expected_door(const VeilCase& c) {
    switch (c.door_after) {
        case DoorAfter::unchanged: return c.door->bytes();
        case DoorAfter::veiled: return veiled(c.door->bytes(), c.door->graphics_position());
        case DoorAfter::veiled_below_size_limit: {
            // Writes below the limit land; the first one past it ends the run.
            const std::size_t limit = *c.options.file_size_limit;
            const std::string before = c.door->bytes();
            // With a limit of 1500 on a 2000-byte file, the first 1500 bytes come from the veiled
            // form and the last 500 from the original, so the length stays 2000.
            return veiled(before, c.door->graphics_position()).substr(0, limit) +
                   before.substr(limit);
        }
        case DoorAfter::created_empty: return "";
    }
    // Each enumerator returns above. This keeps any other value from running off the end of the
    // function, which would be undefined behaviour.
    return std::nullopt;
}

// No value means that the file must not exist, whereas an empty string means that it exists with
// no bytes.
std::optional<std::string> expected_marker(const VeilCase& c) {
    switch (c.marker_after) {
        case MarkerAfter::absent: return std::nullopt;
        case MarkerAfter::empty: return "";
        case MarkerAfter::untouched: return c.marker->bytes;
    }
    return std::nullopt;
}

class GfxveilRun : public testing::TestWithParam<VeilCase> {};

TEST_P(GfxveilRun, LeavesExactOutputAndFiles) {
    const VeilCase& c = GetParam();
    if (!c.hosts.has(e2e::kThisHost)) GTEST_SKIP() << "not a case of this host";
    TempDir dir;
    if (c.door) dir.write_file(c.door_name, c.door->bytes(), c.door_mode);
    if (c.marker) dir.write_file(c.marker->name, c.marker->bytes, c.marker->mode);

    const RunResult result = e2e::run_program(kGfxveil, dir, c.options);

    // Rows that end in an error report expect exit code 0 too; the failure shows only in the
    // output.
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
    // With no reader on the pipe even the banner is lost, so such a row proves its result through
    // the files alone.
    const bool output_lost = c.options.stdout_to == StdoutTo::closed_pipe;
    EXPECT_EQ(result.stdout_bytes, output_lost ? "" : kVeilBanner + c.output);
    // A missing DOOR.SYS comes back under the upper-case name; any other stays as spelt.
    const std::string door_name = c.door ? c.door_name : kDoorSys;
    // A stale marker is looked for under its own spelling, since the run should reuse or remove
    // that file.
    const std::string marker_name = c.marker ? c.marker->name : kMarker;
    EXPECT_TRUE(same_contents(dir.read_file(door_name), expected_door(c))) << door_name;
    EXPECT_TRUE(same_contents(dir.read_file(marker_name), expected_marker(c))) << marker_name;
    // DOOR.SYS is listed in every case, because a run that finds none leaves an empty one behind.
    // Comparing the whole listing also catches stray files that the two content checks would miss.
    std::vector<std::string> entries = {door_name};
    if (c.marker_after != MarkerAfter::absent) entries.push_back(marker_name);
    // Byte order puts capitals before small letters, so an upper-case marker name sorts ahead of
    // "door.sys".
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(dir.entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Door, GfxveilRun, testing::ValuesIn(veil_cases()),
                         [](const testing::TestParamInfo<VeilCase>& info) {
                             // GoogleTest builds the test's name from this, so names in the table
                             // must be unique and hold only letters, digits and underscores.
                             return info.param.name;
                         });

// The first run leaves "GR" on the graphics line, so the second takes the not-enabled path, which
// removes the marker as stale. The veiled bytes stay, with no marker left to say that they were
// changed.
TEST(GfxveilTwice, SecondRunKeepsGrAndRemovesMarker) {
    TempDir dir;
    const DoorSys door = door_sys("RIP");
    dir.write_file(kDoorSys, door.bytes());

    const RunResult first = e2e::run_program(kGfxveil, dir);
    // Stops here on a mismatch, since the second run means nothing unless the first one veiled the
    // file.
    ASSERT_EQ(first.stdout_bytes, kVeilBanner + kEnabledRun);
    const RunResult second = e2e::run_program(kGfxveil, dir);

    EXPECT_TRUE(second.exited && second.exit_code == 0) << second.describe();
    EXPECT_EQ(second.stdout_bytes, kVeilBanner + kNotEnabledRun);
    EXPECT_TRUE(
        same_contents(dir.read_file(kDoorSys), veiled(door.bytes(), door.graphics_position())));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{kDoorSys});
}

// The calls column of the "total" line of strace -c, or none when there is no such line.
std::optional<long> total_system_calls(const std::string& summary) {
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // The columns are percentage, seconds, microseconds per call, calls, errors and name. The
        // errors column can be blank, leaving five words instead of six, but calls is at index 3
        // either way: "100.00 0.001 0 245 3 total" gives 245.
        if (words.size() >= 5 && words.back() == "total") return std::stol(words[3]);
    }
    return std::nullopt;
}

// Each byte moved may cost a read and a write, but no more: a door waits for this program.
TEST(GfxveilCost, AboutTwoSystemCallsPerByteMoved) {
    if (e2e::kThisHost != Host::posix) GTEST_SKIP() << "counts the calls of a POSIX program";
    const std::string strace = e2e::find_on_path("strace");
    if (strace.empty()) GFX_CANNOT_RUN_HERE("strace is not installed");
    TempDir dir;
    const DoorSys door = door_sys("RIP", 30000);
    dir.write_file(kDoorSys, door.bytes());

    RunOptions traced;
    // With -c and no output file, strace prints its summary on standard error, so standard output
    // still holds only what gfxveil wrote and can be compared exactly.
    traced.args = e2e::strace_args({"-f", "-c", kGfxveil});
    const RunResult result = e2e::run_program(strace, dir, traced);

    // Tells a host that forbids tracing from a failure of gfxveil itself, as strace otherwise
    // passes on the exit code of the program it ran.
    if (result.exit_code != 0 && result.stderr_bytes.find("ptrace") != std::string::npos)
        GFX_CANNOT_RUN_HERE("strace may not trace here: " << result.stderr_bytes);
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
    EXPECT_EQ(result.stdout_bytes, kVeilBanner + kEnabledRun);
    EXPECT_TRUE(
        same_contents(dir.read_file(kDoorSys), veiled(door.bytes(), door.graphics_position())));
    const std::optional<long> calls = total_system_calls(result.stderr_bytes);
    ASSERT_TRUE(calls.has_value()) << result.stderr_bytes;
    // The bound is 66200 calls. Two for each of the 30000 bytes make 60000, which leaves 6200 for
    // start-up, console and marker; a third call per byte would reach 90000 and fail. Fewer calls
    // always pass.
    EXPECT_LE(*calls, 2.2 * 30000 + 200) << result.stderr_bytes;
}

}  // namespace
