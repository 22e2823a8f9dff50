#include "dos_window.h"

namespace gfx {
namespace {

constexpr std::uint16_t kRead = 0x3F00;
constexpr std::uint16_t kWrite = 0x4000;
constexpr std::uint16_t kMoveFromStart = 0x4200;
constexpr std::uint16_t kMoveFromEnd = 0x4202;

}  // namespace

void DosWindow::take(Handle handle, bool writable) {
    view_.handle = handle;
    writable_ = writable;
    pointer_ = 0;
    dos_pointer_ = 0;
    loaded_ = false;
    length_ = unknown;
    show();
}

void DosWindow::show() {
    // A window starts at a multiple of its size, so one below the last 32-bit signed window
    // ends below 2^31 - 1.
    view_.readable = loaded_ && view_.base < INT32_MAX - size ? filled_ : 0;
    view_.write_to = writable_ ? view_.readable : 0;
}

msdos::Answer DosWindow::call(std::uint16_t ax, std::uint16_t cx, std::uintptr_t dx) {
    in_call_ = true;
    const msdos::Answer a = interrupt_21(ax, view_.handle, cx, dx);
    in_call_ = false;
    return a;
}

DosError DosWindow::transfer(std::uint16_t function, std::uint32_t at, const std::uint8_t* data,
                             std::uint16_t count, std::uint16_t& done) {
    msdos::Answer a{0, 0, 0};
    if (at != dos_pointer_)
        a = call(kMoveFromStart, static_cast<std::uint16_t>(at >> 16),
                 static_cast<std::uint16_t>(at));
    dos_pointer_ = unknown;
    if (a.failed == 0) a = call(function, count, reinterpret_cast<std::uintptr_t>(data));
    done = a.ax;
    if (a.failed != 0) return a.ax;
    dos_pointer_ = at + a.ax;
    return dos_error::none;
}

DosError DosWindow::known_length() {
    if (length_ != unknown) return dos_error::none;
    dos_pointer_ = unknown;
    const msdos::Answer a = call(kMoveFromEnd, 0, 0);
    if (a.failed != 0) return a.ax;
    length_ = dos_pointer_ = std::uint32_t{a.dx} << 16 | a.ax;
    return dos_error::none;
}

// The range is taken off before the write, so that a failure, reported now, is never reported
// again by a later call. A write-back that DOS takes only in part is refused access.
DosError DosWindow::write_back() {
    if (view_.dirty_begin >= view_.dirty_end) return dos_error::none;
    const auto from = static_cast<std::uint16_t>(view_.dirty_begin);
    const auto n = static_cast<std::uint16_t>(view_.dirty_end - from);
    view_.dirty_begin = unknown;
    view_.dirty_end = 0;
    std::uint16_t written = 0;
    DosError error = transfer(kWrite, view_.base + from, window() + from, n, written);
    if (error == dos_error::none && written < n) error = dos_error::access_denied;
    if (error != dos_error::none) abandon();
    return error;
}

DosError DosWindow::load(std::uint32_t at) {
    if (const DosError error = write_back(); error != dos_error::none) return error;
    loaded_ = false;
    view_.base = at & ~std::uint32_t{size - 1};
    const DosError error = transfer(kRead, view_.base, window(), size, filled_);
    if (error == dos_error::none) {
        loaded_ = true;
        // A window the file does not fill shows where the file ends.
        if (filled_ < size) length_ = view_.base + filled_;
    }
    show();
    return error;
}

// The window byte at the pointer plus `ahead`, loaded where need be; none at the end of the
// file, or on a failure, which `error` then holds.
std::uint8_t* DosWindow::byte_at(std::uint16_t ahead, DosError& error) {
    const std::uint32_t at = pointer_ + ahead;
    if (!loaded_ || at - view_.base >= size) {
        if ((error = load(at)) != dos_error::none) return nullptr;
    }
    const std::uint32_t from = at - view_.base;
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
            const auto from = static_cast<std::uint32_t>(byte - window());
            view_.mark_written(from, from + 1);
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
DosResult<std::uint16_t> DosWindow::write(const std::uint8_t* bytes, std::uint16_t count) {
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
    show();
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
    view_.handle = no_handle;
    loaded_ = false;
    show();
    return error;
}

void DosWindow::abandon() {
    loaded_ = in_call_ = false;
    length_ = dos_pointer_ = unknown;
    view_.dirty_begin = unknown;
    view_.dirty_end = 0;
    show();
}

}  // namespace gfx
