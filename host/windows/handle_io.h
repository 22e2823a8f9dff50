// A Win32 file handle as the host's buffers see it: a file the disk buffer reads and writes at
// positions, and standard output that the console's line buffer writes to. The system errors
// the buffers pass back are Win32 error numbers.
#pragma once

#include <cstdint>
#include <span>

#include "console_line_buffer.h"
#include "raw_file.h"

namespace gfx {

struct FileRoomQueries;  // file_room.h
extern const FileRoomQueries kWindowsFileRoom;

class HandleFile final : public RawFile {
public:
    HandleFile() = default;
    // `writable`: open for writing. A handle open for reading only sends its writes to the
    // file at once, so that they fail there. `room`: how the file's room is asked of Windows.
    HandleFile(void* handle, bool writable, const FileRoomQueries& room = kWindowsFileRoom)
        : handle_(handle), writable_(writable), room_(&room) {}

    RawTransfer read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    RawTransfer write_at(std::uint64_t offset, ByteView data) override;
    RawLength length() override;
    SystemError set_length(std::uint64_t length) override;
    RawRange rewritable_range(std::uint64_t from, std::uint64_t offset) override;

private:
    void* handle_ = nullptr;
    bool writable_ = false;
    const FileRoomQueries* room_ = &kWindowsFileRoom;
};

class HandleSink final : public ConsoleSink {
public:
    HandleSink() = default;
    explicit HandleSink(void* handle) : handle_(handle) {}
    SystemError write_all(ByteView bytes) override;

private:
    void* handle_ = nullptr;
};

}  // namespace gfx
