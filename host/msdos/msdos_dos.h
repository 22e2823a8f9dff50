// The platform interface on MS-DOS itself. How each service is reached is described at the top
// of msdos_dos.cpp.
#pragma once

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
    // full, and before anything else could show or follow it (see msdos_dos.cpp).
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
