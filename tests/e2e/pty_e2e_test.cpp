// Both programs on a pseudo-terminal, as on a caller's console: what reaches the terminal,
// when the key prompt appears, and that the terminal is left as it was found.
//
// The bytes are asserted as the terminal hands them on. The programs end every line with
// CR LF themselves, as in a redirected file; the terminal's output processing (ONLCR) then
// makes each LF a CR LF, so a login terminal shows CR CR LF. Under Wine the console is redrawn
// by Wine in its own way, so there the screen that tmux shows is compared with the screen the
// same bytes would leave; the cases about the terminal's modes are POSIX cases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "door_sys.h"
#include "hosts.h"
#include "process.h"
#include "screen.h"
#include "transcripts.h"

namespace {

using namespace e2e;
using namespace gfx::support;
using namespace std::chrono_literals;

const std::string kGfxveil = GFXVEIL_BINARY;
const std::string kGfxlift = GFXLIFT_BINARY;

// What output processing (ONLCR) makes of the bytes a program writes.
std::string on_terminal(const std::string& written) {
    std::string shown;
    for (const char c : written) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    return shown;
}

const std::string kBadRecordOnTerminal =
    on_terminal(veil_report(error_text(error_number::bad_record_number), "0001:0500"));
const std::string kPromptText = message_text(gfx::message_key::key_prompt);
const std::string kPromptOnTerminal = on_terminal(kCrLf + kPromptText);
const std::string kPromptEndOnTerminal = on_terminal("\r\n");

constexpr tcflag_t kLineModes = ICANON | ECHO | ISIG;

// A run on a terminal that tmux draws: the screen it leaves must be the one that `bytes` leave
// on a terminal as wide. A key, when given, answers the prompt.
void expect_screen_run(const std::string& binary, const TempDir& dir, const ScreenOptions& options,
                       const std::string& bytes, const std::string& key = {}) {
    ScreenSession session(binary, dir, options);
    if (!key.empty()) {
        ASSERT_TRUE(session.wait_for_text(kPromptText, 10s)) << show(session.screen());
        EXPECT_TRUE(session.running()) << "ended without a key:\n" << show(session.screen());
        session.type(key);
    }
    ASSERT_TRUE(session.wait(10s)) << "still running:\n" << show(session.screen());
    EXPECT_EQ(session.exit_code(), 0);
    EXPECT_EQ(show(session.screen()), show(render_screen(bytes, options.columns)));
}

TEST(PtyKeyPrompt, WaitsForAFreshKeyThenRestoresTheTerminal) {
    if (kThisHost != Host::posix) GTEST_SKIP() << "the terminal's modes are a POSIX case";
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
              visible(on_terminal(kVeilBanner) + kBadRecordOnTerminal + kPromptOnTerminal));

    // With signals off Ctrl-C is only a key; with them on it would end the program instead.
    ASSERT_TRUE(session.type_until_end("\x03", 10s)) << "still waiting after a key";
    EXPECT_TRUE(session.result().exited && session.result().exit_code == 0)
        << session.result().describe();
    EXPECT_EQ(visible(session.output()), visible(on_terminal(kVeilBanner) + kBadRecordOnTerminal +
                                                 kPromptOnTerminal + kPromptEndOnTerminal));
    EXPECT_EQ(session.modes().c_lflag & kLineModes, kLineModes) << "terminal modes not restored";
}

// Keys the terminal would act on itself if the wait left its line discipline on: each must
// reach the program and end the wait, and the terminal must get its modes back.
struct WaitKey {
    std::string name;
    std::string key;
    Hosts hosts = kPosixOnly;  // the line discipline's keys are POSIX cases
};

void PrintTo(const WaitKey& k, std::ostream* os) { *os << k.name; }

class PtyWaitKey : public testing::TestWithParam<WaitKey> {};

TEST_P(PtyWaitKey, EndsTheWait) {
    if (!GetParam().hosts.has(kThisHost)) GTEST_SKIP() << "not a case of this host";
    TempDir dir;  // no DOOR.SYS: the run ends in a report and the prompt
    if (kThisHost != Host::posix) {
        expect_screen_run(
            kGfxveil, dir, {},
            kVeilBanner + kBadRecordOnTerminal + kPromptOnTerminal + kPromptEndOnTerminal,
            GetParam().key);
        return;
    }
    PtySession session(kGfxveil, dir);
    const termios before = session.starting_modes();
    ASSERT_TRUE(session.read_until(kPromptOnTerminal, 10s)) << visible(session.output());
    ASSERT_TRUE(session.wait_for_raw_mode(10s)) << "the terminal stayed in canonical mode";
    EXPECT_EQ(session.modes().c_iflag & IXON, 0u) << "Ctrl-S and Ctrl-Q would stop the output";

    ASSERT_TRUE(session.type_until_end(GetParam().key, 10s)) << "still waiting after the key";
    EXPECT_TRUE(session.result().exited && session.result().exit_code == 0)
        << session.result().describe();
    EXPECT_EQ(visible(session.output()), visible(on_terminal(kVeilBanner) + kBadRecordOnTerminal +
                                                 kPromptOnTerminal + kPromptEndOnTerminal));
    const termios after = session.modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

INSTANTIATE_TEST_SUITE_P(Keys, PtyWaitKey,
                         testing::Values(WaitKey{"CtrlS", "\x13"}, WaitKey{"CtrlQ", "\x11"},
                                         WaitKey{"CtrlZ", "\x1a"}, WaitKey{"CtrlBackslash", "\x1c"},
                                         WaitKey{"Letter", "x", kEveryHost}),
                         [](const testing::TestParamInfo<WaitKey>& info) {
                             return info.param.name;
                         });

// A terminal left non-blocking: the wait still waits for a key, and the flags the program
// shares with whoever left them so are as they were.
TEST(PtyKeyPrompt, WaitsOnANonBlockingTerminalAndLeavesItSo) {
    if (kThisHost != Host::posix) GTEST_SKIP() << "the terminal's flags are a POSIX case";
    TempDir dir;
    PtyOptions options;
    options.nonblocking = true;
    PtySession session(kGfxveil, dir, options);

    ASSERT_TRUE(session.read_until(kPromptOnTerminal, 10s)) << visible(session.output());
    ASSERT_TRUE(session.wait_for_raw_mode(10s))
        << "ended before the wait: " << visible(session.output());
    session.read_for(500ms);
    EXPECT_TRUE(session.running()) << "ended without a key: " << session.result().describe();
    ASSERT_TRUE(session.type_until_end("x", 10s)) << "still waiting after a key";
    EXPECT_TRUE(session.result().exited && session.result().exit_code == 0)
        << session.result().describe();
    EXPECT_EQ(visible(session.output()), visible(on_terminal(kVeilBanner) + kBadRecordOnTerminal +
                                                 kPromptOnTerminal + kPromptEndOnTerminal));
    EXPECT_NE(session.status_flags() & O_NONBLOCK, 0) << "the terminal's flags were changed";
}

// A standard handle that is not the terminal skips the prompt. Standard output on another
// character device, /dev/null, is no terminal although standard input is one.
struct NotTheTerminal {
    std::string name;
    bool stdin_from_null = false;
    bool stdout_to_null = false;
    std::string output;  // as the program writes it
    Hosts hosts = kEveryHost;
};

void PrintTo(const NotTheTerminal& c, std::ostream* os) { *os << c.name; }

class PtyKeyPromptSkipped : public testing::TestWithParam<NotTheTerminal> {};

TEST_P(PtyKeyPromptSkipped, WhenAStandardHandleIsNotTheTerminal) {
    const NotTheTerminal& c = GetParam();
    if (!c.hosts.has(kThisHost)) GTEST_SKIP() << "not a case of this host";
    TempDir dir;  // no DOOR.SYS: the run ends in a report
    if (kThisHost != Host::posix) {
        ScreenOptions options;
        options.stdin_from_null = c.stdin_from_null;
        expect_screen_run(kGfxveil, dir, options, c.output);
        return;
    }
    PtyOptions options;
    options.stdin_from_null = c.stdin_from_null;
    options.stdout_to_null = c.stdout_to_null;
    PtySession session(kGfxveil, dir, options);

    ASSERT_TRUE(session.wait(10s)) << "waiting for a key although a handle is not the terminal";
    EXPECT_TRUE(session.result().exited && session.result().exit_code == 0)
        << session.result().describe();
    EXPECT_EQ(visible(session.output()), visible(on_terminal(c.output)));
}

INSTANTIATE_TEST_SUITE_P(
    Redirected, PtyKeyPromptSkipped,
    testing::Values(NotTheTerminal{"InputFromNull", true, false,
                                   kVeilBanner +
                                       veil_report(error_text(error_number::bad_record_number),
                                                   "0001:0500")},
                    NotTheTerminal{"OutputToNull", false, true, "", kPosixOnly}),
    [](const testing::TestParamInfo<NotTheTerminal>& info) { return info.param.name; });

// Runs that end normally show their lines and nothing else: no prompt, no change of mode.
// Without output processing the terminal shows the bytes as written; a line as wide as the
// screen wraps at its edge, as the DOS screen's cursor does, so its newline leaves a blank row.
struct RegularRun {
    std::string name;
    std::string binary;
    std::optional<DoorSys> door;
    std::string output;  // as the terminal hands it on
    unsigned short columns = 80;
    bool output_processing = true;  // off (stty -opost) is a POSIX case
};

void PrintTo(const RegularRun& run, std::ostream* os) { *os << run.name; }

class PtyRegularRun : public testing::TestWithParam<RegularRun> {};

TEST_P(PtyRegularRun, ShowsItsLinesOnly) {
    const RegularRun& run = GetParam();
    if (!run.output_processing && kThisHost != Host::posix) GTEST_SKIP() << "a POSIX case";
    TempDir dir;
    if (run.door) dir.write_file(kDoorSys, run.door->bytes());
    if (kThisHost != Host::posix) {
        ScreenOptions options;
        options.columns = run.columns;
        expect_screen_run(run.binary, dir, options, run.output);
        return;
    }
    PtyOptions options;
    options.columns = run.columns;
    options.output_processing = run.output_processing;
    PtySession session(run.binary, dir, options);

    ASSERT_TRUE(session.wait(10s)) << "still running: " << visible(session.output());
    EXPECT_TRUE(session.result().exited && session.result().exit_code == 0)
        << session.result().describe();
    EXPECT_EQ(visible(session.output()), visible(run.output));
    EXPECT_EQ(session.modes().c_lflag & kLineModes, kLineModes);
}

// The lines of gfxveil's run on a screen `width` columns wide, each wrapped at the edge.
std::string wrapped_veil_run(std::size_t width) {
    std::string shown = kCrLf;
    for (const std::string& line : {kVeilBanner.substr(2, kVeilBanner.size() - 4),
                                    kEnabled.substr(0, kEnabled.size() - 2), std::string()}) {
        for (std::size_t at = 0; at < line.size(); at += width) {
            shown += line.substr(at, width);
            if (line.size() - at >= width) shown += kCrLf;  // the wrap at the edge
        }
        shown += kCrLf;
    }
    return shown;
}

const std::size_t kEnabledWidth = kEnabled.size() - 2;  // the status line without CR LF

std::vector<RegularRun> regular_runs() {
    std::vector<RegularRun> runs = {
        {"GfxveilVeils", kGfxveil, door_sys("RIP"), on_terminal(kVeilBanner + kEnabledRun)},
        {"GfxliftWithoutMarker", kGfxlift, std::nullopt, on_terminal(kLiftBanner + kNotChangedRun)},
        {"GfxveilWithoutOutputProcessing", kGfxveil, door_sys("RIP"), kVeilBanner + kEnabledRun, 80,
         false},
        {"GfxliftWithoutOutputProcessing", kGfxlift, std::nullopt, kLiftBanner + kNotChangedRun, 80,
         false},
    };
    // The status line exactly as wide as the screen, one column narrower, one wider; the
    // banner, longer than all three, wraps too.
    for (const std::size_t width : {kEnabledWidth - 1, kEnabledWidth, kEnabledWidth + 1}) {
        const std::string name = "GfxveilOn" + std::to_string(width) + "Columns";
        const auto columns = static_cast<unsigned short>(width);
        runs.push_back({name, kGfxveil, door_sys("RIP"), wrapped_veil_run(width), columns, false});
        runs.push_back({name + "Processed", kGfxveil, door_sys("RIP"),
                        on_terminal(wrapped_veil_run(width)), columns, true});
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Console, PtyRegularRun, testing::ValuesIn(regular_runs()),
                         [](const testing::TestParamInfo<RegularRun>& info) {
                             return info.param.name;
                         });

}  // namespace
