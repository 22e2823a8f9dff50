#include "dos_window.h"

#include "msdos_calls.h"

namespace gfx {
namespace {

constexpr std::uint16_t kRead = 0x3F00;
constexpr std::uint16_t kWrite = 0x4000;
constexpr std::uint16_t kMoveFromStart = 0x4200;
constexpr std::uint16_t kMoveFromEnd = 0x4202;

}  // namespace

void DosWindow::take(Handle handle, bool writable) {
    handle_ = handle;
    writable_ = writable;
    pointer_ = 0;
    dos_pointer_ = 0;
    loaded_ = false;
    length_ = unknown;
}

DosError DosWindow::call(std::uint16_t ax, std::uint16_t cx, std::uint16_t dx,
                         std::uint32_t& result) {
    in_call_ = true;
    const msdos::Answer a = msdos::dos_call(ax, handle_, cx, dx);
    in_call_ = false;
    result = std::uint32_t{a.dx} << 16 | a.ax;
    return a.failed != 0 ? a.ax : dos_error::none;
}

DosError DosWindow::transfer(std::uint16_t function, std::uint32_t at, const std::uint8_t* data,
                             std::uint16_t count, std::uint16_t& done) {
    std::uint32_t result = 0;
    DosError error = dos_error::none;
    if (at != dos_pointer_)
        error = call(kMoveFromStart, static_cast<std::uint16_t>(at >> 16),
                     static_cast<std::uint16_t>(at), result);
    dos_pointer_ = unknown;
    if (error == dos_error::none) error = call(function, count, msdos::near_offset(data), result);
    done = static_cast<std::uint16_t>(result);
    if (error == dos_error::none) dos_pointer_ = at + done;
    return error;
}

DosError DosWindow::known_length() {
    if (length_ != unknown) return dos_error::none;
    std::uint32_t result = 0;
    dos_pointer_ = unknown;
    if (const DosError error = call(kMoveFromEnd, 0, 0, result); error != dos_error::none)
        return error;
    length_ = dos_pointer_ = result;
    return dos_error::none;
}

// The range is taken off before the write, so that a failure, reported now, is never reported
// again by a later call. A write-back that DOS takes only in part is refused access.
DosError DosWindow::write_back() {
    if (dirty_begin_ >= dirty_end_) return dos_error::none;
    const std::uint16_t from = dirty_begin_;
    const auto n = static_cast<std::uint16_t>(dirty_end_ - from);
    dirty_begin_ = size;
    dirty_end_ = 0;
    std::uint16_t written = 0;
    DosError error = transfer(kWrite, base_ + from, window() + from, n, written);
    if (error == dos_error::none && written < n) error = dos_error::access_denied;
    if (error != dos_error::none) abandon();
    return error;
}

DosError DosWindow::load(std::uint32_t at) {
    if (const DosError error = write_back(); error != dos_error::none) return error;
    loaded_ = false;
    base_ = at & ~std::uint32_t{size - 1};
    if (const DosError error = transfer(kRead, base_, window(), size, filled_);
        error != dos_error::none)
        return error;
    loaded_ = true;
    // A window the file does not fill shows where the file ends.
    if (filled_ < size) length_ = base_ + filled_;
    return dos_error::none;
}

// The window byte at the pointer plus `ahead`, loaded where need be; none at the end of the
// file, or on a failure, which `error` then holds.
std::uint8_t* DosWindow::byte_at(std::uint16_t ahead, DosError& error) {
    const std::uint32_t at = pointer_ + ahead;
    if (!loaded_ || at - base_ >= size) {
        if ((error = load(at)) != dos_error::none) return nullptr;
    }
    const std::uint32_t from = at - base_;
    return from < filled_ ? window() + from : nullptr;
}

// A byte at a time, between the window and `bytes`: to the window, marked unwritten, when
// `store`. The window moves at most once a window, so the loop is rarely run. It stops at the
// end of the file.
DosResult<std::uint16_t> DosWindow::through(std::uint8_t* bytes, std::uint16_t count, bool store) {
    DosError error = dos_error::none;
    std::uint16_t done = 0;
    for (; done < count; ++done) {
        std::uint8_t* byte = byte_at(done, error);
        if (byte == nullptr) break;
        if (store) {
            *byte = bytes[done];
            mark_unwritten(static_cast<std::uint16_t>(byte - window()), 1);
        } else {
            bytes[done] = *byte;
        }
    }
    if (error != dos_error::none) return {error, 0};
    pointer_ += done;
    return {dos_error::none, done};
}

// What the file holds already waits in the window; a write that makes it longer, one through a
// handle open for reading only, and a cut (no bytes) go to DOS at once.
DosResult<std::uint16_t> DosWindow::write_through(const std::uint8_t* bytes, std::uint16_t count) {
    DosError error = count == 0 ? dos_error::none : known_length();
    if (error != dos_error::none) return {error, 0};
    std::uint16_t done = 0;
    if (count != 0 && writable_ && pointer_ + count <= length_) {
        const DosResult<std::uint16_t> stored =
            through(const_cast<std::uint8_t*>(bytes), count, true);
        if (!stored.ok() || stored.value == count) return stored;
        done = stored.value;  // cut meanwhile: the rest goes to DOS
    }
    // The window is written back first and dropped after, as it may no longer show where the
    // file ends.
    if ((error = write_back()) != dos_error::none) return {error, 0};
    std::uint16_t written = 0;
    error =
        transfer(kWrite, pointer_, bytes + done, static_cast<std::uint16_t>(count - done), written);
    loaded_ = false;
    if (error != dos_error::none) {
        length_ = unknown;
        return {error, 0};
    }
    pointer_ += written;
    if (count == 0 || pointer_ > length_) length_ = pointer_;
    return {dos_error::none, static_cast<std::uint16_t>(done + written)};
}

DosResult<std::uint32_t> DosWindow::move(std::int32_t offset, SeekOrigin origin) {
    std::uint32_t from = 0;
    if (origin == SeekOrigin::current) from = pointer_;
    if (origin == SeekOrigin::end) {
        if (const DosError error = known_length(); error != dos_error::none) return {error, 0};
        from = length_;
    }
    // DOS keeps a 32-bit pointer that wraps.
    pointer_ = from + static_cast<std::uint32_t>(offset);
    return {dos_error::none, pointer_};
}

DosError DosWindow::release() {
    const DosError error = write_back();
    handle_ = no_handle;
    loaded_ = false;
    return error;
}

void DosWindow::abandon() {
    loaded_ = in_call_ = false;
    length_ = dos_pointer_ = unknown;
    dirty_begin_ = size;
    dirty_end_ = 0;
}

}  // namespace gfx
