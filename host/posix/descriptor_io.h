// A POSIX descriptor as the host's buffers see it: a file the disk buffer reads and writes at
// positions (pread, pwrite, fstat, ftruncate), and standard output that the console's line
// buffer writes to.
#pragma once

#include <cstdint>
#include <span>

#include "console_line_buffer.h"
#include "raw_file.h"

namespace gfx {

class DescriptorFile final : public RawFile {
public:
    DescriptorFile() = default;
    // `length_limit` is RLIMIT_FSIZE for a descriptor open for writing, 0 for one open for
    // reading only: its writes then go to the file at once, and fail there.
    DescriptorFile(int fd, std::uint64_t length_limit) : fd_(fd), length_limit_(length_limit) {}

    int fd() const { return fd_; }

    RawTransfer read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    RawTransfer write_at(std::uint64_t offset, ByteView data) override;
    RawLength length() override;
    SystemError set_length(std::uint64_t length) override;
    std::uint64_t rewritable_end(std::uint64_t offset) override;

private:
    int fd_ = -1;
    std::uint64_t length_limit_ = 0;
};

// The process's file-size limit, which a write may not reach past.
std::uint64_t file_size_limit();

class DescriptorSink final : public ConsoleSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    SystemError write_all(ByteView bytes) override;

private:
    int fd_;
};

}  // namespace gfx
