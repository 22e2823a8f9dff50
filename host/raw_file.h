// The little a disk buffer needs of a file that a host layer has open: positioned reads and
// writes, the length, cutting, and where a write could be refused. A POSIX layer answers with
// pread, pwrite, fstat, ftruncate, SEEK_DATA, SEEK_HOLE and RLIMIT_FSIZE; another system with
// its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bytes.h"

namespace gfx {

// The host's own error number (errno on POSIX); 0 means none. The disk buffer only passes it
// on, so that the host maps a failure the same way whether it came at once or at a write-back.
using SystemError = int;

struct RawTransfer {
    std::size_t count = 0;  // bytes moved
    SystemError error = 0;  // why fewer were moved than asked; 0 when nothing failed
};

// Bytes [begin, end) of a file; empty when end is not past begin.
struct RawRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool holds(std::uint64_t offset, std::size_t count) const {
        return offset >= begin && offset < end && count <= end - offset;
    }
};

struct RawLength {
    std::uint64_t length = 0;
    SystemError error = 0;
};

class RawFile {
public:
    // Fewer bytes than asked without an error only at the end of the file.
    virtual RawTransfer read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    // All of data, or fewer with the error that stopped the write.
    virtual RawTransfer write_at(std::uint64_t offset, ByteView data) = 0;
    virtual RawLength length() = 0;
    // Cuts or extends the file to `length` bytes.
    virtual SystemError set_length(std::uint64_t length) = 0;
    // The bytes around `offset` that can be written over without the system having to find
    // room for them or refusing them: the run of stored bytes that holds `offset`, looked for
    // from `from` on (from <= offset), and cut at the next hole of a sparse file and at the
    // file-size limit. Empty when `offset` itself cannot be written so. The run may begin
    // before `from`.
    virtual RawRange rewritable_range(std::uint64_t from, std::uint64_t offset) = 0;
    // Gives the bytes [begin, end) room on the disk where they have none (the holes of a sparse
    // file), changing neither a byte nor the length, so that writing over them needs no more
    // room and cannot be refused. Returns the range that may now be written over so, begun at
    // `begin`; empty (end not past begin) when the system refused (a full disk, a quota, the
    // file-size limit) or cannot.
    virtual RawRange make_room(std::uint64_t begin, std::uint64_t /*end*/) {
        return {begin, begin};
    }

protected:
    ~RawFile() = default;
};

}  // namespace gfx
