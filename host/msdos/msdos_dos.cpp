// The platform interface on MS-DOS, in a tiny-model .COM program: one 64 KB segment holds code,
// data and stack, so every pointer of the program is an offset in DS = ES = SS = CS.
//
// - Every DOS service is the INT 21h function of the same name, called through one register
//   block (interrupts.S), or, where it takes and gives only AX to DX, through the shorter
//   gfx_dos_call; a set carry flag means failure with the DOS error number in AX. Paths get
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
// - Transfers: once the device information (4400h) of the handle the layer opened last shows
//   a disk file, that handle's reads, writes and pointer moves are answered from one window of
//   8 KiB of the file in the program's .bss (dos_window.h), as DOS answers them from its own
//   buffers; a move costs no DOS call, a window one 3Fh, its write-back one 40h, each with a
//   42h before it unless DOS's pointer is known to be there already (as after the open, or
//   after the previous transfer ended there). Every real DOOR.SYS fits in one window. A write
//   that makes the file longer, and every write through a handle open for reading only, goes
//   to DOS at once, so that each fails at the same call as without the window. The window is
//   written back when a transfer leaves it, before a transfer of another handle, at close, at a
//   disk reset, before an open, a create, a search or a delete, and at the end of the process; a
//   failed write-back is the failure of that call, through DOS's error (a short write-back is
//   refused access) or its critical-error call, as a direct write's would be. So a disk that fails
//   a write of the programs fails it at the close of DOOR.SYS. A critical error inside a call of
//   the window drops what the window held: it is that call's failure, reported once. A failed
//   write-back at the close leaves the handle open, as any refused close does. Character devices
//   and other handles go to DOS directly.
// - Standard output is gathered into lines, as the other hosts do (host/console_line_buffer.h),
//   that go out with one 40h each, at the line's end, before a character of the report (06h),
//   before the key wait and before the end of the process. The screen is written as above, never
//   through it.
// - The current drive (19h) and directory (47h) are asked once: nothing in the programs changes
//   them. Break checking (33h) is read once and set only where it is not so already.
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
DosError error_of(const msdos::Answer& a) { return a.failed != 0 ? a.ax : dos_error::none; }
using msdos::dos_call;

Registers function(std::uint8_t number, std::uint8_t al = 0) {
    Registers r;
    r.ax = word(number, al);
    return r;
}

// A path as DOS takes it: the bytes and a NUL. Longer paths than the file layer makes are cut.
class PathZ {
public:
    explicit PathZ(const ByteView& path) {
        const std::size_t n = path.size() < sizeof bytes_ ? path.size() : sizeof bytes_ - 1;
        __builtin_memcpy(bytes_, path.data(), n);
        bytes_[n] = 0;
    }
    std::uint16_t offset() const { return near_offset(bytes_); }

private:
    std::uint8_t bytes_[132];
};

// A critical error raised inside a DOS call skips the frames of this layer too.
static_assert(std::is_trivially_destructible_v<PathZ>);
static_assert(std::is_trivially_destructible_v<Registers>);

bool is_text_mode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

// 3Fh or 40h on a handle.
[[gnu::noinline]] DosResult<std::uint16_t> dos_transfer(std::uint16_t function, Handle handle,
                                                        const std::uint8_t* data,
                                                        std::size_t count) {
    const msdos::Answer a =
        dos_call(function, handle, static_cast<std::uint16_t>(count), near_offset(data));
    return {error_of(a), a.failed != 0 ? std::uint16_t{0} : a.ax};
}

}  // namespace

// The programs ignore errors of standard output, so none is kept; a device failure comes through
// the critical-error call while its line goes out.
void MsDos::flush_output() {
    if (output_held_ == 0) return;
    const std::uint8_t held = output_held_;
    output_held_ = 0;
    dos_transfer(0x4000, 1, output_room_, held);
}

extern "C" [[gnu::regparm(0)]] void gfx_critical_error(std::uint32_t flags, std::uint32_t code,
                                                       std::uint32_t attributes) {
    if (g_critical_error_dos != nullptr)
        g_critical_error_dos->critical_error(static_cast<std::uint8_t>(flags),
                                             static_cast<std::uint16_t>(code),
                                             static_cast<std::uint16_t>(attributes));
}

void MsDos::critical_error(std::uint8_t flags, std::uint16_t code, std::uint16_t attributes) {
    if (window_.in_call()) window_.abandon();
    if (handler_ == nullptr) return;
    const bool character_device = (flags & 0x80) != 0 && (attributes & 0x80) == 0;
    handler_->on_critical_error(low(code), !character_device);
}

DosVersion MsDos::version() {
    const std::uint16_t ax = dos_call(0x3000).ax;
    dos1_ = low(ax) < 2;  // DOS 1 knows no function 30h and leaves AL at 0
    return {low(ax), high(ax)};
}

void MsDos::set_critical_error_handler(CriticalErrorHandler* handler) {
    Registers r = function(0x35, kCriticalErrorVector);
    if (handler != nullptr) {
        if (!vector_saved_) {
            msdos::gfx_interrupt_21(&r);
            saved_vector_offset_ = r.bx;
            saved_vector_segment_ = r.es;
            vector_saved_ = true;
        }
        g_critical_error_dos = this;
        r.dx = static_cast<std::uint16_t>(
            reinterpret_cast<std::uintptr_t>(&msdos::gfx_critical_error_entry));
    } else {
        if (!vector_saved_) return;
        r.dx = saved_vector_offset_;
        r.ds = saved_vector_segment_;
    }
    r.ax = word(0x25, kCriticalErrorVector);
    msdos::gfx_interrupt_21(&r);
    handler_ = handler;
}

bool MsDos::break_checking() {
    if (!break_known_) {
        break_on_ = low(dos_call(0x3300).dx) != 0;
        break_known_ = true;
    }
    return break_on_;
}

void MsDos::set_break_checking(bool on) {
    if (break_known_ && break_on_ == on) return;
    dos_call(0x3301, 0, 0, on ? 1 : 0);
    break_on_ = on;
    break_known_ = true;
}

void MsDos::disk_reset() {
    window_.write_back();
    dos_call(0x0D00);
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

void MsDos::end_process(std::uint8_t exit_code) {
    flush_output();
    window_.write_back();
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

std::uint8_t MsDos::current_drive() {
    if (drive_ == unknown_drive) drive_ = low(dos_call(0x1900).ax);
    return drive_;
}

// DOS writes the directory, NUL-terminated, into the 64 bytes of the one it keeps.
DosError MsDos::current_directory(std::uint8_t drive, DirectoryName& directory) {
    if (drive != directory_drive_) {
        directory_drive_ = unknown_drive;
        Registers r = function(0x47);
        r.dx = drive;
        r.si = near_offset(directory_.data());
        if (const DosError error = call(r); error != dos_error::none) {
            directory.clear();
            return error;
        }
        std::size_t n = 0;
        while (n < DirectoryName::capacity && directory_[n] != 0) ++n;
        directory_.resize(n);
        directory_drive_ = drive;
    }
    directory = directory_;
    return dos_error::none;
}

// The window is written back first, as the call could see the file otherwise; a failed
// write-back is the call's failure, and the call is not made. The answer is AX.
DosResult<std::uint16_t> MsDos::path_call(std::uint16_t ax, const ByteView& path,
                                          std::uint16_t cx) {
    if (const DosError error = window_.write_back(); error != dos_error::none) return {error, 0};
    const PathZ z(path);
    const msdos::Answer a = dos_call(ax, 0, cx, z.offset());
    return {error_of(a), a.ax};
}

// An open or a create (`ax`): the handle it gives is the one whose device information the
// layer asks next.
DosResult<Handle> MsDos::open_call(std::uint16_t ax, const ByteView& path, bool writable) {
    const DosResult<std::uint16_t> answer = path_call(ax, path);
    if (!answer.ok()) return {answer.error, 0};
    last_opened_ = answer.value;
    last_opened_writable_ = writable;
    return answer;
}

DosResult<Handle> MsDos::open_file(ByteView path, AccessCode access) {
    return open_call(word(0x3D, static_cast<std::uint8_t>(access)), path,
                     access != AccessCode::read);
}

DosResult<Handle> MsDos::create_file(ByteView path) { return open_call(0x3C00, path, true); }

// The bytes the window still holds are the close's to write. When that fails, the failure is
// the close's and DOS keeps the handle open, as after any refused close; the caller's second
// close then goes straight to DOS.
DosError MsDos::close_handle(Handle handle) {
    if (handle == 1) flush_output();
    if (handle == last_opened_) last_opened_ = DosWindow::no_handle;
    if (handle == window_.handle()) {
        if (const DosError error = window_.release(); error != dos_error::none) return error;
    }
    return error_of(dos_call(0x3E00, handle));
}

// The core makes the window's transfers and moves that lie inside it itself (its transfer
// view); those that come here take the window's rules, or go to DOS for another handle, which
// sees what the window holds once it is written back.
DosResult<std::uint16_t> MsDos::read(Handle handle, std::uint8_t* bytes, std::uint16_t count) {
    if (handle == window_.handle()) return window_.read(bytes, count);
    if (const DosError error = window_.write_back(); error != dos_error::none) return {error, 0};
    return dos_transfer(0x3F00, handle, bytes, count);
}

// The window's handle takes the window's rules. Standard output is gathered into lines; its
// write errors are not reported, as the frame ignores them anyway.
DosResult<std::uint16_t> MsDos::write_direct(Handle handle, const std::uint8_t* bytes,
                                             std::uint16_t count) {
    if (handle == window_.handle()) return window_.write(bytes, count);
    if (handle == 1 && count != 0) {
        for (std::uint16_t i = 0; i < count; ++i) add_output(bytes[i]);
        return {dos_error::none, count};
    }
    if (const DosError error = window_.write_back(); error != dos_error::none) return {error, 0};
    return dos_transfer(0x4000, handle, bytes, count);
}

DosResult<std::uint32_t> MsDos::move_pointer(Handle handle, std::int32_t offset,
                                             SeekOrigin origin) {
    if (handle == window_.handle()) return window_.move(offset, origin);
    const auto bits = static_cast<std::uint32_t>(offset);
    const msdos::Answer a =
        dos_call(word(0x42, static_cast<std::uint8_t>(origin)), handle,
                 static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits));
    if (a.failed != 0) return {a.ax, 0};
    return {dos_error::none, std::uint32_t{a.dx} << 16 | a.ax};
}

// A disk file the layer opened takes the window, if it is free, once DOS has told what the
// handle is; the programs ask that right after each open. DOS's pointer is then still at the
// start.
DosResult<std::uint16_t> MsDos::get_device_info(Handle handle) {
    const msdos::Answer a = dos_call(0x4400, handle);
    if (a.failed != 0) return {a.ax, 0};
    if ((a.dx & device_info::is_character_device) == 0 && handle == last_opened_ &&
        window_.handle() == DosWindow::no_handle)
        window_.take(handle, last_opened_writable_);
    return {dos_error::none, a.dx};
}

DosError MsDos::set_device_info(Handle handle, std::uint16_t info) {
    return error_of(dos_call(0x4401, handle, 0, info & 0x00FF));
}

void MsDos::set_transfer_area(FindRecord& record) {
    dos_call(0x1A00, 0, 0, near_offset(record.bytes.data()));
}

DosError MsDos::find_first(ByteView pattern, std::uint8_t attributes) {
    return path_call(0x4E00, pattern, attributes).error;
}

DosError MsDos::find_next() { return error_of(dos_call(0x4F00)); }

DosError MsDos::delete_file(ByteView path) { return path_call(0x4100, path).error; }

std::uint16_t MsDos::extended_error() {
    Registers r = function(0x59);
    r.bx = 0;
    msdos::gfx_interrupt_21(&r);
    return r.ax;
}

}  // namespace gfx
