// The host's disk buffer: what DOS's own buffers do for the programs' one-byte reads and
// writes. It holds one window of a file, aligned to its own size, and moves it as transfers
// go; a read or write inside the window costs no system call.
//
// Rules it keeps, so that the programs fail where and how they would without it:
// - A write that makes the file longer, fills a hole the system cannot give room to, or
//   reaches past the file-size limit goes to the file at once: a full disk, a quota or the
//   limit stop it at that very call. Only bytes the file already has room for wait in the
//   window.
// - Holes cost a look a window, not a call a byte: the file is asked for the run of stored
//   bytes around the window's first write, and again only after a write outside that run.
//   A write that meets a hole has the system give the window's holes room first, where it
//   can (a full disk or a quota refuses it then, at that call); only when it cannot does the
//   write go to the file at once. Such a write leaves the window in place with its bytes
//   when it neither lengthens the file nor leaves the window.
// - Write-back: the window is written back before it moves, before another file or handle
//   uses it, before its file is cut, and whenever the host asks, which every host does at the
//   same points: at close, at a disk reset, before an open, a create, a search or a delete, and
//   at the end of the process. A failed write-back is the failure of the call that caused it.
//   The window is dropped with it, so the failure is reported once and never comes back at a
//   later call. This is the one statement of the rule: the hosts' mapping comments point here,
//   and host/msdos/dos_window.h says where the MS-DOS window differs.
// - There is one window whatever the number and size of the files: memory stays bounded, and
//   every handle sees what any handle wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "dos.h"
#include "raw_file.h"

namespace gfx {

// The rules above hold for the view too (core/dos.h): it shows the window's bytes, and as
// writable only those a write may replace in memory; what the core writes there waits as any
// write in the window does. The view names the handle the host last used the window for.
class DiskBuffer {
public:
    // `window` is the buffer's memory; its size is the window size.
    explicit DiskBuffer(std::span<std::uint8_t> window) : window_(window) {
        view_.bytes = window_.data();
    }
    DiskBuffer(const DiskBuffer&) = delete;
    DiskBuffer& operator=(const DiskBuffer&) = delete;

    // Fewer bytes than asked without an error only at the end of the file.
    RawTransfer read(RawFile& file, std::uint64_t offset, std::span<std::uint8_t> buffer) {
        if (&file == file_ && loaded_ && offset >= base_ && offset - base_ < filled_ &&
            buffer.size() <= filled_ - (offset - base_)) {
            copy_bytes(buffer.data(), window_.data() + (offset - base_), buffer.size());
            return {buffer.size(), 0};
        }
        return read_through_window(file, offset, buffer);
    }
    // All of data, or fewer with the error that stopped it. The error may be that of writing
    // back the window, before any byte of data was taken.
    RawTransfer write(RawFile& file, std::uint64_t offset, ByteView data) {
        if (&file == file_ && !data.empty() && writable_.holds(offset, data.size())) {
            const auto from = static_cast<std::size_t>(offset - base_);
            copy_bytes(window_.data() + from, data.data(), data.size());
            mark_unwritten(from, data.size());
            return {data.size(), 0};
        }
        return write_through_window(file, offset, data);
    }
    // The window is written back first, then the file is cut or extended.
    SystemError set_length(RawFile& file, std::uint64_t length);
    // The file's length, asked of the system once while the window is the file's; the writes
    // held in the window never change it.
    RawLength length(RawFile& file);

    // Writes the window back and keeps it.
    SystemError write_back();
    // Writes the window back if it belongs to `file`, then lets go of the file: at its close,
    // and before the file object goes away.
    SystemError release(RawFile& file);

    bool holds_unwritten_bytes() const { return view_.dirty_begin < view_.dirty_end; }

    // The window as the core sees it, and whose it is: the host names the handle and its
    // pointer after each call it made for that handle's file. Any call for another file, and
    // the release of this one, takes the name off.
    TransferView& view() { return view_; }
    void show_to(Handle handle, std::uint32_t* pointer) {
        if (file_ == nullptr) return;
        view_.handle = handle;
        view_.pointer = pointer;
    }

private:
    SystemError take(RawFile& file);
    SystemError load(std::uint64_t offset);
    SystemError known_length(std::uint64_t& length);
    // Whether the bytes [offset, offset + count) of the window may be written over in it; the
    // file is asked once for the run of stored bytes around a write that lies outside the
    // run known.
    bool rewritable(std::uint64_t offset, std::size_t count);
    RawTransfer write_through(std::uint64_t offset, ByteView data);
    // The programs move a byte at a time: a transfer of bytes that are all in the window is
    // copied without the rest of the rules, which these two keep.
    RawTransfer read_through_window(RawFile& file, std::uint64_t offset,
                                    std::span<std::uint8_t> buffer);
    RawTransfer write_through_window(RawFile& file, std::uint64_t offset, ByteView data);
    static void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
        if (n == 1)
            *to = *from;
        else
            std::memcpy(to, from, n);
    }
    // The window's bytes from `from` on, `n` of them, wait to be written back.
    void mark_unwritten(std::size_t from, std::size_t n) {
        view_.mark_written(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(from + n));
    }
    void forget_unwritten() {
        view_.dirty_begin = UINT32_MAX;
        view_.dirty_end = 0;
    }
    bool covers(std::uint64_t offset) const {
        return loaded_ && offset >= base_ && offset - base_ < window_.size();
    }
    void drop();
    // Brings the view and the writable run of the window in line with what is known.
    void update_view();

    std::span<std::uint8_t> window_;
    RawFile* file_ = nullptr;  // the file the window and the known length belong to
    bool loaded_ = false;
    std::uint64_t base_ = 0;  // file offset of the window's first byte
    std::size_t filled_ = 0;  // bytes of the file in the window; fewer at its end
    // The stored run around the window's last write that lay outside the one before, as the
    // file gave it; asked at the first write of each window.
    bool rewritable_known_ = false;
    RawRange rewritable_{};
    // The bytes a write may replace in the window: the stored run within the window and the
    // file. Empty unless both the run and the length are known.
    RawRange writable_{};
    bool length_known_ = false;
    std::uint64_t length_ = 0;
    // What the core sees of the window; the range waiting to be written back is kept here
    // only, so that the core and the buffer share it.
    TransferView view_{};
};

}  // namespace gfx
