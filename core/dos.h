// The platform interface: the operating-system services the core relies on, modelled on the
// DOS services the programs were designed around. Each call gives what DOS gives: a result, or
// a DOS error number. The core reaches the operating system only through this interface; the
// host layer maps it onto the real system, and the tests put a simulated DOS in its place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "bytes.h"

namespace gfx {

using DosError = std::uint16_t;  // 0 means success
using Handle = std::uint16_t;

namespace dos_error {
inline constexpr DosError none = 0;
inline constexpr DosError invalid_function = 1;
inline constexpr DosError file_not_found = 2;
inline constexpr DosError path_not_found = 3;
inline constexpr DosError too_many_open_files = 4;
inline constexpr DosError access_denied = 5;
inline constexpr DosError invalid_handle = 6;
inline constexpr DosError invalid_drive = 15;
inline constexpr DosError no_more_files = 18;
inline constexpr DosError general_failure = 31;
inline constexpr DosError sharing_violation = 32;
inline constexpr DosError lock_violation = 33;
inline constexpr DosError cannot_make_entry = 82;
inline constexpr DosError fail_on_critical_error = 83;
}  // namespace dos_error

template <class T>
struct DosResult {
    DosError error = dos_error::none;
    T value{};
    bool ok() const { return error == dos_error::none; }
};

struct DosVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};

// Open access codes (AL of the open call).
enum class AccessCode : std::uint8_t { read = 0, write = 1, read_write = 2 };

// Origins of a file-pointer move (AL of the move call).
enum class SeekOrigin : std::uint8_t { start = 0, current = 1, end = 2 };

// Bits of a handle's device information word.
namespace device_info {
inline constexpr std::uint16_t console_input = 0x01;
inline constexpr std::uint16_t console_output = 0x02;
inline constexpr std::uint16_t null_device = 0x04;
inline constexpr std::uint16_t raw_mode = 0x20;
inline constexpr std::uint16_t is_character_device = 0x80;
}  // namespace device_info

// File attributes, as find-first takes and reports them.
namespace attribute {
inline constexpr std::uint8_t read_only = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t directory = 0x10;
}  // namespace attribute

// The disk transfer area that find first and find next fill. Its first 21 bytes belong to the
// implementation's search; the found name stands NUL-terminated at offset 30.
struct FindRecord {
    static constexpr std::size_t name_offset = 30;
    static constexpr std::size_t name_size = 13;
    std::array<std::uint8_t, 43> bytes{};

    // What a platform fills in for each match; a longer name is cut to the field.
    void set_found_name(ByteView name) {
        std::fill(bytes.begin() + name_offset, bytes.end(), std::uint8_t{0});
        const std::size_t n = std::min(name.size(), name_size - 1);
        std::copy_n(name.begin(), n, bytes.begin() + name_offset);
    }

    ByteView found_name() const {
        std::size_t n = 0;
        while (n < name_size && bytes[name_offset + n] != 0) ++n;
        return {bytes.data() + name_offset, n};
    }
};

// A current directory as DOS reports it: no drive, no leading backslash, at most 64 bytes.
using DirectoryName = FixedBytes<64>;

// Failure codes a device failure brings to the critical-error handler.
namespace critical_code {
inline constexpr std::uint8_t write_protected = 0x00;
inline constexpr std::uint8_t unknown_unit = 0x01;
inline constexpr std::uint8_t not_ready = 0x02;
inline constexpr std::uint8_t media_not_recognised = 0x07;
inline constexpr std::uint8_t out_of_paper = 0x09;
inline constexpr std::uint8_t write_fault = 0x0A;
inline constexpr std::uint8_t general_failure = 0x0C;
}  // namespace critical_code

// Entered inside a DOS call whose device failed. It does not come back: it leaves the call by
// raising a failure of the program. Returning at all tells DOS to ignore the failure.
class CriticalErrorHandler {
public:
    virtual void on_critical_error(std::uint8_t failure_code, bool is_disk) = 0;

protected:
    ~CriticalErrorHandler() = default;
};

// A build whose host answers a transfer inside its window in a few instructions of its own
// calls, and has little room (MS-DOS), uses the view only for the scan and the rewrites' runs
// and for moves (GFX_TRANSFER_VIEW_RUNS_ONLY): the layer's reads and writes stay calls.
#ifdef GFX_TRANSFER_VIEW_RUNS_ONLY
inline constexpr bool kTransferViewCopies = false;
#else
inline constexpr bool kTransferViewCopies = true;
#endif

// A host's window on the file of one handle, as plain data that the file layer reads and
// writes in place of transfers and moves that need no more: a transfer that lies wholly inside
// it is a copy, and a move from the start an assignment. A host without one gives none, and
// then every transfer and move is a call. The host keeps every field true whenever control
// is back in the core; the core changes only the bytes, the range waiting for write-back and
// the pointer, and only as the same transfers and moves through the calls would have.
struct TransferView {
    static constexpr Handle no_handle = 0xFFFF;
    // The handle whose file the window holds, a disk file's; no_handle while none. While it
    // names a handle, a move of that handle from the start to any offset is an assignment of
    // *pointer, and so is the pointer a transfer leaves.
    Handle handle = no_handle;
    std::uint8_t* bytes = nullptr;  // bytes[i] is the byte at file offset base + i
    // base + readable stays below 2^31 - 1, so that every byte's 1-based position and the one
    // after it are 32-bit signed positions; a host gives no view of a window beyond.
    std::uint32_t base = 0;
    // Bytes [0, readable) are the file's: a read of them gives them, and nothing else.
    std::uint32_t readable = 0;
    // Bytes [write_from, write_to) (within [0, readable)) are stored already and may be written
    // over in memory: a write of them could neither be refused nor need room of the disk.
    std::uint32_t write_from = 0;
    std::uint32_t write_to = 0;
    // Bytes [dirty_begin, dirty_end) wait to be written back; none while dirty_begin is not
    // below dirty_end. A write in memory widens the range to take its bytes in.
    std::uint32_t dirty_begin = UINT32_MAX;
    std::uint32_t dirty_end = 0;
    std::uint32_t* pointer = nullptr;  // the handle's file pointer, as a transfer leaves it

    void mark_written(std::uint32_t from, std::uint32_t to) {
        if (from < dirty_begin) dirty_begin = from;
        if (to > dirty_end) dirty_end = to;
    }
};

class Dos {
public:
    virtual ~Dos() = default;

    // Process and console.
    virtual DosVersion version() = 0;
    // The critical-error hook, read and set as a vector is.
    virtual CriticalErrorHandler* critical_error_handler() = 0;
    virtual void set_critical_error_handler(CriticalErrorHandler* handler) = 0;
    // Extended break checking: whether DOS looks for Ctrl-Break during every call.
    virtual bool break_checking() = 0;
    virtual void set_break_checking(bool on) = 0;
    virtual void disk_reset() = 0;                       // writes every buffer out
    virtual void console_output(std::uint8_t byte) = 0;  // one character to standard output
    virtual void screen_write(ByteView text) = 0;        // text at the screen's cursor
    virtual void screen_newline() = 0;
    virtual std::uint16_t screen_columns() = 0;
    // The cursor's column, 1-based, where the screen can tell; 0 leaves the program to count.
    virtual std::uint16_t screen_column() { return 0; }
    // Discards every key typed so far, then waits for one key and reads it without echo.
    virtual void wait_for_key() = 0;
    // Ends the process with the exit code; end_process never returns.
    [[noreturn]] void terminate(std::uint8_t exit_code) {
        end_process(exit_code);
        std::abort();
    }
    virtual void end_process(std::uint8_t exit_code) = 0;

    // Drives and directories. Drive numbers: current_drive gives 0 for A:; current_directory
    // takes 0 for the current drive and 1 for A:.
    virtual std::uint8_t current_drive() = 0;
    virtual DosError current_directory(std::uint8_t drive, DirectoryName& directory) = 0;

    // Files. Paths are full DOS paths such as "C:\DOOR.SYS", without a NUL.
    virtual DosResult<Handle> open_file(ByteView path, AccessCode access) = 0;
    virtual DosResult<Handle> create_file(ByteView path) = 0;  // normal attributes
    virtual DosError close_handle(Handle handle) = 0;
    // A transfer takes a pointer and a count, as DOS does (DS:DX and CX): two words that a
    // host's hot path gets in registers. Fewer bytes than asked at the end of the file, none at
    // or beyond it.
    virtual DosResult<std::uint16_t> read(Handle handle, std::uint8_t* bytes,
                                          std::uint16_t count) = 0;
    // Fewer bytes than given when the disk is full; zero bytes cut the file at the pointer.
    virtual DosResult<std::uint16_t> write(Handle handle, const std::uint8_t* bytes,
                                           std::uint16_t count) = 0;
    virtual DosResult<std::uint32_t> move_pointer(Handle handle, std::int32_t offset,
                                                  SeekOrigin origin) = 0;
    virtual DosResult<std::uint16_t> get_device_info(Handle handle) = 0;
    virtual DosError set_device_info(Handle handle, std::uint16_t info) = 0;

    // Searching and deleting.
    virtual void set_transfer_area(FindRecord& record) = 0;
    virtual DosError find_first(ByteView pattern, std::uint8_t attributes) = 0;
    virtual DosError find_next() = 0;
    virtual DosError delete_file(ByteView path) = 0;

    // The extended error of the last failed call (DOS 3.0 and later).
    virtual std::uint16_t extended_error() = 0;

    // The host's window as plain data, at an address that stays for the host's life; null
    // when the host has none, and every transfer and move is then a call.
    virtual TransferView* transfer_view() { return nullptr; }
};

}  // namespace gfx
