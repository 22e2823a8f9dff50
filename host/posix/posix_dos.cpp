// The process services of the POSIX layer, and how its failures reach the core.
#include "posix_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace gfx {
namespace {

constexpr std::uint8_t kDriveC = 2;

}  // namespace

PosixDos::PosixDos() {
    // A file-size limit is the only source of SIGXFSZ.
    if (file_size_limit_ != no_file_size_limit) ignore_signal(SIGXFSZ, saved_sigxfsz_);
    struct stat st[3]{};
    for (int fd = 0; fd < 3; ++fd) {
        if (fstat(fd, &st[fd]) != 0 &&
            (::open("/dev/null", O_RDWR) != fd || fstat(fd, &st[fd]) != 0))
            continue;
        OpenHandle& h = handles_[fd];
        h.fd = fd;
        h.character_device = S_ISCHR(st[fd].st_mode);
        // Whether a character device is a terminal is the device's answer: a descriptor on the
        // device of an earlier one takes that one's answer instead of asking again.
        const OpenHandle* same = nullptr;
        for (int earlier = 0; earlier < fd && same == nullptr; ++earlier)
            if (handles_[earlier].character_device && st[earlier].st_rdev == st[fd].st_rdev)
                same = &handles_[earlier];
        h.terminal = h.character_device && (same != nullptr ? same->terminal : isatty(fd) != 0);
    }
    stdout_is_terminal_ = handles_[1].terminal;
    if (S_ISFIFO(st[1].st_mode) || S_ISSOCK(st[1].st_mode)) ignore_sigpipe();
}

PosixDos::~PosixDos() {
    disk_buffer_.write_back();
    stdout_lines_.flush();
    if (sigpipe_ignored_) sigaction(SIGPIPE, &saved_sigpipe_, nullptr);
    if (sigxfsz_ignored_) sigaction(SIGXFSZ, &saved_sigxfsz_, nullptr);
}

void PosixDos::ignore_signal(int signal, struct sigaction& saved) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal, &ignore, &saved);
    (signal == SIGPIPE ? sigpipe_ignored_ : sigxfsz_ignored_) = true;
}

// Only a write to a pipe or a socket raises SIGPIPE; it is ignored from the moment the run
// writes to one.
void PosixDos::ignore_sigpipe() {
    if (!sigpipe_ignored_) ignore_signal(SIGPIPE, saved_sigpipe_);
}

DosVersion PosixDos::version() { return {5, 0}; }

// DOS's reset writes its buffers out; a device failure of that goes to the critical-error
// handler, as DOS's would.
void PosixDos::disk_reset() {
    if (const SystemError error = disk_buffer_.write_back(); error != 0) {
        const DosFailure failure = dos_failure_of(error, HostCall::write);
        if (failure.kind == DosFailure::Kind::device_failure) fail_with(failure, true);
    }
    ::sync();
}

// The programs close every file before they end, so nothing is left to write back here but
// what a failure let through; the ignored signals end with the process.
void PosixDos::end_process(std::uint8_t exit_code) {
    disk_buffer_.write_back();
    stdout_lines_.flush();
    std::exit(exit_code);
}

std::uint8_t PosixDos::current_drive() { return kDriveC; }

DosError PosixDos::current_directory(std::uint8_t drive, DirectoryName& directory) {
    if (drive != 0 && drive != kDriveC + 1)
        return fail(dos_error::invalid_drive, dos_error::invalid_drive);
    directory.clear();
    return dos_error::none;
}

DosError PosixDos::fail(DosError error, std::uint16_t extended) {
    extended_ = extended;
    return error;
}

// A device failure goes to the critical-error handler first, as DOS would send it there.
DosError PosixDos::fail_with(const DosFailure& failure, bool is_disk) {
    extended_ = failure.extended;
    if (failure.kind == DosFailure::Kind::device_failure)
        critical_.failed(failure.critical_code, is_disk && !failure.character_device);
    return failure.error;
}

DosError PosixDos::fail_errno(int err, bool is_disk, HostCall call) {
    return fail_with(dos_failure_of(err, call), is_disk);
}

std::uint16_t PosixDos::extended_error() { return extended_; }

}  // namespace gfx
