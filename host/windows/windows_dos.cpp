// The process and the handle table of the Win32 layer; the mapping is stated in windows_dos.h.
#include "windows_dos.h"

#include <windows.h>

#include <cstdlib>

#include "win32_errors.h"

namespace gfx {
namespace {

constexpr std::uint8_t kDriveC = 2;
constexpr Handle kFirstFileHandle = 5;

}  // namespace

WindowsDos::WindowsDos() {
    // Device failures come back as errors rather than as message boxes waiting for a click.
    saved_error_mode_ = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const DWORD standard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (Handle h = 0; h < 3; ++h) {
        HANDLE os = GetStdHandle(standard[h]);
        if (os == nullptr || os == INVALID_HANDLE_VALUE) continue;
        handles_[h] = describe(os);
    }
    if (handles_[1].os != nullptr) stdout_sink_ = HandleSink(handles_[1].os);
    // A working directory that does not fit the room is one Windows would refuse every path in.
    const DWORD size = GetCurrentDirectoryW(static_cast<DWORD>(root_.room() + 1), root_.end());
    root_fits_ = size > 0 && size <= root_.room();
    if (root_fits_) root_.commit(size);
    while (!root_.empty() && (root_.back() == L'\\' || root_.back() == L'/'))
        root_.resize(root_.size() - 1);
}

WindowsDos::~WindowsDos() {
    disk_buffer_.write_back();
    stdout_lines_.flush();
    flush_screen_line();
    SetErrorMode(saved_error_mode_);
}

DosVersion WindowsDos::version() { return {5, 0}; }

// DOS's reset writes its buffers out; a device failure of that goes to the critical-error
// handler, as DOS's would.
void WindowsDos::disk_reset() {
    if (const SystemError error = disk_buffer_.write_back(); error != 0) {
        const auto win32_error = static_cast<unsigned long>(error);
        if (win32::is_device_failure(win32_error)) fail_win32(win32_error, true);
    }
    for (Handle h = kFirstFileHandle; h < handle_limit; ++h)
        if (handles_[h].os != nullptr && handles_[h].kind == Kind::disk)
            FlushFileBuffers(handles_[h].os);
}

void WindowsDos::end_process(std::uint8_t exit_code) {
    disk_buffer_.write_back();
    stdout_lines_.flush();
    flush_screen_line();
    SetErrorMode(saved_error_mode_);
    std::exit(exit_code);
}

std::uint8_t WindowsDos::current_drive() { return kDriveC; }

DosError WindowsDos::current_directory(std::uint8_t drive, DirectoryName& directory) {
    if (drive != 0 && drive != kDriveC + 1)
        return fail(dos_error::invalid_drive, dos_error::invalid_drive);
    directory.clear();
    return dos_error::none;
}

DosError WindowsDos::fail(DosError error, std::uint16_t extended) {
    extended_ = extended;
    return error;
}

DosError WindowsDos::fail_win32(unsigned long error, bool is_disk, bool creating) {
    if (win32::is_device_failure(error)) {
        // Windows's numbers for these are DOS's extended errors too.
        extended_ = error <= win32::error::gen_failure ? static_cast<std::uint16_t>(error)
                                                       : dos_error::general_failure;
        critical_.failed(win32::critical_code_for(error), is_disk);
        return dos_error::fail_on_critical_error;
    }
    const win32::DosAnswer answer = win32::dos_answer_for(error, creating);
    return fail(answer.error, answer.extended);
}

// What kind of thing a handle is open on. A handle whose type cannot be told (FILE_TYPE_UNKNOWN)
// is taken as a pipe: no file pointer, and not the console.
WindowsDos::OpenHandle WindowsDos::describe(void* os) {
    OpenHandle slot;
    slot.os = os;
    const DWORD type = GetFileType(os);
    slot.kind = type == FILE_TYPE_DISK   ? Kind::disk
                : type == FILE_TYPE_CHAR ? Kind::character
                                         : Kind::pipe;
    DWORD mode = 0;
    slot.console = slot.kind == Kind::character && GetConsoleMode(os, &mode) != 0;
    return slot;
}

WindowsDos::OpenHandle* WindowsDos::lookup(Handle handle) {
    if (handle >= handle_limit || handles_[handle].os == nullptr) return nullptr;
    return &handles_[handle];
}

DosError WindowsDos::write_back_before_call() {
    const SystemError error = disk_buffer_.write_back();
    return error == 0 ? dos_error::none : fail_win32(static_cast<unsigned long>(error), true);
}

DosResult<Handle> WindowsDos::adopt(void* os, bool writable) {
    for (Handle h = kFirstFileHandle; h < handle_limit; ++h) {
        if (handles_[h].os != nullptr) continue;
        handles_[h] = describe(os);
        handles_[h].buffered = handles_[h].kind == Kind::disk;
        handles_[h].file = HandleFile(os, writable);
        return {dos_error::none, h};
    }
    CloseHandle(os);
    return {fail(dos_error::too_many_open_files, dos_error::too_many_open_files), 0};
}

DosError WindowsDos::close_handle(Handle handle) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return fail(dos_error::invalid_handle, dos_error::invalid_handle);
    HANDLE os = h->os;
    const bool disk = h->kind == Kind::disk;
    // What the window holds of the file goes to it first; a failure of that is the close's.
    const SystemError unwritten = disk_buffer_.release(h->file);
    *h = OpenHandle{};  // the handle is gone whatever CloseHandle says
    const bool closed = CloseHandle(os) != 0;
    if (unwritten != 0) return fail_win32(static_cast<unsigned long>(unwritten), disk);
    if (!closed) return fail_win32(GetLastError(), disk);
    return dos_error::none;
}

DosResult<std::uint16_t> WindowsDos::get_device_info(Handle handle) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {fail(dos_error::invalid_handle, dos_error::invalid_handle), 0};
    // A pipe is a file to DOS, as DOS's own pipes were temporary files.
    if (h->kind != Kind::character) return {dos_error::none, kDriveC};
    std::uint16_t info = device_info::is_character_device;
    if (h->console) info |= device_info::console_input | device_info::console_output;
    if (h->raw) info |= device_info::raw_mode;
    return {dos_error::none, info};
}

DosError WindowsDos::set_device_info(Handle handle, std::uint16_t info) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return fail(dos_error::invalid_handle, dos_error::invalid_handle);
    if (h->kind != Kind::character)
        return fail(dos_error::invalid_function, dos_error::invalid_function);
    h->raw = (info & device_info::raw_mode) != 0;
    return dos_error::none;
}

std::uint16_t WindowsDos::extended_error() { return extended_; }

}  // namespace gfx
