// The platform interface on a POSIX system. The mapping from the host's files and errors to
// the DOS answers the core expects is described at the top of posix_dos.cpp.
#pragma once

#include <array>
#include <csignal>
#include <string>
#include <vector>

#include "dos.h"

namespace gfx {

// Answers DOS calls through a table of handles: descriptors 0 to 2 enter it at construction, and
// opened or created files take the lowest free slot from 5 up. Calls on paths run a private
// on-host step and report a device failure only once that has returned, while calls on handles
// report it at once. A failure leaves its code for extended_error, which a later success does not
// clear.
class PosixDos final : public Dos {
public:
    PosixDos();
    PosixDos(const PosixDos&) = delete;
    PosixDos& operator=(const PosixDos&) = delete;
    ~PosixDos() override;

    DosVersion version() override;
    CriticalErrorHandler* critical_error_handler() override { return critical_; }
    void set_critical_error_handler(CriticalErrorHandler* handler) override;
    bool break_checking() override { return break_checking_; }
    void set_break_checking(bool on) override { break_checking_ = on; }
    void disk_reset() override;
    std::uint16_t screen_columns() override;
    void wait_for_key() override;
    void console_output(std::uint8_t byte) override;
    void screen_write(ByteView text) override;
    void screen_newline() override;
    void end_process(std::uint8_t exit_code) override;

    std::uint8_t current_drive() override;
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

    void set_transfer_area(FindRecord& record) override;
    DosError find_first(ByteView pattern, std::uint8_t attributes) override;
    DosError find_next() override;
    DosError delete_file(ByteView path) override;

    std::uint16_t extended_error() override;

private:
    struct OpenHandle {
        // Negative marks a free slot, which lookup turns down.
        int fd = -1;
        bool positioned = false;  // transfers use pread/pwrite at `pointer`
        bool character_device = false;
        bool raw = false;
        // Unsigned, so at 10 a move of -20 from the current position gives 4294967286.
        std::uint32_t pointer = 0;
    };
    static constexpr std::size_t handle_limit = 20;

    OpenHandle* lookup(Handle handle);
    DosError fail(DosError error, std::uint16_t extended);
    DosError fail_errno(int err, bool is_disk, bool creating = false);
    // Takes over fd: it ends in a slot or is closed here, so callers must not close it afterwards.
    DosResult<Handle> adopt(int fd);
    // Needs next_found_ below found_.size(); find_first and find_next check that before calling.
    DosError report_found();
    DosResult<Handle> open_on_host(ByteView path, AccessCode access);
    DosResult<Handle> create_on_host(ByteView path);
    DosError find_first_on_host(ByteView pattern, std::uint8_t attributes);
    DosError delete_on_host(ByteView path);
    void call_pending_critical_error();

    std::array<OpenHandle, handle_limit> handles_{};
    CriticalErrorHandler* critical_ = nullptr;
    std::uint16_t extended_ = 0;
    bool defer_critical_ = false;
    // Cleared before the handler runs, since that may not return; left set, the same failure would
    // be reported again after the next path call.
    bool pending_critical_ = false;
    std::uint8_t pending_code_ = 0;
    bool pending_is_disk_ = true;
    bool break_checking_ = false;  // the host checks for Ctrl-C by its own default
    // Not owned, so the record must outlive the searches that fill it.
    FindRecord* transfer_area_ = nullptr;
    std::vector<std::string> found_;  // names of the current search, DOS spelling
    std::size_t next_found_ = 0;
    // Put back by end_process as well as the destructor, because std::exit does not destroy
    // automatic objects.
    struct sigaction saved_sigpipe_ {};
    struct sigaction saved_sigxfsz_ {};
};

}  // namespace gfx
