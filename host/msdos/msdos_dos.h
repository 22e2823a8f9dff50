// The platform interface on MS-DOS, in a tiny-model .COM program: one 64 KB segment holds code,
// data and stack, so every pointer of the program is an offset in DS = ES = SS = CS. The code is
// split by concern: msdos_files.cpp (files, search and delete), msdos_console.cpp (the screen,
// standard output's lines, the report and the key wait), dos_window.* (the window of a disk
// file), msdos_calls.h and interrupts.S (the interrupt calls, far memory and the INT 24h entry),
// and msdos_dos.cpp (the process, the critical-error hook, the drive and directory). Each .COM
// program of the build has start.S (the start-up; the DOSBox harness has its own), runtime.cpp
// (the freestanding run time) and com.ld (the link script).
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
//   after the previous transfer ended there). Every real DOOR.SYS fits in one window. What
//   goes to DOS at once and when the window is written back are the disk buffer's rules
//   (host/disk_buffer.h; dos_window.h says where the window differs), so that each write fails
//   at the same call as without the window. A failed write-back fails through DOS's error (a
//   short write-back is refused access) or its critical-error call, as a direct write's would.
//   So a disk that fails a write of the programs fails it at the close of DOOR.SYS. A critical
//   error inside a call of the window drops what the window held: it is that call's failure,
//   reported once. A failed write-back at the close leaves the handle open, as any refused
//   close does. Character devices and other handles go to DOS directly.
// - Standard output is gathered into lines, as the other hosts do (host/console_line_buffer.h),
//   that go out with one 40h each, at the line's end, before a character of the report (06h),
//   before the key wait and before the end of the process. The screen is written as above, never
//   through it.
// - The current drive (19h) and directory (47h) are asked once: nothing in the programs changes
//   them. Break checking (33h) is read once and set only where it is not so already.
// - The process ends through 4Ch, or INT 20h on DOS 1.x, which has no 4Ch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos.h"
#include "dos_window.h"

namespace gfx {

class MsDos final : public Dos {
public:
    MsDos() = default;
    MsDos(const MsDos&) = delete;
    MsDos& operator=(const MsDos&) = delete;

    DosVersion version() override;
    CriticalErrorHandler* critical_error_handler() override { return handler_; }
    void set_critical_error_handler(CriticalErrorHandler* handler) override;
    bool break_checking() override;
    void set_break_checking(bool on) override;
    void disk_reset() override;
    void console_output(std::uint8_t byte) override;
    void screen_write(ByteView text) override;
    void screen_newline() override;
    std::uint16_t screen_columns() override;
    std::uint16_t screen_column() override;
    void wait_for_key() override;
    void end_process(std::uint8_t exit_code) override;

    std::uint8_t current_drive() override;
    DosError current_directory(std::uint8_t drive, DirectoryName& directory) override;

    DosResult<Handle> open_file(ByteView path, AccessCode access) override;
    DosResult<Handle> create_file(ByteView path) override;
    DosError close_handle(Handle handle) override;
    DosResult<std::uint16_t> read(Handle handle, std::uint8_t* bytes, std::uint16_t count) override;
    // The programs' console lines come byte by byte: each byte is appended where the call is
    // made, unless the window holds handle 1. The rest goes to write_direct.
    [[gnu::always_inline]] DosResult<std::uint16_t> write(Handle handle, const std::uint8_t* bytes,
                                                          std::uint16_t count) override {
        if (handle == 1 && count == 1 && window_.handle() != 1) {
            add_output(*bytes);
            return {dos_error::none, 1};
        }
        return write_direct(handle, bytes, count);
    }
    DosResult<std::uint32_t> move_pointer(Handle handle, std::int32_t offset,
                                          SeekOrigin origin) override;
    DosResult<std::uint16_t> get_device_info(Handle handle) override;
    DosError set_device_info(Handle handle, std::uint16_t info) override;

    void set_transfer_area(FindRecord& record) override;
    DosError find_first(ByteView pattern, std::uint8_t attributes) override;
    DosError find_next() override;
    DosError delete_file(ByteView path) override;

    std::uint16_t extended_error() override;

    TransferView* transfer_view() override { return window_.view(); }

    // Called from the INT 24h entry with what DOS passed; comes back only to ignore a failure.
    void critical_error(std::uint8_t flags, std::uint16_t code, std::uint16_t attributes);

private:
    // 3Fh or 40h (`function`) on a handle: the bytes moved, or DOS's error.
    [[gnu::noinline]] static DosResult<std::uint16_t> transfer(std::uint16_t function,
                                                               Handle handle,
                                                               const std::uint8_t* data,
                                                               std::size_t count);
    [[gnu::noinline]] DosResult<std::uint16_t> write_direct(Handle handle,
                                                            const std::uint8_t* bytes,
                                                            std::uint16_t count);
    // One call on a path, with its NUL added (open, create, search, delete): AX in `ax`, the
    // answer its AX.
    [[gnu::noinline]] DosResult<std::uint16_t> path_call(std::uint16_t ax, const ByteView& path,
                                                         std::uint16_t cx = 0);
    [[gnu::noinline]] DosResult<Handle> open_call(std::uint16_t ax, const ByteView& path,
                                                  bool writable);
    // Standard output is gathered into lines, each written (40h) at its end, when the room is
    // full, and before anything else could show or follow it (see above).
    [[gnu::always_inline]] void add_output(std::uint8_t byte) {
        output_room_[output_held_++] = byte;
        if (byte == '\n' || output_held_ == sizeof output_room_) flush_output();
    }
    void flush_output();

    // Where text goes on the screen, read from the BIOS before each output.
    struct Screen {
        std::uint16_t memory = 0;  // segment of the text screen; 0 in a graphics mode
        std::uint16_t page_start = 0;
        std::uint8_t page = 0;
        std::uint8_t columns = 80;
        std::uint8_t last_row = 24;
        std::uint8_t row = 0;
        std::uint8_t column = 0;
    };
    Screen screen();
    void put_cursor(const Screen& at);
    void line_feed(Screen& at);
    void first_screen_output(Screen& at);

    CriticalErrorHandler* handler_ = nullptr;
    std::uint16_t saved_vector_offset_ = 0;
    std::uint16_t saved_vector_segment_ = 0;
    bool vector_saved_ = false;
    bool dos1_ = false;
    // What DOS answered before and only this program could change, which it never does: the
    // current drive and directory (no 0Eh or 3Bh is made), and break checking as last read or
    // set. A call that would only repeat an answer or set what is set is not made.
    static constexpr std::uint8_t unknown_drive = 0xFF;
    std::uint8_t drive_ = unknown_drive;
    std::uint8_t directory_drive_ = unknown_drive;
    DirectoryName directory_;
    bool break_known_ = false;
    bool break_on_ = false;
    bool screen_started_ = false;
    std::uint8_t colours_ = 0x07;
    // The handle the layer opened or created last, until it is closed, and whether for writing:
    // the programs ask for its device information right after the open.
    Handle last_opened_ = DosWindow::no_handle;
    bool last_opened_writable_ = false;
    std::uint8_t output_held_ = 0;
    DosWindow window_;
    // Each byte is written before it is read, so the start-up leaves it uncleared (com.ld).
    [[gnu::section(".bss.noinit.line")]] static inline std::uint8_t output_room_[255];
};

}  // namespace gfx
