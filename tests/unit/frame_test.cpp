/*
 * Runs GFXVEIL, GFXLIFT and a tiny program of the tests' own against a simulated DOS and checks
 * how a run starts, prints, reports errors and ends. A test prepares the files, the DOS version
 * and the console flags, plans the faults, runs the program to its exit code and then compares
 * output, files and DOS state. Where the calls themselves matter, the program runs through
 * WatchedDos, which notes them and hands them on to the same simulated DOS. Faults and hooks must
 * be in place before the run, because they act while the program is running.
 */
#include "frame.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door_sys_fixture.h"
#include "forwarding_dos.h"
#include "gfxlift.h"
#include "gfxveil.h"
#include "program_run.h"
#include "sim_dos.h"
#include "transcripts.h"

namespace gfx {
namespace {

using test::Bytes;
using test::door_sys;
using test::DosCall;
using test::Event;
using test::Fault;
using test::kDoorSysPath;
using test::kMarkerPath;
using test::kStandardOutput;
using test::Service;
using test::SimDos;
using test::to_bytes;

using support::error_text;
using support::kKeyPrompt;
using support::kRequiresDos;
using support::lift_report;
using support::on_screen;
using support::redirected;
using support::veil_report;

namespace en = error_number;
namespace text = support::text;

// The simulated DOS seen through a window: what the frame switched, asked and waited for, and
// how the machine stood whenever the program wrote output. Everything else is passed through.
class WatchedDos final : public test::ForwardingDos {
public:
    // The break state and the critical-error handler in force at one output call, copied so that
    // later changes do not alter the record.
    struct Moment {
        bool break_checking;
        CriticalErrorHandler* handler;
    };

    // Keeps a reference, so the simulated DOS must outlive its watcher. Tests go on inspecting
    // that same object after the run, since the watcher holds no files or output of its own.
    explicit WatchedDos(SimDos& sim) : ForwardingDos(sim), sim_(sim) {}

    // Counts calls whatever value they set, so 0 means the program left the state alone, not
    // merely that it put the old value back.
    int break_sets = 0;
    int handler_sets = 0;
    int extended_asks = 0;
    std::string console_output_text;  // what went out through the character service
    // One entry per screen write, screen newline or handle write. Bytes sent through the character
    // service add none.
    std::vector<Moment> at_output;
    // The length of the output when the wait for a key began. It stays empty if there was no wait,
    // and a second wait would replace the first value.
    std::optional<std::size_t> output_at_key_wait;
    // When set, the disk reset meets a device failure of its own, as a drive that is not ready.
    bool reset_fails = false;
    // Becomes true only if the handler returned to the disk reset. Had the handler left by an
    // exception, the flag would still be false.
    bool reset_failure_ignored = false;

    // Counts only calls that come through the watcher. A hook that a test installs directly on the
    // simulated DOS is not counted.
    void set_critical_error_handler(CriticalErrorHandler* handler) override {
        ++handler_sets;
        sim_.set_critical_error_handler(handler);
    }
    void set_break_checking(bool on) override {
        ++break_sets;
        sim_.set_break_checking(on);
    }
    // The reset reaches the simulated DOS first, so it is on record before the second failure
    // strikes. That failure goes straight to whichever handler is installed at this moment, which
    // during a run is the program's own.
    void disk_reset() override {
        sim_.disk_reset();
        if (reset_fails && sim_.critical_handler() != nullptr) {
            sim_.critical_handler()->on_critical_error(critical_code::not_ready, true);
            reset_failure_ignored = true;
        }
    }
    // Reports and the key prompt arrive here, while ordinary lines go through the screen or handle
    // calls. Keeping this text apart lets a test tell a report from printed output even where both
    // end up in the same transcript.
    void console_output(std::uint8_t byte) override {
        console_output_text.push_back(static_cast<char>(byte));
        sim_.console_output(byte);
    }
    // The moment is noted before the call is passed on, so it is recorded even when the output
    // itself then fails.
    void screen_write(ByteView text) override {
        note_output();
        sim_.screen_write(text);
    }
    void screen_newline() override {
        note_output();
        sim_.screen_newline();
    }
    // The size is taken before the wait is passed on, so nothing printed after the key can be
    // counted in it.
    void wait_for_key() override {
        output_at_key_wait = sim_.output.size();
        sim_.wait_for_key();
    }
    // Covers each handle, so writes to the marker and to DOOR.SYS leave a moment too, not just
    // writes to standard output.
    DosResult<std::uint16_t> write(Handle handle, const std::uint8_t* bytes,
                                   std::uint16_t count) override {
        note_output();
        return sim_.write(handle, bytes, count);
    }
    std::uint16_t extended_error() override {
        ++extended_asks;
        return sim_.extended_error();
    }

private:
    // Reads the state from the simulated DOS rather than from values the watcher was given, so it
    // shows what was really in force.
    void note_output() { at_output.push_back({sim_.break_state, sim_.critical_handler()}); }

    SimDos& sim_;
};

// A critical-error hook installed before the run; the program must put it back and never
// call it.
class OutsideHandler final : public CriticalErrorHandler {
public:
    // ADD_FAILURE marks the test as failed but does not stop it, so the checks after the run still
    // report their own findings.
    void on_critical_error(std::uint8_t, bool) override {
        ADD_FAILURE() << "the hook from before the run was called";
    }
};

using test::exit_code_of;
using test::ProgramEntry;

// The position counts from 1, as the simulated DOS's file positions do. The expected bytes and the
// planned fault both take it from here, so they cannot drift apart.
std::size_t graphics_line() { return static_cast<std::size_t>(test::graphics_line_position()); }
Bytes rip_door_sys() { return to_bytes(door_sys("RIP")); }
Bytes veiled_door_sys() { return test::veiled(rip_door_sys(), graphics_line()); }
// GFXVEIL's first write to DOOR.SYS: "GR" at the graphics line.
DosCall the_gr_write() {
    return DosCall::write_at(kDoorSysPath, static_cast<std::int32_t>(graphics_line()));
}

// GFXVEIL's usual start: a DOOR.SYS whose graphics line is "RIP" and no marker.
void prepare_veil(SimDos& dos) { dos.add_file(kDoorSysPath, rip_door_sys()); }
// GFXLIFT's usual start: what GFXVEIL left behind.
void prepare_lift(SimDos& dos) {
    dos.add_file(kDoorSysPath, veiled_door_sys());
    dos.add_file(kMarkerPath, "");
}

// What a test needs to run one of the two programs to its regular end and check the result, so
// that the same checks can loop over both.
struct ProgramUnderTest {
    const char* name;
    ProgramEntry entry;
    void (*prepare)(SimDos&);
    std::string regular_output;  // redirected
    Bytes door_sys_after;
    bool marker_after;
};

// The two rows mirror each other: GFXVEIL starts from the "RIP" file and leaves the veiled one
// with a marker, and GFXLIFT starts from that and leaves the "RIP" file without a marker.
std::vector<ProgramUnderTest> programs() {
    return {
        {"GFXVEIL", run_gfxveil, prepare_veil,
         redirected({"", text::kVeilBanner, text::kChanging, ""}), veiled_door_sys(), true},
        {"GFXLIFT", run_gfxlift, prepare_lift,
         redirected({"", text::kLiftBanner, text::kChanged, ""}), rip_door_sys(), false},
    };
}

TEST(frame_start_program, TooOldDosEndsTheRunBeforeAnythingIsTouched) {
    constexpr bool kConsole = true;
    constexpr bool kRedirected = false;
    // The rows sit on both sides of the limits: any 1.x ends silently, even 1.99, while 2.0 and
    // 2.9 print the requirement. The expected text is the same for console and redirected output,
    // so it is not adapted to either.
    const struct {
        DosVersion version;
        bool console;  // standard input and output
        std::string output;
    } cases[] = {
        {{1, 0}, kConsole, ""},           {{1, 0}, kRedirected, ""},
        {{1, 25}, kRedirected, ""},       {{1, 99}, kConsole, ""},
        {{2, 0}, kConsole, kRequiresDos}, {{2, 0}, kRedirected, kRequiresDos},
        {{2, 9}, kConsole, kRequiresDos}, {{2, 9}, kRedirected, kRequiresDos},
    };
    for (const ProgramUnderTest& program : programs()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program.name) + " on DOS " + std::to_string(c.version.major) +
                         "." + std::to_string(c.version.minor) +
                         (c.console ? ", console" : ", redirected"));
            SimDos sim;
            program.prepare(sim);
            const Bytes door_sys_before = sim.contents(kDoorSysPath);
            const bool marker_before = sim.exists(kMarkerPath);
            sim.dos_version = c.version;
            sim.stdout_is_console = c.console;
            sim.stdin_is_console = c.console;
            OutsideHandler outside;
            // Installed on the simulated DOS itself and before the watcher exists, so handler_sets
            // below counts the program's calls alone.
            sim.set_critical_error_handler(&outside);
            WatchedDos dos(sim);

            EXPECT_EQ(exit_code_of(program.entry, dos), 0);
            EXPECT_EQ(sim.output_text(), c.output);
            EXPECT_EQ(sim.key_waits, 0);
            // Not even the console was asked about: no file or device call at all.
            EXPECT_EQ(sim.total_calls(), 0);
            EXPECT_EQ(dos.break_sets, 0);
            EXPECT_EQ(dos.handler_sets, 0);
            // Nothing in this test sets the break state, so true is the simulated DOS's own
            // starting value, still in place after the run.
            EXPECT_TRUE(sim.break_state);
            EXPECT_EQ(sim.critical_handler(), &outside);
            EXPECT_EQ(sim.contents(kDoorSysPath), door_sys_before);
            EXPECT_EQ(sim.exists(kMarkerPath), marker_before);
        }
    }
}

TEST(frame_start_program, DosTwoTenAndLaterRunTheMainFlow) {
    // 2.10 is the lowest version that runs and 2.9 above the highest that does not. 3.0 has a
    // minor number below 10, so a check of the minor number without the major one would wrongly
    // refuse it.
    const DosVersion versions[] = {{2, 10}, {2, 11}, {3, 0}, {3, 30}, {6, 22}};
    for (const ProgramUnderTest& program : programs()) {
        for (const DosVersion version : versions) {
            SCOPED_TRACE(std::string(program.name) + " on DOS " + std::to_string(version.major) +
                         "." + std::to_string(version.minor));
            SimDos sim;
            program.prepare(sim);
            sim.dos_version = version;

            EXPECT_EQ(exit_code_of(program.entry, sim), 0);
            EXPECT_EQ(sim.output_text(), program.regular_output);
            EXPECT_EQ(sim.contents(kDoorSysPath), program.door_sys_after);
            EXPECT_EQ(sim.exists(kMarkerPath), program.marker_after);
        }
    }
}

TEST(frame_start_program, SharingRefusalIsAnAccessErrorBeforeDosThree) {
    // The same refusal is planned in each row: access denied as the plain error, sharing violation
    // as the extended one. On 2.10 the extended error is not asked for, so the report can rest on
    // the plain error only.
    const struct {
        DosVersion version;
        std::uint16_t error;
        bool asks_extended_error;
    } cases[] = {
        {{2, 10}, en::path_file_access_error, false},
        {{3, 0}, en::permission_denied, true},
        {{5, 0}, en::permission_denied, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor));
        SimDos sim;
        prepare_veil(sim);
        sim.dos_version = c.version;
        sim.stdout_is_console = true;
        sim.fail(the_gr_write(),
                 Fault::error_of(dos_error::access_denied, dos_error::sharing_violation));
        WatchedDos dos(sim);

        EXPECT_EQ(exit_code_of(run_gfxveil, dos), 0);
        EXPECT_EQ(sim.output_text(), on_screen({"", text::kVeilBanner, text::kChanging}) +
                                         veil_report(error_text(c.error), "0001:0602"));
        // Compares whether the question was asked at all, not how often.
        EXPECT_EQ(dos.extended_asks > 0, c.asks_extended_error);
        // The refused write is the first one to DOOR.SYS, so the file must still hold its starting
        // bytes.
        EXPECT_EQ(sim.contents(kDoorSysPath), rip_door_sys());
    }
}

// One device failure as DOS would signal it, the version it happens on, and the error number the
// program must make of it.
struct CriticalCase {
    const char* what;
    std::uint8_t failure_code;
    bool is_disk;
    std::uint16_t extended;  // 0: the simulated DOS reports a general failure
    DosVersion version;
    // The number whose text appears in the report. Where GFXLIFT's trap takes the failure, it does
    // not show in the output.
    std::uint16_t error;
};

namespace cc = critical_code;
constexpr bool kDisk = true;
constexpr bool kDevice = false;
constexpr std::uint16_t kSharing = dos_error::sharing_violation;
constexpr std::uint16_t kLock = dos_error::lock_violation;
constexpr DosVersion kDos2{2, 10};
constexpr DosVersion kDos3{3, 0};
constexpr DosVersion kDos5{5, 0};

// Neighbouring rows differ in few inputs to show what decides. Not ready gives disk_not_ready on a
// disk, device_timeout on a device, and permission_denied when the extended error is a sharing
// violation. That same violation on DOS 2 falls back to device_io_error. Write protection gives
// permission_denied for disk and device alike, and failure codes without a number of their own end
// as device_io_error.
const CriticalCase kCriticalCases[] = {
    {"write-protected disk", cc::write_protected, kDisk, 0, kDos5, en::permission_denied},
    {"write-protected device", cc::write_protected, kDevice, 0, kDos3, en::permission_denied},
    {"sharing violation", cc::general_failure, kDisk, kSharing, kDos3, en::permission_denied},
    {"lock violation", cc::general_failure, kDisk, kLock, kDos5, en::permission_denied},
    {"sharing violation, not ready", cc::not_ready, kDisk, kSharing, kDos5, en::permission_denied},
    {"sharing violation, DOS 2", cc::general_failure, kDisk, kSharing, kDos2, en::device_io_error},
    {"unit unknown", cc::unknown_unit, kDisk, 0, kDos5, en::device_unavailable},
    {"unit unknown, device", cc::unknown_unit, kDevice, 0, kDos5, en::device_unavailable},
    {"out of paper", cc::out_of_paper, kDevice, 0, kDos5, en::out_of_paper},
    {"write fault", cc::write_fault, kDisk, 0, kDos5, en::device_fault},
    {"disk not ready", cc::not_ready, kDisk, 0, kDos5, en::disk_not_ready},
    {"disk not ready, DOS 2", cc::not_ready, kDisk, 0, kDos2, en::disk_not_ready},
    {"disk media", cc::media_not_recognised, kDisk, 0, kDos5, en::disk_media_error},
    {"device not ready", cc::not_ready, kDevice, 0, kDos5, en::device_timeout},
    {"device media", cc::media_not_recognised, kDevice, 0, kDos5, en::device_io_error},
    {"general failure", cc::general_failure, kDisk, 0, kDos5, en::device_io_error},
    {"sector not found", 0x08, kDisk, 0, kDos5, en::device_io_error},
    {"unknown command, device", 0x03, kDevice, 0, kDos5, en::device_io_error},
};

// Leaves out the version and the expected number: the version is set on the simulated DOS, and the
// number is for the checks.
Fault critical_fault(const CriticalCase& c) {
    return Fault::critical(c.failure_code, c.is_disk, c.extended);
}

// The rule's steps after the start's version call and the device failure: the disks are reset
// for a write-protected disk only, the extended error is asked for from DOS 3 on, then the
// version; in that order, and nothing of them again before the end.
std::vector<Event> expected_events(const CriticalCase& c) {
    std::vector<Event> events = {Event::version, Event::device_failure};
    // Only the failure code counts here, so the write-protected device row expects the reset as
    // well. On DOS 5 a write-protected disk gives version, device_failure, disk_reset,
    // extended_error, version, while a general failure on 2.10 gives version, device_failure,
    // version.
    if (c.failure_code == critical_code::write_protected) events.push_back(Event::disk_reset);
    if (c.version.major >= 3) events.push_back(Event::extended_error);
    events.push_back(Event::version);
    return events;
}

// Checks what every device failure leaves behind: the rule's steps in their order, and no file
// left open.
void expect_failure_handled(const CriticalCase& c, const SimDos& sim) {
    EXPECT_TRUE(sim.fault_hit());
    // Compares the whole list, so a missing step, a repeated one or a changed order fails alike.
    EXPECT_EQ(sim.events, expected_events(c));
    EXPECT_EQ(sim.open_handles(), 0u);
    // Holds for each caller: either input or output is not a console, or the run ends through
    // GFXLIFT's trap handler, which waits for no key.
    EXPECT_EQ(sim.key_waits, 0);
}

TEST(frame_critical_error_rule, GfxveilReportsEachDeviceFailureAsItsNumber) {
    for (const CriticalCase& c : kCriticalCases) {
        SCOPED_TRACE(c.what);
        SimDos sim;
        prepare_veil(sim);
        sim.dos_version = c.version;
        sim.stdout_is_console = true;
        // By this write the banner, the marker and the message about changing are all done, which
        // is why the expected output has those lines before the report.
        sim.fail(the_gr_write(), critical_fault(c));

        EXPECT_EQ(exit_code_of(run_gfxveil, sim), 0);
        EXPECT_EQ(sim.output_text(), on_screen({"", text::kVeilBanner, text::kChanging}) +
                                         veil_report(error_text(c.error), "0001:0602"));
        expect_failure_handled(c, sim);
        EXPECT_EQ(sim.contents(kDoorSysPath), rip_door_sys());
        // The marker is made before DOOR.SYS is rewritten and is not taken back when the rewrite
        // fails.
        EXPECT_TRUE(sim.exists(kMarkerPath));
    }
}

TEST(frame_critical_error_rule, GfxliftReportsEachDeviceFailureBeforeItsTrapIsArmed) {
    for (const CriticalCase& c : kCriticalCases) {
        SCOPED_TRACE(c.what);
        SimDos sim;
        prepare_lift(sim);
        sim.dos_version = c.version;
        // Output is left redirected here, because only then does printing go through the write
        // service, byte by byte, where this fault can strike. The first byte belongs to the blank
        // line before the banner.
        sim.fail(DosCall::stdout_byte(1), critical_fault(c));

        EXPECT_EQ(exit_code_of(run_gfxlift, sim), 0);
        EXPECT_EQ(sim.output_text(), lift_report(error_text(c.error), "0001:0100"));
        expect_failure_handled(c, sim);
        EXPECT_EQ(sim.contents(kDoorSysPath), veiled_door_sys());
        // The run ends before GFXLIFT looks for the marker, so both files stay as they were.
        EXPECT_TRUE(sim.exists(kMarkerPath));
    }
}

TEST(frame_critical_error_rule, GfxliftTrapTakesEachDeviceFailureOnceArmed) {
    for (const CriticalCase& c : kCriticalCases) {
        SCOPED_TRACE(c.what);
        SimDos sim;
        prepare_lift(sim);
        sim.dos_version = c.version;
        sim.stdout_is_console = true;
        sim.stdin_is_console = true;
        // Deleting the marker happens after the banner, with the trap armed. Its failure leads to
        // the "not changed" line instead of a report, whichever error number the row yields.
        sim.fail(DosCall::on(Service::delete_file, kMarkerPath), critical_fault(c));
        WatchedDos dos(sim);

        EXPECT_EQ(exit_code_of(run_gfxlift, dos), 0);
        EXPECT_EQ(sim.output_text(), on_screen({"", text::kLiftBanner, text::kNotChanged, ""}));
        // A report would have gone out through the character service, so empty text here shows
        // that the trap took the failure.
        EXPECT_EQ(dos.console_output_text, "");
        expect_failure_handled(c, sim);
        EXPECT_EQ(sim.contents(kDoorSysPath), veiled_door_sys());
        EXPECT_TRUE(sim.exists(kMarkerPath));
    }
}

TEST(frame_critical_error_rule, GfxliftReportsADeviceFailureInItsTrapHandler) {
    SimDos sim;
    sim.add_file(kDoorSysPath, veiled_door_sys());  // no marker: the trap handler runs
    sim.stdin_is_console = true;
    // Without a marker GFXLIFT skips its first status line, so the trap handler's line comes
    // directly after the banner and its first byte is one past this text.
    const std::string opening = redirected({"", text::kLiftBanner});
    // The first byte of the handler's first line.
    sim.fail(DosCall::stdout_byte(opening.size() + 1), Fault::critical(critical_code::not_ready));

    EXPECT_EQ(exit_code_of(run_gfxlift, sim), 0);
    EXPECT_TRUE(sim.fault_hit());
    EXPECT_EQ(sim.output_text(),
              opening + lift_report(error_text(error_number::disk_not_ready), "0002:0100"));
    // Input is a console but output is not, and the prompt needs both.
    EXPECT_EQ(sim.key_waits, 0);
    EXPECT_EQ(sim.contents(kDoorSysPath), veiled_door_sys());
    EXPECT_FALSE(sim.exists(kMarkerPath));
    EXPECT_EQ(sim.open_handles(), 0u);
}

TEST(frame_critical_error_rule, FailureDuringItsOwnDiskResetIsIgnored) {
    SimDos sim;
    prepare_veil(sim);
    sim.stdout_is_console = true;
    sim.fail(the_gr_write(), Fault::critical(critical_code::write_protected));
    WatchedDos dos(sim);
    dos.reset_fails = true;

    EXPECT_EQ(exit_code_of(run_gfxveil, dos), 0);
    // The run must have gone back into the disk reset after the second failure; without this check
    // the comparisons below could pass with no second failure at all.
    EXPECT_TRUE(dos.reset_failure_ignored);
    EXPECT_EQ(sim.output_text(),
              on_screen({"", text::kVeilBanner, text::kChanging}) +
                  veil_report(error_text(error_number::permission_denied), "0001:0602"));
    // The rule went on with the first failure, and did not begin again for the second.
    EXPECT_EQ(sim.events,
              (std::vector<Event>{Event::version, Event::device_failure, Event::disk_reset,
                                  Event::extended_error, Event::version}));
}

TEST(frame_critical_error_rule, FileBeingClosedIsReleasedAndNotClosedAgainByTheEnd) {
    // Both marker closes share this description. Unqualified it strikes the first close, that of
    // the newly created file, and nth(2) picks the one made by close_all.
    const DosCall marker_close = DosCall::on(Service::close, kMarkerPath);
    const struct {
        const char* what;
        DosCall call;
        const char* address;
    } cases[] = {
        // Creating the marker gives a handle that is closed before the marker is opened.
        {"close of the created marker", marker_close, "0001:0300"},
        {"write that empties the marker", DosCall::on(Service::write, kMarkerPath), "0001:0300"},
        {"close of the marker at close_all", marker_close.nth(2), "0001:0300"},
        {"close of DOOR.SYS", DosCall::on(Service::close, kDoorSysPath), "0001:0900"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimDos sim;
        prepare_veil(sim);
        sim.stdout_is_console = true;
        sim.fail(c.call, Fault::critical(critical_code::not_ready));
        WatchedDos dos(sim);

        EXPECT_EQ(exit_code_of(run_gfxveil, dos), 0);
        EXPECT_TRUE(sim.fault_hit());
        // The whole text of the character service is compared, so a second report caused by
        // another attempt at the close would fail the row.
        EXPECT_EQ(dos.console_output_text,
                  veil_report(error_text(error_number::disk_not_ready), c.address));
        EXPECT_EQ(sim.open_handles(), 0u);
        // In each row the failing call comes after the marker was created, so the marker must be
        // there.
        EXPECT_TRUE(sim.exists(kMarkerPath));
    }
}

// How a GFXVEIL run with "RIP" at the graphics line ends: regularly, or with the report of a
// marker that may not be written (step 3) or of a DOOR.SYS that may only be read (the first
// write of the rewrite, after its message).
enum class VeilEnd { regular, read_only_marker, read_only_door_sys };

// The lines are views into the shared texts and carry no line endings, since the caller knows
// whether the output is a screen or redirected. The report is built for the case and therefore
// owned.
struct VeilEnding {
    std::vector<std::string_view> lines;
    std::string report;
};

VeilEnding veil_ending(VeilEnd end) {
    switch (end) {
        case VeilEnd::regular: return {{"", text::kVeilBanner, text::kChanging, ""}, ""};
        case VeilEnd::read_only_marker:
            return {{"", text::kVeilBanner},
                    veil_report(error_text(error_number::path_file_access_error), "0001:0300")};
        case VeilEnd::read_only_door_sys:
            return {{"", text::kVeilBanner, text::kChanging},
                    veil_report(error_text(error_number::path_file_access_error), "0001:0602")};
    }
    // Reached only with a value outside the enumeration, since each enumerator returns above.
    return {};
}

TEST(frame_end_program, KeyPromptFollowsAReportOnlyOnAConsoleForInputAndOutput) {
    // The first four rows go through all combinations of console and redirection for a report;
    // only console for both prompts. The last two show that a regular end does not prompt and that
    // a report after printed messages does.
    const struct {
        const char* what;
        bool stdout_console;
        bool stdin_console;
        VeilEnd end;
        bool prompts;
    } cases[] = {
        {"report, console", true, true, VeilEnd::read_only_marker, true},
        {"report, input redirected", true, false, VeilEnd::read_only_marker, false},
        {"report, output redirected", false, true, VeilEnd::read_only_marker, false},
        {"report, both redirected", false, false, VeilEnd::read_only_marker, false},
        {"regular end, console", true, true, VeilEnd::regular, false},
        {"report after the first message, console", true, true, VeilEnd::read_only_door_sys, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimDos sim;
        sim.add_file(kDoorSysPath, rip_door_sys(),
                     c.end == VeilEnd::read_only_door_sys ? attribute::read_only : 0);
        // A read-only marker makes GFXVEIL fail at step 3, before it touches DOOR.SYS, so the
        // output stops after the banner.
        if (c.end == VeilEnd::read_only_marker) sim.add_file(kMarkerPath, "", attribute::read_only);
        sim.stdout_is_console = c.stdout_console;
        sim.stdin_is_console = c.stdin_console;
        WatchedDos dos(sim);

        const VeilEnding ending = veil_ending(c.end);
        // Report and prompt keep the same bytes on screen and in a redirected file, so they stay
        // out of the loop that picks the line endings.
        const std::string after_report = ending.report + (c.prompts ? kKeyPrompt : "");
        std::string printed;
        for (std::string_view line : ending.lines)
            printed.append(line).append(c.stdout_console ? "\n" : "\r\n");

        EXPECT_EQ(exit_code_of(run_gfxveil, dos), 0);
        EXPECT_EQ(sim.output_text(), printed + after_report);
        // The character service must have carried exactly the report and the prompt, and none of
        // the ordinary lines.
        EXPECT_EQ(dos.console_output_text, after_report);
        EXPECT_EQ(sim.key_waits, c.prompts ? 1 : 0);
        if (c.prompts) {
            // The key is awaited after the prompt's text and before its closing CR LF.
            EXPECT_EQ(dos.output_at_key_wait, sim.output.size() - 2);
        }
    }
}

TEST(frame_end_program, BreakCheckingIsOffDuringTheRunAndHookAndBreakComeBackAtEveryEnd) {
    // Each of these six ends is run with break checking on and off and with and without an earlier
    // hook, 24 runs in all, because putting back a fixed value would pass for one starting state
    // and fail for the other.
    const struct {
        const char* what;
        ProgramEntry entry;
        // The unary plus turns the captureless lambdas into plain function pointers of this type.
        void (*prepare)(SimDos&);
    } ends[] = {
        {"GFXVEIL, regular end", run_gfxveil, prepare_veil},
        {"GFXVEIL, after a report", run_gfxveil,
         +[](SimDos& sim) {
             prepare_veil(sim);
             sim.add_file(kMarkerPath, "", attribute::read_only);
         }},
        {"GFXVEIL, after a device failure", run_gfxveil,
         +[](SimDos& sim) {
             prepare_veil(sim);
             sim.fail(DosCall::on(Service::read, kDoorSysPath),
                      Fault::critical(critical_code::not_ready));
         }},
        {"GFXLIFT, regular end", run_gfxlift, prepare_lift},
        {"GFXLIFT, after its trap handler", run_gfxlift,
         +[](SimDos& sim) { sim.add_file(kDoorSysPath, veiled_door_sys()); }},
        {"GFXLIFT, after a report", run_gfxlift,
         +[](SimDos& sim) {
             prepare_lift(sim);
             sim.fail(DosCall::stdout_byte(1), Fault::critical(critical_code::not_ready));
         }},
    };
    OutsideHandler outside;
    // The null entry stands for a machine without an earlier hook: null is then what must come
    // back at the end.
    CriticalErrorHandler* const hooks[] = {nullptr, &outside};
    for (const auto& end : ends) {
        for (const bool break_checking : {true, false}) {
            for (CriticalErrorHandler* const hook : hooks) {
                SCOPED_TRACE(::testing::Message() << end.what << ", break checking "
                                                  << break_checking << ", hook " << hook);
                SimDos sim;
                end.prepare(sim);
                sim.break_state = break_checking;
                sim.set_critical_error_handler(hook);
                WatchedDos dos(sim);

                EXPECT_EQ(exit_code_of(end.entry, dos), 0);
                // An empty list would let the loop below pass without checking anything. In the
                // last row, where the very first byte fails, the failing write itself supplies a
                // moment, because it is noted before it is passed on.
                ASSERT_FALSE(dos.at_output.empty());
                for (const WatchedDos::Moment& moment : dos.at_output) {
                    EXPECT_FALSE(moment.break_checking);
                    EXPECT_NE(moment.handler, nullptr);
                    // Null alone would not do as a check: with an outside hook in place, the
                    // handler must be neither null nor that hook while the program writes.
                    EXPECT_NE(moment.handler, hook);
                }
                EXPECT_EQ(sim.break_state, break_checking);
                EXPECT_EQ(sim.critical_handler(), hook);
            }
        }
    }
}

// A device failure while the console is examined comes before the break state is read, so
// the end must leave the break state as it found it.
TEST(frame_end_program, FailureBeforeTheBreakStateIsReadLeavesItAlone) {
    for (const bool break_checking : {true, false}) {
        SCOPED_TRACE(break_checking);
        SimDos sim;
        prepare_veil(sim);
        sim.break_state = break_checking;
        sim.fail(DosCall::on(Service::get_device_info, kStandardOutput),
                 Fault::critical(critical_code::not_ready));

        EXPECT_EQ(exit_code_of(run_gfxveil, sim), 0);
        // The report carries 0000:0000 because the failure comes before the main flow has set an
        // address.
        EXPECT_EQ(sim.output_text(),
                  veil_report(error_text(error_number::disk_not_ready), "0000:0000"));
        EXPECT_EQ(sim.break_state, break_checking);
        // No hook was installed before the run, so the program's handler must have been replaced
        // by null again.
        EXPECT_EQ(sim.critical_handler(), nullptr);
    }
}

TEST(frame_end_program, RefusedCloseAfterTheTrapHandlerIsReportedOnce) {
    SimDos sim;
    prepare_lift(sim);
    sim.stdout_is_console = true;
    sim.stdin_is_console = true;
    // The refused read sends the run to the trap handler with DOOR.SYS still open. The close that
    // the end then makes is refused as well, and by then no trap takes the failure.
    sim.fail(DosCall::on(Service::read, kDoorSysPath), Fault::error_of(dos_error::access_denied));
    sim.fail(DosCall::on(Service::close, kDoorSysPath), Fault::error_of(dos_error::access_denied));
    WatchedDos dos(sim);

    EXPECT_EQ(exit_code_of(run_gfxlift, dos), 0);
    // Both status lines appear because "changed" is printed before DOOR.SYS is read. The single
    // report belongs to the close, at the trap handler's last address.
    EXPECT_EQ(sim.output_text(),
              on_screen({"", text::kLiftBanner, text::kChanged, text::kNotChanged, ""}) +
                  lift_report(error_text(error_number::path_file_access_error), "0002:0300") +
                  kKeyPrompt);
    EXPECT_EQ(sim.key_waits, 1);
    EXPECT_EQ(sim.open_handles(), 0u);
    EXPECT_EQ(sim.contents(kDoorSysPath), veiled_door_sys());
}

TEST(frame_end_program, RefusedCloseAfterAReportIsReportedToo) {
    SimDos sim;
    prepare_veil(sim);
    sim.stdout_is_console = true;
    // The failed scan leaves DOOR.SYS open for the end to close.
    sim.fail(DosCall::on(Service::read, kDoorSysPath), Fault::error_of(dos_error::access_denied));
    sim.fail(DosCall::on(Service::close, kDoorSysPath), Fault::error_of(dos_error::access_denied));

    EXPECT_EQ(exit_code_of(run_gfxveil, sim), 0);
    // Two equal reports: the first for the read, the second for the close during the end. Both
    // show 0001:0500 because the end does not set an address of its own. With input not a console,
    // no prompt comes between them.
    EXPECT_EQ(sim.output_text(),
              on_screen({"", text::kVeilBanner}) +
                  veil_report(error_text(error_number::path_file_access_error), "0001:0500") +
                  veil_report(error_text(error_number::path_file_access_error), "0001:0500"));
    EXPECT_EQ(sim.open_handles(), 0u);
}

// A program of the frame's own, for what the two programs cannot show by themselves.
void print_three_lines(Program& program) {
    program.print_line(bytes_of("Hello"));
    program.print_line({});
    program.print_line(bytes_of("a\tb"));
    program.end_program();
}

// Has the shape of a program entry, so exit_code_of can run it like GFXVEIL and GFXLIFT.
void run_three_lines(Dos& dos) {
    run_program(dos, {{bytes_of("GFXTEST "), nullptr}, print_three_lines, nullptr});
}

TEST(frame_print_line, RedirectedOutputGetsTheBytesOneAtATimeAndCrLf) {
    SimDos sim;
    EXPECT_EQ(exit_code_of(run_three_lines, sim), 0);
    EXPECT_EQ(sim.output_text(), "Hello\r\n\r\na\tb\r\n");
    // One write call per byte: 5 + 2 for "Hello", 2 for the empty line and 3 + 2 for the last make
    // 14 calls for 14 bytes.
    EXPECT_EQ(static_cast<std::size_t>(sim.calls(Service::write)), sim.output.size());
}

TEST(frame_print_line, ScreenGetsTheTextAndTheScreensNewline) {
    SimDos sim;
    sim.stdout_is_console = true;
    EXPECT_EQ(exit_code_of(run_three_lines, sim), 0);
    EXPECT_EQ(sim.output_text(), "Hello\n\na\tb\n");
    // The screen has calls of its own, so the write service stays unused. The line endings are the
    // newline of the simulated screen, not CR LF.
    EXPECT_EQ(sim.calls(Service::write), 0);
}

// The banner follows the blank first line, CR LF.
DosCall first_banner_byte() { return DosCall::stdout_byte(redirected({""}).size() + 1); }

TEST(frame_print_line, LostBytesOfARedirectedOutputAreNotReported) {
    // All four are errors returned by the call, in contrast to the device failure of the next
    // test, which reaches the critical-error handler.
    const struct {
        const char* what;
        Fault fault;
    } cases[] = {
        {"full disk", Fault::short_write(0)},
        {"access denied", Fault::error_of(dos_error::access_denied)},
        {"sharing violation",
         Fault::error_of(dos_error::access_denied, dos_error::sharing_violation)},
        {"general failure", Fault::error_of(dos_error::general_failure)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimDos sim;
        prepare_veil(sim);
        sim.fail(first_banner_byte(), c.fault);
        WatchedDos dos(sim);

        EXPECT_EQ(exit_code_of(run_gfxveil, dos), 0);
        EXPECT_TRUE(sim.fault_hit());
        // Exactly one character is missing, the banner's first. Since each byte is a write of its
        // own, the next one is tried regardless and the rest of the output is complete.
        EXPECT_EQ(sim.output_text(), redirected({"", std::string_view(text::kVeilBanner).substr(1),
                                                 text::kChanging, ""}));
        EXPECT_EQ(dos.console_output_text, "");
        // The lost byte does not stop the work either: GFXVEIL still rewrites the file and leaves
        // its marker.
        EXPECT_EQ(sim.contents(kDoorSysPath), veiled_door_sys());
        EXPECT_TRUE(sim.exists(kMarkerPath));
    }
}

TEST(frame_print_line, DeviceFailureOfARedirectedOutputIsReported) {
    SimDos sim;
    prepare_veil(sim);
    sim.fail(first_banner_byte(), Fault::critical(critical_code::not_ready));

    EXPECT_EQ(exit_code_of(run_gfxveil, sim), 0);
    // The CR LF before the report is the blank line already printed. Nothing of the banner
    // follows, because the failure at its first byte ends the run before the marker is made.
    EXPECT_EQ(sim.output_text(),
              "\r\n" + veil_report(error_text(error_number::disk_not_ready), "0001:0200"));
    EXPECT_EQ(sim.contents(kDoorSysPath), rip_door_sys());
    EXPECT_FALSE(sim.exists(kMarkerPath));
}

// A table that holds nothing but a zero entry makes the report say "in line No line number". A
// null table leaves the line part out altogether.
constexpr LineEntry kNoLines[] = {{0, 0}};

TEST(frame_report, NumberWithoutTextAndAnyAddress) {
    // Numbers 1, 200 and 255 have no text of their own and share one wording. The address is
    // printed as two groups of four hexadecimal digits, so 0x0002 and 0x0009 become 0002:0009. The
    // double space comes from the module name, which is padded to eight characters.
    const struct {
        ModuleRecord module;
        void (*main_flow)(Program&);
        const char* report;
    } cases[] = {
        {{bytes_of("GFXVEIL "), nullptr},
         +[](Program& program) {
             program.at({0x0001, 0x0B00});
             program.files().fail(1);
         },
         "\r\nUnprintable error in module GFXVEIL  at address 0001:0B00\r\n"},
        {{bytes_of("GFXLIFT "), kNoLines},
         +[](Program& program) {
             program.at({0xABCD, 0x0EF0});
             program.files().fail(200);
         },
         "\r\nUnprintable error in line No line number in module GFXLIFT  at address "
         "ABCD:0EF0\r\n"},
        {{bytes_of("GFXVEIL "), nullptr},
         +[](Program& program) {
             program.at({0x0002, 0x0009});
             program.files().fail(255);
         },
         "\r\nUnprintable error in module GFXVEIL  at address 0002:0009\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        SimDos sim;
        WatchedDos dos(sim);
        // The module record changes from row to row, so the program is started here directly
        // instead of through an entry function. The end of the process arrives as an exception
        // carrying the exit code.
        try {
            run_program(dos, {c.module, c.main_flow, nullptr});
        } catch (const test::ProcessEnded& ended) {
            EXPECT_EQ(ended.exit_code, 0);
        }
        EXPECT_EQ(sim.output_text(), c.report);
        EXPECT_EQ(dos.console_output_text, c.report);
    }
}

}  // namespace
}  // namespace gfx
