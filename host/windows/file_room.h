// How a HandleFile asks Windows about the room a disk file takes. Windows's own answers are
// kWindowsFileRoom; a test puts others in their place: a Windows without
// GetFileInformationByHandleEx, as every one before Vista is, and a file with the sparse
// attribute, which Wine gives to none.
#pragma once

#include <windows.h>

namespace gfx {

using QueryByHandleEx = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

struct FileRoomQueries {
    // GetFileInformationByHandle.
    BOOL(WINAPI* by_handle)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
    // Looks up GetFileInformationByHandleEx: null where Windows lacks it.
    QueryByHandleEx (*look_up_by_handle_ex)();
};

extern const FileRoomQueries kWindowsFileRoom;

}  // namespace gfx
