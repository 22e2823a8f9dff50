// Both programs over the host's buffers: a DOOR.SYS of many disk-buffer windows, one longer than
// the rewrites take, a file-size limit beyond the first window, console lines written whole,
// and memory that stays the same whatever the size of the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cannot_run.h"
#include "door_sys.h"
#include "hosts.h"
#include "process.h"
#include "tools.h"
#include "tracing.h"
#include "transcripts.h"

#ifndef SANITIZED_PROGRAMS
#define SANITIZED_PROGRAMS 0
#endif

namespace {

using namespace e2e;
using namespace gfx::support;

const std::string& kGfxveil = binary_of(Tool::gfxveil);
const std::string& kGfxlift = binary_of(Tool::gfxlift);
constexpr std::size_t kWindow = 64 * 1024;  // the host's disk-buffer window

// A rewrite that crosses window edges, forwards and backwards, gives every byte where it
// belongs, and the pair gives the file back.
TEST(BufferedRewrite, FileOfManyWindowsIsVeiledAndGivenBack) {
    for (const std::size_t length : {kWindow - 1, kWindow, kWindow + 1, 5 * kWindow + 333}) {
        SCOPED_TRACE(length);
        TempDir dir;
        const DoorSys door = door_sys("RIP", length);
        ASSERT_EQ(door.bytes().size(), length);
        dir.write_file(kDoorSys, door.bytes());

        const RunResult veil = run_program(kGfxveil, dir);
        EXPECT_EQ(veil.stdout_bytes, kVeilBanner + kEnabledRun);
        EXPECT_TRUE(same_contents(dir.read_file(kDoorSys), veiled(door)));
        const RunResult lift = run_program(kGfxlift, dir);
        EXPECT_EQ(lift.stdout_bytes, kLiftBanner + kChangedRun);
        EXPECT_TRUE(same_contents(dir.read_file(kDoorSys), door.bytes()));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{kDoorSys});
    }
}

struct LimitCase {
    std::string name;
    std::size_t length;  // of DOOR.SYS
    rlim_t limit;        // RLIMIT_FSIZE
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public testing::TestWithParam<LimitCase> {};

// The limit stops the rewrite at the write that meets it, wherever that falls: the bytes
// before the limit are rewritten, the rest is as it was, and the marker stays.
TEST_P(FileSizeLimit, StopsTheRewriteAtTheWriteThatMeetsIt) {
    if (kThisHost != Host::posix) GTEST_SKIP() << "a file-size limit is a POSIX resource limit";
    const LimitCase& c = GetParam();
    TempDir dir;
    const DoorSys door = door_sys("RIP", c.length);
    dir.write_file(kDoorSys, door.bytes());
    RunOptions options;
    options.stdout_to = StdoutTo::pipe;  // so that the limit meets only DOOR.SYS
    options.file_size_limit = c.limit;

    const RunResult result = run_program(kGfxveil, dir, options);

    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
    EXPECT_EQ(
        result.stdout_bytes,
        kVeilBanner + kEnabled + veil_report(error_text(error_number::disk_full), "0001:0602"));
    EXPECT_TRUE(same_contents(dir.read_file(kDoorSys),
                              veiled(door).substr(0, c.limit) + door.bytes().substr(c.limit)));
    EXPECT_EQ(dir.read_file(kMarker), "");
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FileSizeLimit,
    testing::Values(LimitCase{"AtTheFirstWindowsEdge", 2 * kWindow, kWindow},
                    LimitCase{"InTheSecondWindow", 3 * kWindow, kWindow + 77},
                    LimitCase{"OneByteShortOfTheEnd", kWindow + 10, kWindow + 9}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// A DOOR.SYS longer than the rewrites take: its first bytes, then a hole up to the length, so
// that it takes no room and is made at once. DOS's lengths go up to 4 GiB - 1 and the layer's
// positions up to 2 GiB - 1; past 4 GiB a length that wrapped would look like a short file.
struct LongCase {
    std::string name;
    Tool tool;
    std::uint64_t length;
};

void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

class TooLongDoorSys : public testing::TestWithParam<LongCase> {};

// Either program refuses the file before it writes a byte of it: GFXVEIL reports "Bad record
// number" at its rewrite and keeps the marker, GFXLIFT goes to its handler with the marker
// consumed; the file keeps its bytes, its length, its hole and its time of change.
TEST_P(TooLongDoorSys, IsRefusedBeforeAnythingIsWritten) {
    const LongCase& c = GetParam();
    const DoorSys rip = door_sys("RIP");
    const std::string head = c.tool == Tool::gfxveil ? rip.bytes() : veiled(rip);
    TempDir dir;
    const std::filesystem::path door = dir.path() / kDoorSys;
    dir.write_file(kDoorSys, head);
    if (c.tool == Tool::gfxlift) dir.write_file(kMarker, "");
    ASSERT_EQ(::truncate(door.c_str(), static_cast<off_t>(c.length)), 0);
    const timespec stale[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, door.c_str(), stale, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(door.c_str(), &before), 0);

    RunOptions options;
    options.stdout_to = StdoutTo::pipe;
    const RunResult result = run_program(binary_of(c.tool), dir, options);

    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
    EXPECT_EQ(result.stdout_bytes,
              c.tool == Tool::gfxveil
                  ? kVeilBanner + kEnabled +
                        veil_report(error_text(error_number::bad_record_number), "0001:0602")
                  : kLiftBanner + kChangedThenFailed);
    struct stat after {};
    ASSERT_EQ(::stat(door.c_str(), &after), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(after.st_size), c.length);
    EXPECT_EQ(after.st_blocks, before.st_blocks) << "a byte was written into the hole";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "DOOR.SYS was written";
    std::ifstream in(door, std::ios::binary);
    std::string first(head.size(), '\0');
    in.read(first.data(), static_cast<std::streamsize>(first.size()));
    EXPECT_EQ(first, head);
    const std::vector<std::string> left = c.tool == Tool::gfxveil
                                              ? std::vector<std::string>{kDoorSys, kMarker}
                                              : std::vector<std::string>{kDoorSys};
    EXPECT_EQ(dir.entries(), left);
}

constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

INSTANTIATE_TEST_SUITE_P(
    Lengths, TooLongDoorSys,
    testing::Values(LongCase{"GfxveilTwoGiBLessOne", Tool::gfxveil, kTwoGiB - 1},
                    LongCase{"GfxveilTwoGiB", Tool::gfxveil, kTwoGiB},
                    LongCase{"GfxveilTwoGiBAndOne", Tool::gfxveil, kTwoGiB + 1},
                    LongCase{"GfxveilFourGiBLessOne", Tool::gfxveil, kFourGiB - 1},
                    LongCase{"GfxveilFourGiBAndOne", Tool::gfxveil, kFourGiB + 1},
                    LongCase{"GfxliftTwoGiBLessOne", Tool::gfxlift, kTwoGiB - 1},
                    LongCase{"GfxliftTwoGiB", Tool::gfxlift, kTwoGiB},
                    LongCase{"GfxliftTwoGiBAndOne", Tool::gfxlift, kTwoGiB + 1},
                    LongCase{"GfxliftFourGiBAndOne", Tool::gfxlift, kFourGiB + 1}),
    [](const testing::TestParamInfo<LongCase>& info) { return info.param.name; });

// The descriptor-1 writes of an strace log ("write(1, ..."), one a line.
std::vector<std::string> writes_to_stdout(const std::string& log) {
    std::vector<std::string> writes;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("write(1, ", 0) == 0) writes.push_back(line);
    return writes;
}

// Each line goes out with one write, whoever hands it over byte by byte: the messages, the
// report, and a line that the programs' own column count breaks early.
TEST(ConsoleLines, EachLineIsOneWrite) {
    if (kThisHost != Host::posix) GTEST_SKIP() << "counts the writes of a POSIX program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GFX_CANNOT_RUN_HERE("strace is not installed");
    const struct {
        const char* name;
        std::optional<std::string> door;
        std::size_t lines;
    } cases[] = {{"a run that veils", door_sys("RIP").bytes(), 4},
                 {"a run that changes nothing", door_sys("GR").bytes(), 4},
                 {"a run that ends in a report", std::nullopt, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir logs;
        if (c.door) dir.write_file(kDoorSys, *c.door);
        RunOptions traced;
        const std::string log = (logs.path() / "writes").string();
        traced.args = strace_args({"-e", "trace=write", "-e", "signal=none", "-o", log, kGfxveil});
        traced.stdout_to = StdoutTo::pipe;

        const RunResult result = run_program(strace, dir, traced);

        if (result.exit_code != 0 && result.stderr_bytes.find("ptrace") != std::string::npos)
            GFX_CANNOT_RUN_HERE("strace may not trace here: " << result.stderr_bytes);
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
        std::size_t line_ends = 0;
        for (const char b : result.stdout_bytes) line_ends += b == '\n' ? 1 : 0;
        EXPECT_EQ(line_ends, c.lines) << visible(result.stdout_bytes);
        const std::optional<std::string> written = logs.read_file("writes");
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(writes_to_stdout(*written).size(), c.lines) << *written;
    }
}

// The calls column of the "total" line of strace -c, or none when there is no such line.
std::optional<long> total_system_calls(const std::string& summary) {
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        if (words.size() >= 5 && words.back() == "total") return std::stol(words[3]);
    }
    return std::nullopt;
}

// Moving every byte of a file costs a few system calls a window, not calls a byte: reading the
// window, asking where its holes begin and writing it back, each once more at the window's
// edge, where the pass reaches back into the window it has just left. A file of six windows
// takes no more than eight calls a window beyond a run on a file of one.
TEST(BufferedRewrite, CostsSystemCallsPerWindowNotPerByte) {
    if (kThisHost != Host::posix) GTEST_SKIP() << "counts the calls of a POSIX program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GFX_CANNOT_RUN_HERE("strace is not installed");
    std::optional<long> calls[2];
    const std::size_t lengths[2] = {1000, 5 * kWindow + 333};
    for (int i = 0; i < 2; ++i) {
        TempDir dir;
        const DoorSys door = door_sys("RIP", lengths[i]);
        dir.write_file(kDoorSys, door.bytes());
        RunOptions traced;
        traced.args = strace_args({"-f", "-c", kGfxveil});
        const RunResult result = run_program(strace, dir, traced);
        if (result.exit_code != 0 && result.stderr_bytes.find("ptrace") != std::string::npos)
            GFX_CANNOT_RUN_HERE("strace may not trace here: " << result.stderr_bytes);
        ASSERT_EQ(result.stdout_bytes, kVeilBanner + kEnabledRun);
        EXPECT_TRUE(same_contents(dir.read_file(kDoorSys), veiled(door)));
        calls[i] = total_system_calls(result.stderr_bytes);
        ASSERT_TRUE(calls[i].has_value()) << result.stderr_bytes;
    }
    EXPECT_LE(*calls[1] - *calls[0], 8 * 6) << *calls[0] << " calls on the small file";
}

// A DOOR.SYS whose tail is a hole, as a door that seeks past the end and writes leaves it:
// both programs move every byte of it, holes and all, and the pair gives it back byte for byte.
// Finding the holes costs calls a window, not calls a byte: finding that the window lies in a
// hole (a look and the length) in place of reading it, asking for the stored run around the
// first write and giving the holes room, writing it back, and at the window's edge some of
// these once more. The run on six windows of hole takes no more than sixteen calls a window
// beyond a run on the file without its hole.
TEST(BufferedRewrite, SparseFileCostsSystemCallsPerWindowNotPerByte) {
    if (kThisHost != Host::posix) GTEST_SKIP() << "counts the calls of a POSIX program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GFX_CANNOT_RUN_HERE("strace is not installed");
    const DoorSys door = door_sys("RIP");
    const std::size_t length = 6 * kWindow;
    std::string sparse = door.bytes();
    sparse.resize(length, '\0');
    std::optional<long> calls[2][2];
    for (int i = 0; i < 2; ++i) {
        TempDir dir;
        dir.write_file(kDoorSys, door.bytes());
        const std::string path = (dir.path() / kDoorSys).string();
        if (i == 1) {
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
        }
        const std::string& before = i == 1 ? sparse : door.bytes();
        const std::string tools[2] = {kGfxveil, kGfxlift};
        for (int t = 0; t < 2; ++t) {
            RunOptions traced;
            traced.args = strace_args({"-f", "-c", tools[t]});
            const RunResult result = run_program(strace, dir, traced);
            if (result.exit_code != 0 && result.stderr_bytes.find("ptrace") != std::string::npos)
                GFX_CANNOT_RUN_HERE("strace may not trace here: " << result.stderr_bytes);
            EXPECT_EQ(result.stdout_bytes,
                      t == 0 ? kVeilBanner + kEnabledRun : kLiftBanner + kChangedRun);
            calls[t][i] = total_system_calls(result.stderr_bytes);
            ASSERT_TRUE(calls[t][i].has_value()) << result.stderr_bytes;
            EXPECT_TRUE(same_contents(dir.read_file(kDoorSys),
                                      t == 0 ? veiled(before, door.graphics_position()) : before));
        }
    }
    for (int t = 0; t < 2; ++t)
        EXPECT_LE(*calls[t][1] - *calls[t][0], 16 * 6) << *calls[t][0] << " calls on the sample";
}

// The system calls of an strace -f log, the loader's too: every line but strace's own notes
// of an exit or a signal ("12345 +++ exited with 0 +++", "12345 --- SIGCHLD ...").
std::size_t system_calls(const std::string& log) {
    std::size_t calls = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t text = line.find_first_not_of("0123456789 ");
        if (text != std::string::npos && line.compare(text, 4, "+++ ") != 0 &&
            line.compare(text, 4, "--- ") != 0)
            ++calls;
    }
    return calls;
}

// One gfxveil run on the sample makes at most 60 system calls: as a dynamically linked
// program, what the loader and the C library make before main in any such program (`true`
// makes as many and a few more), and its own 30 beyond those of `true`.
TEST(SystemCalls, GfxveilOnTheSampleStaysWithinItsBudget) {
    if (kThisHost != Host::posix) GTEST_SKIP() << "counts the calls of a POSIX program";
    if (kUnderQemu) GTEST_SKIP() << "the trace would hold qemu-user's own calls";
    if (SANITIZED_PROGRAMS) GTEST_SKIP() << "the trace would hold the sanitizers' own calls";
    const std::string strace = find_on_path("strace");
    const std::string no_op = find_on_path("true");
    if (strace.empty() || no_op.empty()) GFX_CANNOT_RUN_HERE("strace or true is not installed");
    std::ifstream sample_file(SAMPLE_DOOR_SYS, std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(sample_file)),
                             std::istreambuf_iterator<char>());
    ASSERT_FALSE(sample.empty());
    TempDir dir;
    dir.write_file(kDoorSys, sample);
    RunOptions traced;
    traced.args = {"-f", kGfxveil};
    const RunResult run = run_program(strace, dir, traced);
    if (run.exit_code != 0 && run.stderr_bytes.find("ptrace") != std::string::npos)
        GFX_CANNOT_RUN_HERE("strace may not trace here: " << run.stderr_bytes);
    ASSERT_EQ(run.stdout_bytes, kVeilBanner + kEnabledRun);
    const std::size_t graphics = sample.find("\r\nRIP\r\n") + 3;  // 1-based, at the R
    EXPECT_TRUE(same_contents(dir.read_file(kDoorSys), veiled(sample, graphics)));
    EXPECT_LE(system_calls(run.stderr_bytes), 60u) << run.stderr_bytes;
    if (!STATIC_PROGRAMS) {
        traced.args = {"-f", no_op};
        const RunResult baseline = run_program(strace, dir, traced);
        ASSERT_TRUE(baseline.exited && baseline.exit_code == 0) << baseline.stderr_bytes;
        EXPECT_LE(system_calls(run.stderr_bytes), system_calls(baseline.stderr_bytes) + 30)
            << run.stderr_bytes << "\nbeside true:\n"
            << baseline.stderr_bytes;
    }
}

// A large DOOR.SYS made and checked a piece at a time, so that the test never holds it: the
// sample's first 19 lines, "RIP" as the graphics line, then numbered lines up to the length.
class LargeDoorSys {
public:
    explicit LargeDoorSys(std::size_t length) : length_(length) {
        head_ = crlf_lines(1, 19) + "RIP\r\n";
    }
    std::size_t graphics_position() const { return head_.size() - 4; }  // 1-based

    // The byte at a 0-based offset, before the run or after GFXVEIL.
    char before(std::size_t at) const {
        if (at < head_.size()) return head_[at];
        static const std::string kLine = "0123456789ABCD\r\n";
        return kLine[(at - head_.size()) % kLine.size()];
    }
    char veiled(std::size_t at) const {
        const std::size_t p = graphics_position() - 1;
        if (at < p || at + 1 == length_) return before(at);
        if (at == p) return 'G';
        if (at == p + 1) return 'R';
        return before(at + 1);
    }

    void write(const std::filesystem::path& file) const {
        std::ofstream out(file, std::ios::binary);
        std::string piece;
        for (std::size_t at = 0; at < length_; at += piece.size()) {
            piece.clear();
            for (std::size_t i = at; i < length_ && piece.size() < kPiece; ++i)
                piece.push_back(before(i));
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    // Where the file first differs from the veiled one, or none.
    std::optional<std::size_t> first_difference_from_veiled(
        const std::filesystem::path& file) const {
        std::ifstream in(file, std::ios::binary);
        std::string piece(kPiece, '\0');
        std::size_t at = 0;
        while (in.read(piece.data(), kPiece) || in.gcount() > 0) {
            for (std::streamsize i = 0; i < in.gcount(); ++i, ++at)
                if (at >= length_ || piece[static_cast<std::size_t>(i)] != veiled(at)) return at;
        }
        if (at != length_) return at;
        return std::nullopt;
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    std::size_t length_;
    std::string head_;
};

// The disk buffer is one window whatever the file: a run over a 100 MiB DOOR.SYS holds no more
// memory than one over the sample. A child's peak counts what it shared with the test when it
// was forked, so the test holds no large file itself. Under the sanitizers, which keep freed
// memory back in the test and the program alike, peak sizes tell nothing.
TEST(BoundedMemory, LargeFileTakesNoMoreThanTheSample) {
    if (!MEASURES_MEMORY) GTEST_SKIP() << "the sanitizers hold freed memory back";
    TempDir sample_dir;
    std::ifstream sample_file(SAMPLE_DOOR_SYS, std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(sample_file)),
                             std::istreambuf_iterator<char>());
    ASSERT_FALSE(sample.empty());
    sample_dir.write_file(kDoorSys, sample);
    const RunResult small = run_program(kGfxveil, sample_dir);
    ASSERT_EQ(small.stdout_bytes, kVeilBanner + kEnabledRun);

    TempDir large_dir;
    const LargeDoorSys door(std::size_t{100} << 20);
    door.write(large_dir.path() / kDoorSys);
    const RunResult large = run_program(kGfxveil, large_dir);
    ASSERT_EQ(large.stdout_bytes, kVeilBanner + kEnabledRun);
    EXPECT_EQ(door.first_difference_from_veiled(large_dir.path() / kDoorSys), std::nullopt);

    EXPECT_GT(small.peak_resident_kib, 0);
    EXPECT_LE(large.peak_resident_kib, small.peak_resident_kib + 1024)
        << "KiB at most: " << small.peak_resident_kib << " on the sample";
}

}  // namespace
