// A POSIX descriptor as the host's buffers see it: a file the disk buffer reads and writes at
// positions (pread, pwrite, fstat, ftruncate), and standard output that the console's line
// buffer writes to.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>

#include "console_line_buffer.h"
#include "raw_file.h"

namespace gfx {

class DescriptorFile final : public RawFile {
public:
    DescriptorFile() = default;
    // `length_limit` is RLIMIT_FSIZE for a descriptor open for writing, 0 for one open for
    // reading only: its writes then go to the file at once, and fail there. `stored_end` is how
    // far the file is known to hold every byte, with no hole before it; 0 when that is not known.
    DescriptorFile(int fd, std::uint64_t length_limit, std::uint64_t stored_end = 0)
        : fd_(fd), length_limit_(length_limit), stored_end_(stored_end) {}

    int fd() const { return fd_; }

    RawTransfer read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    RawTransfer write_at(std::uint64_t offset, ByteView data) override;
    RawLength length() override;
    SystemError set_length(std::uint64_t length) override;
    RawRange rewritable_range(std::uint64_t from, std::uint64_t offset) override;
    RawRange make_room(std::uint64_t begin, std::uint64_t end) override;

private:
    int fd_ = -1;
    std::uint64_t length_limit_ = 0;
    std::uint64_t stored_end_ = 0;  // moves on as writes store bytes that join it
    bool gives_no_room_ = false;    // the file system has no fallocate: not asked again
};

// How far a regular file holds every byte, as fstat tells at the open: all of it when its
// blocks cover its length, which a file with a hole cannot do (the rule by which archivers tell
// a sparse file); 0 when it may have a hole.
std::uint64_t stored_end_of(const struct stat& st);

// The process's file-size limit, which a write may not reach past; no_file_size_limit when
// none is set.
inline constexpr std::uint64_t no_file_size_limit = ~std::uint64_t{0};
std::uint64_t file_size_limit();

class DescriptorSink final : public ConsoleSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    SystemError write_all(ByteView bytes) override;

private:
    int fd_;
};

}  // namespace gfx
