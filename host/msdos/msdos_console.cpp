// The console on MS-DOS: standard output's lines, the report's characters, the key wait and
// the screen (BIOS data area, text memory, INT 10h). The mapping is described in msdos_dos.h.
#include "msdos_dos.h"

#include "msdos_calls.h"

namespace gfx {
namespace {

using msdos::dos_call;
using msdos::high;
using msdos::low;
using msdos::word;

constexpr std::uint16_t kBiosData = 0x0040;
constexpr std::uint16_t kVideoMode = 0x49;
constexpr std::uint16_t kScreenColumns = 0x4A;
constexpr std::uint16_t kPageStart = 0x4E;
constexpr std::uint16_t kCursorPositions = 0x50;
constexpr std::uint16_t kActivePage = 0x62;
constexpr std::uint16_t kLastRowNumber = 0x84;  // EGA and later; 0 before them

bool is_text_mode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

}  // namespace

// The programs ignore errors of standard output, so none is kept; a device failure comes through
// the critical-error call while its line goes out.
void MsDos::flush_output() {
    if (output_held_ == 0) return;
    const std::uint8_t held = output_held_;
    output_held_ = 0;
    transfer(0x4000, 1, output_room_, held);
}

void MsDos::console_output(std::uint8_t byte) {
    flush_output();
    dos_call(0x0600, 0, 0, byte);
}

// An extended key (F1, a cursor key) comes as 00 and then its scan code; the scan code is read
// too, so that nothing is left for the program that runs next. It is taken without waiting:
// the BIOS's Ctrl-Break word 0000 gives the 00 alone on some DOSes.
void MsDos::wait_for_key() {
    flush_output();
    if (low(dos_call(0x0C07).ax) != 0) return;
    dos_call(0x0600, 0, 0, 0xFF);
}

MsDos::Screen MsDos::screen() {
    Screen at;
    const std::uint8_t mode = msdos::far_read8(kBiosData, kVideoMode);
    if (is_text_mode(mode)) at.memory = mode == 7 ? 0xB000 : 0xB800;
    at.columns = low(msdos::far_read16(kBiosData, kScreenColumns));
    if (at.columns == 0) at.columns = 80;
    const std::uint8_t last_row = msdos::far_read8(kBiosData, kLastRowNumber);
    at.last_row = last_row == 0 ? 24 : last_row;
    at.page = msdos::far_read8(kBiosData, kActivePage) & 7;
    at.page_start = msdos::far_read16(kBiosData, kPageStart);
    const std::uint16_t cursor =
        msdos::far_read16(kBiosData, static_cast<std::uint16_t>(kCursorPositions + 2 * at.page));
    at.row = high(cursor);
    at.column = low(cursor);
    return at;
}

void MsDos::put_cursor(const Screen& at) {
    msdos::gfx_video_call(0x0200, word(at.page, 0), 0, word(at.row, at.column));
}

// Moves the rows above the last one up by a line; the freed row takes the current colours.
void MsDos::line_feed(Screen& at) {
    if (at.row + 1 < at.last_row) {
        ++at.row;
        return;
    }
    msdos::gfx_video_call(0x0601, word(colours_, 0), 0,
                          word(static_cast<std::uint8_t>(at.last_row - 1),
                               static_cast<std::uint8_t>(at.columns - 1)));
    at.row = static_cast<std::uint8_t>(at.last_row - 1);
}

void MsDos::first_screen_output(Screen& at) {
    if (screen_started_) return;
    screen_started_ = true;
    if (at.memory != 0) {
        const std::uint16_t cell =
            static_cast<std::uint16_t>(at.page_start + 2 * (at.row * at.columns + at.column));
        colours_ = high(msdos::far_read16(at.memory, cell));
    }
    if (at.row >= at.last_row) {
        at.row = at.last_row;
        line_feed(at);
        put_cursor(at);
    }
}

void MsDos::screen_write(ByteView text) {
    Screen at = screen();
    first_screen_output(at);
    for (std::uint8_t b : text) {
        if (at.memory != 0) {
            const std::uint16_t cell =
                static_cast<std::uint16_t>(at.page_start + 2 * (at.row * at.columns + at.column));
            msdos::far_write16(at.memory, cell, word(colours_, b));
        } else {
            put_cursor(at);
            msdos::gfx_video_call(word(0x09, b), word(at.page, colours_), 1, 0);
        }
        if (++at.column >= at.columns) {
            at.column = 0;
            line_feed(at);
        }
    }
    put_cursor(at);
}

void MsDos::screen_newline() {
    Screen at = screen();
    first_screen_output(at);
    at.column = 0;
    line_feed(at);
    put_cursor(at);
}

std::uint16_t MsDos::screen_columns() { return screen().columns; }

std::uint16_t MsDos::screen_column() { return static_cast<std::uint16_t>(screen().column + 1); }

}  // namespace gfx
