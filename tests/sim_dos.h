// A DOS in memory for the tests: a drive C: of files and directories with their attributes,
// character devices, a chosen DOS version and console, a transcript of standard output, and a
// fault plan (sim_dos_fault_plan.h) that fails a chosen call (sim_dos_call.h) in a chosen way.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dos.h"
#include "run_error.h"
#include "sim_dos_call.h"
#include "sim_dos_fault_plan.h"

namespace gfx::test {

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

    // The fault plan (FaultPlan): which calls fail, and how.
    void fail(const DosCall& call, const Fault& fault) { faults_.fail(call, fault); }
    void fail_every(const DosCall& call, const Fault& fault) { faults_.fail_every(call, fault); }
    void fail_call(Service service, int nth, const Fault& fault) {
        faults_.fail_call(service, nth, fault);
    }
    void fail_any_call(int nth, const Fault& fault) { faults_.fail_any_call(nth, fault); }
    int calls(Service service) const { return faults_.calls(service); }
    int total_calls() const { return faults_.total_calls(); }
    bool fault_hit() const { return faults_.fault_hit(); }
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
    FaultPlan faults_;
    std::size_t stdout_bytes_ = 0;  // sent to standard output through the write service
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
