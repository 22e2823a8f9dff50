// The platform interface on Win32, and how Windows answers as DOS. Everything the core learns
// of the host passes through the mapping below. The code is split by concern: windows_files.cpp
// (names, files, search and delete), windows_console.cpp (the screen, the report and the key
// wait), win32_errors.* (which Win32 error is which DOS answer), handle_io.* (a handle as the
// disk buffer and the line buffer see it), file_room.h (how a handle asks Windows about the
// room its file takes), wide_path.h (the room a host path is built in), and windows_dos.cpp
// (the process and the handle table). The POSIX layer shares the critical-error hook
// (host/critical_error_hook.h), the disk buffer and the line buffer.
//
// - Drives: the working directory at start is the root of the only drive, C:. "C:\NAME" is
//   NAME in the working directory, whatever drive and directory that really is; other drives
//   do not exist (DOS error 15, or 3 for a path on them). A path longer than the layer's room
//   (1024 UTF-16 characters; Windows itself refuses one of 260 or more) is DOS error 3.
// - Names: DOS bytes are characters of the OEM code page, as on a DOS machine, and Windows
//   matches them without regard to case. Find first and next see the files whose long name,
//   or else whose short name, is a valid DOS name, in upper case; not directories, and hidden
//   or system files only when the search asks for them. A created file takes the upper-case
//   DOS spelling. A search reports each DOS name once, in byte order; it gathers eight names
//   at a time, reading the directory anew for each eight, so that a directory of any size
//   takes the same room. A directory that can no longer be read ends it (DOS error 18).
// - Files: open, create and delete take only what a search for normal files sees. A
//   directory, a hidden file and a system file are refused with DOS error 5, so that a name
//   one program takes as a file is one the other's search finds. DOS and Windows would open
//   a stale hidden marker for writing (and Wine would create over it), which the search for
//   normal files then misses.
// - Read-only: the read-only attribute is checked by the layer itself before an open for
//   writing, a create over an existing file and a delete (DOS error 5): Windows would refuse
//   those too, but Wine run as root would not.
// - Sharing: files are opened sharing reading and writing, as DOS's compatibility mode lets
//   other programs in. A file that another program holds without sharing is refused with DOS
//   error 5 and extended error 32 (sharing violation); a locked region refuses a transfer with
//   error 5 and extended error 33 (lock violation).
// - Win32 error to DOS error (win32_errors.cpp): the numbers 2 to 18 are the DOS numbers; the
//   invalid-name errors (123, 161, 206, 267) are 3; 32 and 33 are 5 with the extended error
//   kept; disk full (39, 112) and 82 while creating are 5 with extended error 82 (no directory
//   entry). A write that a full disk or a closed pipe stops is a short write. Anything else is
//   5.
// - Device failures go to the critical-error handler, at the end of the call that met them
//   (host/critical_error_hook.h): the Win32 errors 19 to 31 carry DOS's
//   failure codes (the error less 19); no media (1112) is a disk not ready, unrecognised media
//   (1785) media not recognised, and a device I/O error (1117) a general failure. Windows's
//   own message boxes for such failures are switched off for the run (SetErrorMode), as the
//   programs never ask DOS's retry question either.
// - Transfers: a handle of a disk file keeps its own file pointer, and moving it costs no
//   system call. Its reads and writes are answered from the disk buffer (host/disk_buffer.h),
//   as DOS answers them from its own buffers: one window of 64 KiB, read with one ReadFile and
//   written back with one WriteFile. What the file does not hold yet goes to it at once: a
//   write that makes it longer, any write to a sparse file (one marked so, or one that takes
//   less room on the disk than its length) and any write through a handle open for reading
//   only, so that each fails at the same call as without the buffer. The window is written
//   back as the disk buffer's rule says (host/disk_buffer.h). The window is shown to the core
//   as plain data (core/dos.h, TransferView), which copies the transfers that lie wholly
//   inside it without a call. A write of zero bytes cuts or extends the file at the pointer
//   (SetEndOfFile). The standard handles, pipes and character
//   devices are not buffered and have no pointer of the layer's. DOS's pointer is 32 bits: a
//   move from the end of a file of 4 GiB or more, whose length it cannot give, is refused
//   (error 5).
// - Standard output that is not the console is gathered into lines
//   (host/console_line_buffer.h): each line, each report line and the key prompt goes out
//   with one WriteFile, at its end, before the key wait and before the end of the process.
// - Console: a standard handle that is a character device is the console when GetConsoleMode
//   works on it (DOS device information bits 0 and 1); other character devices (NUL), disk
//   files and pipes count as redirected.
// - The screen is the console of standard output, as wide as its screen buffer. The layer
//   counts the cursor's column and wraps as the DOS screen does: a byte that fills the last
//   column takes the cursor to the next line at once, so a line exactly as wide as the screen
//   is followed by a blank row. Each line goes out whole with CR LF in one WriteConsole call
//   (a line of more than 512 bytes in pieces),
//   with the console's own end-of-line wrap switched off for that call, so that consoles which
//   wrap at once and those which delay the wrap show the same rows.
// - The key wait: typed-ahead input is flushed, and the console input is switched to no echo,
//   no line input and no Ctrl-C processing until one key is pressed (a key-down event of a key
//   other than Shift, Ctrl, Alt and the lock keys, which DOS would not read as a key either).
//   The input mode is always restored.
#pragma once

#include <array>

#include "console_line_buffer.h"
#include "critical_error_hook.h"
#include "disk_buffer.h"
#include "dos.h"
#include "dos_names.h"
#include "handle_io.h"
#include "wide_path.h"

namespace gfx {

class WindowsDos final : public Dos {
public:
    WindowsDos();
    WindowsDos(const WindowsDos&) = delete;
    WindowsDos& operator=(const WindowsDos&) = delete;
    ~WindowsDos() override;

    DosVersion version() override;
    CriticalErrorHandler* critical_error_handler() override { return critical_.handler(); }
    void set_critical_error_handler(CriticalErrorHandler* handler) override {
        critical_.set_handler(handler);
    }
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
    DosResult<std::uint16_t> read(Handle handle, std::uint8_t* bytes, std::uint16_t count) override;
    DosResult<std::uint16_t> write(Handle handle, const std::uint8_t* bytes,
                                   std::uint16_t count) override;
    DosResult<std::uint32_t> move_pointer(Handle handle, std::int32_t offset,
                                          SeekOrigin origin) override;
    DosResult<std::uint16_t> get_device_info(Handle handle) override;
    DosError set_device_info(Handle handle, std::uint16_t info) override;

    void set_transfer_area(FindRecord& record) override;
    DosError find_first(ByteView pattern, std::uint8_t attributes) override;
    DosError find_next() override;
    DosError delete_file(ByteView path) override;

    std::uint16_t extended_error() override;
    TransferView* transfer_view() override { return &disk_buffer_.view(); }

private:
    enum class Kind : std::uint8_t { disk, character, pipe };
    struct OpenHandle {
        void* os = nullptr;  // the Win32 HANDLE; null when the slot is free
        Kind kind = Kind::disk;
        bool console = false;
        bool raw = false;
        bool buffered = false;  // a disk file of the programs': transfers go through the buffer
        HandleFile file;        // what the disk buffer reads and writes
        std::uint32_t pointer = 0;
    };
    static constexpr std::size_t handle_limit = 20;

    static OpenHandle describe(void* os);
    OpenHandle* lookup(Handle handle);
    DosResult<Handle> adopt(void* os, bool writable);
    // Writes the disk buffer back before a call that could observe the files otherwise.
    DosError write_back_before_call();
    DosError fail(DosError error, std::uint16_t extended);
    DosError fail_win32(unsigned long error, bool is_disk, bool creating = false);
    DosError host_path(ByteView dos_path, WidePath& path);
    // The search's next batch: the first matches, in order, after the one the previous batch
    // ended with. Returns 0 or the Win32 error of a directory that cannot be read.
    unsigned long gather_found();
    DosError report_found();
    DosResult<Handle> open_on_host(ByteView path, AccessCode access);
    DosResult<Handle> create_on_host(ByteView path);
    DosError find_first_on_host(ByteView pattern, std::uint8_t attributes);
    DosError delete_on_host(ByteView path);
    void to_screen(const std::uint8_t* bytes, std::size_t size);
    void flush_screen_line();

    std::array<OpenHandle, handle_limit> handles_{};
    WidePath root_;  // the working directory at start, without a trailing backslash
    bool root_fits_ = false;
    CriticalErrorHook critical_;
    std::uint16_t extended_ = 0;
    bool break_checking_ = false;  // Windows checks for Ctrl-C by its own default
    unsigned int saved_error_mode_ = 0;
    FindRecord* transfer_area_ = nullptr;
    // The current search. Its matches are gathered a batch at a time, each DOS spelling once,
    // so a directory of any size takes the same room.
    static constexpr std::size_t search_batch = 8;
    struct Search {
        WidePath entries;  // the directory searched, with the * that lists all of it
        FcbName wanted{};
        std::uint8_t attributes = 0;
        bool started = false;
        bool more = false;        // the batch left matches out: the directory may hold more
        bool after_last = false;  // `last` is the match the previous batch ended with
        DosSpelling last;
        std::array<DosSpelling, search_batch> batch{};
        std::size_t count = 0;
        std::size_t next = 0;  // the batch's match to report next
    };
    Search search_;
    std::uint16_t screen_width_ = 0;  // 0 until first asked
    std::uint16_t cursor_column_ = 1;
    // Screen output not yet written, up to its line break; a longer line goes out in pieces.
    std::array<char, 512> screen_line_;
    std::size_t screen_held_ = 0;
    static constexpr std::size_t window_size = std::size_t{64} * 1024;
    std::array<std::uint8_t, window_size> window_;  // filled before it is read
    DiskBuffer disk_buffer_{window_};
    HandleSink stdout_sink_;
    std::array<std::uint8_t, 256> line_room_;
    ConsoleLineBuffer stdout_lines_{stdout_sink_, line_room_};
};

}  // namespace gfx
