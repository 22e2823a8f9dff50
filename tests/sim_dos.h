// A DOS in memory for the tests: a drive C: of files and directories with their attributes,
// character devices, a chosen DOS version and console, a transcript of standard output, and a
// fault plan that fails a chosen call in a chosen way.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "run_error.h"

namespace gfx::test {

enum class Service : std::uint8_t {
    current_directory,
    open,
    create,
    close,
    read,
    write,
    move_pointer,
    get_device_info,
    set_device_info,
    find_first,
    find_next,
    delete_file,
    count
};

const char* service_name(Service service);

struct Fault {
    // cut: another program cuts the file the call is on to `length` bytes just before the
    // call, which then goes on as usual.
    enum class Kind : std::uint8_t { dos_error, short_write, critical_error, cut };
    Kind kind = Kind::dos_error;
    DosError error = dos_error::access_denied;  // dos_error: what the call returns
    std::uint16_t extended = 0;                 // and the extended error after it (0: same)
    std::uint16_t written = 0;                  // short_write: bytes taken before the disk fills
    std::uint8_t critical_code = 0;             // critical_error: the failure code
    bool is_disk = true;                        // and whether the device is a disk
    std::uint32_t length = 0;                   // cut: the file's length afterwards

    static Fault error_of(DosError e, std::uint16_t ext = 0) {
        return {Kind::dos_error, e, ext, 0, 0, true, 0};
    }
    static Fault short_write(std::uint16_t bytes_taken) {
        return {Kind::short_write, 0, 0, bytes_taken, 0, true, 0};
    }
    static Fault critical(std::uint8_t code, bool disk = true, std::uint16_t ext = 0) {
        return {Kind::critical_error, 0, ext, 0, code, disk, 0};
    }
    static Fault cut_to(std::uint32_t length) { return {Kind::cut, 0, 0, 0, 0, true, length}; }
};

// The standard handles as a fault plan names them, beside the full paths of files. No DOS path
// can hold a '<'.
inline const std::string kStandardInput = "<standard input>";
inline const std::string kStandardOutput = "<standard output>";

// A DOS call as a fault plan means it, said the way a failure table says it: "the write to
// DOOR.SYS at position n", "the close of the marker", "the write of the k-th byte to standard
// output". Calls are counted from the moment the fault is planned, so a plan made before a
// run counts from its start.
class DosCall {
public:
    // Any call of the service.
    static DosCall of(Service service);
    // A call of the service on the file with that full path, or on a standard handle: the
    // handle's file for close, read, write, pointer moves and device information; the name
    // given for open, create, delete and find first, and find first's for the find next after.
    static DosCall on(Service service, const std::string& path);
    // A read or a write of the file that begins at the 1-based position; a move of the file's
    // pointer to that position, from wherever the move counts.
    static DosCall read_at(const std::string& path, std::int32_t position);
    static DosCall write_at(const std::string& path, std::int32_t position);
    static DosCall move_to(const std::string& path, std::int32_t position);
    // The write that carries the k-th byte (from 1) that the program sends to standard output
    // through the write service, whether earlier bytes arrived or not.
    static DosCall stdout_byte(std::size_t k);

    // The k-th of the matching calls instead of the first.
    DosCall nth(int k) const;
    // Only the calls after the one that `earlier` means count.
    DosCall after(const DosCall& earlier) const;

    // What a call of the simulated DOS shows of itself.
    struct Facts {
        Service service;
        std::string_view path;                // empty where the call names no file
        std::optional<std::uint32_t> offset;  // 0-based: of a transfer, or a move's target
        std::size_t stdout_first = 0;         // a write to standard output: its bytes' numbers
        std::size_t stdout_count = 0;         // (0-based first, how many)
    };
    bool matches(const Facts& call) const;
    int which() const { return nth_; }
    const DosCall* earlier() const { return after_.get(); }

private:
    std::optional<Service> service_;
    std::optional<std::string> path_;
    std::optional<std::uint32_t> offset_;
    std::optional<std::size_t> stdout_byte_;  // 0-based
    int nth_ = 1;
    std::shared_ptr<const DosCall> after_;
};

// The calls of the process services that tell the order of the critical-error rule's steps,
// and the device failures the fault plan brought, in the order they happened.
enum class Event : std::uint8_t { version, disk_reset, extended_error, device_failure };
std::ostream& operator<<(std::ostream& out, Event event);

// Thrown by the end of the process, so that a test can run a whole program.
struct ProcessEnded {
    std::uint8_t exit_code;
};

class SimDos final : public Dos {
public:
    using Bytes = std::vector<std::uint8_t>;

    SimDos();

    // The drive. Paths are full DOS paths in upper case, e.g. "C:\DOOR.SYS".
    void add_file(const std::string& path, const Bytes& bytes, std::uint8_t attributes = 0);
    void add_file(const std::string& path, const std::string& bytes, std::uint8_t attributes = 0);
    void add_directory(const std::string& path);
    void add_device(const std::string& path);
    void set_attributes(const std::string& path, std::uint8_t attributes);
    // The length DOS gives for the file from now on, as for a file too long to hold here: a
    // move from its end counts from it. Its bytes stay those added.
    void report_length(const std::string& path, std::uint32_t length);
    bool exists(const std::string& path) const;
    const Bytes& contents(const std::string& path) const;
    void set_current_directory(const std::string& directory) { current_directory_ = directory; }

    // The machine.
    DosVersion dos_version{5, 0};
    bool stdout_is_console = false;
    bool stdin_is_console = false;
    bool break_state = true;
    std::uint16_t columns = 80;
    int key_waits = 0;
    std::uint16_t open_handle_limit = 20;
    // The process calls and device failures, in the order they came.
    std::vector<Event> events;

    // Everything written to standard output, in order; the screen's newline shows as "\n".
    Bytes output;
    std::string output_text() const { return {output.begin(), output.end()}; }

    // Fails the call meant, once; or every call meant, from the one that `nth` names on.
    void fail(const DosCall& call, const Fault& fault);
    void fail_every(const DosCall& call, const Fault& fault);
    // Fails the nth call (1-based) of a service, or the nth faultable call of any service,
    // counted from the start of the run: for a test of a few calls on one file, and for the
    // sweep that fails every call in turn.
    void fail_call(Service service, int nth, const Fault& fault);
    void fail_any_call(int nth, const Fault& fault);
    int calls(Service service) const { return calls_[static_cast<int>(service)]; }
    int total_calls() const { return total_calls_; }
    // Whether a planned fault was met.
    bool fault_hit() const { return fault_hit_; }
    std::size_t open_handles() const;
    CriticalErrorHandler* critical_handler() const { return critical_; }

    DosVersion version() override {
        events.push_back(Event::version);
        return dos_version;
    }
    CriticalErrorHandler* critical_error_handler() override { return critical_; }
    void set_critical_error_handler(CriticalErrorHandler* handler) override { critical_ = handler; }
    bool break_checking() override { return break_state; }
    void set_break_checking(bool on) override { break_state = on; }
    void disk_reset() override { events.push_back(Event::disk_reset); }
    std::uint16_t screen_columns() override { return columns; }
    void wait_for_key() override { ++key_waits; }
    void console_output(std::uint8_t byte) override { output.push_back(byte); }
    void screen_write(ByteView text) override;
    void screen_newline() override { output.push_back('\n'); }
    void end_process(std::uint8_t exit_code) override;

    std::uint8_t current_drive() override { return 2; }
    DosError current_directory(std::uint8_t drive, DirectoryName& directory) override;

    DosResult<Handle> open_file(ByteView path, AccessCode access) override;
    DosResult<Handle> create_file(ByteView path) override;
    DosError close_handle(Handle handle) override;
    DosResult<std::uint16_t> read(Handle handle, std::uint8_t* bytes, std::uint16_t count) override;
    DosResult<std::uint16_t> write(Handle handle, const std::uint8_t* bytes,
                                   std::uint16_t count) override;
    DosResult<std::uint32_t> move_pointer(Handle handle, std::int32_t offset,
                                          SeekOrigin origin) override;
    DosResult<std::uint16_t> get_device_info(Handle handle) override;
    DosError set_device_info(Handle handle, std::uint16_t info) override;

    void set_transfer_area(FindRecord& record) override { transfer_area_ = &record; }
    DosError find_first(ByteView pattern, std::uint8_t attributes) override;
    DosError find_next() override;
    DosError delete_file(ByteView path) override;

    std::uint16_t extended_error() override {
        events.push_back(Event::extended_error);
        return extended_;
    }

private:
    struct Entry {
        Bytes bytes;
        std::uint8_t attributes = 0;
        bool device = false;
        std::optional<std::uint32_t> reported_length;
    };
    struct OpenHandle {
        bool open = false;
        std::string path;  // empty for the standard handles
        AccessCode access = AccessCode::read_write;
        std::uint32_t pointer = 0;
        std::uint16_t device_info = 0;
    };
    struct PlannedFault {
        std::optional<Service> service;
        int nth;
        Fault fault;
    };
    // Follows the calls for one DosCall of the plan: whether its anchor has come, and how many
    // matching calls there were since.
    struct Watch {
        explicit Watch(const DosCall& c);
        bool meets(const DosCall::Facts& facts, bool every);
        DosCall call;
        std::unique_ptr<Watch> anchor;
        bool anchor_met = false;
        int seen = 0;
    };
    struct MeantFault {
        Watch watch;
        Fault fault;
        bool every;
    };

    // Counts the call and applies a planned fault; a returned fault is for the caller to act on.
    std::optional<Fault> enter(const DosCall::Facts& facts);
    DosCall::Facts facts_of(Service service, Handle handle) const;

    DosError failed(const Fault& fault);
    DosError error(DosError e, std::uint16_t extended = 0);
    bool parent_exists(const std::string& path) const;
    std::uint32_t pointer_after_move(const OpenHandle& h, std::int32_t offset,
                                     SeekOrigin origin) const;
    OpenHandle* lookup(Handle handle);
    DosResult<Handle> new_handle(const std::string& path, AccessCode access);
    DosError report_found();

    std::map<std::string, Entry> entries_;
    std::string current_directory_;
    std::vector<OpenHandle> handles_;
    std::vector<PlannedFault> plan_;
    std::vector<MeantFault> meant_;
    std::size_t stdout_bytes_ = 0;  // sent to standard output through the write service
    std::array<int, static_cast<int>(Service::count)> calls_{};
    int total_calls_ = 0;
    bool fault_hit_ = false;
    std::uint16_t extended_ = 0;
    CriticalErrorHandler* critical_ = nullptr;
    FindRecord* transfer_area_ = nullptr;
    std::vector<std::string> found_;
    std::string find_spec_;
    std::size_t next_found_ = 0;
};

// Stands in for the frame in tests of the layers below it: keeps the code of the last raise,
// which then travels as the frame's does.
class RecordingRaiser final : public ErrorRaiser {
public:
    std::uint16_t last = 0;

    [[noreturn]] void raise(std::uint16_t code) override {
        last = code;
        throw RunError{code};
    }
};

// The code of the RunError the action raises through a RecordingRaiser, or 0 when it
// completes.
template <class Action>
std::uint16_t run_error_of(Action&& action) {
    try {
        action();
    } catch (const RunError& e) {
        return e.code;
    }
    return 0;
}

std::string as_string(ByteView bytes);

}  // namespace gfx::test
