#include "files.h"

#include <algorithm>
#include <cstdint>

#include "dos_name_bytes.h"

namespace gfx {
namespace en = error_number;

namespace {

bool is_separator(std::uint8_t b) { return b == '\\' || b == '/'; }

// Room for a path while "." and ".." are still being resolved; anything longer is invalid
// whatever it resolves to.
using WorkPath = FixedBytes<2 * kMaxPathBytes>;

// A resolved path with a found name in place of its last component.
using FoundPath = FixedBytes<kMaxPathBytes + FindRecord::name_size>;

// Appends one component, shortened as DOS does to eight bytes before the dot and three after
// it. Returns false for a component DOS does not accept.
bool append_component(WorkPath& path, ByteView component, bool last, bool& pattern) {
    if (component.empty()) return false;
    const bool dot = component.size() == 1 && component[0] == '.';
    const bool dotdot = component.size() == 2 && component[0] == '.' && component[1] == '.';
    if (dot) return true;
    if (dotdot) {
        std::size_t cut = path.size();
        while (cut > 3 && path[cut - 1] != '\\') --cut;
        if (cut <= 3 && path.size() == 3) return false;  // above the root
        path.resize(cut > 3 ? cut - 1 : 3);
        return true;
    }
    if (component[0] == '.') return false;
    bool in_extension = false;
    for (std::uint8_t b : component) {
        if (forbidden_in_dos_name(b)) return false;
        if (b == '*' || b == '?') {
            if (!last) return false;
            pattern = true;
        }
        if (b == '.') {
            if (in_extension) return false;
            in_extension = true;
        }
    }
    if (path.size() > 3) path.push_back('\\');
    std::size_t kept_base = 0, kept_extension = 0;
    in_extension = false;
    for (std::uint8_t b : component) {
        if (b == '.') {
            in_extension = true;
            path.push_back('.');
        } else if (!in_extension && kept_base < 8) {
            path.push_back(dos_upper(b));
            ++kept_base;
        } else if (in_extension && kept_extension < 3) {
            path.push_back(dos_upper(b));
            ++kept_extension;
        }
    }
    return path.size() < WorkPath::capacity;
}

}  // namespace

// Resolves a name against the current drive and directory into the full upper-case path.
ResolvedPath FileLayer::resolve_path(ByteView name) {
    std::size_t at = 0;
    std::uint8_t drive = 0;
    if (name.size() >= 2 && name[1] == ':') {
        const std::uint8_t letter = dos_upper(name[0]);
        if (letter < 'A' || letter > 'Z') fail(en::device_unavailable);
        drive = letter - 'A';
        at = 2;
    } else {
        drive = dos_.current_drive();
    }

    WorkPath work;
    work.push_back(static_cast<std::uint8_t>('A' + drive));
    work.push_back(':');
    work.push_back('\\');
    bool pattern = false;
    if (at < name.size() && is_separator(name[at])) {
        ++at;
    } else {
        DirectoryName directory;
        if (dos_.current_directory(static_cast<std::uint8_t>(drive + 1), directory) !=
            dos_error::none)
            fail(en::device_unavailable);
        ByteView rest = directory.view();
        while (!rest.empty()) {
            std::size_t n = 0;
            while (n < rest.size() && !is_separator(rest[n])) ++n;
            if (!append_component(work, rest.first(n), false, pattern)) fail(en::bad_file_name);
            rest = rest.subspan(n < rest.size() ? n + 1 : n);
        }
    }

    ByteView rest = name.subspan(at);
    if (rest.empty()) fail(en::bad_file_name);
    while (!rest.empty()) {
        std::size_t n = 0;
        while (n < rest.size() && !is_separator(rest[n])) ++n;
        const bool last = n == rest.size();
        if (!append_component(work, rest.first(n), last, pattern)) fail(en::bad_file_name);
        rest = last ? rest.subspan(n) : rest.subspan(n + 1);
        if (!last && rest.empty()) fail(en::bad_file_name);  // a trailing separator
    }
    if (work.size() > kMaxPathBytes) fail(en::bad_file_name);

    ResolvedPath resolved;
    resolved.path.append(work.view());
    std::size_t last = resolved.path.size();
    while (last > 3 && resolved.path[last - 1] != '\\') --last;
    resolved.last_component = last;
    resolved.is_pattern = pattern;
    return resolved;
}

const BinaryFile* FileLayer::find_open(FileNumber number) const {
    for (const BinaryFile& f : open_files_)
        if (f.number != 0 && f.number == number) return &f;
    return nullptr;
}

// Every transfer and move looks its file up and moves DOS's pointer first: with the two
// inlined, the 16-bit DOS build saves two calls on each of them.
[[gnu::always_inline]] inline BinaryFile* FileLayer::record_of(FileNumber number) {
    return const_cast<BinaryFile*>(find_open(number));
}

BinaryFile* FileLayer::record_with_path(ByteView path) {
    for (BinaryFile& f : open_files_)
        if (f.number != 0 && same_bytes(f.path.view(), path)) return &f;
    return nullptr;
}

std::uint16_t FileLayer::access_error(bool is_device) {
    if (is_device) return en::device_io_error;
    if (dos_major_ < 3) return en::path_file_access_error;
    const std::uint16_t extended = dos_.extended_error();
    return (extended == dos_error::sharing_violation || extended == dos_error::lock_violation)
               ? en::permission_denied
               : en::path_file_access_error;
}

ResolvedPath FileLayer::resolve_for_open(ByteView name, FileNumber number) {
    if (name.empty()) fail(en::bad_file_name_or_number);
    ResolvedPath resolved = resolve_path(name);
    if (resolved.is_pattern) fail(en::bad_file_name);
    if (number <= 0 || number > 255) fail(en::bad_file_name_or_number);
    if (find_open(number) != nullptr) fail(en::file_already_open);
    return resolved;
}

// Creates the missing file, closes the new handle and opens it again with the access asked
// for. A failed reopen hands its DOS error back to the caller's next step.
Handle FileLayer::create_then_reopen(const ResolvedPath& resolved, AccessCode access,
                                     std::uint16_t other_create_error, DosError& reopen_error) {
    const DosResult<Handle> created = dos_.create_file(resolved.path);
    if (!created.ok()) {
        if (created.error == dos_error::access_denied) {
            const bool no_entry =
                dos_major_ < 3 || dos_.extended_error() == dos_error::cannot_make_entry;
            fail(no_entry ? en::too_many_files : en::path_file_access_error);
        }
        fail(created.error == dos_error::file_not_found ? en::file_not_found : other_create_error);
    }
    handle_in_flight_ = true;
    in_flight_handle_ = created.value;
    const DosError closed = dos_.close_handle(created.value);
    handle_in_flight_ = false;
    if (closed != dos_error::none) raise_access_error(false);
    const DosResult<Handle> reopened = dos_.open_file(resolved.path, access);
    reopen_error = reopened.error;
    return reopened.value;
}

Handle FileLayer::open_binary_handle(const ResolvedPath& resolved) {
    int access = static_cast<int>(AccessCode::read_write);
    for (;;) {
        const AccessCode code = static_cast<AccessCode>(access);
        DosResult<Handle> opened = dos_.open_file(resolved.path, code);
        if (opened.ok()) return opened.value;
        DosError error = opened.error;
        if (error == dos_error::path_not_found) fail(en::path_not_found);
        if (error == dos_error::file_not_found) {
            const Handle handle =
                create_then_reopen(resolved, code, en::path_file_access_error, error);
            if (error == dos_error::none) return handle;
        }
        if (error == dos_error::access_denied) {
            if (access == 0) raise_access_error(false);
            --access;
            continue;
        }
        fail(error == dos_error::file_not_found ? en::file_not_found : en::path_file_access_error);
    }
}

Handle FileLayer::open_output_handle(const ResolvedPath& resolved) {
    if (record_with_path(resolved.path) != nullptr) fail(en::file_already_open);
    const DosResult<Handle> opened = dos_.open_file(resolved.path, AccessCode::write);
    if (opened.ok()) return opened.value;
    DosError error = opened.error;
    if (error == dos_error::path_not_found) fail(en::path_not_found);
    if (error == dos_error::file_not_found) {
        const Handle handle =
            create_then_reopen(resolved, AccessCode::write, en::too_many_files, error);
        if (error == dos_error::none) return handle;
    }
    if (error == dos_error::access_denied) raise_access_error(false);
    fail(error == dos_error::file_not_found ? en::file_not_found : en::too_many_files);
}

// A failed open records nothing: when the device queries fail, the handle is given back before
// the failure is raised, and a device failure inside them releases it through the rule.
void FileLayer::add_record(FileKind kind, std::uint8_t number, Handle handle, const DosPath& path) {
    BinaryFile* slot = nullptr;
    for (BinaryFile& f : open_files_)
        if (f.number == 0) {
            slot = &f;
            break;
        }
    if (slot == nullptr) {
        dos_.close_handle(handle);
        fail(en::out_of_memory);
    }
    handle_in_flight_ = true;
    in_flight_handle_ = handle;
    const DosResult<std::uint16_t> info = dos_.get_device_info(handle);
    const bool is_device = info.ok() && (info.value & device_info::is_character_device) != 0;
    bool refused = !info.ok();
    if (is_device) {
        const std::uint16_t raw = (info.value | device_info::raw_mode) & 0x00FF;
        refused = dos_.set_device_info(handle, raw) != dos_error::none;
    }
    handle_in_flight_ = false;
    if (refused) {
        dos_.close_handle(handle);
        fail(en::device_io_error);
    }
    *slot = BinaryFile{};
    slot->number = number;
    slot->kind = kind;
    slot->handle = handle;
    slot->is_device = is_device;
    slot->truncate_pending = kind == FileKind::output && !is_device;
    slot->path = path;
}

void FileLayer::open_binary(ByteView name, FileNumber number) {
    const ResolvedPath resolved = resolve_for_open(name, number);
    const Handle handle = open_binary_handle(resolved);
    add_record(FileKind::binary, static_cast<std::uint8_t>(number), handle, resolved.path);
}

void FileLayer::open_output(ByteView name, FileNumber number) {
    const ResolvedPath resolved = resolve_for_open(name, number);
    const Handle handle = open_output_handle(resolved);
    add_record(FileKind::output, static_cast<std::uint8_t>(number), handle, resolved.path);
}

void FileLayer::remove_record(BinaryFile& file) { file = BinaryFile{}; }

void FileLayer::close_record(BinaryFile& file) {
    closing_ = &file;
    DosError refused = dos_error::none;
    if (file.kind == FileKind::output && !file.is_device && file.truncate_pending) {
        file.truncate_pending = false;
        const DosResult<std::uint16_t> cut = dos_.write(file.handle, nullptr, 0);
        refused = cut.error;
    }
    if (refused == dos_error::none) refused = dos_.close_handle(file.handle);
    if (refused != dos_error::none) {
        // The cause is read before the second close, which would replace it.
        const std::uint16_t code = access_error(file.is_device);
        dos_.close_handle(file.handle);
        remove_record(file);
        closing_ = nullptr;
        fail(code);
    }
    remove_record(file);
    closing_ = nullptr;
}

void FileLayer::close_file(FileNumber number) {
    BinaryFile* file = record_of(number);
    if (file != nullptr) close_record(*file);
}

void FileLayer::close_all() {
    for (BinaryFile& f : open_files_)
        if (f.number != 0) close_record(f);
}

void FileLayer::release_interrupted() {
    if (handle_in_flight_) {
        handle_in_flight_ = false;
        dos_.close_handle(in_flight_handle_);
    }
    if (closing_ != nullptr) {
        dos_.close_handle(closing_->handle);
        remove_record(*closing_);
        closing_ = nullptr;
    }
}

// Whether a transfer of `count` bytes from the 0-based offset (never negative) ends within the
// 32-bit signed positions; one past them would leave a position that cannot be held. Counted
// in 32 bits, which the 16-bit DOS code does in a few instructions.
bool FileLayer::ends_in_range(std::int32_t offset, std::size_t count) {
    return count <= static_cast<std::uint32_t>(INT32_MAX - offset);
}

[[gnu::always_inline]] inline void FileLayer::move_to(const BinaryFile& file, std::int32_t offset) {
    if (!dos_.move_pointer(file.handle, offset, SeekOrigin::start).ok())
        fail(en::bad_record_number);
}

// A handle of the view is never a device's. Its moves from the start are assignments.
void FileLayer::seek(FileNumber number, FilePosition position) {
    BinaryFile* file = record_of(number);
    if (file == nullptr) fail(en::bad_file_name_or_number);
    if (file->is_device) return;
    if (position <= 0) fail(en::bad_record_number);
    file->position = position - 1;
    if (view_holds(*file))
        set_view_pointer(*file);
    else
        move_to(*file, file->position);
}

// Counted as offsets into the view: a file offset below its base gives a large one.
bool FileLayer::in_view(const BinaryFile& file, std::int32_t offset, std::size_t count,
                        std::uint32_t& from) const {
    if (!kTransferViewCopies || !view_holds(file)) return false;
    const TransferView& v = *view_;
    from = static_cast<std::uint32_t>(offset) - v.base;
    return from < v.readable && count <= v.readable - from;
}

bool FileLayer::writable_in_view(const BinaryFile& file, std::int32_t offset, std::size_t count,
                                 std::uint32_t& from) const {
    if (!kTransferViewCopies || !view_holds(file)) return false;
    const TransferView& v = *view_;
    from = static_cast<std::uint32_t>(offset) - v.base;
    return from >= v.write_from && from < v.write_to && count <= v.write_to - from;
}

FileWindow FileLayer::window_of(FileNumber number) {
    FileWindow window;
    const BinaryFile* file = record_of(number);
    if (file == nullptr || file->kind != FileKind::binary || !view_holds(*file)) return window;
    const TransferView& v = *view_;
    window.bytes = v.bytes;
    window.first = static_cast<FilePosition>(v.base + 1);
    window.readable_end = static_cast<FilePosition>(v.base + 1 + v.readable);
    window.write_first = static_cast<FilePosition>(v.base + 1 + v.write_from);
    window.write_end = static_cast<FilePosition>(v.base + 1 + v.write_to);
    return window;
}

void FileLayer::made_in_window(FileNumber number, FilePosition next, FilePosition written_first,
                               FilePosition written_end) {
    BinaryFile* file = record_of(number);
    file->position = next - 1;
    set_view_pointer(*file);
    const std::uint32_t base = view_->base + 1;
    if (written_first < written_end)
        view_->mark_written(static_cast<std::uint32_t>(written_first) - base,
                            static_cast<std::uint32_t>(written_end) - base);
}

ReadResult FileLayer::read_bytes(FileNumber number, std::int16_t count) {
    BinaryFile* file = record_of(number);
    if (file == nullptr) fail(en::bad_file_name_or_number);
    if (file->kind == FileKind::output) fail(en::input_past_end);
    if (count < 0) fail(en::illegal_function_call);
    ReadResult result;
    if (count == 0) return result;
    if (static_cast<std::size_t>(count) > ReadResult::capacity) fail(en::out_of_string_space);
    // No file reaches past the last 32-bit position, so a read that would end beyond it is a
    // read at the end: DOS is asked only for the bytes up to it, and gives what there is.
    const auto asked =
        static_cast<std::size_t>(std::min<std::int32_t>(count, INT32_MAX - file->position));
    if (std::uint32_t from = 0; in_view(*file, file->position, asked, from)) {
        std::copy_n(view_->bytes + from, asked, result.data());
        file->position += static_cast<std::int32_t>(asked);
        set_view_pointer(*file);
        result.resize(asked);
        return result;
    }
    if (!file->is_device) move_to(*file, file->position);
    const DosResult<std::uint16_t> read =
        dos_.read(file->handle, result.data(), static_cast<std::uint16_t>(asked));
    if (!read.ok()) raise_access_error(file->is_device);
    file->position += read.value;
    result.resize(read.value);
    return result;
}

void FileLayer::write_at(FileNumber number, FilePosition position, ByteView data) {
    if (position <= 0) fail(en::bad_record_number);
    BinaryFile* file = record_of(number);
    if (file == nullptr) fail(en::bad_file_name_or_number);
    if (file->kind == FileKind::output) fail(en::bad_file_mode);
    if (data.empty()) return;
    if (!ends_in_range(position - 1, data.size())) fail(en::bad_record_number);
    file->position = position - 1;
    if (std::uint32_t from = 0; writable_in_view(*file, file->position, data.size(), from)) {
        std::copy_n(data.data(), data.size(), view_->bytes + from);
        view_->mark_written(from, from + static_cast<std::uint32_t>(data.size()));
        file->position += static_cast<std::int32_t>(data.size());
        set_view_pointer(*file);
        return;
    }
    if (!file->is_device)
        move_to(*file, file->position);
    else
        file->device_bytes += static_cast<std::uint32_t>(data.size());
    const DosResult<std::uint16_t> written =
        dos_.write(file->handle, data.data(), static_cast<std::uint16_t>(data.size()));
    if (!written.ok()) raise_access_error(file->is_device);
    file->position += written.value;
    if (written.value < data.size()) {
        const bool is_device = file->is_device;
        const Handle handle = file->handle;
        remove_record(*file);
        dos_.close_handle(handle);
        fail(is_device ? en::device_io_error : en::disk_full);
    }
}

std::int32_t FileLayer::file_length(FileNumber number) {
    BinaryFile* file = record_of(number);
    if (file == nullptr) fail(en::bad_file_name_or_number);
    if (file->is_device) return static_cast<std::int32_t>(file->device_bytes);
    const DosResult<std::uint32_t> here = dos_.move_pointer(file->handle, 0, SeekOrigin::current);
    if (!here.ok()) fail(en::bad_record_number);
    const DosResult<std::uint32_t> end = dos_.move_pointer(file->handle, 0, SeekOrigin::end);
    if (!end.ok()) fail(en::bad_record_number);
    if (!dos_.move_pointer(file->handle, static_cast<std::int32_t>(here.value), SeekOrigin::start)
             .ok())
        fail(en::bad_record_number);
    // DOS reports up to 4 GiB - 1; a length that no 32-bit signed position reaches is not one
    // the layer can give, and read as signed it would look negative.
    if (end.value > static_cast<std::uint32_t>(INT32_MAX)) fail(en::bad_record_number);
    return static_cast<std::int32_t>(end.value);
}

void FileLayer::delete_matching(ByteView pattern) {
    const ResolvedPath target = resolve_path(pattern);
    dos_.set_transfer_area(find_record_);
    if (dos_.find_first(target.path, 0) != dos_error::none) fail(en::file_not_found);
    for (;;) {
        // The found name can take the path past the limit; DOS is asked all the same and its
        // answer decides. No open file has such a path.
        const ByteView found = find_record_.found_name();
        FoundPath matched;
        matched.append(target.path.view().first(target.last_component));
        matched.append(found);
        if (record_with_path(matched) != nullptr) fail(en::file_already_open);
        const DosError deleted = dos_.delete_file(matched);
        if (deleted == dos_error::access_denied) fail(en::path_file_access_error);
        if (deleted != dos_error::none) fail(en::file_not_found);
        if (dos_.find_next() != dos_error::none) return;
    }
}

}  // namespace gfx
