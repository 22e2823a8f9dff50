// The file services of the POSIX layer: open, create, close, transfers, the file pointer,
// device information, search and delete. Which host entry a name stands for is host_names'.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host_names.h"
#include "posix_dos.h"

namespace gfx {
namespace {

constexpr std::uint16_t kDiskDeviceInfo = 2;  // drive C:, a disk file
constexpr Handle kFirstFileHandle = 5;

bool is_read_only(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// What open, create and delete refuse with error 5 whatever else holds: anything a search
// would not report (a directory, a symbolic link, a FIFO, a device, a socket: see
// stands_for_dos_file), and a read-only file opened for writing, created over or deleted.
bool refused_entry(const struct stat& st, AccessCode access) {
    return !stands_for_dos_file(st) || (access != AccessCode::read && is_read_only(st));
}

bool is_regular_file(const char* path) {
    struct stat st {};
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int open_retrying(const char* path, int flags, mode_t mode) {
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The first try never blocks, so that a FIFO or a device cannot hang the open. A regular file
// that refuses it (EWOULDBLOCK: another process holds a lease or delegation on it, which the
// try has asked it to give up) is opened again blocking, which waits for that as any program's
// open does. A regular file that opened at the first try keeps its O_NONBLOCK: reads and
// writes of a regular file never wait for another process, so the flag changes nothing for
// them, and clearing it would cost a system call an open. What the opened entry is comes back
// in `st`, with no file type when it cannot be told.
int open_entry(const char* path, int flags, struct stat& st, mode_t mode = 0) {
    flags |= O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    int fd = open_retrying(path, flags | O_NONBLOCK, mode);
    if (fd < 0 && errno == EWOULDBLOCK && is_regular_file(path))
        fd = open_retrying(path, flags, mode);
    st = {};
    if (fd >= 0 && fstat(fd, &st) != 0) st.st_mode = 0;
    return fd;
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

// What DOS calls normal attributes: writable, whatever the umask took away from the owner.
void make_writable_by_owner(int fd, const struct stat& st) {
    if ((st.st_mode & S_IWUSR) == 0) fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
}

// Whether a regular file has names besides the one it was opened by, as the open found it.
// Emptying it would empty it under every one of them, and whoever may write a node directory
// can link any file of the filesystem there. A name linked to the file after the open is one
// for the file the programs opened, whose emptying empties nothing else.
bool has_other_names(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink > 1; }

// Empties the file that `fd` has open under `path` without touching its other names: the name
// is removed and made anew, empty and exclusively, on the same descriptor number. The result
// under `path` is the same empty file; the other names keep their bytes. Returns 0 or the errno.
int make_anew_empty(int fd, const char* path) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    if ((flags & O_ACCMODE) == O_RDONLY) return EBADF;  // as a cut through it would fail
    if (::unlink(path) != 0) return errno;
    struct stat made {};
    const int fresh = open_entry(path, (flags & O_ACCMODE) | O_CREAT | O_EXCL, made, 0666);
    if (fresh < 0) return errno;
    make_writable_by_owner(fresh, made);
    const int moved = ::dup3(fresh, fd, O_CLOEXEC) < 0 ? errno : 0;
    ::close(fresh);
    return moved;
}

}  // namespace

DosError PosixDos::write_back_before_call() {
    const SystemError error = disk_buffer_.write_back();
    return error == 0 ? dos_error::none : fail_errno(error, true);
}

DosResult<Handle> PosixDos::adopt(int fd, const struct stat& st, bool writable,
                                  const HostPathText& path) {
    if ((st.st_mode & S_IFMT) == 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    }
    for (Handle h = kFirstFileHandle; h < handle_limit; ++h) {
        if (handles_[h].fd >= 0) continue;
        handles_[h] = OpenHandle{};
        handles_[h].fd = fd;
        handles_[h].path = path;
        handles_[h].other_names = has_other_names(st);
        handles_[h].positioned = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
        handles_[h].file = DescriptorFile(fd, writable ? file_size_limit_ : 0, stored_end_of(st));
        handles_[h].character_device = S_ISCHR(st.st_mode);
        handles_[h].terminal = S_ISCHR(st.st_mode) && isatty(fd) != 0;
        if (writable && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) ignore_sigpipe();
        return {dos_error::none, h};
    }
    ::close(fd);
    return {fail(dos_error::too_many_open_files, dos_error::too_many_open_files), 0};
}

// A device failure inside open, create, find or delete reaches the critical-error handler only
// once they have returned (critical_error_hook.h).
DosResult<Handle> PosixDos::open_file(ByteView path, AccessCode access) {
    return critical_.deferring([&] { return open_on_host(path, access); });
}

DosResult<Handle> PosixDos::create_file(ByteView path) {
    return critical_.deferring([&] { return create_on_host(path); });
}

DosError PosixDos::find_first(ByteView pattern, std::uint8_t /*attributes*/) {
    return critical_.deferring([&] { return find_first_on_host(pattern); });
}

DosError PosixDos::delete_file(ByteView path) {
    return critical_.deferring([&] { return delete_on_host(path); });
}

DosResult<Handle> PosixDos::open_on_host(ByteView path, AccessCode access) {
    if (const DosError e = write_back_before_call(); e != dos_error::none) return {e, 0};
    // The entry is looked at before the open only where several stand for the name. A single
    // one is judged by what the open finds, or, when the open fails, by a look afterwards.
    HostPath host;
    if (const DosError e = map_path(path, host, listing_, LastComponent::describe_to_rank);
        e != dos_error::none)
        return {fail(e, e), 0};
    if (!host.exists) return {fail(dos_error::file_not_found, dos_error::file_not_found), 0};
    const auto refused = [this]() -> DosResult<Handle> {
        return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    };
    if (host.described && refused_entry(host.st, access)) return refused();
    const int mode = access == AccessCode::read    ? O_RDONLY
                     : access == AccessCode::write ? O_WRONLY
                                                   : O_RDWR;
    struct stat opened {};
    const int fd = open_entry(host.path.c_str(), mode, opened);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (!host.described && lstat(host.path.c_str(), &st) == 0 && refused_entry(st, access))
            return refused();
        return {fail_errno(err, true), 0};
    }
    if (!host.described && (opened.st_mode & S_IFMT) != 0 && refused_entry(opened, access)) {
        ::close(fd);
        return refused();
    }
    if (held_by_another(fd, access)) {
        ::close(fd);
        return {fail(dos_error::access_denied, dos_error::lock_violation), 0};
    }
    return adopt(fd, opened, access != AccessCode::read, host.path);
}

DosResult<Handle> PosixDos::create_on_host(ByteView path) {
    if (const DosError e = write_back_before_call(); e != dos_error::none) return {e, 0};
    HostPath host;
    if (const DosError e = map_path(path, host, listing_); e != dos_error::none)
        return {fail(e, e), 0};
    if (host.exists && host.described && refused_entry(host.st, AccessCode::write))
        return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    // A name that nothing stood for is made new; one made meanwhile by another program is
    // refused rather than emptied unseen. An existing file is emptied under this name only.
    struct stat created {};
    const int fd =
        open_entry(host.path.c_str(), O_RDWR | O_CREAT | (host.exists ? 0 : O_EXCL), created, 0666);
    int err = fd < 0 ? errno : 0;
    // What the look found may have been replaced since by what no search reports.
    if (err == 0 && host.exists && !stands_for_dos_file(created)) {
        ::close(fd);
        return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    }
    if (err == 0 && host.exists) {
        err = has_other_names(created)  ? make_anew_empty(fd, host.path.c_str())
              : ::ftruncate(fd, 0) == 0 ? 0
                                        : errno;
        if (err == 0 && ::fstat(fd, &created) != 0) created.st_mode = 0;
        if (err != 0) ::close(fd);
    }
    if (err != 0) {
        listing_.forget();  // whatever stopped the create may have changed the directory
        return {fail_errno(err, true, HostCall::create), 0};
    }
    listing_.added(host.parent, host.name);
    if (!host.exists) make_writable_by_owner(fd, created);
    return adopt(fd, created, true, host.path);
}

DosError PosixDos::close_handle(Handle handle) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return fail(dos_error::invalid_handle, dos_error::invalid_handle);
    const int fd = h->fd;
    const bool disk = !h->character_device;
    // Bytes the window still holds are the close's to write; their failure is its failure.
    const SystemError unwritten = disk_buffer_.release(h->file);
    if (fd == 1) stdout_lines_.flush();
    *h = OpenHandle{};  // the descriptor is gone whatever close says
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (unwritten != 0) return fail_errno(unwritten, disk);
    if (closed != 0 && closed != EINTR) return fail_errno(closed, disk);
    return dos_error::none;
}

// The programs move to a byte and read or write it, over and over. A file's transfers take the
// few steps below; a device, standard output and a bad handle take functions of their own.
DosResult<std::uint16_t> PosixDos::read(Handle handle, std::uint8_t* bytes, std::uint16_t count) {
    const std::span<std::uint8_t> buffer{bytes, count};
    OpenHandle* h = lookup(handle);
    if (h == nullptr || !h->positioned) return read_stream(h, buffer);
    const RawTransfer got = disk_buffer_.read(h->file, h->pointer, buffer);
    disk_buffer_.show_to(handle, &h->pointer);
    if (got.error != 0) return {fail_errno(got.error, true), 0};
    h->pointer += static_cast<std::uint32_t>(got.count);
    return {dos_error::none, static_cast<std::uint16_t>(got.count)};
}

DosResult<std::uint16_t> PosixDos::read_stream(OpenHandle* h, std::span<std::uint8_t> buffer) {
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    for (;;) {
        const ssize_t n = ::read(h->fd, buffer.data(), buffer.size());
        if (n >= 0) {
            h->pointer += static_cast<std::uint32_t>(n);
            return {dos_error::none, static_cast<std::uint16_t>(n)};
        }
        if (errno == EINTR) continue;
        return {fail_errno(errno, !h->character_device), 0};
    }
}

DosResult<std::uint16_t> PosixDos::write(Handle handle, const std::uint8_t* bytes,
                                         std::uint16_t count) {
    const ByteView data{bytes, count};
    OpenHandle* h = lookup(handle);
    if (h == nullptr || !h->positioned) return write_stream(h, data);
    // A write of nothing cuts (or extends) a file to its pointer.
    const RawTransfer put =
        data.empty() ? RawTransfer{0, cut(h)} : disk_buffer_.write(h->file, h->pointer, data);
    disk_buffer_.show_to(handle, &h->pointer);
    h->pointer += static_cast<std::uint32_t>(put.count);
    if (put.error != 0) {
        const DosFailure failure = dos_failure_of(put.error, HostCall::write);
        if (failure.kind != DosFailure::Kind::short_write && put.count == 0)
            return {fail_with(failure, true), 0};
    }
    return {dos_error::none, static_cast<std::uint16_t>(put.count)};
}

// A cut to nothing of a file with other names makes this name anew instead, so that the file
// is never emptied under another name.
SystemError PosixDos::cut(OpenHandle* h) {
    if (h->pointer != 0 || !h->other_names) return disk_buffer_.set_length(h->file, h->pointer);
    if (const SystemError error = disk_buffer_.release(h->file); error != 0) return error;
    const SystemError error = make_anew_empty(h->fd, h->path.c_str());
    if (error != 0) return error;
    h->file = DescriptorFile(h->fd, file_size_limit_);
    h->other_names = false;
    return 0;
}

DosResult<std::uint16_t> PosixDos::write_stream(OpenHandle* h, ByteView data) {
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    if (data.empty()) return {dos_error::none, 0};
    if (h->fd == 1) {
        // Gathered into lines; the failure of a line that goes out, if any, is this call's.
        if (const SystemError error = stdout_lines_.add(data); error != 0) {
            const DosFailure failure = dos_failure_of(error, HostCall::write);
            if (failure.kind != DosFailure::Kind::short_write)
                return {fail_with(failure, !h->character_device), 0};
        }
        return {dos_error::none, static_cast<std::uint16_t>(data.size())};
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(h->fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            h->pointer += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        const DosFailure failure = dos_failure_of(errno, HostCall::write);
        if (failure.kind == DosFailure::Kind::short_write || done > 0) break;
        return {fail_with(failure, !h->character_device), 0};
    }
    return {dos_error::none, static_cast<std::uint16_t>(done)};
}

DosResult<std::uint32_t> PosixDos::move_pointer(Handle handle, std::int32_t offset,
                                                SeekOrigin origin) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr || !h->positioned || origin != SeekOrigin::start)
        return move_pointer_otherwise(h, offset, origin);
    h->pointer = static_cast<std::uint32_t>(offset);
    return {dos_error::none, h->pointer};
}

DosResult<std::uint32_t> PosixDos::move_pointer_otherwise(OpenHandle* h, std::int32_t offset,
                                                          SeekOrigin origin) {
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
        const RawLength length = disk_buffer_.length(h->file);
        disk_buffer_.show_to(static_cast<Handle>(h - handles_.data()), &h->pointer);
        if (length.error != 0) return {fail_errno(length.error, true), 0};
        if (length.length > UINT32_MAX) return {fail_errno(EOVERFLOW, true), 0};
        base = static_cast<std::uint32_t>(length.length);
    }
    // DOS keeps a 32-bit pointer that wraps; the results stay those of separate moves.
    h->pointer = base + static_cast<std::uint32_t>(offset);
    return {dos_error::none, h->pointer};
}

DosResult<std::uint16_t> PosixDos::get_device_info(Handle handle) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    if (!h->character_device) return {dos_error::none, kDiskDeviceInfo};
    std::uint16_t info = device_info::is_character_device;
    if (h->terminal) info |= device_info::console_input | device_info::console_output;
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

DosError PosixDos::find_first_on_host(ByteView pattern) {
    if (const DosError e = write_back_before_call(); e != dos_error::none) return e;
    search_ = DirectorySearch{};
    HostPath host;
    if (const DosError e = map_path(pattern, host, listing_, LastComponent::leave);
        e != dos_error::none)
        return fail(e, e);
    if (const int err = search_.start(host.parent, host.dos_name, listing_); err != 0)
        return fail_errno(err, true);
    const DosSpelling* found = search_.next(listing_);
    if (found == nullptr) return fail(dos_error::file_not_found, dos_error::file_not_found);
    report_found(*found);
    return dos_error::none;
}

DosError PosixDos::find_next() {
    const DosSpelling* found = search_.next(listing_);
    if (found == nullptr) return fail(dos_error::no_more_files, dos_error::no_more_files);
    report_found(*found);
    return dos_error::none;
}

void PosixDos::report_found(const DosSpelling& name) {
    if (transfer_area_ != nullptr) transfer_area_->set_found_name(name);
}

DosError PosixDos::delete_on_host(ByteView path) {
    if (const DosError e = write_back_before_call(); e != dos_error::none) return e;
    HostPath host;
    if (const DosError e = map_path(path, host, listing_); e != dos_error::none) return fail(e, e);
    if (!host.exists) return fail(dos_error::file_not_found, dos_error::file_not_found);
    if (host.described && refused_entry(host.st, AccessCode::write))
        return fail(dos_error::access_denied, dos_error::access_denied);
    if (::unlink(host.path.c_str()) != 0) {
        listing_.forget();
        return fail_errno(errno, true);
    }
    listing_.removed(host.parent, host.name);
    return dos_error::none;
}

}  // namespace gfx
