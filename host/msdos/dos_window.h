// What DOS's own buffers do for the programs' one-byte transfers, on MS-DOS itself: one window
// of a disk file, aligned to its size, in the program's .bss. A read or write inside it and a
// move of the file pointer cost no DOS call. The core sees it as its transfer view (dos.h) and
// makes such transfers and moves itself.
//
// It keeps the rules of the shared disk buffer (host/disk_buffer.h), its write-back among them,
// in the few bytes of code a 16 KiB .COM program has room for (that one, with 64-bit offsets
// and holes to mind, would not fit) and with the 32-bit pointer DOS has. Where it differs:
// - No holes are minded: only a write that makes the file longer, and every write through a
//   handle open for reading only, goes to DOS at once.
// - One handle at a time has the window: the one whose device information first showed a disk
//   file while the window was free. Other handles go to DOS directly, so "another handle uses
//   it" is a transfer of another handle, before which the window is written back.
#pragma once

#include <cstdint>
#include <span>

#include "dos.h"
#include "dos_answer.h"

namespace gfx {

class DosWindow {
public:
    // Every real DOOR.SYS, a few hundred bytes to a few KB, fits in one window; a power of two,
    // so a window starts at a mask.
    static constexpr std::uint16_t size = 8192;
    static constexpr Handle no_handle = TransferView::no_handle;

    DosWindow() = default;
    DosWindow(const DosWindow&) = delete;
    DosWindow& operator=(const DosWindow&) = delete;

    Handle handle() const { return view_.handle; }
    // The window as the core sees it: the bytes a transfer may copy and the pointer it moves.
    TransferView* view() { return &view_; }
    // The handle's transfers and moves go through the window from now on; its pointer is at
    // the start of the file, as after an open.
    void take(Handle handle, bool writable);

    // What the core could not make in the view itself: a transfer that leaves the window or
    // needs DOS. A read gives fewer bytes at the end of the file; a write all of them, fewer
    // without an error when the disk is full, or an error.
    DosResult<std::uint16_t> read(std::uint8_t* bytes, std::uint16_t count) {
        return through(bytes, count, false);
    }
    [[gnu::noinline]] DosResult<std::uint16_t> write(const std::uint8_t* bytes,
                                                     std::uint16_t count);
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
    // What the view shows of the window: all of its bytes once loaded, writable in memory when
    // the handle may write; none of a window that reaches the last 32-bit signed positions.
    void show();
    DosResult<std::uint16_t> through(std::uint8_t* bytes, std::uint16_t count, bool store);
    std::uint8_t* byte_at(std::uint16_t ahead, DosError& error);
    DosError load(std::uint32_t at);
    DosError known_length();
    // One DOS transfer (AX = function) on the handle at the offset, DOS's pointer moved there
    // first unless it is there already.
    DosError transfer(std::uint16_t function, std::uint32_t at, const std::uint8_t* data,
                      std::uint16_t count, std::uint16_t& done);
    // Every DOS call of the window: function AX on the handle with CX and DX, where a transfer's
    // DX is the address of its bytes.
    msdos::Answer call(std::uint16_t ax, std::uint16_t cx, std::uintptr_t dx);
    // The one place the window reaches INT 21h; DX, an address, is the offset in the program's
    // segment. In a file of its own (dos_window_call.cpp), so that the unit tests build the
    // window natively with a fake DOS in its place.
    static msdos::Answer interrupt_21(std::uint16_t ax, Handle bx, std::uint16_t cx,
                                      std::uintptr_t dx);

    // Part of the program's memory block, not of the .COM file; never read before a load fills
    // it, so the start-up leaves it uncleared (com.ld).
    [[gnu::section(".bss.noinit.window")]] static inline std::uint8_t bytes_[size];

    bool writable_ = false;
    bool in_call_ = false;
    bool loaded_ = false;
    std::uint16_t filled_ = 0;   // bytes of the file in the window; fewer at its end
    std::uint32_t pointer_ = 0;  // the handle's file pointer, as the program sees it
    std::uint32_t length_ = unknown;
    // Where DOS's own pointer of the handle is, while known: a transfer that starts there needs
    // no move first.
    std::uint32_t dos_pointer_ = unknown;
    // The handle, the file offset of the window's first byte (base) and the range that waits
    // to be written back, shared with the core.
    TransferView view_{.bytes = bytes_, .pointer = &pointer_};
};

}  // namespace gfx
