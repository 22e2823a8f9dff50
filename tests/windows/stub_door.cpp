// A door for the tests of the node batch file: stub_door DROPFILE writes line 20 of the drop
// file it is given, as it stands, to SEEN.TXT beside itself, so that a test sees what the door
// was handed.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char record[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, record, MAX_PATH);
    char* const folder_end = length > 0 && length < MAX_PATH ? std::strrchr(record, '\\') : nullptr;
    if (folder_end == nullptr || folder_end + sizeof "SEEN.TXT" >= record + MAX_PATH) return 1;
    std::strcpy(folder_end + 1, "SEEN.TXT");
    std::FILE* const drop_file = std::fopen(argv[1], "rb");
    if (drop_file == nullptr) return 1;
    std::FILE* const seen = std::fopen(record, "wb");
    if (seen == nullptr) return 1;
    int line = 1;
    for (int c = std::fgetc(drop_file); c != EOF && line <= 20; c = std::fgetc(drop_file)) {
        if (line == 20) std::fputc(c, seen);
        if (c == '\n') ++line;
    }
    std::fclose(seen);
    std::fclose(drop_file);
    return 0;
}
