// GFXVEIL.COM and GFXLIFT.COM on DOS itself, in DOSBox and on FreeDOS in QEMU. Each case of the
// table below is marked with the DOS it applies to; every case for one DOS runs in one start of
// it, each in a folder of its own, and each is then checked as a test of its own: the exact
// bytes of redirected output, DOOR.SYS byte for byte, the marker, the exit code and, where the
// harness ran the program on the console, the text screen.
//
// DOSBox implements DOS in its own way: it never raises a critical error and keeps no file
// attributes, so those cases run on FreeDOS, a real DOS kernel. DOSBox can pretend to be an
// older DOS, so the version cases run there.
//
// Under ctest a setup test starts each DOS once (--run-dosbox, --run-freedos) and the checks
// read what it left; run by hand, the program starts each itself before its first check.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "cannot_run.h"
#include "door_sys.h"
#include "dosbox_session.h"
#include "freedos_session.h"
#include "memory_cases.h"
#include "node_batch_cases.h"
#include "test_files.h"
#include "text_screen.h"
#include "transcripts.h"

namespace {

using namespace e2e;
using namespace gfx::support;
using namespace dos_e2e;
namespace fs = std::filesystem;
namespace en = gfx::error_number;

const fs::path kComDir = GFX_DOS_COM_DIR;
const fs::path kFreeDosFloppy = GFX_FREEDOS_FLOPPY;
const fs::path kDistDir = GFX_DOS_DIST_DIR;

const std::string kGfxveil = "\\GFXVEIL.COM";
const std::string kGfxlift = "\\GFXLIFT.COM";
const std::string kHarness = "\\HARNESS.COM";

// A case that names its own folder or drive, such as a node batch edited for it, writes these
// in its files, commands and expected files; each DOS puts in the folder the case has in its
// start and the drive the cases are on.
const std::string kThisCase = "{CASE}";
const std::string kThisDrive = "{DRIVE}";
const std::string kOtherDrive = "{OTHER}";  // the second drive, where a case is on it

// ---------------------------------------------------------------------------------------------
// What the programs write.

// A line as print_line takes it: the text without its CR LF.
std::string text_of(const std::string& line) { return line.substr(0, line.size() - 2); }

// ---------------------------------------------------------------------------------------------
// The critical errors the harness plays, as DOS lays them out.

// AH of INT 24h: bit 0 a write, bits 1-2 the area (3: data, 2: directory), bits 3-5 fail,
// retry and ignore allowed, bit 7 a failure that is not a disk error.
constexpr int kDiskReadData = 0x3E;
constexpr int kDiskWriteData = 0x3F;
constexpr int kDiskWriteDirectory = 0x3D;
constexpr int kDeviceWrite = 0xB9;
// Device attribute words: a block device, and a character device (bit 15).
constexpr int kBlockDevice = 0x0000;
constexpr int kCharacterDevice = 0x8000;

namespace failure {
constexpr int write_protected = 0x00;
constexpr int unknown_unit = 0x01;
constexpr int not_ready = 0x02;
constexpr int media = 0x07;
constexpr int out_of_paper = 0x09;
constexpr int write_fault = 0x0A;
constexpr int general = 0x0C;
}  // namespace failure

// On the nth call of INT 21h function `function`, INT 24h with failure code `code`; the next
// function 59h then answers `extended` when it is not 0.
std::string fault(int function, int nth, int code, int flags, int attribute = kBlockDevice,
                  int extended = 0) {
    char option[40];
    std::snprintf(option, sizeof option, "/X%02X,%X,%02X,%02X,%04X,%X", function, nth, code, flags,
                  attribute, extended);
    return option;
}

// DOS's own error codes, for a call that it refuses without a critical error.
namespace refused {
constexpr int too_many_open_files = 0x04;
constexpr int access_denied = 0x05;
constexpr int no_more_files = 0x12;
constexpr int sharing_violation = 0x20;
constexpr int lock_violation = 0x21;
constexpr int cannot_make_entry = 0x52;
}  // namespace refused

// On the nth call of INT 21h function `function`, carry set and AX = `code`, as DOS answers a
// call it refuses (a file server, a lock, a full directory), with no INT 24h; a function 59h
// right after it answers `extended`, or `code` when that is left out.
std::string refusal(int function, int nth, int code, int extended = -1) {
    char option[32];
    if (extended < 0)
        std::snprintf(option, sizeof option, "/E%02X,%X,%X", function, nth, code);
    else
        std::snprintf(option, sizeof option, "/E%02X,%X,%X,%X", function, nth, code, extended);
    return option;
}

// ---------------------------------------------------------------------------------------------
// The table.

struct ProgramRun {
    std::string program;
    std::optional<std::string> harness;  // the harness's options when it runs the program
    bool console = false;                // standard output left on the screen
    std::string input;                   // standard input from this file or device
    DosVersion version;
    std::string output;  // what a redirected standard output receives

    ProgramRun& through(std::string options) {
        harness = std::move(options);
        return *this;
    }
    // On the console the key prompt may wait, so the harness keeps a key coming.
    ProgramRun& on_console(std::string options = {}) {
        harness = "/K" + (options.empty() ? "" : " " + options);
        console = true;
        return *this;
    }
    ProgramRun& input_from(std::string name) {
        input = std::move(name);
        return *this;
    }
    ProgramRun& under(int major, int minor) {
        version = {major, minor};
        return *this;
    }
};

ProgramRun veil(std::string output) {
    return ProgramRun{kGfxveil, {}, false, {}, {}, std::move(output)};
}
ProgramRun lift(std::string output) {
    return ProgramRun{kGfxlift, {}, false, {}, {}, std::move(output)};
}

// The DOS a case applies to.
enum DosKind : unsigned { kDosBox = 1, kFreeDos = 2, kEveryDos = kDosBox | kFreeDos };

std::string cases_drive(DosKind dos) { return dos == kDosBox ? "C:" : "A:"; }
std::string second_drive(DosKind dos) { return dos == kDosBox ? "D:" : "B:"; }

std::string placed(std::string text, DosKind dos, std::size_t folder) {
    for (const auto& [token, value] :
         {std::pair{kThisCase, case_folder(folder)}, std::pair{kThisDrive, cases_drive(dos)},
          std::pair{kOtherDrive, second_drive(dos)}})
        for (std::size_t at = text.find(token); at != std::string::npos;
             at = text.find(token, at + value.size()))
            text.replace(at, token.size(), value);
    return text;
}

struct DosCase {
    std::string name;
    unsigned doses;
    std::vector<FolderFile> files;
    bool read_only_folder = false;
    bool write_protected = false;        // on a disk that cannot be written to
    bool needs_read_only_files = false;  // meaningful only when DOSBox honours 0444
    std::vector<ProgramRun> runs;
    std::optional<std::string> door_after;       // none: no DOOR.SYS afterwards
    std::optional<std::string> marker_after;     // none: no marker afterwards
    std::optional<TextScreen> screen;            // after the console run
    std::vector<std::uint8_t> returned_answers;  // from the INT 24h calls that came back
    std::optional<bool> break_checking_after;    // where the harness switched it on first
    std::optional<int> typed_ahead_left;         // where the harness typed two keys ahead
    std::optional<std::uint16_t> block;          // the memory block of the last run (/H)
    std::optional<std::uint16_t> stack_floor;    // where the stack's reserve begins (/S)
    bool no_key_left = false;                    // nothing left to read after the last run
    std::string table_failure;                   // the table could not be made as it should
    bool on_drive_d = false;                     // the folder is on D:, the programs on C:
    std::vector<FolderFile> other_files_after;   // besides DOOR.SYS and the marker
    bool root_untouched = false;                 // nothing made in the root of C:
    std::optional<int> most_dos_calls;           // of the last run, which the harness counted

    DosCase(std::string case_name, unsigned on) : name(std::move(case_name)), doses(on) {}
    DosCase& door(const std::string& bytes, mode_t mode = 0644) {
        files.push_back({kDoorSys, bytes, mode});
        if (mode == 0444) needs_read_only_files = true;
        return *this;
    }
    DosCase& marker(const std::string& bytes = {}, mode_t mode = 0644) {
        files.push_back({kMarker, bytes, mode});
        if (mode == 0444) needs_read_only_files = true;
        return *this;
    }
    DosCase& in_read_only_folder() {
        read_only_folder = true;
        needs_read_only_files = true;
        return *this;
    }
    DosCase& on_write_protected_disk() {
        write_protected = true;
        return *this;
    }
    DosCase& then(ProgramRun run) {
        runs.push_back(std::move(run));
        return *this;
    }
    DosCase& leaves(std::optional<std::string> door, std::optional<std::string> marker) {
        door_after = std::move(door);
        marker_after = std::move(marker);
        return *this;
    }
    DosCase& shows(TextScreen expected) {
        screen = std::move(expected);
        return *this;
    }
    DosCase& keeps_break_checking_on() {
        break_checking_after = true;
        return *this;
    }
    DosCase& leaves_typed_ahead(int keys) {
        typed_ahead_left = keys;
        return *this;
    }
    DosCase& making_at_most(int dos_calls) {
        most_dos_calls = dos_calls;
        return *this;
    }
    DosCase& with_answers(std::vector<std::uint8_t> answers) {
        returned_answers = std::move(answers);
        return *this;
    }
    DosCase& in_block(std::uint16_t paragraphs) {
        block = paragraphs;
        return *this;
    }
    DosCase& leaves_no_key() {
        no_key_left = true;
        return *this;
    }
};

// A program run on the console from `start`: its lines through print_line, then whatever it
// wrote through DOS (a report and the key prompt).
TextScreen console_run(TextScreen start, const std::vector<std::string>& lines,
                       const std::string& through_dos = {}) {
    start.program_start();
    for (const std::string& line : lines) start.print_line(line);
    start.dos_write(through_dos);
    return start;
}

TextScreen cursor_at(TextScreen screen, int row, int column) {
    screen.place_cursor(row, column);
    return screen;
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// Each program in memory blocks of the sizes of memory_cases.h. A run that goes ahead gives
// what it gives in a full segment (RipLineIsVeiled, and GFXLIFT's half of
// RoundTripGivesBackEveryByte); a refused one touches no file.
std::vector<DosCase> memory_block_cases(const DoorSys& rip) {
    const std::optional<std::uint16_t> veil_need = memory_need(kComDir, "GFXVEIL");
    const std::optional<std::uint16_t> lift_need = memory_need(kComDir, "GFXLIFT");
    const std::optional<std::uint16_t> veil_reserve = stack_reserve(kComDir, "GFXVEIL");
    const std::optional<std::uint16_t> lift_reserve = stack_reserve(kComDir, "GFXLIFT");
    if (!veil_need || !lift_need || !veil_reserve || !lift_reserve) {
        DosCase missing("MemoryNeedsWrittenByTheBuild", kEveryDos);
        missing.table_failure = "no GFXVEIL.MEM or GFXLIFT.MEM in " + kComDir.string();
        return {missing};
    }
    const std::string veiled_rip = veiled(rip);
    std::vector<DosCase> cases;
    for (const MemoryCase& row : memory_cases(*veil_need, *lift_need)) {
        const bool is_veil = row.program == "GFXVEIL";
        const std::uint16_t need = is_veil ? *veil_need : *lift_need;
        // In the smallest block the stack has its reserve and no more: how deep it goes
        // there is measured.
        const auto floor =
            static_cast<std::uint16_t>(need * 16 - (is_veil ? *veil_reserve : *lift_reserve));
        const bool measured = row.runs && row.paragraphs == need;
        const std::string harness =
            "/H" + hex4(row.paragraphs) + (measured ? " /S" + hex4(floor) : "");
        DosCase c(row.name, kEveryDos);
        if (measured) c.stack_floor = floor;
        if (is_veil) {
            c.door(rip.bytes());
            if (row.runs)
                c.then(veil(kVeilBanner + kEnabledRun).through(harness)).leaves(veiled_rip, "");
            else
                c.then(veil(memory_refusal(row.program, need)).through(harness))
                    .leaves(rip.bytes(), std::nullopt);
        } else {
            c.door(veiled_rip).marker();
            if (row.runs)
                c.then(lift(kLiftBanner + kChangedRun).through(harness))
                    .leaves(rip.bytes(), std::nullopt);
            else
                c.then(lift(memory_refusal(row.program, need)).through(harness))
                    .leaves(veiled_rip, "");
        }
        // A refusal leaves break checking as it found it.
        if (!row.runs) {
            *c.runs.back().harness = "/B " + *c.runs.back().harness;
            c.keeps_break_checking_on();
        }
        cases.push_back(c.in_block(row.paragraphs));
    }
    // The deepest path, a critical error and its report, in the smallest block: as
    // GfxveilDiskNotReady gives it in a full segment.
    const auto floor = static_cast<std::uint16_t>(*veil_need * 16 - *veil_reserve);
    const std::string harness = "/H" + hex4(*veil_need) + " /S" + hex4(floor) + " " +
                                fault(0x3F, 1, failure::not_ready, kDiskReadData);
    cases.push_back(
        DosCase("GfxveilReportInTheSmallestBlock", kEveryDos)
            .door(rip.bytes())
            .then(veil(kVeilBanner +
                       veil_report(error_text(error_number::disk_not_ready), "0001:0500"))
                      .through(harness))
            .leaves(rip.bytes(), "")
            .in_block(*veil_need));
    cases.back().stack_floor = floor;
    return cases;
}

// A text as it ships, empty where it is missing.
std::string shipped_text(const std::string& name) {
    return read_bytes(kDistDir / name).value_or("");
}

// GFXVEIL.DOC as it ships, its lines joined into one: each line break and the indent after it
// become one space, so that a sentence reads the same wherever the text breaks it.
std::string flowed_manual() {
    const std::string doc = shipped_text("GFXVEIL.DOC");
    std::string flowed;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (doc[i] == '\r' && i + 1 < doc.size() && doc[i + 1] == '\n') {
            i += 2;
            while (i < doc.size() && doc[i] == ' ') ++i;
            --i;
            flowed += ' ';
        } else {
            flowed += doc[i];
        }
    }
    return flowed;
}

// What the manual has between `before` and the next `until`; none when `before` is not there.
std::optional<std::string> manual_text_after(const std::string& flowed, const std::string& before,
                                             char until) {
    const std::size_t at = flowed.find(before);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + before.size();
    const std::size_t to = flowed.find(until, from);
    if (to == std::string::npos) return std::nullopt;
    return flowed.substr(from, to - from);
}

// NODE1.BAT as it ships, edited for the case's folder as the node directory (or a missing
// one inside it) and the test door, and called from the root of the drive.
std::vector<DosCase> node_batch_dos_cases() {
    const std::string shipped = shipped_text(kNodeBatch);
    std::vector<DosCase> cases;
    for (const NodeBatchCase& row : node_batch_cases()) {
        const bool on_d = row.drive != "C:";
        const std::string drive = on_d ? kOtherDrive : kThisDrive;
        const std::string node = "\\" + kThisCase + (row.node_exists ? "" : "\\NONODE");
        const std::optional<std::string> batch = edited_node_batch(shipped, drive, node, kTestDoor);
        DosCase c(row.name, kEveryDos);
        if (!batch) {
            c.table_failure = (kDistDir / kNodeBatch).string() +
                              " is missing, or holds a line to edit that no REM EDIT marks";
            cases.push_back(c);
            continue;
        }
        c.files.push_back({kNodeBatch, *batch});
        c.files.push_back({kTestDoorBatch, kTestDoorLines});
        if (row.node_exists) c.door(row.door_sys);
        const std::string batch_path =
            (on_d ? kOtherDrive : "") + "\\" + kThisCase + "\\" + kNodeBatch;
        ProgramRun run{"CD \\\r\nCALL " + batch_path, {}, true, {}, {}, {}};
        c.on_drive_d = on_d;
        c.then(run).leaves(row.door_after, std::nullopt);
        c.other_files_after.push_back({kNodeBatch, *batch});
        c.other_files_after.push_back({kTestDoorBatch, kTestDoorLines});
        if (row.seen_by_door) c.other_files_after.push_back({kDoorSaw, *row.seen_by_door});
        if (row.log) c.other_files_after.push_back({kNodeLog, *row.log});
        c.root_untouched = true;
        cases.push_back(c);
    }
    return cases;
}

// The key prompt's wait takes a whole key: an extended key's scan code as well as its 00, so
// that the door or COMMAND.COM that runs next finds nothing that nobody pressed. The harness
// gives the key once the prompt has discarded the keys typed before it. FreeDOS's console
// passes over the word that Ctrl-Break leaves, as no key at all, so there the prompt would
// wait on for a key that the harness never gives. Each run there takes seconds, as the report
// comes only once the search for line 20 has gone to its limit, so FreeDOS runs one extended
// key and Ctrl-C.
std::vector<DosCase> key_prompt_cases() {
    const std::vector<std::tuple<std::string, int, unsigned>> keys = {
        {"Space", 0x3920, kDosBox},   {"F1", 0x3B00, kEveryDos},      {"CursorUp", 0x4800, kDosBox},
        {"CtrlC", 0x2E03, kEveryDos}, {"CtrlBreak", 0x0000, kDosBox},
    };
    std::vector<DosCase> cases;
    for (const auto& [name, key, doses] : keys)
        cases.push_back(
            DosCase("KeyPromptTakesAllOf" + name, doses)
                .then(veil("").through("/A" + hex4(static_cast<unsigned>(key))))
                .leaves("", "")
                .shows(console_run(
                    TextScreen::cleared(), {"", text::kVeilBanner},
                    veil_report(error_text(error_number::bad_record_number), "0001:0500") +
                        kKeyPrompt))
                .leaves_no_key());
    for (DosCase& c : cases) c.runs.back().console = true;
    return cases;
}

std::vector<DosCase> dos_cases() {
    const std::optional<std::string> none;
    const std::string empty;
    const DoorSys rip = door_sys("RIP");
    const DoorSys gr = door_sys("GR");
    const std::string eighteen_lines = crlf_lines(1, 18);
    const std::string veiled_rip = veiled(rip);
    const std::string enabled = text_of(kEnabled);
    const std::string changed = text_of(kChanged);
    const std::string not_changed = text_of(kNotChanged);
    const std::vector<std::string> veil_lines = {"", text::kVeilBanner, enabled, ""};

    std::vector<DosCase> cases = {
        // Redirected output, the files and the exit code.
        DosCase("RipLineIsVeiled", kEveryDos)
            .door(rip.bytes())
            .then(veil(kVeilBanner + kEnabledRun))
            .leaves(veiled_rip, empty),
        DosCase("GrLineIsLeftAloneAndStaleMarkerRemoved", kEveryDos)
            .door(gr.bytes())
            .marker("left over\r\n")
            .then(veil(kVeilBanner + kNotEnabled + kCrLf))
            .leaves(gr.bytes(), none),
        DosCase("NgLineIsLeftAlone", kEveryDos)
            .door(door_sys("NG").bytes())
            .then(veil(kVeilBanner + kNotEnabled + kCrLf))
            .leaves(door_sys("NG").bytes(), none),
        DosCase("LowerCaseRipIsLeftAlone", kEveryDos)
            .door(door_sys("rip").bytes())
            .then(veil(kVeilBanner + kNotEnabled + kCrLf))
            .leaves(door_sys("rip").bytes(), none),
        DosCase("RoundTripGivesBackEveryByte", kEveryDos)
            .door(rip.bytes())
            .then(veil(kVeilBanner + kEnabledRun))
            .then(lift(kLiftBanner + kChangedRun))
            .leaves(rip.bytes(), none),
        DosCase("MissingDoorSysIsBadRecordAndLeftEmpty", kEveryDos)
            .then(veil(kVeilBanner +
                       veil_report(error_text(error_number::bad_record_number), "0001:0500")))
            .leaves(empty, empty),
        DosCase("FewerThanNineteenLineEndsIsBadRecord", kEveryDos)
            .door(eighteen_lines)
            .then(veil(kVeilBanner +
                       veil_report(error_text(error_number::bad_record_number), "0001:0500")))
            .leaves(eighteen_lines, empty),
        DosCase("NoMarkerMeansNotChanged", kEveryDos)
            .door(veiled_rip)
            .then(lift(kLiftBanner + kNotChangedRun))
            .leaves(veiled_rip, none),
        DosCase("MarkerWithoutDoorSysLeavesItEmpty", kEveryDos)
            .marker()
            .then(lift(kLiftBanner + kChangedThenFailed))
            .leaves(empty, none),
        DosCase("ReadOnlyDoorSysWithRipFailsRewrite", kEveryDos)
            .door(rip.bytes(), 0444)
            .then(veil(kVeilBanner + kEnabled +
                       veil_report(error_text(error_number::path_file_access_error), "0001:0602")))
            .leaves(rip.bytes(), empty),
        DosCase("ReadOnlyDoorSysWithGrIsNotLifted", kEveryDos)
            .door(gr.bytes(), 0444)
            .marker()
            .then(lift(kLiftBanner + kChangedThenFailed))
            .leaves(gr.bytes(), none),
        DosCase("ReadOnlyMarkerFailsCreation", kEveryDos)
            .door(rip.bytes())
            .marker("kept\r\n", 0444)
            .then(veil(kVeilBanner +
                       veil_report(error_text(error_number::path_file_access_error), "0001:0300")))
            .leaves(rip.bytes(), "kept\r\n"),
        // DOSBox deletes a read-only file where DOS refuses to, so the refusal comes from a
        // folder in which nothing may be deleted.
        DosCase("MarkerThatCannotBeDeletedStays", kDosBox)
            .door(veiled_rip)
            .marker({}, 0444)
            .in_read_only_folder()
            .then(lift(kLiftBanner + kNotChangedRun))
            .then(lift(kLiftBanner + kNotChangedRun))
            .leaves(veiled_rip, empty),
        DosCase("Dos2RequiresNewerDos", kDosBox)
            .door(rip.bytes())
            .then(veil(kRequiresDos).under(2, 0))
            .then(lift(kRequiresDos).under(2, 0))
            .leaves(rip.bytes(), none),
        // A start that fails leaves break checking as it found it.
        DosCase("Dos2LeavesBreakCheckingAlone", kDosBox)
            .door(rip.bytes())
            .then(veil(kRequiresDos).under(2, 0).through("/B"))
            .leaves(rip.bytes(), none)
            .keeps_break_checking_on(),
        DosCase("Dos1EndsSilently", kDosBox)
            .door(rip.bytes())
            .then(veil("").under(1, 0))
            .then(lift("").under(1, 0))
            .leaves(rip.bytes(), none),

        // What only a real DOS shows. A node directory on a write-protected floppy: the first
        // write DOS tries raises a critical error, and the marker there cannot be deleted.
        DosCase("WriteProtectedNodeFloppyIsPermissionDenied", kFreeDos)
            .door(rip.bytes())
            .on_write_protected_disk()
            .then(veil(kVeilBanner +
                       veil_report(error_text(error_number::permission_denied), "0001:0300")))
            .then(lift(kLiftBanner + kNotChangedRun))
            .leaves(rip.bytes(), none),
        DosCase("WriteProtectedNodeFloppyKeepsTheMarker", kFreeDos)
            .door(veiled_rip)
            .marker()
            .on_write_protected_disk()
            .then(lift(kLiftBanner + kNotChangedRun))
            .leaves(veiled_rip, empty),
        // A read-only attribute kept on the disk: DOS will not delete the file.
        DosCase("ReadOnlyMarkerIsNotDeleted", kFreeDos)
            .door(veiled_rip)
            .marker({}, 0444)
            .then(lift(kLiftBanner + kNotChangedRun))
            .then(lift(kLiftBanner + kNotChangedRun))
            .leaves(veiled_rip, empty),

        // The console, through the harness.
        // Without a key prompt the keyboard is never read.
        DosCase("ScreenAfterRegularRun", kEveryDos)
            .door(rip.bytes())
            .then(veil("").on_console("/B /T"))
            .leaves(veiled_rip, empty)
            .shows(console_run(TextScreen::cleared(), veil_lines))
            .keeps_break_checking_on()
            .leaves_typed_ahead(2),
        DosCase("ScreenAfterLiftWithoutMarker", kEveryDos)
            .door(veiled_rip)
            .then(lift("").on_console())
            .leaves(veiled_rip, none)
            .shows(console_run(TextScreen::cleared(), {"", text::kLiftBanner, not_changed, ""})),
        // The key prompt throws away the keys typed ahead, then waits for a new one.
        DosCase("ScreenAfterReportWithKeyPromptAnswered", kEveryDos)
            .door(rip.bytes())
            .marker("kept\r\n", 0444)
            .then(veil("").on_console("/B /T"))
            .leaves(rip.bytes(), "kept\r\n")
            .shows(console_run(
                TextScreen::cleared(), {"", text::kVeilBanner},
                veil_report(error_text(error_number::path_file_access_error), "0001:0300") +
                    kKeyPrompt))
            .keeps_break_checking_on()
            .leaves_typed_ahead(0),
        DosCase("InputFromNulShowsReportWithoutKeyPrompt", kEveryDos)
            .door(rip.bytes())
            .marker("kept\r\n", 0444)
            .then(veil("").on_console().input_from("NUL"))
            .leaves(rip.bytes(), "kept\r\n")
            .shows(console_run(
                TextScreen::cleared(), {"", text::kVeilBanner},
                veil_report(error_text(error_number::path_file_access_error), "0001:0300"))),
        DosCase("CursorOnLastRowScrollsTheRowsAboveIt", kEveryDos)
            .door(rip.bytes())
            .then(veil("").on_console("/F /P18,00"))
            .leaves(veiled_rip, empty)
            .shows(console_run(cursor_at(TextScreen::filled(), 24, 0), veil_lines)),
        DosCase("StartInTheMiddleOfARow", kEveryDos)
            .door(rip.bytes())
            .then(veil("").on_console("/F /P05,28"))
            .leaves(veiled_rip, empty)
            .shows(console_run(cursor_at(TextScreen::filled(), 5, 40), veil_lines)),
        DosCase("FortyColumnsWrapLongLines", kEveryDos)
            .door(rip.bytes())
            .then(veil("").on_console("/M01"))
            .leaves(veiled_rip, empty)
            .shows(console_run(TextScreen::cleared(40), veil_lines)),
        // The monochrome text mode keeps its screen at B000h instead of B800h.
        DosCase("MonochromeTextMode", kEveryDos)
            .door(rip.bytes())
            .then(veil("").on_console("/M07"))
            .leaves(veiled_rip, empty)
            .shows(console_run(TextScreen::cleared(), veil_lines)),
        // In a graphics mode the lines go through the BIOS; the screen holds no text to read.
        DosCase("GraphicsModeRunsThrough", kEveryDos)
            .door(rip.bytes())
            .then(veil("").on_console("/M13"))
            .leaves(veiled_rip, empty),
        // The report of a failure while the end closes DOOR.SYS is exactly 80 columns long.
        DosCase("ReportOfEightyColumnsWraps", kEveryDos)
            .door(veiled_rip)
            .marker()
            .then(lift("").on_console(fault(0x3F, 1, failure::not_ready, kDiskReadData) + " " +
                                      fault(0x3E, 1, failure::write_protected, kDiskWriteData) +
                                      " " +
                                      fault(0x0D, 1, failure::write_protected, kDiskWriteData)))
            .leaves(veiled_rip, none)
            .shows(console_run(
                TextScreen::cleared(), {"", text::kLiftBanner, changed, not_changed, ""},
                lift_report(error_text(error_number::permission_denied), "0002:0300") + kKeyPrompt))
            .with_answers({0}),
    };

    // Files of 32768 bytes and more: the rewrites count in 32 bits on DOS as well. Every byte
    // moved is a few DOS calls, which the emulated PC under FreeDOS makes far more slowly than
    // DOSBox, so only the first of them runs there too.
    for (const std::size_t length : {32768, 40000, 70000}) {
        const DoorSys door = door_sys("RIP", length);
        cases.push_back(DosCase("RoundTripOf" + std::to_string(length) + "Bytes",
                                length == 32768 ? kEveryDos : kDosBox)
                            .door(door.bytes())
                            .then(veil(kVeilBanner + kEnabledRun))
                            .then(lift(kLiftBanner + kChangedRun))
                            .leaves(door.bytes(), none));
    }

    // The programs' INT 21h calls, which the harness counts. The sample DOOR.SYS fits in one
    // window of the disk buffer, of 8 KiB; a 70,000-byte one takes nine. Each window is read
    // and written back with a pointer move before each (four calls); where the moves cross from one
    // window to the next, a transfer that spans both reads each once more and writes the first back
    // again (six more): the calls grow with the windows, not with the bytes.
    const std::string sample = read_bytes(GFX_SAMPLE_DOOR_SYS).value();
    const std::string veiled_sample = veiled(sample, graphics_line(sample).value());
    const DoorSys large = door_sys("RIP", 70000);
    const int windows = (70000 + 8191) / 8192;
    const int most_for_large = 40 + 10 * windows;
    cases.push_back(DosCase("GfxveilOnTheSampleMakesFewDosCalls", kEveryDos)
                        .door(sample)
                        .then(veil(kVeilBanner + kEnabledRun).through(""))
                        .leaves(veiled_sample, empty)
                        .making_at_most(40));
    cases.push_back(DosCase("GfxliftOnTheSampleMakesFewDosCalls", kEveryDos)
                        .door(veiled_sample)
                        .marker()
                        .then(lift(kLiftBanner + kChangedRun).through(""))
                        .leaves(sample, none)
                        .making_at_most(40));
    cases.push_back(DosCase("GfxveilCallsGrowWithWindowsNotBytes", kDosBox)
                        .door(large.bytes())
                        .then(veil(kVeilBanner + kEnabledRun).through(""))
                        .leaves(veiled(large), empty)
                        .making_at_most(most_for_large));
    cases.push_back(DosCase("GfxliftCallsGrowWithWindowsNotBytes", kDosBox)
                        .door(veiled(large))
                        .marker()
                        .then(lift(kLiftBanner + kChangedRun).through(""))
                        .leaves(large.bytes(), none)
                        .making_at_most(most_for_large));

    // Each row of the critical-error rule, played by the harness in the middle of a call of
    // GFXVEIL on a "RIP" DOOR.SYS: the report follows what the run wrote before the call, and
    // DOOR.SYS is left as it was and the marker empty unless a row says otherwise. Where the
    // device is a printer, standard output goes to it and its first byte fails.
    const std::string rip_bytes = rip.bytes();
    const auto veil_fails = [&](const std::string& name, const std::string& faults,
                                std::uint16_t error, const std::string& address,
                                const std::string& before) {
        return DosCase("Gfxveil" + name, kEveryDos)
            .door(rip_bytes)
            .then(veil(before + veil_report(error_text(error), address)).through(faults))
            .leaves(rip_bytes, empty);
    };
    // The missing marker costs an open that fails, a create, a close and a second open, so the
    // open of DOOR.SYS is the third call of 3Dh and its close the third of 3Eh. Redirected output
    // goes out a line per call of 40h: the blank line, the banner, the marker's cut, the "being
    // changed" line and the last blank line come before anything is written to DOOR.SYS. "GR"
    // and the moved bytes wait in the window, which its close writes back with one 40h: that is
    // where a disk that fails a write now fails, at step 9 rather than at 6.2, and DOOR.SYS is
    // left as it was.
    const int write_back = 6;
    const std::vector<DosCase> critical = {
        veil_fails("WriteProtectedCreateIsPermissionDeniedAfterDiskReset",
                   fault(0x3C, 1, failure::write_protected, kDiskWriteDirectory) + " " +
                       fault(0x0D, 1, failure::write_protected, kDiskWriteDirectory),
                   en::permission_denied, "0001:0300", kVeilBanner)
            .leaves(rip_bytes, none)
            .with_answers({0}),
        veil_fails("UnknownUnitIsDeviceUnavailable",
                   fault(0x3D, 3, failure::unknown_unit, kDiskReadData), en::device_unavailable,
                   "0001:0400", kVeilBanner),
        veil_fails("PrinterOutOfPaper",
                   fault(0x40, 1, failure::out_of_paper, kDeviceWrite, kCharacterDevice),
                   en::out_of_paper, "0001:0100", "")
            .leaves(rip_bytes, none),
        veil_fails("WriteFaultIsDeviceFault",
                   fault(0x40, write_back, failure::write_fault, kDiskWriteData), en::device_fault,
                   "0001:0900", kVeilBanner + kEnabledRun),
        veil_fails("WriteProtectedDoorSysFailsAtTheClose",
                   fault(0x40, write_back, failure::write_protected, kDiskWriteData),
                   en::permission_denied, "0001:0900", kVeilBanner + kEnabledRun),
        veil_fails("DiskNotReady", fault(0x3F, 1, failure::not_ready, kDiskReadData),
                   en::disk_not_ready, "0001:0500", kVeilBanner),
        veil_fails("UnknownMediaIsDiskMediaError", fault(0x3E, 1, failure::media, kDiskWriteData),
                   en::disk_media_error, "0001:0300", kVeilBanner),
        veil_fails("CharacterDeviceNotReadyIsDeviceTimeout",
                   fault(0x40, 1, failure::not_ready, kDeviceWrite, kCharacterDevice),
                   en::device_timeout, "0001:0100", "")
            .leaves(rip_bytes, none),
        // The rule reads bit 7 of the attribute word's low byte, not the character-device
        // bit 15: a device with bit 7 set counts as a disk even when DOS says otherwise.
        veil_fails("NotReadyDeviceWithAttributeBit7CountsAsDisk",
                   fault(0x40, 1, failure::not_ready, kDeviceWrite, kCharacterDevice | 0x20C0),
                   en::disk_not_ready, "0001:0100", "")
            .leaves(rip_bytes, none),
        veil_fails("OtherFailureIsDeviceIoError", fault(0x3F, 1, failure::general, kDiskReadData),
                   en::device_io_error, "0001:0500", kVeilBanner),
        veil_fails("SharingViolationIsPermissionDenied",
                   fault(0x3D, 3, failure::general, kDiskReadData, kBlockDevice, 32),
                   en::permission_denied, "0001:0400", kVeilBanner),
        veil_fails("LockViolationOutranksNotReady",
                   fault(0x3F, 1, failure::not_ready, kDiskReadData, kBlockDevice, 33),
                   en::permission_denied, "0001:0500", kVeilBanner),
        veil_fails("CloseOfDoorSysNotReady", fault(0x3E, 3, failure::not_ready, kDiskWriteData),
                   en::disk_not_ready, "0001:0900", kVeilBanner + kEnabledRun)
            .leaves(veiled_rip, empty),
    };
    cases.insert(cases.end(), critical.begin(), critical.end());

    // The calls that DOS refuses with an error code and no critical error, each row played by
    // the harness on the call the program makes in a run of GFXVEIL on a "RIP" DOOR.SYS (the
    // numbering as above: the second 3Dh reopens the new marker, the third opens DOOR.SYS).
    // The report is what the file layer's table of DOS conditions gives for it. A refused
    // write-back at the close is the close's failure: DOOR.SYS keeps RIP, never "GR" with a
    // log that says "being changed!".
    const std::vector<DosCase> refusals = {
        veil_fails("WriteBackRefusedAtTheCloseIsPathFileAccessError",
                   refusal(0x40, write_back, refused::access_denied), en::path_file_access_error,
                   "0001:0900", kVeilBanner + kEnabledRun),
        veil_fails("WriteBackRefusedByALockIsPermissionDenied",
                   refusal(0x40, write_back, refused::access_denied, refused::lock_violation),
                   en::permission_denied, "0001:0900", kVeilBanner + kEnabledRun),
        // The write-back went through; the close itself is refused, and the second close the
        // file layer makes then closes the handle.
        veil_fails("CloseRefusedAfterTheWriteBackIsPermissionDenied",
                   refusal(0x3E, 3, refused::access_denied, refused::sharing_violation),
                   en::permission_denied, "0001:0900", kVeilBanner + kEnabledRun)
            .leaves(veiled_rip, empty),
        veil_fails("MarkerCreateRefusedIsPathFileAccessError",
                   refusal(0x3C, 1, refused::access_denied), en::path_file_access_error,
                   "0001:0300", kVeilBanner)
            .leaves(rip_bytes, none),
        veil_fails("FullDirectoryIsTooManyFiles",
                   refusal(0x3C, 1, refused::access_denied, refused::cannot_make_entry),
                   en::too_many_files, "0001:0300", kVeilBanner)
            .leaves(rip_bytes, none),
        veil_fails("NoHandleForTheMarkerIsTooManyFiles",
                   refusal(0x3C, 1, refused::too_many_open_files), en::too_many_files, "0001:0300",
                   kVeilBanner)
            .leaves(rip_bytes, none),
        // The marker was made before its reopen failed; it stays, empty.
        veil_fails("NoHandleToReopenTheMarkerIsTooManyFiles",
                   refusal(0x3D, 2, refused::too_many_open_files), en::too_many_files, "0001:0300",
                   kVeilBanner),
        veil_fails("MarkerCutRefusedIsPathFileAccessError",
                   refusal(0x40, 3, refused::access_denied), en::path_file_access_error,
                   "0001:0300", kVeilBanner),
        veil_fails("NoHandleForDoorSysIsPathFileAccessError",
                   refusal(0x3D, 3, refused::too_many_open_files), en::path_file_access_error,
                   "0001:0400", kVeilBanner),
        // Read and write, write only, read only: another program holds DOOR.SYS for each.
        veil_fails("DoorSysHeldByAnotherProgramIsPermissionDenied",
                   refusal(0x3D, 3, refused::access_denied, refused::sharing_violation) + " " +
                       refusal(0x3D, 4, refused::access_denied, refused::sharing_violation) + " " +
                       refusal(0x3D, 5, refused::access_denied, refused::sharing_violation),
                   en::permission_denied, "0001:0400", kVeilBanner),
        veil_fails("ReadOfALockedDoorSysIsPermissionDenied",
                   refusal(0x3F, 1, refused::access_denied, refused::lock_violation),
                   en::permission_denied, "0001:0500", kVeilBanner),
        veil_fails("ReadRefusedIsPathFileAccessError", refusal(0x3F, 1, refused::access_denied),
                   en::path_file_access_error, "0001:0500", kVeilBanner),
    };
    cases.insert(cases.end(), refusals.begin(), refusals.end());
    // A stale marker beside a "GR" DOOR.SYS that DOS will not delete: GFXVEIL, which emptied
    // it at step 3, reports the refusal after "not changed." and the marker stays.
    cases.push_back(
        DosCase("GfxveilStaleMarkerDeleteRefusedIsPathFileAccessError", kEveryDos)
            .door(gr.bytes())
            .marker("left over\r\n")
            .then(veil(kVeilBanner + kNotEnabled +
                       veil_report(error_text(error_number::path_file_access_error), "0001:0702"))
                      .through(refusal(0x41, 1, refused::access_denied)))
            .leaves(gr.bytes(), empty));
    // The search before that delete finds nothing, as when the marker went meanwhile.
    cases.push_back(
        DosCase("GfxveilMarkerGoneBeforeItsDeleteIsFileNotFound", kEveryDos)
            .door(gr.bytes())
            .then(veil(kVeilBanner + kNotEnabled +
                       veil_report(error_text(error_number::file_not_found), "0001:0702"))
                      .through(refusal(0x4E, 1, refused::no_more_files)))
            .leaves(gr.bytes(), empty));
    // GFXLIFT's open of DOOR.SYS, refused in each of its three accesses because another program
    // holds the file, goes to its trap once the marker is gone.
    cases.push_back(
        DosCase("GfxliftDoorSysHeldByAnotherProgramGoesToTheTrap", kEveryDos)
            .door(veiled_rip)
            .marker()
            .then(
                lift(kLiftBanner + kChangedThenFailed)
                    .through(
                        refusal(0x3D, 1, refused::access_denied, refused::sharing_violation) + " " +
                        refusal(0x3D, 2, refused::access_denied, refused::sharing_violation) + " " +
                        refusal(0x3D, 3, refused::access_denied, refused::sharing_violation)))
            .leaves(veiled_rip, none));
    // GFXLIFT's refused write-back at its close goes to its trap: DOOR.SYS stays veiled.
    cases.push_back(DosCase("GfxliftWriteBackRefusedAtTheCloseLeavesDoorSysVeiled", kEveryDos)
                        .door(veiled_rip)
                        .marker()
                        .then(lift(kLiftBanner + kChangedThenFailed)
                                  .through(refusal(0x40, 4, refused::access_denied)))
                        .leaves(veiled_rip, none));

    // What GFXVEIL.DOC's Reports say of a write-back refused at the close, run as it says: a
    // DOOR.SYS below the size it names is left as it was, and the GFXLIFT after it prints the
    // line the manual quotes and leaves the original. At that size the window is written back
    // once as the rewrite moves on and once at the close; a refusal of the second leaves it
    // rewritten.
    {
        const std::string flowed = flowed_manual();
        const std::string size_before = "A DOOR.SYS shorter than ";
        const std::string lift_before = "GFXLIFT then prints \"";
        const std::optional<std::string> size = manual_text_after(flowed, size_before, ' ');
        const std::optional<std::string> lift_line = manual_text_after(flowed, lift_before, '"');
        const bool sentences = size && lift_line && !size->empty() &&
                               size->find_first_not_of("0123456789") == std::string::npos;
        const std::size_t limit = sentences ? std::stoul(*size) : 0;
        const DoorSys largest = door_sys("RIP", limit > 0 ? limit - 1 : 0);
        const DoorSys at_limit = door_sys("RIP", limit);
        std::vector<DosCase> manual = {
            DosCase("ManualRefusedWriteBackThenGfxliftLeavesTheOriginal", kEveryDos)
                .door(rip_bytes)
                .then(
                    veil(kVeilBanner + kEnabledRun +
                         veil_report(error_text(error_number::path_file_access_error), "0001:0900"))
                        .through(refusal(0x40, write_back, refused::access_denied)))
                .then(lift(kLiftBanner + lift_line.value_or("") + kCrLf + kCrLf))
                .leaves(rip_bytes, none),
            DosCase("ManualRefusedWriteBackLeavesTheLargestShortDoorSysAsItWas", kEveryDos)
                .door(largest.bytes())
                .then(
                    veil(kVeilBanner + kEnabledRun +
                         veil_report(error_text(error_number::path_file_access_error), "0001:0900"))
                        .through(refusal(0x40, write_back, refused::access_denied)))
                .leaves(largest.bytes(), empty),
            DosCase("ManualRefusedSecondWriteBackAtTheSizeNamedLeavesItRewritten", kEveryDos)
                .door(at_limit.bytes())
                .then(
                    veil(kVeilBanner + kEnabledRun +
                         veil_report(error_text(error_number::path_file_access_error), "0001:0900"))
                        .through(refusal(0x40, write_back + 1, refused::access_denied)))
                .leaves(veiled(at_limit), empty),
        };
        // The manual's TYPE line, for the DOSes that have no FIND, on a log of the node's
        // folder that holds a report.
        const std::string shown_log =
            kVeilBanner + veil_report(error_text(error_number::bad_record_number), "0001:0500") +
            kLiftBanner + kChangedThenFailed;
        const std::string doc_folder = "C:\\BBS\\NODE1\\";
        const std::optional<std::string> type_path =
            manual_text_after(flowed, " TYPE " + doc_folder, ' ');
        ProgramRun type_log{"TYPE " + kThisDrive + "\\" + kThisCase + "\\" + type_path.value_or(""),
                            {},
                            false,
                            {},
                            {},
                            shown_log};
        DosCase typed("ManualTypeLineShowsTheLog", kEveryDos);
        typed.files.push_back({kNodeLog, shown_log});
        typed.then(type_log).leaves(none, none);
        typed.other_files_after.push_back({kNodeLog, shown_log});
        if (type_path != kNodeLog)
            typed.table_failure = "GFXVEIL.DOC shows no TYPE " + doc_folder + kNodeLog + " line";
        cases.push_back(typed);
        for (DosCase& c : manual) {
            if (!sentences)
                c.table_failure = "GFXVEIL.DOC has no \"" + size_before + "<n> \" or no \"" +
                                  lift_before + "<line>\"\"";
            cases.push_back(std::move(c));
        }
    }

    // Standard output on a device that fails after "being changed!", at the last blank line,
    // and fails again at the report's first character: the run is abandoned with no report.
    // The rewritten bytes still waiting in the window reach DOOR.SYS at the end of the
    // process, so DOOR.SYS has GR, as the marker says.
    cases.push_back(
        DosCase("GfxveilAbandonedAfterBeingChangedStillWritesDoorSys", kEveryDos)
            .door(rip_bytes)
            .then(veil(kVeilBanner + kEnabled)
                      .through(fault(0x40, 5, failure::not_ready, kDeviceWrite, kCharacterDevice) +
                               " " +
                               fault(0x06, 1, failure::not_ready, kDeviceWrite, kCharacterDevice)))
            .leaves(veiled_rip, empty));

    // DOS 2.10 is new enough to run on, but too old to be asked for an extended error.
    cases.push_back(
        DosCase("Dos210RunsAndAsksForNoExtendedError", kDosBox)
            .door(rip_bytes)
            .then(veil(kVeilBanner +
                       veil_report(error_text(error_number::device_io_error), "0001:0400"))
                      .through(fault(0x3D, 3, failure::general, kDiskReadData, kBlockDevice, 32))
                      .under(2, 10))
            .leaves(rip_bytes, empty));

    // GFXLIFT: once its trap is armed a critical error goes to the trap handler; before that,
    // it is reported.
    cases.push_back(DosCase("GfxliftDiskNotReadyGoesToTheTrap", kEveryDos)
                        .door(veiled_rip)
                        .marker()
                        .then(lift(kLiftBanner + kChangedThenFailed)
                                  .through(fault(0x3F, 1, failure::not_ready, kDiskReadData)))
                        .leaves(veiled_rip, none));
    // GFXLIFT's moves wait in the window too, and its close writes them back with the fourth
    // call of 40h, after the blank line, the banner and "DOOR.SYS was changed": a disk that
    // refuses them goes to the trap with DOOR.SYS left veiled, not half moved.
    cases.push_back(
        DosCase("GfxliftWriteProtectedAtTheCloseLeavesDoorSysVeiled", kEveryDos)
            .door(veiled_rip)
            .marker()
            .then(lift(kLiftBanner + kChangedThenFailed)
                      .through(fault(0x40, 4, failure::write_protected, kDiskWriteData)))
            .leaves(veiled_rip, none));
    cases.push_back(
        DosCase("GfxliftPrinterNotReadyBeforeTheTrapIsReported", kEveryDos)
            .door(veiled_rip)
            .marker()
            .then(lift(lift_report(error_text(error_number::device_timeout), "0001:0100"))
                      .through(fault(0x40, 1, failure::not_ready, kDeviceWrite, kCharacterDevice)))
            .leaves(veiled_rip, empty));
    // The line "DOOR.SYS was changed", the third call of 40h after the blank line and the banner,
    // since redirected output goes out a line per call: the trap takes it, and the handler's own
    // lines reach the device. The line failed at its end, so the program stands past its text,
    // and the handler's line is put on a line of its own first.
    const int changed_line = 3;
    cases.push_back(DosCase("GfxliftPrinterNotReadyAtTheStatusLineGoesToTheTrap", kEveryDos)
                        .door(veiled_rip)
                        .marker()
                        .then(lift(kLiftBanner + kCrLf + kNotChangedRun)
                                  .through(fault(0x40, changed_line, failure::not_ready,
                                                 kDeviceWrite, kCharacterDevice)))
                        .leaves(veiled_rip, none));

    // GFXVEIL twice before GFXLIFT: the second finds GR and removes the marker, so GFXLIFT
    // has nothing to restore and DOOR.SYS keeps GR.
    cases.push_back(DosCase("VeilTwiceKeepsGrAndRemovesTheMarker", kEveryDos)
                        .door(rip.bytes())
                        .then(veil(kVeilBanner + kEnabledRun))
                        .then(veil(kVeilBanner + kNotEnabled + kCrLf))
                        .then(lift(kLiftBanner + kNotChangedRun))
                        .leaves(veiled_rip, none));
    // GFXLIFT in another directory than GFXVEIL finds no marker; the next GFXVEIL in the node
    // directory finds GR and removes the marker there.
    {
        ProgramRun elsewhere = lift(kLiftBanner + kNotChangedRun);
        elsewhere.program = "CD \\\r\n" + kGfxlift;
        ProgramRun back = veil(kVeilBanner + kNotEnabled + kCrLf);
        back.program = "CD \\" + kThisCase + "\r\n" + kGfxveil;
        DosCase c("LiftInAnotherDirectoryLeavesGr", kEveryDos);
        c.door(rip.bytes()).then(veil(kVeilBanner + kEnabledRun)).then(elsewhere).then(back);
        c.leaves(veiled_rip, none).root_untouched = true;
        cases.push_back(c);
    }

    for (DosCase& c : memory_block_cases(rip)) cases.push_back(std::move(c));
    for (DosCase& c : key_prompt_cases()) cases.push_back(std::move(c));
    for (DosCase& c : node_batch_dos_cases()) cases.push_back(std::move(c));
    return cases;
}

const std::vector<DosCase>& all_cases() {
    static const std::vector<DosCase> cases = dos_cases();
    return cases;
}

// The cases a DOS runs, as indices into all_cases(), in the order of its session's folders.
std::vector<std::size_t> cases_on(DosKind dos) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < all_cases().size(); ++i)
        if ((all_cases()[i].doses & dos) != 0) indices.push_back(i);
    return indices;
}

std::vector<DosFolder> folders_of(DosKind dos) {
    std::vector<DosFolder> folders;
    for (const std::size_t index : cases_on(dos)) {
        const DosCase& c = all_cases()[index];
        DosFolder folder;
        folder.files = c.files;
        for (FolderFile& file : folder.files) file.bytes = placed(file.bytes, dos, folders.size());
        folder.read_only = c.read_only_folder;
        folder.on_drive_d = c.on_drive_d;
        folder.write_protected = c.write_protected;
        for (const ProgramRun& run : c.runs) {
            std::string command = run.program;
            if (run.harness) command = kHarness + " " + *run.harness + " " + run.program;
            folder.steps.push_back(
                {placed(command, dos, folders.size()), !run.console, run.input, run.version});
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

// ---------------------------------------------------------------------------------------------
// One start of each DOS.

const std::string kSkipped = "skipped: ";

struct DosUnderTest {
    DosKind kind;
    std::string name;
    fs::path results;
    std::string log;  // in the results
    std::string (*start)(const std::vector<DosFolder>& folders, const fs::path& results);
    std::vector<std::string> session_files;  // what its session leaves in the root
    bool reuse_run = false;                  // ctest's setup test already started it

    fs::path stamp() const { return results / "SESSION.TXT"; }
};

std::string start_dosbox(const std::vector<DosFolder>& folders, const fs::path& results) {
    return run_session(folders, {kComDir, results, 120});
}

// Where QEMU or mtools is missing the FreeDOS cases skip, but fail in CI, which installs both.
std::string start_freedos(const std::vector<DosFolder>& folders, const fs::path& results) {
    const std::string missing = freedos_missing();
    if (!missing.empty()) return kSkipped + missing;
    return run_freedos_session(folders, {kFreeDosFloppy, kComDir, results, 300});
}

DosUnderTest dosbox{kDosBox, "DOSBox", GFX_DOS_RESULTS_DIR, "dosbox.log", start_dosbox, {}};
DosUnderTest freedos{kFreeDos,   "FreeDOS",     GFX_FREEDOS_RESULTS_DIR,
                     "qemu.log", start_freedos, freedos_session_files()};

std::string start_all_cases(const DosUnderTest& dos) {
    const std::string failure = dos.start(folders_of(dos.kind), dos.results);
    std::error_code ignored;
    fs::create_directories(dos.results, ignored);
    std::ofstream(dos.stamp(), std::ios::trunc) << (failure.empty() ? "ok" : failure);
    return failure;
}

// What the start left, or why there is nothing to check.
std::string session_failure(const DosUnderTest& dos) {
    if (dos.reuse_run) {
        std::ifstream stamp(dos.stamp());
        std::string text((std::istreambuf_iterator<char>(stamp)), std::istreambuf_iterator<char>());
        if (text == "ok") return std::string();
        if (!text.empty()) return text;
    }
    return start_all_cases(dos);
}

const std::string& dosbox_failure() {
    static const std::string failure = session_failure(dosbox);
    return failure;
}

const std::string& freedos_failure() {
    static const std::string failure = session_failure(freedos);
    return failure;
}

// Root's DOSBox writes to read-only files; the session then runs it as nobody.
bool read_only_files_honoured() { return ::geteuid() != 0 || ::getpwnam("nobody") != nullptr; }

// The case at `index` of all_cases(), checked in what `dos` left.
void check_case(std::size_t index, const DosUnderTest& dos, const std::string& failure) {
    const DosCase& c = all_cases()[index];
    ASSERT_TRUE(c.table_failure.empty()) << c.table_failure;
    const std::vector<std::size_t> on_this_dos = cases_on(dos.kind);
    const std::size_t folder = static_cast<std::size_t>(
        std::find(on_this_dos.begin(), on_this_dos.end(), index) - on_this_dos.begin());
    if (failure.rfind(kSkipped, 0) == 0) GFX_CANNOT_RUN_HERE(dos.name << ": " << failure);
    // A start that did not finish still leaves the cases before the one it stopped in.
    SCOPED_TRACE(failure.empty()
                     ? dos.name + " ran every case"
                     : dos.name + ": " + failure + "; see " + (dos.results / dos.log).string());
    const SessionResults results(dos.results);
    ASSERT_TRUE(fs::is_directory(results.folder(folder))) << "nothing to check";
    if (dos.kind == kDosBox && c.needs_read_only_files && !read_only_files_honoured())
        GFX_CANNOT_RUN_HERE("DOSBox runs as root here, and root writes to read-only files");
    if (!failure.empty() && !results.exit_status(folder, c.runs.size()))
        FAIL() << dos.name << " was stopped before this case ended";

    for (std::size_t step = 1; step <= c.runs.size(); ++step) {
        const ProgramRun& run = c.runs[step - 1];
        SCOPED_TRACE("run " + std::to_string(step) + ": " + run.program);
        EXPECT_EQ(results.exit_status(folder, step), "0");
        if (!run.console) {
            EXPECT_EQ(results.output(folder, step), run.output);
        }
    }
    EXPECT_TRUE(same_contents(results.file(folder, kDoorSys), c.door_after)) << kDoorSys;
    EXPECT_TRUE(same_contents(results.file(folder, kMarker), c.marker_after)) << kMarker;
    std::vector<std::string> entries;
    if (c.door_after) entries.push_back(kDoorSys);
    if (c.marker_after) entries.push_back(kMarker);
    for (const FolderFile& other : c.other_files_after) {
        EXPECT_TRUE(
            same_contents(results.file(folder, other.name), placed(other.bytes, dos.kind, folder)))
            << other.name;
        entries.push_back(other.name);
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(results.entries(folder), entries);
    // On a real DOS the read-only attribute is on the disk: the programs neither take it from a
    // file nor give it to one they make.
    if (dos.kind == kFreeDos) {
        for (const std::string& name : results.entries(folder)) {
            const bool given = std::any_of(
                c.files.begin(), c.files.end(),
                [&](const FolderFile& f) { return f.name == name && (f.mode & 0222) == 0; });
            EXPECT_EQ(read_only_on_disk(dos.results, case_folder(folder), name), given)
                << name << ": the read-only attribute";
        }
    }
    if (c.root_untouched) {
        EXPECT_EQ(results.strangers_in_root(dos.session_files), std::vector<std::string>{})
            << "made in the root of " << cases_drive(dos.kind);
    }

    const bool harness_ran = !c.runs.empty() && c.runs.back().harness.has_value();
    if (!harness_ran) return;
    HarnessRecord record;
    const std::optional<TextScreen> screen =
        read_screen_file((results.folder(folder) / "SCREEN.DAT").string(), record);
    ASSERT_TRUE(screen.has_value()) << "the harness left no screen";
    EXPECT_EQ(record.exec_error, 0) << "the harness could not run the program";
    EXPECT_EQ(record.exit_code, 0);
    EXPECT_EQ(record.termination_type, 0);
    EXPECT_EQ(record.returned_answers, c.returned_answers)
        << "the INT 24h calls that came back to DOS, and their answers";
    if (c.typed_ahead_left) {
        EXPECT_EQ(record.typed_ahead_left, *c.typed_ahead_left) << "keys typed ahead, unread";
    }
    if (c.break_checking_after) {
        EXPECT_EQ(record.break_checking_after, *c.break_checking_after);
    }
    if (c.screen) {
        EXPECT_TRUE(same_screen(*screen, *c.screen));
    }
    if (c.no_key_left) {
        EXPECT_EQ(record.typed_ahead_left, 0) << "keys left in the BIOS keyboard buffer";
        EXPECT_FALSE(record.dos_key_pending) << "a byte left for the next read through DOS";
    }
    if (c.block) {
        EXPECT_EQ(record.largest_free, *c.block) << "the block the program was given";
        EXPECT_FALSE(record.memory_after_changed) << "memory after the program's block";
        EXPECT_FALSE(record.chain_changed) << "the chain of memory control blocks";
    }
    if (c.block && c.stack_floor) {
        // The stack keeps above the floor, with a KiB of its reserve left for the interrupt
        // handlers of the BIOS and of resident programs, which run on the program's stack.
        const int top = *c.block * 16;
        const int reserve = top - *c.stack_floor;
        const int depth = top - record.stack_lowest;
        testing::Test::RecordProperty("stack_bytes", depth);
        EXPECT_LE(depth, reserve - 1024)
            << "the stack went " << depth << " bytes deep of " << reserve;
    }
    if (c.most_dos_calls) {
        ASSERT_EQ(record.dos_calls.size(), 256u) << "the harness counted no calls";
        int total = 0;
        std::string by_function;
        for (std::size_t function = 0; function < 256; ++function) {
            if (record.dos_calls[function] == 0) continue;
            total += record.dos_calls[function];
            char entry[24];
            std::snprintf(entry, sizeof entry, " %02zXh:%d", function, record.dos_calls[function]);
            by_function += entry;
        }
        EXPECT_LE(total, *c.most_dos_calls) << "INT 21h calls by function:" << by_function;
    }
}

// ---------------------------------------------------------------------------------------------
// GFXVEIL.DOC as it ships: its figures and its examples are those of the build.

std::string program_bytes(const std::string& program) {
    return read_bytes(kComDir / (program + ".COM")).value_or("");
}

TEST(DosManual, StatesEachProgramsSizeMemoryNeedAndRefusals) {
    const std::string doc = shipped_text("GFXVEIL.DOC");
    const std::string diz = shipped_text("FILE_ID.DIZ");
    ASSERT_FALSE(doc.empty());
    for (const std::string program : {"GFXVEIL", "GFXLIFT"}) {
        SCOPED_TRACE(program);
        const std::string binary = program_bytes(program);
        ASSERT_FALSE(binary.empty());
        EXPECT_LE(binary.size(), std::size_t{GFX_PROGRAM_MAX_BYTES});
        EXPECT_NE(doc.find(program + ".COM is " + std::to_string(binary.size()) + " bytes"),
                  std::string::npos)
            << binary.size() << " bytes";
        const std::optional<std::uint16_t> need = memory_need(kComDir, program);
        ASSERT_TRUE(need.has_value());
        const std::string memory_line = text_of(memory_refusal(program, *need).substr(2));
        EXPECT_NE(doc.find("    " + memory_line + "\r\n"), std::string::npos) << memory_line;
        const std::string processor_line = program + " needs an 80386 or later processor.";
        EXPECT_NE(doc.find("    " + processor_line + "\r\n"), std::string::npos);
        EXPECT_NE(binary.find("\r\n" + processor_line + "\r\n$"), std::string::npos)
            << "the program's own refusal";
        EXPECT_NE(binary.find(" KB of free memory.\r\n$"), std::string::npos);
    }
    EXPECT_NE(diz.find("GFXVEIL needs an 80386 or later processor.\r\n"), std::string::npos);
}

// The manual shows NODE1.BAT as it ships, line by line.
TEST(DosManual, ShowsTheNodeBatchAsItShips) {
    const std::string doc = shipped_text("GFXVEIL.DOC");
    const std::string batch = shipped_text(kNodeBatch);
    ASSERT_FALSE(batch.empty());
    std::string shown;
    std::size_t begin = 0;
    while (begin < batch.size()) {
        const std::size_t end = batch.find("\r\n", begin);
        ASSERT_NE(end, std::string::npos) << "a line of NODE1.BAT without CR LF";
        shown += "    " + batch.substr(begin, end + 2 - begin);
        begin = end + 2;
    }
    EXPECT_NE(doc.find("\r\n\r\n" + shown + "\r\n"), std::string::npos)
        << "GFXVEIL.DOC should show NODE1.BAT, indented by four spaces, as its own paragraph";
}

// The FIND line of the manual matches every report and no line of a run that went well.
TEST(DosManual, FindLineMatchesEveryReportAndNothingElse) {
    const std::string doc = shipped_text("GFXVEIL.DOC");
    const std::string prefix = "\r\n    FIND \"";
    const std::size_t at = doc.find(prefix);
    ASSERT_NE(at, std::string::npos) << "no FIND line in GFXVEIL.DOC";
    const std::size_t from = at + prefix.size();
    const std::size_t to = doc.find('"', from);
    ASSERT_NE(to, std::string::npos);
    const std::string searched = doc.substr(from, to - from);
    ASSERT_FALSE(searched.empty());
    for (const std::string& report :
         {veil_report(error_text(error_number::bad_record_number), "0001:0500"),
          veil_report(error_text(error_number::path_file_access_error), "0001:0602"),
          lift_report(error_text(error_number::disk_not_ready), "0002:0100"),
          lift_report(error_text(error_number::permission_denied), "0001:1100")})
        EXPECT_NE(report.find(searched), std::string::npos) << visible(report);
    for (const std::string& regular :
         {kVeilBanner + kEnabledRun, kVeilBanner + kNotEnabled + kCrLf, kLiftBanner + kChangedRun,
          kLiftBanner + kNotChangedRun, kLiftBanner + kChangedThenFailed})
        EXPECT_EQ(regular.find(searched), std::string::npos) << visible(regular);
}

std::string case_test_name(const testing::TestParamInfo<std::size_t>& info) {
    return all_cases()[info.param].name;
}

class DosBox : public testing::TestWithParam<std::size_t> {};
class FreeDos : public testing::TestWithParam<std::size_t> {};

TEST_P(DosBox, Run) { check_case(GetParam(), dosbox, dosbox_failure()); }
TEST_P(FreeDos, Run) { check_case(GetParam(), freedos, freedos_failure()); }

INSTANTIATE_TEST_SUITE_P(DOS, DosBox, testing::ValuesIn(cases_on(kDosBox)), case_test_name);
INSTANTIATE_TEST_SUITE_P(DOS, FreeDos, testing::ValuesIn(cases_on(kFreeDos)), case_test_name);

// ctest skips a test that ends with this status; where CI=true a DOS that cannot start fails.
constexpr int kSkipStatus = 77;

// The setup test of one DOS: its start, and whether the checks have anything to read.
int start_for_ctest(const DosUnderTest& dos) {
    const std::string failure = start_all_cases(dos);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "%s: %s\n", dos.name.c_str(), failure.c_str());
    if (failure.rfind(kSkipped, 0) == 0) return e2e::in_ci() ? 1 : kSkipStatus;
    // Where it was stopped part way, the checks tell which cases did not run.
    return fs::exists(SessionResults(dos.results).folder(0)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--run-dosbox") == 0) return start_for_ctest(dosbox);
        if (std::strcmp(argv[i], "--run-freedos") == 0) return start_for_ctest(freedos);
        if (std::strcmp(argv[i], "--reuse-dosbox-run") == 0) dosbox.reuse_run = true;
        if (std::strcmp(argv[i], "--reuse-freedos-run") == 0) freedos.reuse_run = true;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
