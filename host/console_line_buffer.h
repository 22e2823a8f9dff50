// Standard output gathered into lines, so that a line costs one system call however the
// programs hand it over (the messages byte by byte, the report character by character), and a
// reader on a pipe wakes once a line. Bytes are held only while a line is incomplete: they go
// out at its end, when the room is full, and whenever the host flushes (before the key wait,
// before the end of the process, before any other write to the same descriptor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bytes.h"
#include "raw_file.h"

namespace gfx {

// Where the gathered bytes go: all of them, or the error that stopped the write.
class ConsoleSink {
public:
    virtual SystemError write_all(ByteView bytes) = 0;

protected:
    ~ConsoleSink() = default;
};

class ConsoleLineBuffer {
public:
    // `room` is the memory the bytes are gathered in; a longer line goes out in pieces.
    ConsoleLineBuffer(ConsoleSink& sink, std::span<std::uint8_t> room) : sink_(sink), room_(room) {}
    ConsoleLineBuffer(const ConsoleLineBuffer&) = delete;
    ConsoleLineBuffer& operator=(const ConsoleLineBuffer&) = delete;

    // Gathers the bytes, writing out each line as it ends. The result is the error of the
    // first write that failed; the bytes of a failed write are gone, as they would be had
    // each been written at once.
    SystemError add(ByteView bytes);
    // Writes out whatever is gathered.
    SystemError flush();

    bool empty() const { return held_ == 0; }

private:
    ConsoleSink& sink_;
    std::span<std::uint8_t> room_;
    std::size_t held_ = 0;
};

}  // namespace gfx
