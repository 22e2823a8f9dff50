// GFXVEIL followed by GFXLIFT on many generated DOOR.SYS files: whatever the first hides, the
// second gives back byte for byte, and whatever the first leaves alone, the second leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "door_sys_fixture.h"
#include "gfxlift.h"
#include "gfxveil.h"
#include "program_run.h"
#include "sim_dos.h"
#include "transcripts.h"

namespace gfx {
namespace {

using test::Bytes;
using test::kDoorSysPath;
using test::kMarkerPath;
using test::Service;
using test::SimDos;

// The whole of what GFXLIFT may write in a run, banner first; the tests compare it for equality,
// so one extra byte of output fails them.
const std::string kRestored = support::kLiftBanner + support::kChangedRun;
const std::string kNothingToRestore = support::kLiftBanner + support::kNotChangedRun;

// Graphics-line positions are signed 16-bit values counted from 1, so this is the last one that
// fits.
constexpr std::size_t kHighestGraphicsLine = 32767;

// SplitMix64, so that a seed gives the same files with every compiler and standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // The state only steps by a constant, wrapping modulo 2^64 as unsigned arithmetic does, and
    // the mixing works on a copy. Every call moves the sequence on, so one draw added or removed
    // anywhere changes all the files generated after it.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // Both ends are included: between(39, 400) picks among 362 values. low must not exceed high.
    // Equal ends give that value but still use up a draw.
    std::size_t between(std::size_t low, std::size_t high) {
        return low + static_cast<std::size_t>(next() % (high - low + 1));
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }

private:
    std::uint64_t state_;
};

// Nineteen lines of random bytes other than CR, each ended by CR LF, so that the graphics line
// begins at p.
Bytes random_head(Random& random, std::size_t p) {
    // What is left for text once the 19 line ends take 38 of the p - 1 bytes before the graphics
    // line. p must be at least 39, or this unsigned subtraction wraps; at exactly 39 the text is 0
    // and all nineteen lines are empty.
    const std::size_t text = p - 1 - 2 * 19;
    // Eighteen random cuts between the two ends make, once sorted, nineteen stretches that add up
    // to exactly the text's length. Equal cuts are fine and give an empty line.
    std::vector<std::size_t> cuts = {0, text};
    for (int i = 0; i < 18; ++i) cuts.push_back(random.between(0, text));
    std::sort(cuts.begin(), cuts.end());
    Bytes head;
    for (std::size_t line = 0; line < 19; ++line) {
        for (std::size_t k = cuts[line]; k < cuts[line + 1]; ++k) {
            // A random CR could meet an LF and end a line early, which would put the graphics line
            // somewhere before p. A lone LF may stay.
            std::uint8_t b = random.byte();
            while (b == '\r') b = random.byte();
            head.push_back(b);
        }
        head.push_back('\r');
        head.push_back('\n');
    }
    return head;
}

// length is the size to reach, not the number of bytes to add; bytes already that long are left as
// they are.
void append_random(Random& random, Bytes& bytes, std::size_t length) {
    while (bytes.size() < length) bytes.push_back(random.byte());
}

using test::exit_code_of;

// Empty when the two are the same; otherwise where they part, without printing whole files.
std::string difference(const Bytes& got, const Bytes& want) {
    if (got == want) return "";
    // Given both ends, mismatch stops at the shorter of the two. Where 43 bytes begin with the
    // wanted 41, the position reported is 42, counted from 1 like Shape::p.
    const auto parted = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return "length " + std::to_string(got.size()) + " instead of " + std::to_string(want.size()) +
           ", first difference at position " + std::to_string(parted.first - got.begin() + 1);
}

struct Shape {
    // Counted from 1, so the R is at index p - 1 of the bytes.
    std::size_t p;       // where "RIP" begins
    std::size_t length;  // of the whole file, at least p + 2
};

// Sixteen fixed shapes around the limits, then 300 random ones, fifty of each kind.
std::vector<Shape> shapes(Random& random) {
    std::vector<Shape> all = {
        {39, 41},       {39, 42},       {39, 32767},    {39, 32768},
        {39, 32769},    {39, 70000},    {32765, 32767}, {32766, 32768},
        {32767, 32769}, {32767, 32770}, {32767, 70000}, {30000, 32767},
        {30000, 32768}, {30000, 32769}, {20000, 70000}, {32700, 70000},
    };
    for (int i = 0; i < 300; ++i) {
        // Both positions are drawn in every round, even where the case uses one or neither.
        const std::size_t p_small = random.between(39, 400);
        const std::size_t p_any = random.between(39, kHighestGraphicsLine);
        switch (i % 6) {
            case 0: all.push_back({p_small, p_small + 2 + random.between(0, 64)}); break;
            case 1: all.push_back({p_any, p_any + 2}); break;  // "RIP" ends the file
            case 2: all.push_back({p_any, p_any + 2 + random.between(1, 400)}); break;
            case 3: {
                // Starts close enough to the limit that many files straddle it: p = 32700 with 100
                // bytes after "RIP" has length 32802.
                const std::size_t p = random.between(32000, kHighestGraphicsLine);
                all.push_back({p, p + 2 + random.between(0, 100)});
                break;
            }
            case 4:  // across the 16-bit positions
                // p_small is at most 400, so even the shortest length here leaves room for "RIP".
                all.push_back({p_small, random.between(32000, 40000)});
                break;
            default: all.push_back({p_small, p_small + 2 + random.between(0, 4000)}); break;
        }
    }
    return all;
}

// What went wrong with one file, one clause per broken expectation; empty when nothing did.
class Findings {
public:
    // A broken expectation is only noted, so the later checks on the same file still run and one
    // message tells all of them.
    void expect(bool holds, const std::string& what) {
        if (!holds) text_ += (text_.empty() ? "" : "; ") + what;
    }
    void expect_same(const Bytes& got, const Bytes& want, const std::string& what) {
        const std::string d = difference(got, want);
        if (!d.empty()) expect(false, what + ": " + d);
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Reports a file's findings; true once enough files have failed to stop looking at more.
bool enough_failures(const Findings& findings, const std::string& file, int& failed_files) {
    if (findings.text().empty()) return false;
    ADD_FAILURE() << file << ": " << findings.text();
    // ADD_FAILURE does not end the test, so the count does: the tenth failed file returns true and
    // the caller breaks out of its loop.
    return ++failed_files == 10;
}

TEST(round_trip_test, GfxliftGivesBackWhatGfxveilHid) {
    Random random(0x6766786C696674u);
    int failed_files = 0;
    // The list is complete before the first file is made, and the files' bytes are drawn from the
    // same generator after it. A change to shapes() therefore changes the contents of every file
    // too.
    for (const Shape& shape : shapes(random)) {
        Bytes original = random_head(random, shape.p);
        for (std::uint8_t b : {'R', 'I', 'P'}) original.push_back(b);
        append_random(random, original, shape.length);

        Findings findings;
        // A new host for each file, so no marker is left from the one before; both programs run on
        // it, as GFXLIFT depends on what GFXVEIL leaves there.
        SimDos dos;
        dos.add_file(kDoorSysPath, original);
        findings.expect(exit_code_of(run_gfxveil, dos) == 0, "GFXVEIL's exit code");
        const Bytes& veiled = dos.contents(kDoorSysPath);
        // The size is compared first, so that the two indexes are known to lie inside the file.
        // This has to come before GFXLIFT runs, which rewrites the same file.
        findings.expect(veiled.size() == original.size() && veiled[shape.p - 1] == 'G' &&
                            veiled[shape.p] == 'R' && dos.exists(kMarkerPath),
                        "GFXVEIL did not hide RIP");

        // Drops GFXVEIL's text, so that the comparison below sees GFXLIFT's alone.
        dos.output.clear();
        findings.expect(exit_code_of(run_gfxlift, dos) == 0, "GFXLIFT's exit code");
        findings.expect(dos.output_text() == kRestored, "GFXLIFT wrote " + dos.output_text());
        findings.expect_same(dos.contents(kDoorSysPath), original, "DOOR.SYS");
        findings.expect(!dos.exists(kMarkerPath), "the marker is left");

        const std::string file =
            "RIP at " + std::to_string(shape.p) + ", length " + std::to_string(shape.length);
        if (enough_failures(findings, file, failed_files)) break;
    }
}

TEST(round_trip_test, NothingHiddenMeansNothingRestored) {
    Random random(0x7665696Cu);
    // Graphics lines that do not begin with "RIP"; the first three end the file.
    const std::string starts[] = {"", "R", "RI", "RIX", "rip", "GR", "Gr", " RIP", "\r\n"};
    // Random bytes after these could complete the word, as a P after "RI" would, and GFXVEIL would
    // then rightly hide it. A new start that is a beginning of "RIP" belongs among the first ones,
    // with this count raised.
    const std::size_t ending_the_file = 3;
    int failed_files = 0;
    // Ninety is the least common multiple of the 9 starts and the 10 steps of the position choice,
    // so each start gets one far position: i = 9 gives the first start, 19 the second, and so on
    // to 89.
    for (std::size_t i = 0; i < 90; ++i) {
        const std::size_t kind = i % std::size(starts);
        const std::size_t p =
            i % 10 == 9 ? random.between(30000, kHighestGraphicsLine) : random.between(39, 2000);
        Bytes original = random_head(random, p);
        original.insert(original.end(), starts[kind].begin(), starts[kind].end());
        if (kind >= ending_the_file)
            append_random(random, original, original.size() + random.between(0, 300));

        Findings findings;
        SimDos dos;
        dos.add_file(kDoorSysPath, original);
        findings.expect(exit_code_of(run_gfxveil, dos) == 0, "GFXVEIL's exit code");
        findings.expect_same(dos.contents(kDoorSysPath), original, "DOOR.SYS after GFXVEIL");
        findings.expect(!dos.exists(kMarkerPath), "GFXVEIL left the marker");

        dos.output.clear();
        // The counters run on from GFXVEIL, which has already used the host, so only their growth
        // tells what GFXLIFT did. This matters most for "GR", which looks like a hidden line but
        // has no marker.
        const int opens_before = dos.calls(Service::open) + dos.calls(Service::create);
        findings.expect(exit_code_of(run_gfxlift, dos) == 0, "GFXLIFT's exit code");
        findings.expect(dos.output_text() == kNothingToRestore,
                        "GFXLIFT wrote " + dos.output_text());
        findings.expect(dos.calls(Service::open) + dos.calls(Service::create) == opens_before,
                        "GFXLIFT opened DOOR.SYS");
        findings.expect_same(dos.contents(kDoorSysPath), original, "DOOR.SYS after GFXLIFT");

        // PrintToString quotes the start and escapes its CR LF, which keeps the message on one
        // line and makes an empty start visible.
        const std::string file =
            "graphics line " + testing::PrintToString(starts[kind]) + " at " + std::to_string(p);
        if (enough_failures(findings, file, failed_files)) break;
    }
}

}  // namespace
}  // namespace gfx
