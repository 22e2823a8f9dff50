// A DOS in memory for the tests: a drive C: of files and directories with their attributes,
// character devices, a chosen DOS version and console, a transcript of standard output, and a
// fault plan that fails a chosen call in a chosen way.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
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
    enum class Kind : std::uint8_t { dos_error, short_write, critical_error };
    Kind kind = Kind::dos_error;
    DosError error = dos_error::access_denied;  // dos_error: what the call returns
    std::uint16_t extended = 0;                 // and the extended error after it (0: same)
    std::uint16_t written = 0;                  // short_write: bytes taken before the disk fills
    std::uint8_t critical_code = 0;             // critical_error: the failure code
    bool is_disk = true;                        // and whether the device is a disk

    static Fault error_of(DosError e, std::uint16_t ext = 0) {
        return {Kind::dos_error, e, ext, 0, 0, true};
    }
    static Fault short_write(std::uint16_t bytes_taken) {
        return {Kind::short_write, 0, 0, bytes_taken, 0, true};
    }
    static Fault critical(std::uint8_t code, bool disk = true, std::uint16_t ext = 0) {
        return {Kind::critical_error, 0, ext, 0, code, disk};
    }
};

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
    bool exists(const std::string& path) const;
    const Bytes& contents(const std::string& path) const;
    void set_current_directory(const std::string& directory) { current_directory_ = directory; }

    // The machine.
    DosVersion dos_version{5, 0};
    bool stdout_is_console = false;
    bool stdin_is_console = false;
    bool break_state = true;
    std::uint16_t columns = 80;
    int disk_resets = 0;
    int key_waits = 0;
    int version_calls = 0;
    std::uint16_t open_handle_limit = 20;

    // Everything written to standard output, in order; the screen's newline shows as "\n".
    Bytes output;
    std::string output_text() const { return {output.begin(), output.end()}; }

    // Fails the nth call (1-based) of a service, or the nth faultable call of any service.
    void fail_call(Service service, int nth, const Fault& fault);
    void fail_any_call(int nth, const Fault& fault);
    int calls(Service service) const { return calls_[static_cast<int>(service)]; }
    int total_calls() const { return total_calls_; }
    // Whether a planned fault was met.
    bool fault_hit() const { return fault_hit_; }
    std::size_t open_handles() const;
    CriticalErrorHandler* critical_handler() const { return critical_; }

    DosVersion version() override {
        ++version_calls;
        return dos_version;
    }
    CriticalErrorHandler* critical_error_handler() override { return critical_; }
    void set_critical_error_handler(CriticalErrorHandler* handler) override { critical_ = handler; }
    bool break_checking() override { return break_state; }
    void set_break_checking(bool on) override { break_state = on; }
    void disk_reset() override { ++disk_resets; }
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
    DosResult<std::uint16_t> read(Handle handle, std::span<std::uint8_t> buffer) override;
    DosResult<std::uint16_t> write(Handle handle, ByteView data) override;
    DosResult<std::uint32_t> move_pointer(Handle handle, std::int32_t offset,
                                          SeekOrigin origin) override;
    DosResult<std::uint16_t> get_device_info(Handle handle) override;
    DosError set_device_info(Handle handle, std::uint16_t info) override;

    void set_transfer_area(FindRecord& record) override { transfer_area_ = &record; }
    DosError find_first(ByteView pattern, std::uint8_t attributes) override;
    DosError find_next() override;
    DosError delete_file(ByteView path) override;

    std::uint16_t extended_error() override { return extended_; }

private:
    struct Entry {
        Bytes bytes;
        std::uint8_t attributes = 0;
        bool device = false;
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

    // Counts the call and applies a planned fault; a returned fault is for the caller to act on.
    std::optional<Fault> enter(Service service);
    DosError failed(const Fault& fault);
    DosError error(DosError e, std::uint16_t extended = 0);
    bool parent_exists(const std::string& path) const;
    OpenHandle* lookup(Handle handle);
    DosResult<Handle> new_handle(const std::string& path, AccessCode access);
    DosError report_found();

    std::map<std::string, Entry> entries_;
    std::string current_directory_;
    std::vector<OpenHandle> handles_;
    std::vector<PlannedFault> plan_;
    std::array<int, static_cast<int>(Service::count)> calls_{};
    int total_calls_ = 0;
    bool fault_hit_ = false;
    std::uint16_t extended_ = 0;
    CriticalErrorHandler* critical_ = nullptr;
    FindRecord* transfer_area_ = nullptr;
    std::vector<std::string> found_;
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

std::string as_string(ByteView bytes);

}  // namespace gfx::test
