// The platform interface on MS-DOS, in a tiny-model .COM program: one 64 KB segment holds code,
// data and stack, so every pointer of the program is an offset in DS = ES = SS = CS.
//
// - Every DOS service is the INT 21h function of the same name, called through one register
//   block (interrupts.S); a set carry flag means failure with the DOS error number in AX. Paths get
//   their terminating NUL here. Names, drives and attributes are DOS's own: nothing is mapped.
// - The critical-error hook is the INT 24h vector, read with 35h and set with 25h. The entry in
//   interrupts.S moves to a stack of the program and calls critical_error, which hands the failure
//   to the frame; the frame leaves by its long jump and DOS gets no answer, except when the
//   frame returns, which answers "ignore". The device counts as a character device only when
//   DOS says it is not a disk error and bit 7 of the low byte of the device's attributes is
//   clear.
// - The screen: the BIOS data area gives the video mode, the columns, the rows, the active page
//   and its cursor. In the text modes the characters go straight into the video memory, in the
//   colours of the cell under the cursor when the program first writes; in graphics modes
//   through INT 10h 09h. The cursor moves on and wraps at the right edge; the rows above the
//   last row scroll (INT 10h 06h) when a line break falls on the last of them, so a status line
//   on the last row stays. A cursor found on the last row at the first output moves up a row,
//   with the rows above scrolled once.
// - The process ends through 4Ch, or INT 20h on DOS 1.x, which has no 4Ch.
#include "msdos_dos.h"

#include <type_traits>

#include "msdos_calls.h"

namespace gfx {
namespace {

using msdos::high;
using msdos::low;
using msdos::near_offset;
using msdos::Registers;
using msdos::word;

constexpr std::uint16_t kBiosData = 0x0040;
constexpr std::uint16_t kVideoMode = 0x49;
constexpr std::uint16_t kScreenColumns = 0x4A;
constexpr std::uint16_t kPageStart = 0x4E;
constexpr std::uint16_t kCursorPositions = 0x50;
constexpr std::uint16_t kActivePage = 0x62;
constexpr std::uint16_t kLastRowNumber = 0x84;  // EGA and later; 0 before them
constexpr std::uint8_t kCriticalErrorVector = 0x24;

// The machine the program runs on has one DOS: the INT 24h entry finds it here.
MsDos* g_critical_error_dos = nullptr;

// A DOS call: the error number on failure, else none.
DosError call(Registers& r) { return msdos::gfx_interrupt_21(&r) ? r.ax : dos_error::none; }

Registers function(std::uint8_t number, std::uint8_t al = 0) {
    Registers r;
    r.ax = word(number, al);
    return r;
}

// A path as DOS takes it: the bytes and a NUL. Longer paths than the file layer makes are cut.
class PathZ {
public:
    explicit PathZ(ByteView path) {
        std::size_t n = 0;
        for (; n < path.size() && n + 1 < sizeof bytes_; ++n) bytes_[n] = path[n];
        bytes_[n] = 0;
    }
    std::uint16_t offset() const { return near_offset(bytes_); }

private:
    std::uint8_t bytes_[132];
};

// A critical error raised inside a DOS call skips the frames of this layer too.
static_assert(std::is_trivially_destructible_v<PathZ>);
static_assert(std::is_trivially_destructible_v<Registers>);

DosError path_call(std::uint8_t number, std::uint8_t al, ByteView path, std::uint16_t cx,
                   std::uint16_t& ax) {
    const PathZ z(path);
    Registers r = function(number, al);
    r.cx = cx;
    r.dx = z.offset();
    const DosError error = call(r);
    ax = r.ax;
    return error;
}

bool is_text_mode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

}  // namespace

extern "C" [[gnu::regparm(0)]] void gfx_critical_error(std::uint32_t flags, std::uint32_t code,
                                                       std::uint32_t attributes) {
    if (g_critical_error_dos != nullptr)
        g_critical_error_dos->critical_error(static_cast<std::uint8_t>(flags),
                                             static_cast<std::uint16_t>(code),
                                             static_cast<std::uint16_t>(attributes));
}

void MsDos::critical_error(std::uint8_t flags, std::uint16_t code, std::uint16_t attributes) {
    if (handler_ == nullptr) return;
    const bool character_device = (flags & 0x80) != 0 && (attributes & 0x80) == 0;
    handler_->on_critical_error(low(code), !character_device);
}

DosVersion MsDos::version() {
    Registers r = function(0x30);
    msdos::gfx_interrupt_21(&r);
    dos1_ = low(r.ax) < 2;  // DOS 1 knows no function 30h and leaves AL at 0
    return {low(r.ax), high(r.ax)};
}

void MsDos::set_critical_error_handler(CriticalErrorHandler* handler) {
    if (handler != nullptr && !vector_saved_) {
        Registers r = function(0x35, kCriticalErrorVector);
        msdos::gfx_interrupt_21(&r);
        saved_vector_offset_ = r.bx;
        saved_vector_segment_ = r.es;
        vector_saved_ = true;
    }
    Registers r = function(0x25, kCriticalErrorVector);
    if (handler != nullptr) {
        g_critical_error_dos = this;
        r.dx = static_cast<std::uint16_t>(
            reinterpret_cast<std::uintptr_t>(&msdos::gfx_critical_error_entry));
    } else {
        if (!vector_saved_) return;
        r.dx = saved_vector_offset_;
        r.ds = saved_vector_segment_;
    }
    msdos::gfx_interrupt_21(&r);
    handler_ = handler;
}

bool MsDos::break_checking() {
    Registers r = function(0x33, 0x00);
    msdos::gfx_interrupt_21(&r);
    return low(r.dx) != 0;
}

void MsDos::set_break_checking(bool on) {
    Registers r = function(0x33, 0x01);
    r.dx = on ? 1 : 0;
    msdos::gfx_interrupt_21(&r);
}

void MsDos::disk_reset() {
    Registers r = function(0x0D);
    msdos::gfx_interrupt_21(&r);
}

void MsDos::console_output(std::uint8_t byte) {
    Registers r = function(0x06);
    r.dx = byte;
    msdos::gfx_interrupt_21(&r);
}

// An extended key (F1, a cursor key) comes as 00 and then its scan code; the scan code is read
// too, so that nothing is left for the program that runs next. It is taken without waiting:
// the BIOS's Ctrl-Break word 0000 gives the 00 alone on some DOSes.
void MsDos::wait_for_key() {
    Registers r = function(0x0C, 0x07);
    msdos::gfx_interrupt_21(&r);
    if (low(r.ax) != 0) return;
    r = function(0x06);
    r.dx = 0xFF;
    msdos::gfx_interrupt_21(&r);
}

void MsDos::end_process(std::uint8_t exit_code) {
    if (dos1_) asm volatile("int $0x20");
    msdos::end_process(exit_code);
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
    Registers r;
    r.ax = 0x0200;
    r.bx = word(at.page, 0);
    r.dx = word(at.row, at.column);
    msdos::gfx_interrupt_10(&r);
}

// Moves the rows above the last one up by a line; the freed row takes the current colours.
void MsDos::line_feed(Screen& at) {
    if (at.row + 1 < at.last_row) {
        ++at.row;
        return;
    }
    Registers r;
    r.ax = 0x0601;
    r.bx = word(colours_, 0);
    r.cx = 0;
    r.dx =
        word(static_cast<std::uint8_t>(at.last_row - 1), static_cast<std::uint8_t>(at.columns - 1));
    msdos::gfx_interrupt_10(&r);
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
            Registers r;
            r.ax = word(0x09, b);
            r.bx = word(at.page, colours_);
            r.cx = 1;
            msdos::gfx_interrupt_10(&r);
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

std::uint8_t MsDos::current_drive() {
    Registers r = function(0x19);
    msdos::gfx_interrupt_21(&r);
    return low(r.ax);
}

DosError MsDos::current_directory(std::uint8_t drive, DirectoryName& directory) {
    std::uint8_t buffer[64];
    Registers r = function(0x47);
    r.dx = drive;
    r.si = near_offset(buffer);
    const DosError error = call(r);
    directory.clear();
    if (error != dos_error::none) return error;
    for (std::size_t i = 0; i < sizeof buffer && buffer[i] != 0; ++i)
        directory.push_back(buffer[i]);
    return dos_error::none;
}

DosResult<Handle> MsDos::open_file(ByteView path, AccessCode access) {
    std::uint16_t ax = 0;
    const DosError error = path_call(0x3D, static_cast<std::uint8_t>(access), path, 0, ax);
    return {error, error == dos_error::none ? ax : Handle{0}};
}

DosResult<Handle> MsDos::create_file(ByteView path) {
    std::uint16_t ax = 0;
    const DosError error = path_call(0x3C, 0, path, 0, ax);
    return {error, error == dos_error::none ? ax : Handle{0}};
}

DosError MsDos::close_handle(Handle handle) {
    Registers r = function(0x3E);
    r.bx = handle;
    return call(r);
}

DosResult<std::uint16_t> MsDos::read(Handle handle, std::span<std::uint8_t> buffer) {
    Registers r = function(0x3F);
    r.bx = handle;
    r.cx = static_cast<std::uint16_t>(buffer.size());
    r.dx = near_offset(buffer.data());
    const DosError error = call(r);
    return {error, error == dos_error::none ? r.ax : std::uint16_t{0}};
}

DosResult<std::uint16_t> MsDos::write(Handle handle, ByteView data) {
    Registers r = function(0x40);
    r.bx = handle;
    r.cx = static_cast<std::uint16_t>(data.size());
    r.dx = near_offset(data.data());
    const DosError error = call(r);
    return {error, error == dos_error::none ? r.ax : std::uint16_t{0}};
}

DosResult<std::uint32_t> MsDos::move_pointer(Handle handle, std::int32_t offset,
                                             SeekOrigin origin) {
    Registers r = function(0x42, static_cast<std::uint8_t>(origin));
    r.bx = handle;
    const auto bits = static_cast<std::uint32_t>(offset);
    r.cx = static_cast<std::uint16_t>(bits >> 16);
    r.dx = static_cast<std::uint16_t>(bits & 0xFFFF);
    const DosError error = call(r);
    if (error != dos_error::none) return {error, 0};
    return {error, std::uint32_t{r.dx} << 16 | r.ax};
}

DosResult<std::uint16_t> MsDos::get_device_info(Handle handle) {
    Registers r = function(0x44, 0x00);
    r.bx = handle;
    const DosError error = call(r);
    return {error, error == dos_error::none ? r.dx : std::uint16_t{0}};
}

DosError MsDos::set_device_info(Handle handle, std::uint16_t info) {
    Registers r = function(0x44, 0x01);
    r.bx = handle;
    r.dx = info & 0x00FF;
    return call(r);
}

void MsDos::set_transfer_area(FindRecord& record) {
    Registers r = function(0x1A);
    r.dx = near_offset(record.bytes.data());
    msdos::gfx_interrupt_21(&r);
}

DosError MsDos::find_first(ByteView pattern, std::uint8_t attributes) {
    std::uint16_t ax = 0;
    return path_call(0x4E, 0, pattern, attributes, ax);
}

DosError MsDos::find_next() {
    Registers r = function(0x4F);
    return call(r);
}

DosError MsDos::delete_file(ByteView path) {
    std::uint16_t ax = 0;
    return path_call(0x41, 0, path, 0, ax);
}

std::uint16_t MsDos::extended_error() {
    Registers r = function(0x59);
    r.bx = 0;
    msdos::gfx_interrupt_21(&r);
    return r.ax;
}

}  // namespace gfx
