#include "disk_buffer.h"

#include <algorithm>
#include <cstring>

namespace gfx {

// The view's positions are 32-bit signed: a window that reaches to them is not shown.
constexpr std::uint64_t kViewEnd = INT32_MAX - 1;

void DiskBuffer::update_view() {
    writable_ = {};
    if (loaded_ && rewritable_known_ && length_known_) {
        const std::uint64_t end = std::min({rewritable_.end, base_ + filled_, length_});
        const std::uint64_t begin = std::max(rewritable_.begin, base_);
        if (begin < end) writable_ = {begin, end};
    }
    if (!loaded_ || base_ + filled_ >= kViewEnd) {
        view_.readable = view_.write_from = view_.write_to = 0;
        return;
    }
    view_.base = static_cast<std::uint32_t>(base_);
    view_.readable = static_cast<std::uint32_t>(filled_);
    view_.write_from =
        writable_.end > writable_.begin ? static_cast<std::uint32_t>(writable_.begin - base_) : 0;
    view_.write_to =
        writable_.end > writable_.begin ? static_cast<std::uint32_t>(writable_.end - base_) : 0;
}

void DiskBuffer::drop() {
    loaded_ = false;
    rewritable_known_ = false;
    filled_ = 0;
    forget_unwritten();
    update_view();
}

// A file other than the window's own writes the window back first, so that it sees every byte
// written through any handle.
SystemError DiskBuffer::take(RawFile& file) {
    if (&file == file_) return 0;
    const SystemError error = write_back();
    drop();
    file_ = &file;
    length_known_ = false;
    view_.handle = TransferView::no_handle;
    return error;
}

SystemError DiskBuffer::load(std::uint64_t offset) {
    if (const SystemError error = write_back(); error != 0) return error;
    base_ = offset - offset % window_.size();
    const RawTransfer got = file_->read_at(base_, window_);
    if (got.error != 0) {
        drop();
        return got.error;
    }
    loaded_ = true;
    rewritable_known_ = false;
    filled_ = got.count;
    // A window the file does not fill shows where the file ends.
    if (filled_ < window_.size()) {
        length_ = base_ + filled_;
        length_known_ = true;
    } else if (length_known_) {
        length_ = std::max(length_, base_ + filled_);
    }
    update_view();
    return 0;
}

SystemError DiskBuffer::known_length(std::uint64_t& length) {
    if (!length_known_) {
        const RawLength got = file_->length();
        if (got.error != 0) return got.error;
        length_ = got.length;
        length_known_ = true;
    }
    length = length_;
    return 0;
}

// Bytes of the file that have no room on the disk are given it for the whole window at once,
// where the system can: the write that meets a hole waits in the window like the others, and
// a full disk still refuses it at that call, as the room is not there. Where it cannot, the
// write goes to the file at once.
bool DiskBuffer::rewritable(std::uint64_t offset, std::size_t count) {
    if (!rewritable_known_ || !rewritable_.holds(offset, 1)) {
        rewritable_ = file_->rewritable_range(base_, offset);
        rewritable_known_ = true;
        if (!rewritable_.holds(offset, count) && length_known_ && offset < length_) {
            const RawRange room = file_->make_room(base_, std::min(base_ + filled_, length_));
            if (room.holds(offset, count)) rewritable_ = room;
        }
        update_view();
    }
    return rewritable_.holds(offset, count);
}

RawTransfer DiskBuffer::read_through_window(RawFile& file, std::uint64_t offset,
                                            std::span<std::uint8_t> buffer) {
    if (const SystemError error = take(file); error != 0) return {0, error};
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::uint64_t at = offset + done;
        if (!covers(at)) {
            if (const SystemError error = load(at); error != 0) return {done, error};
        }
        const std::size_t from = static_cast<std::size_t>(at - base_);
        if (from >= filled_) break;  // the end of the file
        const std::size_t n = std::min(buffer.size() - done, filled_ - from);
        copy_bytes(buffer.data() + done, window_.data() + from, n);
        done += n;
    }
    return {done, 0};
}

// Straight to the file, after the window. A write that stays among the bytes the window holds
// leaves it in place, with what was written, and the stored run is asked again at the next
// write; any other drops it, as it may no longer show where the file ends.
RawTransfer DiskBuffer::write_through(std::uint64_t offset, ByteView data) {
    if (const SystemError error = write_back(); error != 0) return {0, error};
    const RawTransfer put = file_->write_at(offset, data);
    const bool inside = loaded_ && offset >= base_ && offset - base_ < filled_ &&
                        data.size() <= filled_ - (offset - base_) && length_known_ &&
                        offset + data.size() <= length_;
    if (inside) {
        std::memcpy(window_.data() + (offset - base_), data.data(), put.count);
        rewritable_known_ = false;
        update_view();
    } else {
        drop();
    }
    if (length_known_) length_ = std::max(length_, offset + put.count);
    return put;
}

RawTransfer DiskBuffer::write_through_window(RawFile& file, std::uint64_t offset, ByteView data) {
    if (data.empty()) return {0, 0};
    if (const SystemError error = take(file); error != 0) return {0, error};
    std::uint64_t length = 0;
    if (const SystemError error = known_length(length); error != 0) return {0, error};
    if (offset + data.size() > length) return write_through(offset, data);
    std::size_t done = 0;
    while (done < data.size()) {
        const std::uint64_t at = offset + done;
        if (!covers(at)) {
            if (const SystemError error = load(at); error != 0) return {done, error};
        }
        const std::size_t from = static_cast<std::size_t>(at - base_);
        const std::size_t n = std::min(data.size() - done, filled_ > from ? filled_ - from : 0);
        // The rest goes at once when the file no longer holds it (another program cut it
        // meanwhile) or when it could be refused.
        if (n == 0 || !rewritable(at, n)) {
            const RawTransfer rest = write_through(at, data.subspan(done));
            return {done + rest.count, rest.error};
        }
        copy_bytes(window_.data() + from, data.data() + done, n);
        mark_unwritten(from, n);
        done += n;
    }
    update_view();
    return {done, 0};
}

SystemError DiskBuffer::set_length(RawFile& file, std::uint64_t length) {
    if (const SystemError error = take(file); error != 0) return error;
    if (const SystemError error = write_back(); error != 0) return error;
    const SystemError error = file.set_length(length);
    drop();
    length_known_ = error == 0;
    length_ = length;
    return error;
}

RawLength DiskBuffer::length(RawFile& file) {
    if (const SystemError error = take(file); error != 0) return {0, error};
    std::uint64_t length = 0;
    const SystemError error = known_length(length);
    update_view();
    return {length, error};
}

// The range is taken off before the write, so that a failure, reported now, is never
// reported again by a later call.
SystemError DiskBuffer::write_back() {
    if (!holds_unwritten_bytes()) return 0;
    const ByteView bytes = window_.subspan(view_.dirty_begin, view_.dirty_end - view_.dirty_begin);
    const std::uint64_t at = base_ + view_.dirty_begin;
    forget_unwritten();
    const RawTransfer put = file_->write_at(at, bytes);
    if (put.error == 0) return 0;
    drop();
    length_known_ = false;
    return put.error;
}

SystemError DiskBuffer::release(RawFile& file) {
    if (&file != file_) return 0;
    const SystemError error = write_back();
    drop();
    file_ = nullptr;
    length_known_ = false;
    view_.handle = TransferView::no_handle;
    return error;
}

}  // namespace gfx
