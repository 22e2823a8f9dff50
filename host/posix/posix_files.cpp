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

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int open_retrying(const std::string& path, int flags, mode_t mode) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The first try never blocks, so that a FIFO or a device cannot hang the open. A regular file
// that refuses it (EWOULDBLOCK: another process holds a lease or delegation on it, which the
// try has asked it to give up) is opened again blocking, which waits for that as any program's
// open does. A regular file keeps no O_NONBLOCK.
int open_entry(const std::string& path, int flags, mode_t mode = 0) {
    flags |= O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    int fd = open_retrying(path, flags | O_NONBLOCK, mode);
    if (fd < 0 && errno == EWOULDBLOCK && is_regular_file(path))
        return open_retrying(path, flags, mode);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
void make_writable_by_owner(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR) == 0)
        fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
}

}  // namespace

PosixDos::OpenHandle* PosixDos::lookup(Handle handle) {
    if (handle >= handle_limit || handles_[handle].fd < 0) return nullptr;
    return &handles_[handle];
}

DosResult<Handle> PosixDos::adopt(int fd) {
    struct stat st {};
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

// Open, create, find and delete hold host paths in strings. A device failure inside them
// reaches the critical-error handler only once they have returned, because the handler leaves
// by the frame's long jump, which runs no destructor.
DosResult<Handle> PosixDos::open_file(ByteView path, AccessCode access) {
    return deferring_critical_error([&] { return open_on_host(path, access); });
}

DosResult<Handle> PosixDos::create_file(ByteView path) {
    return deferring_critical_error([&] { return create_on_host(path); });
}

DosError PosixDos::find_first(ByteView pattern, std::uint8_t /*attributes*/) {
    return deferring_critical_error([&] { return find_first_on_host(pattern); });
}

DosError PosixDos::delete_file(ByteView path) {
    return deferring_critical_error([&] { return delete_on_host(path); });
}

DosResult<Handle> PosixDos::open_on_host(ByteView path, AccessCode access) {
    HostPath host;
    if (const DosError e = map_path(path, host); e != dos_error::none) return {fail(e, e), 0};
    if (!host.exists) return {fail(dos_error::file_not_found, dos_error::file_not_found), 0};
    struct stat st {};
    if (lstat(host.path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) ||
            (access != AccessCode::read && is_read_only(st)))
            return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    }
    const int mode = access == AccessCode::read    ? O_RDONLY
                     : access == AccessCode::write ? O_WRONLY
                                                   : O_RDWR;
    const int fd = open_entry(host.path, mode);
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
    struct stat st {};
    if (host.exists && lstat(host.path.c_str(), &st) == 0 &&
        (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) || is_read_only(st)))
        return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    // A name that nothing stood for is made new; one made meanwhile by another program is
    // refused rather than emptied unseen.
    const int fd =
        open_entry(host.path, O_RDWR | O_CREAT | O_TRUNC | (host.exists ? 0 : O_EXCL), 0666);
    if (fd < 0) return {fail_errno(errno, true, HostCall::create), 0};
    if (!host.exists) make_writable_by_owner(fd);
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
            const DosFailure failure = dos_failure_of(errno, HostCall::write);
            if (failure.kind == DosFailure::Kind::short_write) return {dos_error::none, 0};
            return {fail_with(failure, true), 0};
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
        struct stat st {};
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
    if (!h->character_device) return {dos_error::none, kDiskDeviceInfo};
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

DosError PosixDos::find_first_on_host(ByteView pattern) {
    found_.clear();
    next_found_ = 0;
    HostPath host;
    if (const DosError e = map_path(pattern, host); e != dos_error::none) return fail(e, e);
    if (const int err = search_directory(host.parent, host.dos_name, found_); err != 0)
        return fail_errno(err, true);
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
    struct stat st {};
    if (lstat(host.path.c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || is_read_only(st)))
        return fail(dos_error::access_denied, dos_error::access_denied);
    if (::unlink(host.path.c_str()) != 0) return fail_errno(errno, true);
    return dos_error::none;
}

}  // namespace gfx
