// Names, files, search and delete of the Win32 layer; the mapping is stated in windows_dos.h.
#include <windows.h>

#include <algorithm>

#include "dos_names.h"
#include "win32_errors.h"
#include "windows_dos.h"

namespace gfx {
namespace {

constexpr std::uint8_t kBackslash = '\\';

// DOS bytes are characters of the OEM code page; they go on the end of `path`. False, leaving the
// path as it was, when they do not fit.
bool append_oem(WidePath& path, ByteView bytes) {
    if (bytes.empty()) return true;
    const int made = MultiByteToWideChar(CP_OEMCP, 0, reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<int>(bytes.size()), path.end(),
                                         static_cast<int>(path.room()));
    if (made <= 0) {
        path.resize(path.size());  // ends it where it ended, over what a refused call wrote
        return false;
    }
    path.commit(static_cast<std::size_t>(made));
    return true;
}

// A host name in OEM bytes, when it is short enough to be a DOS name and each of its characters
// has an OEM byte.
bool to_oem(const wchar_t* name, DosSpelling& bytes) {
    std::array<char, DosSpelling::capacity + 1> text;  // with the NUL
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, name, -1, text.data(),
                                         static_cast<int>(text.size()), nullptr, &lossy);
    if (size <= 1 || lossy != FALSE) return false;
    bytes.clear();
    bytes.append(bytes_of({text.data(), static_cast<std::size_t>(size - 1)}));
    return true;
}

// The name of a search match as DOS shows it: the long name when DOS could show it, else the
// short name Windows keeps beside it. False when neither will do.
bool dos_name_of(const WIN32_FIND_DATAW& entry, DosSpelling& spelled) {
    DosSpelling bytes;
    if (to_oem(entry.cFileName, bytes) && dos_spelling(bytes, spelled)) return true;
    return entry.cAlternateFileName[0] != L'\0' && to_oem(entry.cAlternateFileName, bytes) &&
           dos_spelling(bytes, spelled);
}

bool is_read_only(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }
bool is_directory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// What may stand for a DOS file, the one rule of search and open alike: not a directory, and
// hidden or system only where the call asks for those. Find first and next report nothing
// else. Open, create and delete ask for normal files alone and refuse the rest (DOS error 5),
// so that whatever one program takes as a file is what the other's search finds: DOS, Windows
// and Wine would all open a stale hidden marker, which a search for normal files then misses.
bool stands_for_dos_file(DWORD attributes, std::uint8_t asked) {
    if (is_directory(attributes)) return false;
    if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0 && (asked & attribute::hidden) == 0) return false;
    return (attributes & FILE_ATTRIBUTE_SYSTEM) == 0 || (asked & attribute::system) != 0;
}
constexpr std::uint8_t kNormalFiles = 0;

}  // namespace

DosError WindowsDos::host_path(ByteView dos_path, WidePath& path) {
    path = root_;
    if (!root_fits_ || dos_path.size() < 3 || dos_path[0] != 'C' || dos_path[1] != ':' ||
        dos_path[2] != kBackslash || !append_oem(path, dos_path.subspan(2)))
        return fail(dos_error::path_not_found, dos_error::path_not_found);
    return dos_error::none;
}

// A device failure inside open, create, find or delete reaches the critical-error handler only
// once they have returned (critical_error_hook.h).
DosResult<Handle> WindowsDos::open_file(ByteView path, AccessCode access) {
    return critical_.deferring([&] { return open_on_host(path, access); });
}

DosResult<Handle> WindowsDos::create_file(ByteView path) {
    return critical_.deferring([&] { return create_on_host(path); });
}

DosError WindowsDos::find_first(ByteView pattern, std::uint8_t attributes) {
    return critical_.deferring([&] { return find_first_on_host(pattern, attributes); });
}

DosError WindowsDos::delete_file(ByteView path) {
    return critical_.deferring([&] { return delete_on_host(path); });
}

DosResult<Handle> WindowsDos::open_on_host(ByteView path, AccessCode access) {
    if (const DosError e = write_back_before_call(); e != dos_error::none) return {e, 0};
    WidePath host;
    if (const DosError e = host_path(path, host); e != dos_error::none) return {e, 0};
    const DWORD attributes = GetFileAttributesW(host.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {fail_win32(GetLastError(), true), 0};
    if (!stands_for_dos_file(attributes, kNormalFiles) ||
        (access != AccessCode::read && is_read_only(attributes)))
        return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    const DWORD wanted = access == AccessCode::read    ? GENERIC_READ
                         : access == AccessCode::write ? GENERIC_WRITE
                                                       : GENERIC_READ | GENERIC_WRITE;
    HANDLE os = CreateFileW(host.c_str(), wanted, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (os == INVALID_HANDLE_VALUE) return {fail_win32(GetLastError(), true), 0};
    return adopt(os, access != AccessCode::read);
}

DosResult<Handle> WindowsDos::create_on_host(ByteView path) {
    if (const DosError e = write_back_before_call(); e != dos_error::none) return {e, 0};
    WidePath host;
    if (const DosError e = host_path(path, host); e != dos_error::none) return {e, 0};
    const DWORD attributes = GetFileAttributesW(host.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (!stands_for_dos_file(attributes, kNormalFiles) || is_read_only(attributes)))
        return {fail(dos_error::access_denied, dos_error::access_denied), 0};
    HANDLE os =
        CreateFileW(host.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (os == INVALID_HANDLE_VALUE) return {fail_win32(GetLastError(), true, true), 0};
    return adopt(os, true);
}

DosResult<std::uint16_t> WindowsDos::read(Handle handle, std::uint8_t* bytes, std::uint16_t count) {
    const std::span<std::uint8_t> buffer{bytes, count};
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    if (h->buffered) {
        const RawTransfer got = disk_buffer_.read(h->file, h->pointer, buffer);
        disk_buffer_.show_to(handle, &h->pointer);
        if (got.error != 0) return {fail_win32(static_cast<unsigned long>(got.error), true), 0};
        h->pointer += static_cast<std::uint32_t>(got.count);
        return {dos_error::none, static_cast<std::uint16_t>(got.count)};
    }
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0xFFFF));
    DWORD got = 0;
    if (ReadFile(h->os, buffer.data(), wanted, &got, nullptr) == 0) {
        const DWORD error = GetLastError();
        if (win32::ends_reading(error)) return {dos_error::none, 0};
        return {fail_win32(error, h->kind == Kind::disk), 0};
    }
    return {dos_error::none, static_cast<std::uint16_t>(got)};
}

DosResult<std::uint16_t> WindowsDos::write(Handle handle, const std::uint8_t* bytes,
                                           std::uint16_t count) {
    const ByteView data{bytes, count};
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    if (h->buffered) {
        // A write of nothing cuts (or extends) a file to its pointer; WriteFile would not.
        const RawTransfer put = data.empty()
                                    ? RawTransfer{0, disk_buffer_.set_length(h->file, h->pointer)}
                                    : disk_buffer_.write(h->file, h->pointer, data);
        disk_buffer_.show_to(handle, &h->pointer);
        h->pointer += static_cast<std::uint32_t>(put.count);
        const auto error = static_cast<unsigned long>(put.error);
        if (error != 0 && !win32::stops_writing_short(error) && put.count == 0)
            return {fail_win32(error, true), 0};
        return {dos_error::none, static_cast<std::uint16_t>(put.count)};
    }
    if (data.empty()) return {dos_error::none, 0};
    if (handle == 1) {
        // Gathered into lines; the failure of a line that goes out, if any, is this call's.
        const auto error = static_cast<unsigned long>(stdout_lines_.add(data));
        if (error != 0 && !win32::stops_writing_short(error))
            return {fail_win32(error, h->kind == Kind::disk), 0};
        return {dos_error::none, static_cast<std::uint16_t>(data.size())};
    }
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD written = 0;
        const BOOL ok = WriteFile(h->os, data.data() + done, static_cast<DWORD>(data.size() - done),
                                  &written, nullptr);
        done += written;
        if (ok != 0 && written > 0) continue;
        if (ok != 0) break;  // nothing taken and no error: the device is full
        const DWORD error = GetLastError();
        if (win32::stops_writing_short(error) || done > 0) break;
        return {fail_win32(error, h->kind == Kind::disk), 0};
    }
    return {dos_error::none, static_cast<std::uint16_t>(done)};
}

DosResult<std::uint32_t> WindowsDos::move_pointer(Handle handle, std::int32_t offset,
                                                  SeekOrigin origin) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    if (!h->buffered) return {dos_error::none, 0};
    std::uint32_t base = 0;
    if (origin == SeekOrigin::current) base = h->pointer;
    if (origin == SeekOrigin::end) {
        const RawLength length = disk_buffer_.length(h->file);
        disk_buffer_.show_to(handle, &h->pointer);
        if (length.error != 0)
            return {fail_win32(static_cast<unsigned long>(length.error), true), 0};
        if (length.length > UINT32_MAX)
            return {fail(dos_error::access_denied, dos_error::access_denied), 0};
        base = static_cast<std::uint32_t>(length.length);
    }
    // DOS keeps a 32-bit pointer that wraps; the results stay those of separate moves.
    h->pointer = base + static_cast<std::uint32_t>(offset);
    return {dos_error::none, h->pointer};
}

// Only the address is kept, so the record has to outlive every later find_first and find_next.
void WindowsDos::set_transfer_area(FindRecord& record) { transfer_area_ = &record; }

DosError WindowsDos::find_first_on_host(ByteView pattern, std::uint8_t attributes) {
    search_.started = false;
    if (const DosError e = write_back_before_call(); e != dos_error::none) return e;
    const auto last = std::find(pattern.rbegin(), pattern.rend(), kBackslash);
    const std::size_t name_at = static_cast<std::size_t>(pattern.rend() - last);
    if (const DosError e = host_path(pattern.first(name_at), search_.entries); e != dos_error::none)
        return e;
    if (!search_.entries.append(L"*"))
        return fail(dos_error::path_not_found, dos_error::path_not_found);
    search_.wanted = fcb_form(pattern.subspan(name_at));
    search_.attributes = attributes;
    search_.after_last = false;
    if (const unsigned long error = gather_found(); error != 0) return fail_win32(error, true);
    if (search_.count == 0) return fail(dos_error::file_not_found, dos_error::file_not_found);
    search_.started = true;
    return report_found();
}

// The directory is read anew for each batch. A batch holds the first matches after the last
// one reported, each DOS spelling once however many entries show it: in order, as DOS lists
// them, and each once, as no DOS directory holds a name twice.
unsigned long WindowsDos::gather_found() {
    Search& s = search_;
    s.count = s.next = 0;
    s.more = false;
    WIN32_FIND_DATAW entry{};
    HANDLE listing = FindFirstFileW(s.entries.c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return GetLastError();
    do {
        DosSpelling spelled;
        if (!stands_for_dos_file(entry.dwFileAttributes, s.attributes) ||
            !dos_name_of(entry, spelled) || !fcb_match(s.wanted, fcb_form(spelled)))
            continue;
        if (s.after_last && !comes_before(s.last, spelled)) continue;
        std::size_t at = 0;
        while (at < s.count && comes_before(s.batch[at], spelled)) ++at;
        if (at < s.count && same_bytes(s.batch[at], spelled)) continue;
        if (at == search_batch) {
            s.more = true;
            continue;
        }
        if (s.count == search_batch) {
            s.more = true;
            --s.count;
        }
        for (std::size_t i = s.count; i > at; --i) s.batch[i] = s.batch[i - 1];
        s.batch[at] = spelled;
        ++s.count;
    } while (FindNextFileW(listing, &entry) != 0);
    FindClose(listing);
    return 0;
}

// A directory that can no longer be read ends the search, as a batch with nothing in it does.
DosError WindowsDos::find_next() {
    Search& s = search_;
    if (s.started && s.next == s.count) {
        s.last = s.batch[s.count - 1];
        s.after_last = true;
        s.started = s.more && gather_found() == 0 && s.count > 0;
    }
    if (!s.started) return fail(dos_error::no_more_files, dos_error::no_more_files);
    return report_found();
}

DosError WindowsDos::report_found() {
    const DosSpelling& name = search_.batch[search_.next];
    ++search_.next;
    if (transfer_area_ != nullptr) transfer_area_->set_found_name(name);
    return dos_error::none;
}

DosError WindowsDos::delete_on_host(ByteView path) {
    if (const DosError e = write_back_before_call(); e != dos_error::none) return e;
    WidePath host;
    if (const DosError e = host_path(path, host); e != dos_error::none) return e;
    const DWORD attributes = GetFileAttributesW(host.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail_win32(GetLastError(), true);
    if (!stands_for_dos_file(attributes, kNormalFiles) || is_read_only(attributes))
        return fail(dos_error::access_denied, dos_error::access_denied);
    if (DeleteFileW(host.c_str()) == 0) return fail_win32(GetLastError(), true);
    return dos_error::none;
}

}  // namespace gfx
