// A program that holds a file open, as another program on a BBS machine may hold DOOR.SYS:
// hold_file NAME [read] opens it without sharing (with "read": letting others only read it),
// says "held" on standard output, and keeps it until its standard input ends.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && !(argc == 3 && lstrcmpW(argv[2], L"read") == 0)) return 2;
    const DWORD sharing = argc == 3 ? FILE_SHARE_READ : 0;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &done, nullptr);
    char byte = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &done, nullptr) != 0 && done > 0) {
    }
    CloseHandle(file);
    return 0;
}
