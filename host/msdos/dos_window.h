// What DOS's own buffers do for the programs' one-byte transfers, on MS-DOS itself: one window
// of a disk file, aligned to its size, in the program's .bss. A read or write inside it and a
// move of the file pointer cost no DOS call.
//
// It keeps the rules of the shared disk buffer (host/disk_buffer.h), in the few bytes of code a
// 16 KiB .COM program has room for (that one, with 64-bit offsets and holes to mind, would not
// fit) and with the 32-bit pointer DOS has:
// - A write that makes the file longer, and every write through a handle open for reading
//   only, goes to DOS at once: a full disk or a refusal stops it at that very call. Only bytes
//   the file already holds wait in the window.
// - The window is written back before it moves, before the file is cut, and whenever the host
//   asks (at close, at a disk reset, before an open, a create, a search, a delete, a transfer
//   of another handle, and at the end of the process).
// - A failed write-back is the failure of the call that caused it. The window is dropped with
//   it, so the failure is reported once and never comes back at a later call.
// - One handle at a time has the window: the one whose device information first showed a disk
//   file while the window was free. Other handles go to DOS directly.
#pragma once

#include <cstdint>
#include <span>

#include "dos.h"

namespace gfx {

class DosWindow {
public:
    // Every real DOOR.SYS, a few hundred bytes to a few KB, fits in one window; a power of two,
    // so a window starts at a mask.
    static constexpr std::uint16_t size = 8192;
    static constexpr Handle no_handle = 0xFFFF;

    Handle handle() const { return handle_; }
    // The handle's transfers and moves go through the window from now on; its pointer is at
    // the start of the file, as after an open.
    void take(Handle handle, bool writable);

    // Inside the window the bytes are copied and nothing else happens; the rest of the rules
    // are through's and write_through's.
    DosResult<std::uint16_t> read(std::uint8_t* bytes, std::uint16_t count) {
        const std::uint32_t from = pointer_ - base_;
        if (loaded_ && from < filled_ && count <= filled_ - from) {
            copy(bytes, window() + from, count);
            pointer_ += count;
            return {dos_error::none, count};
        }
        return through(bytes, count, false);
    }
    // All of the bytes, fewer without an error when the disk is full, or an error.
    DosResult<std::uint16_t> write(const std::uint8_t* bytes, std::uint16_t count) {
        const std::uint32_t from = pointer_ - base_;
        if (loaded_ && writable_ && from < filled_ && count <= filled_ - from && count != 0) {
            copy(window() + from, bytes, count);
            mark_unwritten(static_cast<std::uint16_t>(from), count);
            pointer_ += count;
            return {dos_error::none, count};
        }
        return write_through(bytes, count);
    }
    void move_to(std::uint32_t pointer) { pointer_ = pointer; }
    // A move from the current position or from the end; the end is asked of DOS once.
    DosResult<std::uint32_t> move(std::int32_t offset, SeekOrigin origin);

    DosError write_back();
    // Writes the window back and lets go of the handle: at its close.
    DosError release();
    // A DOS call of the window failed for good part-way (a critical error left it): the
    // window's contents and the file's length are no longer known, and nothing is written back.
    void abandon();
    // Whether a DOS call of the window is under way, for the critical-error entry.
    bool in_call() const { return in_call_; }

private:
    static constexpr std::uint32_t unknown = 0xFFFFFFFF;  // no file reaches it

    static std::uint8_t* window() { return bytes_; }
    // The programs move one or two bytes at a time: a call of a copy would cost more.
    [[gnu::always_inline]] static void copy(std::uint8_t* to, const std::uint8_t* from,
                                            std::size_t n) {
        while (n-- != 0) *to++ = *from++;
    }
    // The window's bytes from `from` on, `n` of them, wait to be written back. With none
    // waiting, the range runs from the window's end to its start.
    [[gnu::always_inline]] void mark_unwritten(std::uint16_t from, std::uint16_t n) {
        if (from < dirty_begin_) dirty_begin_ = from;
        if (from + n > dirty_end_) dirty_end_ = static_cast<std::uint16_t>(from + n);
    }
    [[gnu::noinline]] DosResult<std::uint16_t> through(std::uint8_t* bytes, std::uint16_t count,
                                                       bool store);
    [[gnu::noinline]] DosResult<std::uint16_t> write_through(const std::uint8_t* bytes,
                                                             std::uint16_t count);
    std::uint8_t* byte_at(std::uint16_t ahead, DosError& error);
    DosError load(std::uint32_t at);
    DosError known_length();
    // One DOS transfer (AX = function) on the handle at the offset, DOS's pointer moved there
    // first unless it is there already.
    DosError transfer(std::uint16_t function, std::uint32_t at, const std::uint8_t* data,
                      std::uint16_t count, std::uint16_t& done);
    DosError call(std::uint16_t ax, std::uint16_t cx, std::uint16_t dx, std::uint32_t& result);

    // Part of the program's memory block, not of the .COM file; never read before a load fills
    // it, so the start-up leaves it uncleared (com.ld).
    [[gnu::section(".bss.noinit.window")]] static inline std::uint8_t bytes_[size];

    Handle handle_ = no_handle;
    bool writable_ = false;
    bool in_call_ = false;
    bool loaded_ = false;
    std::uint16_t filled_ = 0;  // bytes of the file in the window; fewer at its end
    std::uint16_t dirty_begin_ = size;
    std::uint16_t dirty_end_ = 0;
    std::uint32_t base_ = 0;     // file offset of the window's first byte
    std::uint32_t pointer_ = 0;  // the handle's file pointer, as the program sees it
    std::uint32_t length_ = unknown;
    // Where DOS's own pointer of the handle is, while known: a transfer that starts there needs
    // no move first.
    std::uint32_t dos_pointer_ = unknown;
};

}  // namespace gfx
