#include "descriptor_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gfx {
namespace {

// All of the bytes, or the error that stopped them; a write that takes nothing is a full disk.
template <class Write>
RawTransfer write_fully(ByteView data, Write write) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return {done, n == 0 ? ENOSPC : errno};
    }
    return {done, 0};
}

}  // namespace

// A regular file or a disk gives all that was asked but at its end, so one read is enough.
// Bytes that lie in a hole of a sparse file are zeros, and are not read: reading a hole gives
// it pages of its own that a later write into it pays for, the more so going backwards. So a
// file that may have holes is asked first where its next bytes are stored.
RawTransfer DescriptorFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (offset >= stored_end_ && !buffer.empty()) {
        const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
        const bool none_after = data < 0 && errno == ENXIO;
        if (none_after ||
            (data >= 0 && static_cast<std::uint64_t>(data) >= offset + buffer.size())) {
            const RawLength size = none_after ? length() : RawLength{offset + buffer.size(), 0};
            if (size.error == 0) {
                const std::size_t n = size.length > offset
                                          ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                buffer.size(), size.length - offset))
                                          : 0;
                std::fill_n(buffer.data(), n, std::uint8_t{0});
                return {n, 0};
            }
        }
    }
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0) return {static_cast<std::size_t>(n), 0};
        if (errno != EINTR) return {0, errno};
    }
}

RawTransfer DescriptorFile::write_at(std::uint64_t offset, ByteView data) {
    const RawTransfer put = write_fully(data, [&](std::size_t done) {
        return ::pwrite(fd_, data.data() + done, data.size() - done,
                        static_cast<off_t>(offset + done));
    });
    // Bytes written past a gap leave a hole behind them.
    if (offset <= stored_end_) stored_end_ = std::max(stored_end_, offset + put.count);
    return put;
}

RawLength DescriptorFile::length() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return {0, errno};
    return {static_cast<std::uint64_t>(st.st_size), 0};
}

// A file made longer is longer by a hole.
SystemError DescriptorFile::set_length(std::uint64_t length) {
    stored_end_ = std::min(stored_end_, length);
    return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

// Bytes up to the next hole are stored already; a write into a hole needs room of its own.
// Where the file is known to hold every byte, the system need not be asked; else the runs of
// stored bytes from `from` on are looked for, one SEEK_DATA and one SEEK_HOLE a run, up to the
// one that holds `offset`.
RawRange DescriptorFile::rewritable_range(std::uint64_t from, std::uint64_t offset) {
    const RawRange none{offset, offset};
    if (offset >= length_limit_) return none;
    if (offset < stored_end_) return {0, std::min(length_limit_, stored_end_)};
    std::uint64_t at = from;
    for (;;) {
        const off_t data = ::lseek(fd_, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) return errno == ENXIO ? none : RawRange{from, length_limit_};
        if (static_cast<std::uint64_t>(data) > offset) return none;  // in a hole
        const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
        if (hole < 0) return {static_cast<std::uint64_t>(data), length_limit_};
        const auto end = static_cast<std::uint64_t>(hole);
        if (end > offset) return {static_cast<std::uint64_t>(data), std::min(length_limit_, end)};
        at = end;
    }
}

// fallocate keeping the size: the blocks of the holes are allocated and read as zeros, as the
// holes did. Below the file-size limit only, which the system would refuse. A file system
// without it is not asked again; a full disk or a quota may have room at the next write.
RawRange DescriptorFile::make_room(std::uint64_t begin, std::uint64_t end) {
    end = std::min(end, length_limit_);
    if (begin >= end || gives_no_room_) return {begin, begin};
    int made = 0;
    do {
        made = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(begin),
                           static_cast<off_t>(end - begin));
    } while (made != 0 && errno == EINTR);
    if (made == 0) return {begin, end};
    gives_no_room_ = errno == EOPNOTSUPP || errno == ENOSYS;
    return {begin, begin};
}

std::uint64_t stored_end_of(const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
    const auto length = static_cast<std::uint64_t>(st.st_size);
    return static_cast<std::uint64_t>(st.st_blocks) * 512 >= length ? length : 0;
}

std::uint64_t file_size_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return no_file_size_limit;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// A descriptor left non-blocking (a terminal that another program set so) is waited on
// rather than given up on.
SystemError DescriptorSink::write_all(ByteView bytes) {
    const auto write_waiting = [&](std::size_t done) {
        for (;;) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n >= 0 || errno != EAGAIN) return n;
            pollfd ready = {fd_, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return n;
        }
    };
    return write_fully(bytes, write_waiting).error;
}

}  // namespace gfx
