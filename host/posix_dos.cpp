// How a POSIX system answers as DOS. Everything the core learns of the host passes through
// the mapping below.
//
// - Drives: the working directory at start is the root of the only drive, C:. "C:\NAME" is
//   NAME in the working directory, however deep the real directory is; other drives do not
//   exist (DOS error 15, or 3 for a path on them).
// - Names: each component matches the directory's entries without regard to the case of
//   ASCII letters; an entry spelt exactly as asked wins, and among several others the first in
//   byte order. A created file takes the upper-case DOS spelling. Find first and next see only
//   regular files whose names are valid DOS names, in upper case.
// - Read-only: a file with none of its write permission bits set is read-only in the DOS
//   sense, also for root: opening it for writing, creating over it and deleting it give DOS
//   error 5. A directory is never opened, created over or deleted as a file (error 5).
// - Symbolic links: DOS has none, and following one would let whoever can write the node
//   directory point DOOR.SYS or the marker at any file, to be created, rewritten or emptied.
//   A name that is a symbolic link is refused like a directory (error 5), and find first and
//   next do not see it.
// - Standard handles: a descriptor 0, 1 or 2 that is closed at start is opened on /dev/null,
//   so that no file the programs open can take its place and receive console output.
// - errno to DOS error: ENOENT 2; ENOTDIR, ENAMETOOLONG and ELOOP 3; EMFILE and ENFILE 4;
//   EACCES, EPERM and EISDIR 5; EBUSY and ETXTBSY 5 with extended error 32 (sharing), EAGAIN
//   and EWOULDBLOCK 5 with extended error 33 (lock); ENOSPC and EDQUOT while creating 5 with
//   extended error 82 (no directory entry). A write that ENOSPC, EFBIG, EDQUOT or EPIPE stops
//   is a short write. Any other errno is 5.
// - Locks: a file on which another process holds a lock that conflicts with the access asked
//   for (a POSIX record lock, or a flock lock) is refused at open with DOS error 5 and extended
//   error 33, as DOS refuses a file that another program holds.
// - Device failures go to the critical-error handler: EROFS is a write-protected disk,
//   ENOMEDIUM a disk not ready, EMEDIUMTYPE media not recognised, ENXIO a character device not
//   ready, EIO and ENODEV a general failure.
// - Transfers: a handle keeps its own file pointer. Moving it costs no system call (but for a
//   move from the end, one fstat); a read or write is one pread or pwrite there. The standard
//   handles 0 to 2 use the descriptors' own offsets, so output appended by a shell stays put.
// - SIGPIPE and SIGXFSZ are ignored for the run: a closed pipe or a file-size limit becomes a
//   short write, never the end of the process.
#include "posix_dos.h"

#include "dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace gfx {
namespace {

constexpr std::uint8_t kDriveC = 2;
constexpr Handle kFirstFileHandle = 5;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// The entry of `directory` that stands for the DOS name `name`, or empty when none does.
std::string match_entry(const std::string& directory, const std::string& name) {
    struct stat st;
    if (fstatat(AT_FDCWD, (directory + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    std::string best;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return best;
    while (const dirent* entry = readdir(dir)) {
        if (same_ignoring_case(name, entry->d_name) && (best.empty() || best > entry->d_name))
            best = entry->d_name;
    }
    closedir(dir);
    return best;
}

struct HostPath {
    std::string path;      // relative to the working directory
    std::string parent;    // the directory that holds it
    std::string dos_name;  // the last component as DOS spells it
    bool exists = false;
};

// Maps "C:\A\B" onto the host. Fails with DOS error 3 for another drive or a missing
// directory on the way.
DosError map_path(ByteView dos_path, HostPath& out) {
    if (dos_path.size() < 3 || dos_path[0] != 'C' || dos_path[1] != ':' || dos_path[2] != '\\')
        return dos_error::path_not_found;
    std::string directory = ".";
    std::string component;
    std::vector<std::string> components;
    for (std::size_t i = 3; i <= dos_path.size(); ++i) {
        if (i == dos_path.size() || dos_path[i] == '\\') {
            if (!component.empty()) components.push_back(component);
            component.clear();
        } else {
            component.push_back(static_cast<char>(dos_path[i]));
        }
    }
    if (components.empty()) {
        out = {".", ".", "", true};
        return dos_error::none;
    }
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string found = match_entry(directory, components[i]);
        if (found.empty()) return dos_error::path_not_found;
        directory += '/';
        directory += found;
        struct stat st;
        if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return dos_error::path_not_found;
    }
    const std::string found = match_entry(directory, components.back());
    out.parent = directory;
    out.dos_name = components.back();
    out.exists = !found.empty();
    out.path = directory + "/" + (found.empty() ? components.back() : found);
    return dos_error::none;
}

bool is_read_only(const struct stat& st) { return (st.st_mode & 0222) == 0; }

bool is_symbolic_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether another process holds a lock that conflicts with the access. The flock probe takes a
// lock only when none conflicts, and gives it back at once.
bool held_by_another(int fd, AccessCode access) {
    const bool writing = access != AccessCode::read;
    struct flock probe {};
    probe.l_type = writing ? F_WRLCK : F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return true;
    if (flock(fd, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    flock(fd, LOCK_UN);
    return false;
}

std::uint8_t critical_code_of(int err) {
    switch (err) {
        case EROFS: return critical_code::write_protected;
        case ENOMEDIUM:
        case ENXIO: return critical_code::not_ready;
        case EMEDIUMTYPE: return critical_code::media_not_recognised;
        default: return critical_code::general_failure;
    }
}

bool is_device_failure(int err) {
    return err == EIO || err == EROFS || err == ENXIO || err == ENOMEDIUM || err == EMEDIUMTYPE ||
           err == ENODEV;
}

bool stops_writing_short(int err) {
    return err == ENOSPC || err == EFBIG || err == EDQUOT || err == EPIPE;
}

void write_fully(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // console output that cannot be written is lost
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

PosixDos::PosixDos() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_sigpipe_);
    sigaction(SIGXFSZ, &ignore, &saved_sigxfsz_);
    for (int fd = 0; fd < 3; ++fd) {
        struct stat st;
        if (fstat(fd, &st) != 0 && (::open("/dev/null", O_RDWR) != fd || fstat(fd, &st) != 0))
            continue;
        handles_[fd].fd = fd;
        handles_[fd].character_device = S_ISCHR(st.st_mode);
    }
}

PosixDos::~PosixDos() {
    sigaction(SIGPIPE, &saved_sigpipe_, nullptr);
    sigaction(SIGXFSZ, &saved_sigxfsz_, nullptr);
}

DosVersion PosixDos::version() { return {5, 0}; }

void PosixDos::set_critical_error_handler(CriticalErrorHandler* handler) { critical_ = handler; }

void PosixDos::console_output(std::uint8_t byte) { write_fully(1, &byte, 1); }

void PosixDos::screen_write(ByteView text) { write_fully(1, text.data(), text.size()); }

void PosixDos::screen_newline() { write_fully(1, "\n", 1); }

std::uint16_t PosixDos::screen_columns() {
    winsize size{};
    for (int fd : {1, 0, 2})
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The terminal is put in non-canonical, no-echo mode without signals for the wait, so that
// any key (Ctrl-C too) answers, nothing is echoed, and the mode is always restored. An end
// of input ends the wait as well.
void PosixDos::wait_for_key() {
    termios saved{};
    const bool terminal = tcgetattr(0, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
        tcflush(0, TCIFLUSH);
    }
    char key = 0;
    while (::read(0, &key, 1) < 0 && errno == EINTR) {
    }
    if (terminal) tcsetattr(0, TCSANOW, &saved);
}

void PosixDos::disk_reset() { ::sync(); }

void PosixDos::end_process(std::uint8_t exit_code) {
    sigaction(SIGPIPE, &saved_sigpipe_, nullptr);
    sigaction(SIGXFSZ, &saved_sigxfsz_, nullptr);
    std::exit(exit_code);
}

std::uint8_t PosixDos::current_drive() { return kDriveC; }

DosError PosixDos::current_directory(std::uint8_t drive, DirectoryName& directory) {
    if (drive != 0 && drive != kDriveC + 1) return fail(dos_error::invalid_drive, 15);
    directory.clear();
    return dos_error::none;
}

DosError PosixDos::fail(DosError error, std::uint16_t extended) {
    extended_ = extended;
    return error;
}

DosError PosixDos::fail_errno(int err, bool is_disk, bool creating) {
    if (is_device_failure(err)) {
        extended_ = dos_error::general_failure;
        pending_critical_ = true;
        pending_code_ = critical_code_of(err);
        pending_is_disk_ = is_disk && err != ENXIO;
        if (!defer_critical_) call_pending_critical_error();
        return dos_error::fail_on_critical_error;
    }
    switch (err) {
        case ENOENT: return fail(dos_error::file_not_found, dos_error::file_not_found);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return fail(dos_error::path_not_found, dos_error::path_not_found);
        case EMFILE:
        case ENFILE: return fail(dos_error::too_many_open_files, dos_error::too_many_open_files);
        case EBUSY:
        case ETXTBSY: return fail(dos_error::access_denied, dos_error::sharing_violation);
        case EAGAIN: return fail(dos_error::access_denied, dos_error::lock_violation);
        case EBADF: return fail(dos_error::invalid_handle, dos_error::invalid_handle);
        case ENOSPC:
        case EDQUOT:
            if (creating) return fail(dos_error::access_denied, dos_error::cannot_make_entry);
            [[fallthrough]];
        default: return fail(dos_error::access_denied, dos_error::access_denied);
    }
}

PosixDos::OpenHandle* PosixDos::lookup(Handle handle) {
    if (handle >= handle_limit || handles_[handle].fd < 0) return nullptr;
    return &handles_[handle];
}

DosResult<Handle> PosixDos::adopt(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    }
    for (Handle h = kFirstFileHandle; h < handle_limit; ++h) {
        if (handles_[h].fd >= 0) continue;
        handles_[h] = OpenHandle{};
        handles_[h].fd = fd;
        handles_[h].positioned = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
        handles_[h].character_device = S_ISCHR(st.st_mode);
        return {dos_error::none, h};
    }
    ::close(fd);
    return {fail(dos_error::too_many_open_files, dos_error::too_many_open_files), 0};
}

// A device failure is handed to the critical-error hook only where none of the call's own
// objects is alive: the hook leaves by the frame's long jump, which runs no destructor. The
// calls that hold host paths defer it to their end.
DosResult<Handle> PosixDos::open_file(ByteView path, AccessCode access) {
    defer_critical_ = true;
    const DosResult<Handle> result = open_on_host(path, access);
    defer_critical_ = false;
    call_pending_critical_error();
    return result;
}

DosResult<Handle> PosixDos::create_file(ByteView path) {
    defer_critical_ = true;
    const DosResult<Handle> result = create_on_host(path);
    defer_critical_ = false;
    call_pending_critical_error();
    return result;
}

DosError PosixDos::find_first(ByteView pattern, std::uint8_t attributes) {
    defer_critical_ = true;
    const DosError result = find_first_on_host(pattern, attributes);
    defer_critical_ = false;
    call_pending_critical_error();
    return result;
}

DosError PosixDos::delete_file(ByteView path) {
    defer_critical_ = true;
    const DosError result = delete_on_host(path);
    defer_critical_ = false;
    call_pending_critical_error();
    return result;
}

void PosixDos::call_pending_critical_error() {
    if (!pending_critical_) return;
    pending_critical_ = false;
    if (critical_ != nullptr) critical_->on_critical_error(pending_code_, pending_is_disk_);
}

DosResult<Handle> PosixDos::open_on_host(ByteView path, AccessCode access) {
    HostPath host;
    if (const DosError e = map_path(path, host); e != dos_error::none) return {fail(e, e), 0};
    if (!host.exists) return {fail(dos_error::file_not_found, dos_error::file_not_found), 0};
    if (is_symbolic_link(host.path))
        return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    struct stat st;
    if (stat(host.path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || (access != AccessCode::read && is_read_only(st)))
            return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    }
    const int mode = access == AccessCode::read    ? O_RDONLY
                     : access == AccessCode::write ? O_WRONLY
                                                   : O_RDWR;
    // Non-blocking so that a FIFO without a writer cannot hang the open or a read.
    int fd = -1;
    do {
        fd = ::open(host.path.c_str(), mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {fail_errno(errno, true), 0};
    if (held_by_another(fd, access)) {
        ::close(fd);
        return {fail(dos_error::access_denied, dos_error::lock_violation), 0};
    }
    return adopt(fd);
}

DosResult<Handle> PosixDos::create_on_host(ByteView path) {
    HostPath host;
    if (const DosError e = map_path(path, host); e != dos_error::none) return {fail(e, e), 0};
    struct stat st;
    if (host.exists && (is_symbolic_link(host.path) || (stat(host.path.c_str(), &st) == 0 &&
                                                        (S_ISDIR(st.st_mode) || is_read_only(st)))))
        return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    int fd = -1;
    do {
        fd = ::open(host.path.c_str(),
                    O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                    0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {fail_errno(errno, true, true), 0};
    return adopt(fd);
}

DosError PosixDos::close_handle(Handle handle) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return fail(dos_error::invalid_handle, dos_error::invalid_handle);
    const int fd = h->fd;
    const bool disk = !h->character_device;
    *h = OpenHandle{};  // the descriptor is gone whatever close says
    if (::close(fd) != 0 && errno != EINTR) return fail_errno(errno, disk);
    return dos_error::none;
}

DosResult<std::uint16_t> PosixDos::read(Handle handle, std::span<std::uint8_t> buffer) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    for (;;) {
        const ssize_t n = h->positioned ? ::pread(h->fd, buffer.data(), buffer.size(), h->pointer)
                                        : ::read(h->fd, buffer.data(), buffer.size());
        if (n >= 0) {
            h->pointer += static_cast<std::uint32_t>(n);
            return {dos_error::none, static_cast<std::uint16_t>(n)};
        }
        if (errno == EINTR) continue;
        return {fail_errno(errno, !h->character_device), 0};
    }
}

DosResult<std::uint16_t> PosixDos::write(Handle handle, ByteView data) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    if (data.empty()) {
        // A write of nothing cuts (or extends) a file to its pointer.
        if (h->positioned && ::ftruncate(h->fd, h->pointer) != 0) {
            if (stops_writing_short(errno)) return {dos_error::none, 0};
            return {fail_errno(errno, true), 0};
        }
        return {dos_error::none, 0};
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = h->positioned
                              ? ::pwrite(h->fd, data.data() + done, data.size() - done, h->pointer)
                              : ::write(h->fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            h->pointer += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || stops_writing_short(errno)) break;
        if (done > 0) break;
        return {fail_errno(errno, !h->character_device), 0};
    }
    return {dos_error::none, static_cast<std::uint16_t>(done)};
}

DosResult<std::uint32_t> PosixDos::move_pointer(Handle handle, std::int32_t offset,
                                                SeekOrigin origin) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    if (!h->positioned) {
        const int whence = origin == SeekOrigin::start     ? SEEK_SET
                           : origin == SeekOrigin::current ? SEEK_CUR
                                                           : SEEK_END;
        const off_t at = ::lseek(h->fd, offset, whence);
        return {dos_error::none, at < 0 ? 0u : static_cast<std::uint32_t>(at)};
    }
    std::uint32_t base = 0;
    if (origin == SeekOrigin::current) base = h->pointer;
    if (origin == SeekOrigin::end) {
        struct stat st;
        if (fstat(h->fd, &st) != 0) return {fail_errno(errno, true), 0};
        base = static_cast<std::uint32_t>(st.st_size);
    }
    // DOS keeps a 32-bit pointer that wraps; the results stay those of separate moves.
    h->pointer = base + static_cast<std::uint32_t>(offset);
    return {dos_error::none, h->pointer};
}

DosResult<std::uint16_t> PosixDos::get_device_info(Handle handle) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    if (!h->character_device) return {dos_error::none, kDriveC};
    std::uint16_t info = device_info::is_character_device;
    if (isatty(h->fd)) info |= device_info::console_input | device_info::console_output;
    if (h->raw) info |= device_info::raw_mode;
    return {dos_error::none, info};
}

DosError PosixDos::set_device_info(Handle handle, std::uint16_t info) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return fail(dos_error::invalid_handle, dos_error::invalid_handle);
    if (!h->character_device) return fail(dos_error::invalid_function, dos_error::invalid_function);
    h->raw = (info & device_info::raw_mode) != 0;
    return dos_error::none;
}

void PosixDos::set_transfer_area(FindRecord& record) { transfer_area_ = &record; }

DosError PosixDos::find_first_on_host(ByteView pattern, std::uint8_t /*attributes*/) {
    found_.clear();
    next_found_ = 0;
    HostPath host;
    if (const DosError e = map_path(pattern, host); e != dos_error::none) return fail(e, e);
    const std::string wanted = fcb_form(host.dos_name);
    DIR* dir = opendir(host.parent.c_str());
    if (dir == nullptr) return fail_errno(errno, true);
    while (const dirent* entry = readdir(dir)) {
        std::string spelled;
        if (!dos_spelling(entry->d_name, spelled) || !fcb_match(wanted, fcb_form(spelled)))
            continue;
        struct stat st;
        const std::string path = host.parent + "/" + entry->d_name;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        found_.push_back(spelled);
    }
    closedir(dir);
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    if (found_.empty()) return fail(dos_error::file_not_found, dos_error::file_not_found);
    return report_found();
}

DosError PosixDos::find_next() {
    if (next_found_ >= found_.size())
        return fail(dos_error::no_more_files, dos_error::no_more_files);
    return report_found();
}

DosError PosixDos::report_found() {
    const std::string& name = found_[next_found_];
    ++next_found_;
    if (transfer_area_ != nullptr) transfer_area_->set_found_name(bytes_of(name));
    return dos_error::none;
}

DosError PosixDos::delete_on_host(ByteView path) {
    HostPath host;
    if (const DosError e = map_path(path, host); e != dos_error::none) return fail(e, e);
    if (!host.exists) return fail(dos_error::file_not_found, dos_error::file_not_found);
    struct stat st;
    if (lstat(host.path.c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || is_read_only(st)))
        return fail(dos_error::access_denied, dos_error::access_denied);
    if (::unlink(host.path.c_str()) != 0) return fail_errno(errno, true);
    return dos_error::none;
}

std::uint16_t PosixDos::extended_error() { return extended_; }

}  // namespace gfx
