// The column the next byte of console output lands in. The program counts it from its start
// instead of asking the terminal, so nothing is ever read back from the screen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gfx {

// The rule of the cursor's column, the one the core counts by and the hosts' screens move by.
// Columns count from 1. A tab moves the cursor on to the next of the columns 9, 17, 25 and so
// on.
constexpr std::uint16_t next_tab_stop(std::uint16_t column) {
    return static_cast<std::uint16_t>((column - 1) / 8 * 8 + 9);
}

// Where a screen's cursor stands after a byte: CR takes it back to column 1, a tab on to the
// next tab stop, any other control byte nowhere, and every other byte one column on.
constexpr std::uint16_t screen_column_after(std::uint16_t column, std::uint8_t byte) {
    if (byte == '\r') return 1;
    if (byte == '\t') return next_tab_stop(column);
    return byte < 0x20 ? column : static_cast<std::uint16_t>(column + 1);
}

// Whether a byte took the cursor past the last column of a screen `width` columns wide: it
// filled that column, and the DOS screen moves the cursor on to the next line at once. A host
// writes the line break itself there and starts the next line at column 1, a tab included, as
// a terminal stops a tab at its edge; the core carries a tab's columns over into the next line.
constexpr bool past_right_edge(std::uint16_t column, std::uint16_t width) { return column > width; }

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

    // One byte of the program's text: one column on, or a tab's.
    void advance(std::uint8_t byte) {
        column_ = byte == '\t' ? next_tab_stop(column_) : static_cast<std::uint16_t>(column_ + 1);
        if (wraps_ && past_right_edge(column_, width_))
            column_ = static_cast<std::uint16_t>(column_ - width_);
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
