// The column the next byte of console output lands in. The program counts it from its start
// instead of asking the terminal, so nothing is ever read back from the screen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gfx {

class ConsoleColumn {
public:
    static constexpr std::uint16_t default_width = 80;
    static constexpr std::size_t never_fits = 256;

    // On the screen the cursor wraps at the right edge; a redirected output never wraps.
    ConsoleColumn(std::uint16_t width, bool wraps)
        : width_(width == 0 ? default_width : width), wraps_(wraps) {}

    std::uint16_t column() const { return column_; }
    std::uint16_t width() const { return width_; }
    bool at_line_start() const { return column_ == 1; }

    // Whether a text fits in what is left of the current line.
    bool fits(std::size_t length) const {
        return length < never_fits && column_ + length <= std::size_t{width_} + 1;
    }

    void advance(std::uint8_t byte) {
        column_ = byte == '\t' ? static_cast<std::uint16_t>((column_ - 1) / 8 * 8 + 9)
                               : static_cast<std::uint16_t>(column_ + 1);
        if (wraps_ && column_ > width_) column_ = static_cast<std::uint16_t>(column_ - width_);
    }

    void line_break() { column_ = 1; }
    // Where the screen says the cursor stands, which output the program did not count (the
    // report) can have moved.
    void move_to(std::uint16_t column) {
        if (column >= 1 && column <= width_) column_ = column;
    }

private:
    std::uint16_t width_;
    bool wraps_;
    std::uint16_t column_ = 1;
};

}  // namespace gfx
