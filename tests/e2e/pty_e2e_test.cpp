// Both programs on a pseudo-terminal, as on a caller's console: what reaches the terminal,
// when the key prompt appears, and that the terminal is left as it was found.
//
// The bytes are asserted as the terminal receives them. print_line ends a line with "\n",
// which the terminal's output processing (ONLCR) hands on as "\r\n", so those lines look as
// they do in a redirected file. The report and the key prompt are written as raw CR LF, which
// ONLCR makes CR CR LF.
#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "door_sys.h"
#include "process.h"
#include "program_output.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const std::string kGfxveil = GFXVEIL_BINARY;
const std::string kGfxlift = GFXLIFT_BINARY;

const std::string kBadRecordOnTerminal =
    "\r\r\nBad record number in module GFXVEIL  at address 0001:0500\r\r\n";
const std::string kPromptOnTerminal = "\r\r\nHit any key to return to system";
const std::string kPromptEndOnTerminal = "\r\r\n";

constexpr tcflag_t kLineModes = ICANON | ECHO | ISIG;

TEST(PtyKeyPrompt, WaitsForAFreshKeyThenRestoresTheTerminal) {
    TempDir dir;  // no DOOR.SYS: the run ends in a report
    PtyOptions options;
    options.typed_ahead = "abc";  // typed before the prompt, so it must not answer it
    PtySession session(kGfxveil, dir, options);

    ASSERT_TRUE(session.read_until(kPromptOnTerminal, 10s)) << visible(session.output());
    ASSERT_TRUE(session.wait_for_raw_mode(10s)) << "the terminal stayed in canonical mode";
    EXPECT_EQ(session.modes().c_lflag & kLineModes, 0u)
        << "the wait must see every key at once, unechoed, Ctrl-C included";
    session.read_for(500ms);
    EXPECT_TRUE(session.running()) << "ended without a key: " << session.result().describe();
    EXPECT_EQ(visible(session.output()),
              visible(kVeilBanner + kBadRecordOnTerminal + kPromptOnTerminal));

    // With signals off Ctrl-C is only a key; with them on it would end the program instead.
    session.type("\x03");
    ASSERT_TRUE(session.wait(10s)) << "still waiting after a key";
    EXPECT_TRUE(session.result().exited && session.result().exit_code == 0)
        << session.result().describe();
    EXPECT_EQ(visible(session.output()), visible(kVeilBanner + kBadRecordOnTerminal +
                                                 kPromptOnTerminal + kPromptEndOnTerminal));
    EXPECT_EQ(session.modes().c_lflag & kLineModes, kLineModes) << "terminal modes not restored";
}

TEST(PtyKeyPrompt, IsSkippedWhenInputIsNotTheTerminal) {
    TempDir dir;
    PtyOptions options;
    options.stdin_from_null = true;
    PtySession session(kGfxveil, dir, options);

    ASSERT_TRUE(session.wait(10s)) << "waiting for a key that /dev/null cannot give";
    EXPECT_TRUE(session.result().exited && session.result().exit_code == 0)
        << session.result().describe();
    EXPECT_EQ(visible(session.output()), visible(kVeilBanner + kBadRecordOnTerminal));
}

// Runs that end normally show their lines and nothing else: no prompt, no change of mode.
struct RegularRun {
    std::string name;
    std::string binary;
    std::optional<DoorSys> door;
    std::string output;
};

void PrintTo(const RegularRun& run, std::ostream* os) { *os << run.name; }

class PtyRegularRun : public testing::TestWithParam<RegularRun> {};

TEST_P(PtyRegularRun, ShowsItsLinesOnly) {
    const RegularRun& run = GetParam();
    TempDir dir;
    if (run.door) dir.write_file(kDoorSys, run.door->bytes());
    PtySession session(run.binary, dir);

    ASSERT_TRUE(session.wait(10s)) << "still running: " << visible(session.output());
    EXPECT_TRUE(session.result().exited && session.result().exit_code == 0)
        << session.result().describe();
    EXPECT_EQ(visible(session.output()), visible(run.output));
    EXPECT_EQ(session.modes().c_lflag & kLineModes, kLineModes);
}

INSTANTIATE_TEST_SUITE_P(Console, PtyRegularRun,
                         testing::Values(RegularRun{"GfxveilVeils", kGfxveil, door_sys("RIP"),
                                                    kVeilBanner + kEnabledRun},
                                         RegularRun{"GfxliftWithoutMarker", kGfxlift, std::nullopt,
                                                    kLiftBanner + kNotChangedRun}),
                         [](const testing::TestParamInfo<RegularRun>& info) {
                             return info.param.name;
                         });

}  // namespace
