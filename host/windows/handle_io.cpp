#include "handle_io.h"

#include <windows.h>

#include <algorithm>

#include "file_room.h"

namespace gfx {
namespace {

constexpr DWORD kMostAtOnce = 0x10000;

SystemError last_error() { return static_cast<SystemError>(GetLastError()); }

// ReadFile and WriteFile at the handle's own pointer, which is put at the offset first: under
// Wine that costs less than a transfer at an offset given with it.
SystemError seek(HANDLE handle, std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0 ? 0 : last_error();
}

// GetFileInformationByHandleEx came with Vista. It is looked up rather than imported, so that
// the programs still load on the older Windows they support, where the attribute alone tells.
QueryByHandleEx look_up_by_handle_ex() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    // Through a function type without parameters, which the compiler lets any pointer to a
    // function become without a warning.
    using AnyFunction = void (*)();
    return reinterpret_cast<QueryByHandleEx>(
        reinterpret_cast<AnyFunction>(GetProcAddress(kernel, "GetFileInformationByHandleEx")));
}

}  // namespace

const FileRoomQueries kWindowsFileRoom{GetFileInformationByHandle, look_up_by_handle_ex};

RawTransfer HandleFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    RawTransfer done;
    if (const SystemError error = seek(handle_, offset); error != 0) return {0, error};
    while (done.count < buffer.size()) {
        DWORD got = 0;
        const auto wanted =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done.count, kMostAtOnce));
        if (ReadFile(handle_, buffer.data() + done.count, wanted, &got, nullptr) == 0) {
            const DWORD error = GetLastError();
            if (error != ERROR_HANDLE_EOF) done.error = static_cast<SystemError>(error);
            return done;
        }
        if (got == 0) return done;  // the end of the file
        done.count += got;
    }
    return done;
}

RawTransfer HandleFile::write_at(std::uint64_t offset, ByteView data) {
    RawTransfer done;
    if (const SystemError error = seek(handle_, offset); error != 0) return {0, error};
    while (done.count < data.size()) {
        DWORD put = 0;
        const auto size =
            static_cast<DWORD>(std::min<std::size_t>(data.size() - done.count, kMostAtOnce));
        if (WriteFile(handle_, data.data() + done.count, size, &put, nullptr) == 0) {
            done.count += put;
            done.error = last_error();
            return done;
        }
        if (put == 0) {
            done.error = ERROR_DISK_FULL;  // nothing taken and nothing said: the disk is full
            return done;
        }
        done.count += put;
    }
    return done;
}

RawLength HandleFile::length() {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle_, &size) == 0) return {0, last_error()};
    return {static_cast<std::uint64_t>(size.QuadPart), 0};
}

SystemError HandleFile::set_length(std::uint64_t length) {
    if (const SystemError error = seek(handle_, length); error != 0) return error;
    return SetEndOfFile(handle_) != 0 ? 0 : last_error();
}

// A file that is not sparse has room for every byte it holds; in a sparse one any write may
// need room, so there every write goes to the file at once. A file is taken as sparse when it
// says so, or when it takes less room on the disk than its length, as a file with holes or a
// compressed one does: Wine gives the attribute to no file, but the room of each.
RawRange HandleFile::rewritable_range(std::uint64_t /*from*/, std::uint64_t offset) {
    const RawRange none{offset, offset};
    if (!writable_) return none;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_STANDARD_INFO room{};
    const QueryByHandleEx query_room = room_->look_up_by_handle_ex();
    if (room_->by_handle(handle_, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0 ||
        (query_room != nullptr && (query_room(handle_, FileStandardInfo, &room, sizeof room) == 0 ||
                                   room.AllocationSize.QuadPart < room.EndOfFile.QuadPart)))
        return none;
    const RawLength size = length();
    return size.error != 0 ? none : RawRange{0, size.length};
}

SystemError HandleSink::write_all(ByteView bytes) {
    if (handle_ == nullptr) return ERROR_INVALID_HANDLE;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        if (WriteFile(handle_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                      nullptr) == 0)
            return last_error();
        if (put == 0) return ERROR_DISK_FULL;
        done += put;
    }
    return 0;
}

}  // namespace gfx
