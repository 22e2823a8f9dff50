/*
 * Collects bytes in room_ and hands them to the sink at a newline or when the room is full.
 */
#include "console_line_buffer.h"

namespace gfx {

SystemError ConsoleLineBuffer::add(ByteView bytes) {
    SystemError first_error = 0;
    for (const std::uint8_t b : bytes) {
        room_[held_++] = b;
        if (b == '\n' || held_ == room_.size()) {
            const SystemError error = flush();
            if (first_error == 0) first_error = error;
        }
    }
    return first_error;
}

SystemError ConsoleLineBuffer::flush() {
    if (held_ == 0) return 0;
    const ByteView line = room_.first(held_);
    // Reset before the write, so a failed line is not sent again.
    held_ = 0;
    return sink_.write_all(line);
}

}  // namespace gfx
