// Fails the DOS calls of whole runs, one call and one way per run: for every call k of a run and
// every way that call can fail, it checks that the program still ends through its end with exit
// code 0, leaves no handle open, writes one of the transcripts it may write, and leaves DOOR.SYS
// and the change marker as the failing step allows; after a failed GFXVEIL, a clean GFXLIFT
// must not lose DOOR.SYS.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door_sys_fixture.h"
#include "forwarding_dos.h"
#include "gfxlift.h"
#include "gfxveil.h"
#include "sim_dos.h"
#include "transcripts.h"

namespace gfx {
namespace {

using test::Bytes;
using test::Fault;
using test::kDoorSysPath;
using test::kMarkerPath;
using test::ProcessEnded;
using test::Service;
using test::SimDos;

namespace text = support::text;

constexpr std::size_t kScreenWidth = 80;
constexpr std::uint16_t kMainFlow = 0x0001;
constexpr std::uint16_t kTrapHandler = 0x0002;

enum class Tool : std::uint8_t { veil, lift };

const char* name_of(Tool tool) { return tool == Tool::veil ? "GFXVEIL" : "GFXLIFT"; }

// The plain errors that have a text of their own, and the one that stands for all others.
constexpr int kErrorNumbers[] = {5,  7,  14, 24, 25, 27, 52, 53, 54, 55, 57, 61,
                                 62, 63, 64, 67, 68, 70, 71, 72, 75, 76, 255};

// The text of a plain error number, from the core's message table.
std::string_view error_text(int number) {
    const ByteView text = gfx::error_text(static_cast<std::uint16_t>(number));
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// The failure a device failure becomes, by the critical-error rule. The simulated DOS gives a
// critical failure the extended error 31 unless the fault names another.
std::string_view critical_error_text(const Fault& fault) {
    const std::uint16_t extended = fault.extended != 0 ? fault.extended : 31;
    if (extended == 32 || extended == 33) return error_text(70);
    switch (fault.critical_code) {
        case 0x00: return error_text(70);
        case 0x01: return error_text(68);
        case 0x09: return error_text(27);
        case 0x0A: return error_text(25);
        case 0x02: return error_text(fault.is_disk ? 71 : 24);
        case 0x07: return error_text(fault.is_disk ? 72 : 57);
        default: return error_text(57);
    }
}

// ---- What is on the disk, and what the runs do to it --------------------------------------

// The files a run starts from or leaves, and whether standard output is the screen rather than
// redirected (on the screen print_line makes no DOS calls).
struct World {
    std::optional<Bytes> door;
    std::uint8_t door_attributes = 0;
    std::optional<Bytes> marker;
    bool on_screen = false;

    auto operator<=>(const World&) const = default;
    bool read_only() const { return (door_attributes & attribute::read_only) != 0; }
};

using support::graphics_line;
using support::lifted;
using support::redirected;
using support::veiled;

bool begins(const Bytes& door, std::size_t p, std::string_view value) {
    return p - 1 + value.size() <= door.size() &&
           std::equal(value.begin(), value.end(), door.begin() + static_cast<long>(p - 1));
}

std::uint8_t& at(Bytes& bytes, std::size_t k) { return bytes[k - 1]; }
std::uint8_t at(const Bytes& bytes, std::size_t k) { return bytes[k - 1]; }

// The hide rewrite stopped somewhere: nothing written; only the G of "GR" taken by a full disk;
// or "GR" at p, p + 2 to n - 1 moved and n to L as before, for a failure in the pass for n.
bool is_partly_veiled(const Bytes& before, const Bytes& after, std::size_t p) {
    if (after == before) return true;
    if (after.size() != before.size()) return false;
    if (!std::equal(before.begin(), before.begin() + static_cast<long>(p - 1), after.begin()))
        return false;
    if (at(after, p) != 'G') return false;
    std::size_t k = p + 1;
    if (at(after, p + 1) == 'R')
        for (k = p + 2; k < before.size() && at(after, k) == at(before, k + 1);) ++k;
    return std::equal(after.begin() + static_cast<long>(k - 1), after.end(),
                      before.begin() + static_cast<long>(k - 1));
}

// The restore rewrite stopped somewhere: in the pass for n (n + 2 to L - 1 moved, the rest as
// before), after the last pass with none or some of the bytes of "RIP" written, or complete.
bool is_partly_lifted(const Bytes& before, const Bytes& after, std::size_t p) {
    if (after == before || after == lifted(before, p)) return true;
    if (after.size() != before.size()) return false;
    Bytes moved = before;
    for (std::size_t k = p + 1; k < before.size(); ++k) at(moved, k) = at(before, k - 1);
    for (std::size_t taken = 0; taken < 3; ++taken) {
        Bytes partly = moved;
        std::copy_n("RIP", taken, partly.begin() + static_cast<long>(p - 1));
        if (after == partly) return true;
    }
    std::size_t lowest_moved = before.size();
    while (lowest_moved > p + 1 && at(after, lowest_moved - 1) == at(before, lowest_moved - 2))
        --lowest_moved;
    return at(after, after.size()) == at(before, before.size()) &&
           std::equal(before.begin(), before.begin() + static_cast<long>(lowest_moved - 1),
                      after.begin());
}

// ---- Transcripts -------------------------------------------------------------------------

struct Report {
    std::string_view error;
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

std::string hex4(std::uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
    return out;
}

std::string address_of(const Report& report) {
    return hex4(report.segment) + ":" + hex4(report.offset);
}

std::string report_line(Tool tool, std::string_view error, std::string_view address) {
    return tool == Tool::veil ? support::veil_report(error, address)
                              : support::lift_report(error, address);
}

std::string report_line(Tool tool, const Report& report) {
    return report_line(tool, report.error, address_of(report));
}

// The words of the tool's report between the error and the address.
std::string report_middle(Tool tool) {
    const std::string empty = report_line(tool, "", "");
    return empty.substr(2, empty.size() - 4);
}

std::optional<std::uint16_t> parse_hex4(std::string_view digits) {
    std::uint16_t value = 0;
    for (char c : digits) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

// Takes the report of an untrapped failure off the end of a transcript, if it ends with one.
std::optional<Report> take_report(Tool tool, std::string& out) {
    const std::string middle = report_middle(tool);
    const std::size_t tail = middle.size() + 9 + 2;
    if (out.size() < tail || !out.ends_with("\r\n")) return std::nullopt;
    const std::string_view end = std::string_view(out).substr(out.size() - tail);
    const auto segment = parse_hex4(end.substr(middle.size(), 4));
    const auto offset = parse_hex4(end.substr(middle.size() + 5, 4));
    if (!end.starts_with(middle) || end[middle.size() + 4] != ':' || !segment || !offset)
        return std::nullopt;
    const std::string_view before = std::string_view(out).substr(0, out.size() - tail);
    for (const int number : kErrorNumbers) {
        const std::string_view text = error_text(number);
        if (!before.ends_with(text)) continue;
        const std::string_view lead = before.substr(0, before.size() - text.size());
        if (!lead.ends_with("\r\n")) continue;
        out.resize(lead.size() - 2);
        return Report{text, *segment, *offset};
    }
    return std::nullopt;
}

bool has_report(const std::string& out) { return out.find(" at address ") != std::string::npos; }

// Equal, or equal but for one byte that a redirected standard output did not take.
bool same_but_one_lost(std::string_view got, std::string_view want) {
    if (got == want) return true;
    if (got.size() + 1 != want.size()) return false;
    const std::size_t k = static_cast<std::size_t>(
        std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
    return got.substr(k) == want.substr(k + 1);
}

// What GFXLIFT's trap handler writes after the main flow stopped with `written` on the console:
// its two lines, after a line break first when the cut line leaves too little room on it.
std::string handler_lines(std::string_view written) {
    const std::size_t line_break = written.rfind("\r\n");
    std::size_t on_line =
        line_break == std::string_view::npos ? written.size() : written.size() - line_break - 2;
    if (written.ends_with('\r')) --on_line;  // the CR of a line break cut after it
    const bool fits = on_line == 0 || on_line + text::kNotChanged.size() <= kScreenWidth;
    return (fits ? "" : "\r\n") + redirected({text::kNotChanged, ""});
}

// Whether `rest` is what the trap handler wrote, `handler` being all it writes: all of it, or the
// part before the failing write for a failure in its first or second line (0002:0100, 0002:0200).
bool handler_wrote(std::string_view rest, std::string_view handler,
                   const std::optional<Report>& report) {
    if (!handler.starts_with(rest)) return false;
    const std::size_t first_line = handler.size() - 2;
    if (!report || report->offset == 0x0300) return rest.size() == handler.size();
    if (report->offset == 0x0100) return rest.size() < first_line;
    return rest.size() >= first_line && rest.size() < handler.size();
}

// ---- The road a run takes, and what it leaves ---------------------------------------------

// The main flow's way through one run: the lines it prints and the calls it makes, each named by
// its step as a report's address names it, with how much of the transcript a failure of that step
// lets through: within its line for a print, the lines before it for any other call.
struct Script {
    struct Stop {
        std::uint16_t step;
        std::size_t first;
        std::size_t last;
    };
    std::string text;
    std::vector<Stop> stops;

    void print(std::uint16_t step, std::string_view line) {
        stops.push_back({step, text.size(), text.size() + line.size() + 1});
        text.append(line).append("\r\n");
    }
    void call(std::uint16_t step) { stops.push_back({step, text.size(), text.size()}); }
    const Stop* find(std::uint16_t step) const {
        for (const Stop& stop : stops)
            if (stop.step == step) return &stop;
        return nullptr;
    }
};

struct Plan {
    Script script;
    std::string usual;  // the transcript of a run that no fault meets
    World after;        // and what that run leaves
};

Plan veil_plan(const World& before) {
    Plan plan{{}, {}, before};
    Script& s = plan.script;
    s.print(0x0100, "");
    s.print(0x0200, text::kVeilBanner);
    s.call(0x0300);
    s.call(0x0400);
    s.call(0x0500);
    const Bytes door = before.door.value_or(Bytes{});
    plan.after.door = door;
    plan.after.marker = Bytes{};
    const std::optional<std::size_t> p = graphics_line(door);
    if (!p) {
        plan.usual = s.text + report_line(Tool::veil, {error_text(63), kMainFlow, 0x0500});
        return plan;
    }
    s.call(0x0600);
    if (begins(door, *p, "RIP")) {
        s.print(0x0601, text::kChanging);
        s.call(0x0602);
        if (before.read_only()) {
            plan.usual = s.text + report_line(Tool::veil, {error_text(75), kMainFlow, 0x0602});
            return plan;
        }
        plan.after.door = veiled(door, *p);
    } else {
        s.print(0x0701, text::kNotChanging);
        s.call(0x0702);
        plan.after.marker.reset();
    }
    s.print(0x0800, "");
    s.call(0x0900);
    plan.usual = s.text;
    return plan;
}

Plan lift_plan(const World& before) {
    Plan plan{{}, {}, before};
    Script& s = plan.script;
    s.print(0x0100, "");
    s.print(0x0200, text::kLiftBanner);
    s.call(0x0400);
    bool trapped = true;
    if (before.marker) {
        plan.after.marker.reset();
        s.print(0x0500, text::kChanged);
        s.call(0x0600);
        s.call(0x0700);
        const Bytes door = before.door.value_or(Bytes{});
        plan.after.door = door;
        if (const std::optional<std::size_t> p = graphics_line(door)) {
            s.call(0x0800);
            const bool gr = begins(door, *p, "GR");
            if (gr) s.call(0x0801);
            if (!gr || !before.read_only()) {
                if (gr) plan.after.door = lifted(door, *p);
                s.call(0x0900);
                s.print(0x0A00, "");
                trapped = false;
            }
        }
    }
    plan.usual = s.text + (trapped ? handler_lines(s.text) : "");
    return plan;
}

bool door_kept(const World& before, const World& after) {
    return after.door == before.door || (!before.door && after.door == Bytes{});
}

// DOOR.SYS and the marker after GFXVEIL stopped in the step its report names.
bool veil_may_leave(std::uint16_t step, const World& before, const World& after, const Plan& plan) {
    const bool marker_made = after.marker == Bytes{};
    switch (step) {
        case 0x0100:
        case 0x0200: return after == before;
        case 0x0300:
            return after.door == before.door && (after.marker == before.marker || marker_made);
        case 0x0602:
            return marker_made &&
                   (door_kept(before, after) ||
                    (!before.read_only() && after.door &&
                     is_partly_veiled(*before.door, *after.door, *graphics_line(*before.door))));
        case 0x0702: return (marker_made || !after.marker) && door_kept(before, after);
        case 0x0800:
        case 0x0900: return after == plan.after;
        default: return marker_made && door_kept(before, after);
    }
}

// DOOR.SYS and the marker after GFXLIFT's trap took a failure that let `stop` bytes of the main
// flow's lines through.
bool lift_may_leave(std::size_t stop, const World& before, const World& after, const Plan& plan) {
    const std::size_t deleted = plan.script.find(0x0400)->first;
    const Script::Stop* opened = plan.script.find(0x0600);
    const bool marker_ok =
        stop <= deleted ? after.marker == before.marker || !after.marker : !after.marker;
    if (!marker_ok) return false;
    if (opened == nullptr || stop < opened->first) return after.door == before.door;
    if (door_kept(before, after)) return true;
    if (!before.door || !after.door || before.read_only()) return false;
    const Bytes& door = *before.door;
    const std::optional<std::size_t> p = graphics_line(door);
    return p && begins(door, *p, "GR") && is_partly_lifted(door, *after.door, *p);
}

// ---- Running a program on the simulated DOS -------------------------------------------------

struct Call {
    Service service;
    std::size_t bytes;
    bool operator==(const Call&) const = default;
};

// Passes every call on to the simulated DOS and notes each one that it counts as a call it can
// fail, so that the sweep knows what the k-th call of a run is.
class CallLog final : public test::ForwardingDos {
public:
    explicit CallLog(SimDos& dos) : ForwardingDos(dos), dos_(dos) {}
    std::vector<Call> calls;

    DosError current_directory(std::uint8_t drive, DirectoryName& directory) override {
        return noted(Service::current_directory, 0, dos_.current_directory(drive, directory));
    }
    DosResult<Handle> open_file(ByteView path, AccessCode access) override {
        return noted(Service::open, 0, dos_.open_file(path, access));
    }
    DosResult<Handle> create_file(ByteView path) override {
        return noted(Service::create, 0, dos_.create_file(path));
    }
    DosError close_handle(Handle handle) override {
        return noted(Service::close, 0, dos_.close_handle(handle));
    }
    DosResult<std::uint16_t> read(Handle handle, std::uint8_t* bytes,
                                  std::uint16_t count) override {
        return noted(Service::read, 0, dos_.read(handle, bytes, count));
    }
    DosResult<std::uint16_t> write(Handle handle, const std::uint8_t* bytes,
                                   std::uint16_t count) override {
        return noted(Service::write, count, dos_.write(handle, bytes, count));
    }
    DosResult<std::uint32_t> move_pointer(Handle handle, std::int32_t offset,
                                          SeekOrigin origin) override {
        return noted(Service::move_pointer, 0, dos_.move_pointer(handle, offset, origin));
    }
    DosResult<std::uint16_t> get_device_info(Handle handle) override {
        return noted(Service::get_device_info, 0, dos_.get_device_info(handle));
    }
    DosError set_device_info(Handle handle, std::uint16_t info) override {
        return noted(Service::set_device_info, 0, dos_.set_device_info(handle, info));
    }
    DosError find_first(ByteView pattern, std::uint8_t attributes) override {
        return noted(Service::find_first, 0, dos_.find_first(pattern, attributes));
    }
    DosError find_next() override { return noted(Service::find_next, 0, dos_.find_next()); }
    DosError delete_file(ByteView path) override {
        return noted(Service::delete_file, 0, dos_.delete_file(path));
    }

private:
    template <class Result>
    Result noted(Service service, std::size_t bytes, Result result) {
        if (static_cast<std::size_t>(dos_.total_calls()) > calls.size())
            calls.push_back({service, bytes});
        return result;
    }

    SimDos& dos_;
};

struct Outcome {
    std::string out;
    World after;
    std::string trouble;  // how the run failed to end properly, if it did
    bool fault_hit = false;
};

Outcome run(Tool tool, const World& before, const Fault* fault, std::size_t k,
            std::vector<Call>* log = nullptr) {
    SimDos dos;
    dos.stdout_is_console = before.on_screen;
    if (before.door) dos.add_file(kDoorSysPath, *before.door, before.door_attributes);
    if (before.marker) dos.add_file(kMarkerPath, *before.marker);
    if (fault != nullptr) dos.fail_any_call(static_cast<int>(k), *fault);
    CallLog logged(dos);
    Dos& target = log != nullptr ? static_cast<Dos&>(logged) : dos;
    Outcome outcome;
    try {
        if (tool == Tool::veil)
            run_gfxveil(target);
        else
            run_gfxlift(target);
    } catch (const ProcessEnded& end) {
        if (end.exit_code != 0) outcome.trouble = "exit code " + std::to_string(end.exit_code);
    } catch (...) {
        outcome.trouble = "ended by an exception, not through the program's end";
    }
    if (dos.open_handles() != 0)
        outcome.trouble += (outcome.trouble.empty() ? "" : "; ") +
                           std::to_string(dos.open_handles()) + " file handle(s) left open";
    // The screen's line breaks are written as a redirected output writes them, so that one
    // set of transcripts serves both.
    for (char c : dos.output_text()) {
        if (c == '\n' && !outcome.out.ends_with('\r')) outcome.out += '\r';
        outcome.out += c;
    }
    outcome.after.door_attributes = before.door_attributes;
    outcome.after.on_screen = before.on_screen;
    if (dos.exists(kDoorSysPath)) outcome.after.door = dos.contents(kDoorSysPath);
    if (dos.exists(kMarkerPath)) outcome.after.marker = dos.contents(kMarkerPath);
    outcome.fault_hit = dos.fault_hit();
    if (log != nullptr) *log = logged.calls;
    return outcome;
}

// ---- Checking one faulted run --------------------------------------------------------------

struct FaultKind {
    const char* name;
    Fault fault;
};

bool is_critical(const FaultKind& kind) { return kind.fault.kind == Fault::Kind::critical_error; }

// A short write is a fault only for a write that carries more bytes than the disk takes. DOS
// says "file not found" at an open only for a file that is not there, and then the program
// creates it: a fault that says so of an existing file is not a condition DOS produces.
bool meets(const FaultKind& kind, const Call& call) {
    if (kind.fault.kind == Fault::Kind::dos_error &&
        kind.fault.error == dos_error::file_not_found && call.service == Service::open)
        return false;
    return kind.fault.kind != Fault::Kind::short_write ||
           (call.service == Service::write && call.bytes > kind.fault.written);
}

std::string wrong_error(const Report& report, const FaultKind& kind) {
    if (!is_critical(kind) || report.error == critical_error_text(kind.fault)) return {};
    return "reported \"" + std::string(report.error) + "\" for a device failure that is \"" +
           std::string(critical_error_text(kind.fault)) + "\"";
}

// A device failure while the frame looks at the console, before the main flow's first call:
// the report alone, from the start-up's address, with nothing touched.
bool is_startup_report(const Outcome& run, const World& before, const FaultKind& kind, Tool tool) {
    std::string out = run.out;
    const std::optional<Report> report = take_report(tool, out);
    return is_critical(kind) && report && report->segment == 0 && report->offset == 0 &&
           out.empty() && run.after == before && wrong_error(*report, kind).empty();
}

std::string check_veil(const World& before, const Outcome& run, const FaultKind& kind) {
    const Plan plan = veil_plan(before);
    if (run.after == plan.after &&
        (is_critical(kind) ? run.out == plan.usual : same_but_one_lost(run.out, plan.usual)))
        return {};
    if (is_startup_report(run, before, kind, Tool::veil)) return {};
    std::string out = run.out;
    const std::optional<Report> report = take_report(Tool::veil, out);
    if (!report) return "the run ended without a report, yet not as a run without the fault ends";
    if (std::string wrong = wrong_error(*report, kind); !wrong.empty()) return wrong;
    if (has_report(plan.usual) && out == plan.usual) {
        // A failure of its own, then the end could not close DOOR.SYS: reported from the same
        // place, and the files are as the first failure left them.
        std::string usual = plan.usual;
        if (take_report(Tool::veil, usual)->offset != report->offset)
            return "the end's failure is reported from " + address_of(*report);
        return run.after == plan.after ? "" : "DOOR.SYS or the marker differs from a clean run's";
    }
    const std::string address = address_of(*report);
    const Script::Stop* stop = plan.script.find(report->offset);
    if (report->segment != kMainFlow || stop == nullptr)
        return "report from " + address + ", which is no step of this run";
    if (out.size() < stop->first || out.size() > stop->last || !plan.script.text.starts_with(out))
        return "the lines before the report at " + address + " are not those before that step";
    if (!veil_may_leave(report->offset, before, run.after, plan))
        return "DOOR.SYS or the marker is not as a failure at " + address + " leaves them";
    return {};
}

std::string check_lift(const World& before, const Outcome& run, const FaultKind& kind) {
    const Plan plan = lift_plan(before);
    if (run.after == plan.after &&
        (is_critical(kind) ? run.out == plan.usual : same_but_one_lost(run.out, plan.usual)))
        return {};
    if (is_startup_report(run, before, kind, Tool::lift)) return {};
    std::string out = run.out;
    const std::optional<Report> report = take_report(Tool::lift, out);
    if (report) {
        if (std::string wrong = wrong_error(*report, kind); !wrong.empty()) return wrong;
        const std::string address = address_of(*report);
        if (report->segment == kMainFlow) {
            // Only a failure before the trap is armed is reported from the main flow.
            const Script::Stop* stop =
                report->offset <= 0x0200 ? plan.script.find(report->offset) : nullptr;
            if (stop == nullptr) return "report from " + address + ", where the trap is armed";
            if (out.size() < stop->first || out.size() > stop->last ||
                !plan.script.text.starts_with(out))
                return "the lines before the report at " + address + " are not those before it";
            return run.after == before ? "" : "DOOR.SYS or the marker changed before the trap";
        }
        if (report->segment != kTrapHandler || report->offset < 0x0100 || report->offset > 0x0300 ||
            (report->offset & 0xFF) != 0)
            return "report from " + address + ", which is no step of GFXLIFT";
    }
    if (!report && out == plan.script.text && plan.usual == plan.script.text)
        return "a normal end, but DOOR.SYS or the marker is not as a normal end leaves them";
    // The trap handler ran after the main flow stopped somewhere from the deletion of the marker
    // to its last line: find how much of the main flow's lines came through.
    const std::size_t first = plan.script.find(0x0400)->first;
    const std::size_t last = plan.script.stops.back().last;
    const std::size_t shared = static_cast<std::size_t>(
        std::mismatch(out.begin(), out.end(), plan.script.text.begin(), plan.script.text.end())
            .first -
        out.begin());
    for (std::size_t stop = std::min(shared, last) + 1; stop-- > first;) {
        const std::string handler =
            handler_lines(std::string_view(plan.script.text).substr(0, stop));
        const std::string_view rest = std::string_view(out).substr(stop);
        if (!handler_wrote(rest, handler, report)) continue;
        const Script::Stop* opened = plan.script.find(0x0600);
        if (report && report->offset == 0x0300 && (opened == nullptr || stop < opened->first))
            return "the end reported a failure to close, with DOOR.SYS never opened";
        if (!lift_may_leave(stop, before, run.after, plan))
            return "DOOR.SYS or the marker is not as the trap may find them";
        return {};
    }
    return "the transcript is none of GFXLIFT's forms";
}

// After a failed GFXVEIL, a clean GFXLIFT gives back DOOR.SYS as it was when GFXVEIL had not yet
// written to it or had finished its rewrite; after a partial rewrite, it at least keeps its length.
//
// One case the marker cannot tell apart: a GFXVEIL that stopped after making the marker leaves
// it behind whether or not it changed DOOR.SYS, so a graphics line that really is "GR" is then
// turned into "RIP" by GFXLIFT as if GFXVEIL had written it. That is the programs' design; the
// sweep holds GFXLIFT to exactly that rewrite there.
std::string check_recovery(const World& before, const World& veiled_world, const World& after) {
    if (before.door && !after.door) return "DOOR.SYS is lost";
    if (door_kept(before, veiled_world)) {
        if (door_kept(before, after) || door_kept(veiled_world, after)) return {};
        const std::optional<std::size_t> p =
            before.door ? graphics_line(*before.door) : std::nullopt;
        if (veiled_world.marker && p && begins(*before.door, *p, "GR") &&
            after.door == lifted(*before.door, *p))
            return {};
        return "GFXLIFT changed a DOOR.SYS that GFXVEIL had not written to";
    }
    const std::optional<std::size_t> p = graphics_line(*before.door);
    if (p && begins(*before.door, *p, "RIP") && veiled_world.door == veiled(*before.door, *p))
        return after.door == before.door ? "" : "GFXLIFT did not give back the veiled DOOR.SYS";
    return after.door->size() == before.door->size() ? "" : "DOOR.SYS changed its length";
}

// ---- The sweep ---------------------------------------------------------------------------

const FaultKind kKinds[] = {
    {"DOS error 5, extended 5", Fault::error_of(5, 5)},
    {"DOS error 5, extended 32", Fault::error_of(5, 32)},
    {"DOS error 2", Fault::error_of(2)},
    {"DOS error 6", Fault::error_of(6)},
    {"DOS error 31", Fault::error_of(31)},
    {"short write, 0 bytes taken", Fault::short_write(0)},
    {"short write, 1 byte taken", Fault::short_write(1)},
    {"critical 0, write-protected", Fault::critical(0x00)},
    {"critical 1, unknown unit", Fault::critical(0x01)},
    {"critical 2, disk not ready", Fault::critical(0x02, true)},
    {"critical 2, character device not ready", Fault::critical(0x02, false)},
    {"critical 7, media not recognised", Fault::critical(0x07)},
    {"critical 9, out of paper", Fault::critical(0x09)},
    {"critical 0Ah, write fault", Fault::critical(0x0A)},
    {"critical 0Ch, general failure", Fault::critical(0x0C)},
    {"critical 0Ch, extended error 32", Fault::critical(0x0C, true, 32)},
};

// Inside a stretch of calls longer than kLongStretch that repeat with a period of a few calls
// (the scan that reads on past the end of a short DOOR.SYS up to position 32767, and the rewrite
// loops of a long DOOR.SYS), only every kStride-th call is failed: a prime, so that the failures
// fall on every call of a pass in turn. The kEdge calls at each end of such a stretch, and every
// call outside one, are all failed; no stretch of the small fixtures is this long.
constexpr std::size_t kLongStretch = 4096;
constexpr std::size_t kEdge = 16;
constexpr std::size_t kStride = 16381;
constexpr std::size_t kMaxPeriod = 6;

std::vector<bool> strided(const std::vector<Call>& log) {
    std::vector<bool> skip(log.size(), false);
    for (std::size_t period = 1; period <= kMaxPeriod; ++period) {
        std::size_t start = 0;  // where the stretch that repeats with this period begins
        for (std::size_t i = period; i <= log.size(); ++i) {
            if (i < log.size() && log[i] == log[i - period]) continue;
            if (i - start >= kLongStretch)
                for (std::size_t k = start + kEdge; k + kEdge < i; ++k)
                    skip[k] = (k + 1) % kStride != 0;
            start = i + 1 - period;
        }
    }
    return skip;
}

struct Fixture {
    const char* name;
    std::optional<Bytes> door;
    std::uint8_t attributes;
    bool on_screen;
};

struct Scenario {
    const char* name;
    std::vector<Tool> runs;
    std::vector<bool> faulted;
};

// One part of the sweep: the faulted runs of one program, and of those only the calls k with
// k % parts == part. The parts of both programs together inject every fault of the whole sweep,
// so that the sweep spreads over as many tests, each on its own simulated disks.
struct Part {
    Tool tool;
    std::size_t part;
    std::size_t parts;
};

class Sweep {
public:
    explicit Sweep(const Part& part) : part_(part) {}

    // Sweeps every faulted run of the scenario that is the part's; gives the failure points it
    // covered.
    int run_scenario(const Fixture& fixture, const Scenario& scenario);

    int runs_made = 0;  // faulted runs actually made, each counted once however often shared

    struct Problem {
        int runs = 0;
        std::string first;  // where it was first seen, and the transcript of that run
    };
    std::map<std::string, Problem> problems;  // by what went wrong

private:
    struct Step {
        World after;
        bool failed;  // the run ended with a report
    };
    struct Swept {
        std::size_t runs_after;  // how many clean runs of its scenario followed each faulted run
        int points;
    };

    int sweep_run(const Scenario& scenario, std::size_t j, const World& before);
    Step clean_run(Tool tool, const World& before);
    void go_on(const Scenario& scenario, std::size_t from, World before, Step step);
    void note(const std::string& what, const std::string& transcript = "") {
        Problem& problem = problems[what];
        if (problem.runs++ == 0)
            problem.first = where_ + (transcript.empty() ? "" : "; transcript:\n" + transcript);
    }

    bool in_part(std::size_t k) const { return k % part_.parts == part_.part; }

    Part part_;
    std::map<std::pair<Tool, World>, Step> clean_runs_;
    std::map<std::pair<Tool, World>, Swept> swept_;
    std::string name_;   // the fixture and scenario at hand
    std::string where_;  // and the run and fault at hand
};

// A run that no fault meets ends as its plan says; its result is kept, as another run
// from the same files would give it again.
Sweep::Step Sweep::clean_run(Tool tool, const World& before) {
    const auto known = clean_runs_.find({tool, before});
    if (known != clean_runs_.end()) return known->second;
    const Outcome outcome = run(tool, before, nullptr, 0);
    const Plan plan = tool == Tool::veil ? veil_plan(before) : lift_plan(before);
    const std::string what = std::string("clean ") + name_of(tool);
    if (!outcome.trouble.empty()) note(what + ": " + outcome.trouble, outcome.out);
    if (outcome.out != plan.usual) note(what + ": not the transcript expected", outcome.out);
    if (outcome.after != plan.after) note(what + ": DOOR.SYS or the marker not as expected");
    const Step step{outcome.after, has_report(outcome.out)};
    clean_runs_.emplace(std::make_pair(tool, before), step);
    return step;
}

// The rest of the scenario after run `from`, with no fault.
void Sweep::go_on(const Scenario& scenario, std::size_t from, World before, Step step) {
    for (std::size_t i = from + 1; i < scenario.runs.size(); ++i) {
        const Step next = clean_run(scenario.runs[i], step.after);
        if (scenario.runs[i - 1] == Tool::veil && step.failed && scenario.runs[i] == Tool::lift)
            if (std::string lost = check_recovery(before, step.after, next.after); !lost.empty())
                note("GFXLIFT after the failed GFXVEIL: " + lost);
        before = step.after;
        step = next;
    }
}

int Sweep::run_scenario(const Fixture& fixture, const Scenario& scenario) {
    name_ = std::string(fixture.name) + ", " + scenario.name;
    World before{fixture.door, fixture.attributes, std::nullopt, fixture.on_screen};
    where_ = name_ + ", no fault";
    go_on(scenario, 0, before, clean_run(scenario.runs[0], before));
    int points = 0;
    for (std::size_t j = 0; j < scenario.runs.size(); ++j) {
        if (scenario.faulted[j] && scenario.runs[j] == part_.tool)
            points += sweep_run(scenario, j, before);
        before = clean_run(scenario.runs[j], before).after;
    }
    return points;
}

// Fails call k of run j in every way it can fail, for k = 1, 2, ... until the run meets no fault.
// A faulted run depends only on the program and the files it starts from, and the runs after it
// alternate the programs in every scenario: so where an earlier scenario swept the same run from
// the same files and went on at least as far after it, every check here has been made already.
int Sweep::sweep_run(const Scenario& scenario, std::size_t j, const World& before) {
    const Tool tool = scenario.runs[j];
    const std::size_t runs_after = scenario.runs.size() - j - 1;
    const auto done = swept_.find({tool, before});
    if (done != swept_.end() && done->second.runs_after >= runs_after) return done->second.points;

    const std::string run_name =
        name_ + ", run " + std::to_string(j + 1) + " (" + name_of(tool) + ")";
    std::vector<Call> log;
    run(tool, before, nullptr, 0, &log);
    const std::vector<bool> skip = strided(log);
    int points = 0;
    for (std::size_t k = 1;; ++k) {
        if (k > log.size()) {
            where_ = run_name + ", call " + std::to_string(k);
            if (in_part(k) && run(tool, before, &kKinds[0].fault, k).fault_hit)
                note("a call past the end of the clean run was met");
            break;
        }
        if (skip[k - 1] || !in_part(k)) continue;
        for (const FaultKind& kind : kKinds) {
            if (!meets(kind, log[k - 1])) continue;
            where_ = run_name + ", call " + std::to_string(k) + " (" +
                     test::service_name(log[k - 1].service) + "), " + kind.name;
            const Outcome outcome = run(tool, before, &kind.fault, k);
            ++runs_made;
            if (!outcome.fault_hit) {
                note("the fault was not met");
                continue;
            }
            ++points;
            std::string wrong = outcome.trouble;
            if (wrong.empty())
                wrong = tool == Tool::veil ? check_veil(before, outcome, kind)
                                           : check_lift(before, outcome, kind);
            if (!wrong.empty()) note(std::string(name_of(tool)) + ": " + wrong, outcome.out);
            go_on(scenario, j, before, {outcome.after, has_report(outcome.out)});
        }
    }
    swept_[{tool, before}] = {runs_after, points};
    return points;
}

// ---- Fixtures ----------------------------------------------------------------------------

Bytes to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The 19 lines before the graphics line as a BBS writes them, or the first `count` of them.
std::string door_sys_head(std::size_t count = 19) {
    static constexpr std::string_view kLines =
        "COM2:\r\n19200\r\n8\r\n1\r\n19200\r\nY\r\nY\r\nY\r\nY\r\nANN CALLER\r\n"
        "RIVERTON, UT\r\n801 555-0134\r\n801 555-0177\r\nPASSWORD\r\n12\r\n7\r\n"
        "04/01/96\r\n3600\r\n60\r\n";
    std::size_t end = 0;
    for (std::size_t i = 0; i < count; ++i) end = kLines.find("\r\n", end) + 2;
    return std::string(kLines.substr(0, end));
}

Bytes door_sys(std::string_view graphics_line) {
    return to_bytes(door_sys_head() + std::string(graphics_line) +
                    "\r\n25\r\nY\r\n1,2,3,4,5\r\n10\r\n12/31/99\r\nSYSOP\r\n00:05\r\nY\r\n");
}

// A long DOOR.SYS: the usual head, "RIP", and bytes of every value up to the length.
Bytes long_door_sys(std::size_t length) {
    Bytes bytes = to_bytes(door_sys_head() + "RIP\r\n");
    for (std::size_t k = 0; bytes.size() < length; ++k)
        bytes.push_back(static_cast<std::uint8_t>(k * 7 % 251));
    return bytes;
}

// The sweep in parts, by program and by call, each part a test of its own.
constexpr std::size_t kParts = 8;

class FaultSweep : public testing::TestWithParam<Part> {};

TEST_P(FaultSweep, EveryCallOfEveryRunFailsInEveryWay) {
    // Where a run makes a hundred thousand calls or more (a scan up to position 32767, a long
    // rewrite), standard output is the screen: each failure of a redirected line would cost a
    // whole long run, and the small fixtures sweep those lines already.
    const Fixture fixtures[] = {
        {"RIP graphics line", door_sys("RIP"), 0, false},
        {"GR graphics line", door_sys("GR"), 0, false},
        {"read-only DOOR.SYS", door_sys("RIP"), attribute::read_only, false},
        {"ends in RIP", to_bytes(door_sys_head() + "RIP"), 0, false},
        {"ends in GR", to_bytes(door_sys_head() + "GR"), 0, false},
        {"fewer than 19 pairs", to_bytes(door_sys_head(12)), 0, true},
        {"no DOOR.SYS", std::nullopt, 0, true},
        {"32768 bytes", long_door_sys(32768), 0, true},
        {"40000 bytes", long_door_sys(40000), 0, true},
    };
    // The longest scenario first: the shorter ones then find most of their runs swept already.
    const Scenario scenarios[] = {
        {"GFXVEIL, GFXLIFT, GFXVEIL, GFXLIFT",
         {Tool::veil, Tool::lift, Tool::veil, Tool::lift},
         {true, true, true, true}},
        {"GFXVEIL, then a clean GFXLIFT", {Tool::veil, Tool::lift}, {true, false}},
        {"GFXLIFT after a clean GFXVEIL", {Tool::veil, Tool::lift}, {false, true}},
    };
    Sweep sweep(GetParam());
    int total = 0;
    for (const Scenario& scenario : scenarios) {
        int points = 0;
        for (const Fixture& fixture : fixtures) {
            const int here = sweep.run_scenario(fixture, scenario);
            std::cout << "  " << scenario.name << ", " << fixture.name << ": " << here
                      << " failure points\n";
            points += here;
        }
        std::cout << scenario.name << ": " << points << " failure points\n";
        total += points;
    }
    std::cout << "fault sweep of " << name_of(GetParam().tool) << ", calls " << GetParam().part
              << " mod " << GetParam().parts << ": " << total << " failure points in all, "
              << sweep.runs_made << " faulted runs made\n";
    RecordProperty("failure_points", total);

    for (const auto& [what, problem] : sweep.problems)
        ADD_FAILURE() << problem.runs << " run(s): " << what << "\nfirst: " << problem.first;
}

std::vector<Part> all_parts() {
    std::vector<Part> parts;
    for (Tool tool : {Tool::veil, Tool::lift})
        for (std::size_t part = 0; part < kParts; ++part) parts.push_back({tool, part, kParts});
    return parts;
}

INSTANTIATE_TEST_SUITE_P(ProgramAndCalls, FaultSweep, testing::ValuesIn(all_parts()),
                         [](const testing::TestParamInfo<Part>& info) {
                             return std::string(info.param.tool == Tool::veil ? "Gfxveil"
                                                                              : "Gfxlift") +
                                    "Calls" + std::to_string(info.param.part) + "Mod" +
                                    std::to_string(info.param.parts);
                         });

}  // namespace
}  // namespace gfx
