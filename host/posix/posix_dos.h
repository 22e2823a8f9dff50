// The platform interface on a POSIX system, and how such a system answers as DOS. Everything
// the core learns of the host passes through the mapping below. The code is split by concern:
// host_names.* (names and directories), posix_files.cpp (files, search and delete),
// posix_console.cpp (the screen, the report and the key wait), errno_mapping.* (which errno is
// which DOS answer), descriptor_io.* (a descriptor as the disk buffer and the line buffer see
// it), and posix_dos.cpp (the process). The Win32 layer shares the critical-error hook
// (host/critical_error_hook.h), the disk buffer and the line buffer.
//
// - Drives: the working directory at start is the root of the only drive, C:. "C:\NAME" is
//   NAME in the working directory, however deep the real directory is; other drives do not
//   exist (DOS error 15, or 3 for a path on them).
// - Names: each component matches the directory's entries without regard to the case of
//   ASCII letters. Where several entries stand for one DOS name (DOOR.SYS beside door.sys,
//   which DOS cannot hold), open, create and delete all take the same one: a regular file
//   before anything else (a directory, a link), then the most recently modified, then the one
//   spelt exactly as DOS spells the name, then the first in byte order. So the BBS's fresh
//   door.sys wins over a stale empty DOOR.SYS. A created file takes the upper-case spelling.
//   Only entries that must be ranked are looked at (lstat) before an open; a single one is
//   judged by what the open finds, and refused the same way.
// - Listings: a directory is listed once and the listing kept from one call to the next; what
//   the layer creates or deletes is entered in it, and a create or delete that fails has it
//   listed again. An entry that another program makes or removes in the middle of a run goes
//   unseen by the rest of that run. The listing keeps up to 256 names that could stand for a
//   DOS name (twelve bytes at most); a directory with more is read anew at each look. The
//   directory stays open for that and goes with the process.
// - Files: only a regular file stands for a DOS file (host_names.h, stands_for_dos_file).
//   Find first and next report nothing else, and open, create and delete refuse anything else
//   with DOS error 5: a directory, a symbolic link, a FIFO, a device or a socket. So a name
//   that one program takes as a file is one that the other's search finds; a FIFO under the
//   marker's name, which another process holds open, is not the marker to either.
// - Search: find first and next see only regular files whose names are valid DOS names, in
//   upper case and in order. A name with several host spellings is found once for each there
//   is when the search comes to it, so that deleting what is found deletes every one; what a
//   delete removes is always a file the search saw. The search gathers eight names at a time.
// - A directory that may be searched but not listed (mode 0733, owned by another user): a
//   name is looked for under its upper- and lower-case spellings alone. A search without
//   wildcards finds those; one with wildcards fails (DOS error 5).
// - Read-only: a file with none of its write permission bits set is read-only in the DOS
//   sense, also for root: opening it for writing, creating over it and deleting it give DOS
//   error 5.
// - Created files: a file created with normal attributes is writable by its owner whatever the
//   umask, or a umask of 0222 would make the marker read-only for good; the group and other
//   bits follow the umask.
// - Symbolic links: DOS has none, and following one would let whoever can write the node
//   directory point DOOR.SYS or the marker at any file, to be created, rewritten or emptied.
//   A name that is a symbolic link is refused like a directory (error 5), even where it leads
//   to a regular file, and find first and next do not see it.
// - Hard links: a file is never emptied through one of several names. Emptying a file with
//   other names (a cut to nothing, as the marker is emptied, or a create over it) removes this
//   name and makes it anew, empty and exclusively, so that the other names keep their bytes:
//   whoever may write the node directory could otherwise link any file of the filesystem to
//   the marker's name and have it emptied. A file rewritten in place, as DOOR.SYS is, is
//   written under all its names, as a sysop who links DOOR.SYS into a door's folder means.
// - Opening: the first try is non-blocking, so that a FIFO or a device, which is refused once
//   the open shows what it is, cannot hang the open.
//   A regular file that refuses it with EWOULDBLOCK (another process holds a lease or an NFSv4
//   delegation on it, which the try has asked it to give up) is opened again blocking, which
//   waits for that as any program's open would, instead of failing. A regular file keeps the
//   O_NONBLOCK of the first try, which changes nothing for its reads and writes.
// - Locks: a file on which another process holds a lock that conflicts with the access asked
//   for (a POSIX record lock, or a flock lock) is refused at open with DOS error 5 and extended
//   error 33, as DOS refuses a file that another program holds.
// - Standard handles: a descriptor 0, 1 or 2 that is closed at start is opened on /dev/null,
//   so that no file the programs open can take its place and receive console output. One on
//   the character device of an earlier one is a terminal when that one is, without asking.
// - errno to DOS (errno_mapping.cpp): ENOENT 2; ENOTDIR, ENAMETOOLONG and ELOOP 3; EMFILE and
//   ENFILE 4; EBADF 6; EBUSY and ETXTBSY 5 with extended error 32 (sharing), EAGAIN 5 with
//   extended error 33 (lock); ENOSPC and EDQUOT while creating 5 with extended error 82 (no
//   directory entry). A write that ENOSPC, EFBIG, EDQUOT or EPIPE stops is a short write. Any
//   other errno is 5.
// - Device failures go to the critical-error handler, at the end of the call that met them
//   (host/critical_error_hook.h): EROFS is a write-protected disk,
//   ENOMEDIUM a disk not ready, EMEDIUMTYPE media not recognised, ENXIO a character device not
//   ready, EIO and ENODEV a general failure.
// - Transfers: a handle keeps its own file pointer, and moving it costs no system call. Reads
//   and writes of a regular file are answered from the disk buffer (host/disk_buffer.h), as
//   DOS answers them from its own buffers: one window of 64 KiB, read with one pread and
//   written back with one pwrite. What the file does not hold yet goes to it at once: a write
//   that makes it longer, fills a hole fallocate cannot give room to or reaches past
//   RLIMIT_FSIZE, and any write through a handle open for reading only, so that each fails at
//   the same call as without the buffer.
//   A file whose blocks covered its length at the open holds no hole below that length (the
//   rule by which archivers tell a sparse file) and is not asked for one there; any other is
//   asked with SEEK_DATA and SEEK_HOLE for the run of stored bytes around a write, once a
//   window and again after a write into a hole. A write into a hole first has fallocate give
//   the window's holes room (keeping the length); where that fails, the write goes to the
//   file at once. A window that lies in a hole is not read: it is zeros.
//   The window is shown to the core as plain data (core/dos.h, TransferView), which copies
//   the transfers that lie wholly inside it without a call.
//   The window is written back as the disk buffer's rule says (host/disk_buffer.h); a failed
//   write-back is mapped as a failed write (or close) of its own. The standard handles 0 to 2
//   are not buffered and use the descriptors' own offsets, so output appended by a shell stays
//   put. DOS's pointer is 32 bits: a move from the end of a file of 4 GiB or more, whose
//   length it cannot give, is refused as EOVERFLOW would be.
// - Standard output is gathered into lines (host/console_line_buffer.h): each line, each
//   report line and the key prompt goes out with one write, at its end, before the key wait
//   and before the end of the process. Its write errors are ignored as before, but for a
//   device failure while a line of print_line goes out, which goes to the critical-error
//   handler at that line's end.
// - The screen is standard output. Its width is the terminal's (TIOCGWINSZ on 1, 0 or 2), else
//   80. A line break is CR LF, written by the layer rather than left to the terminal's output
//   processing. The layer counts the cursor's column from 1 at the start, as the programs'
//   first blank line makes it, and wraps as the DOS screen does: when a byte fills the last
//   column it moves to the next line at once, so a line exactly as wide as the screen is
//   followed by a blank row, also on a terminal that delays its wrap (nearly all do; one that
//   wraps at once would show a second blank row).
// - The key wait: the terminal is switched to non-canonical input without echo, signals or
//   XON/XOFF flow control, so that every key (Ctrl-C, Ctrl-S and Ctrl-Q too) ends the wait, and
//   is switched back afterwards. A terminal left non-blocking is waited on with poll; its flags
//   stay as they were. An end of input ends the wait as well.
// - Not done: DOS moves the rows up once when the cursor starts on the screen's last row, and
//   keeps that row out of the scrolling. Where the cursor stands is known only by asking the
//   terminal, which can hang or swallow keys the caller typed, so the POSIX console leaves the
//   scrolling to the terminal.
// - SIGPIPE and SIGXFSZ are ignored for the run, SIGPIPE from the moment the run has a pipe or
//   a socket to write to (standard output or a file opened), SIGXFSZ when a file-size limit is
//   set: a closed pipe or the limit becomes a short write, never the end of the process.
#pragma once

#include <sys/stat.h>

#include <array>
#include <csignal>

#include "console_line_buffer.h"
#include "critical_error_hook.h"
#include "descriptor_io.h"
#include "disk_buffer.h"
#include "dos.h"
#include "errno_mapping.h"
#include "host_names.h"

namespace gfx {

class PosixDos final : public Dos {
public:
    PosixDos();
    PosixDos(const PosixDos&) = delete;
    PosixDos& operator=(const PosixDos&) = delete;
    ~PosixDos() override;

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
    struct OpenHandle {
        int fd = -1;
        DescriptorFile file;      // what the disk buffer reads and writes
        bool positioned = false;  // transfers go through the disk buffer at `pointer`
        bool character_device = false;
        bool terminal = false;  // asked once, at the start or the open
        bool raw = false;
        std::uint32_t pointer = 0;
        HostPathText path;         // the name it was opened by, for a cut that makes it anew
        bool other_names = false;  // a regular file with further hard links at the open
    };
    static constexpr std::size_t handle_limit = 20;

    OpenHandle* lookup(Handle handle) {
        return handle < handle_limit && handles_[handle].fd >= 0 ? &handles_[handle] : nullptr;
    }
    // What read, write and move_pointer do but for a file's transfers and moves.
    [[gnu::noinline]] DosResult<std::uint16_t> read_stream(OpenHandle* h,
                                                           std::span<std::uint8_t> buffer);
    [[gnu::noinline]] DosResult<std::uint16_t> write_stream(OpenHandle* h, ByteView data);
    [[gnu::noinline]] DosResult<std::uint32_t> move_pointer_otherwise(OpenHandle* h,
                                                                      std::int32_t offset,
                                                                      SeekOrigin origin);
    DosError fail(DosError error, std::uint16_t extended);
    DosError fail_with(const DosFailure& failure, bool is_disk);
    DosError fail_errno(int err, bool is_disk, HostCall call = HostCall::any_other);
    DosResult<Handle> adopt(int fd, const struct stat& st, bool writable, const HostPathText& path);
    SystemError cut(OpenHandle* h);
    // Writes the disk buffer back before a call that could observe the files otherwise.
    DosError write_back_before_call();
    void report_found(const DosSpelling& name);
    DosResult<Handle> open_on_host(ByteView path, AccessCode access);
    DosResult<Handle> create_on_host(ByteView path);
    DosError find_first_on_host(ByteView pattern);
    DosError delete_on_host(ByteView path);
    void ignore_signal(int signal, struct sigaction& saved);
    void ignore_sigpipe();
    // Standard output as the screen: each byte moves the cursor, as the DOS screen's would.
    void to_screen(const std::uint8_t* bytes, std::size_t size);
    void to_stdout(const std::uint8_t* bytes, std::size_t size);

    std::array<OpenHandle, handle_limit> handles_{};
    CriticalErrorHook critical_;
    std::uint16_t extended_ = 0;
    bool break_checking_ = false;  // the host checks for Ctrl-C by its own default
    FindRecord* transfer_area_ = nullptr;
    DirectoryListing listing_;
    DirectorySearch search_;
    bool stdout_is_terminal_ = false;
    std::uint16_t screen_width_ = 0;  // 0 until first asked
    std::uint16_t cursor_column_ = 1;
    std::uint64_t file_size_limit_ = file_size_limit();
    static constexpr std::size_t window_size = std::size_t{64} * 1024;
    std::array<std::uint8_t, window_size> window_;  // filled before it is read
    DiskBuffer disk_buffer_{window_};
    DescriptorSink stdout_sink_{1};
    std::array<std::uint8_t, 256> line_room_;
    ConsoleLineBuffer stdout_lines_{stdout_sink_, line_room_};
    bool sigpipe_ignored_ = false;
    bool sigxfsz_ignored_ = false;
    struct sigaction saved_sigpipe_ {};
    struct sigaction saved_sigxfsz_ {};
};

}  // namespace gfx
