// Files on MS-DOS: open, create, close, transfers through the window (dos_window.h) or DOS,
// pointer moves, device information, search and delete. The mapping is described in
// msdos_dos.h.
#include "msdos_dos.h"

#include <type_traits>

#include "msdos_calls.h"

namespace gfx {
namespace {

using msdos::dos_call;
using msdos::near_offset;
using msdos::word;

DosError error_of(const msdos::Answer& a) { return a.failed != 0 ? a.ax : dos_error::none; }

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

}  // namespace

DosResult<std::uint16_t> MsDos::transfer(std::uint16_t function, Handle handle,
                                         const std::uint8_t* data, std::size_t count) {
    const msdos::Answer a =
        dos_call(function, handle, static_cast<std::uint16_t>(count), near_offset(data));
    return {error_of(a), a.failed != 0 ? std::uint16_t{0} : a.ax};
}

// The window is written back first (host/disk_buffer.h), and the call is not made when that
// fails. The answer is AX.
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
    return transfer(0x3F00, handle, bytes, count);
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
    return transfer(0x4000, handle, bytes, count);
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

}  // namespace gfx
