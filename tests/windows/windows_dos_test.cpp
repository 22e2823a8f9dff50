// The Win32 layer's DOS answers, asked directly under Wine in a scratch working directory:
// names in any case, the read-only attribute and directories refused by the layer itself (Wine
// run as root would write read-only files), another program's sharing, a zero-length write
// that cuts, the search's choice of files, drives and paths that do not exist, and which
// writes to a disk file wait in the disk buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "disk_buffer.h"
#include "file_room.h"
#include "handle_io.h"
#include "windows_dos.h"

namespace gfx {
namespace {

namespace fs = std::filesystem;

ByteView bytes(std::string_view text) { return bytes_of(text); }

// A working directory of the test's own, made before the layer takes it as drive C:.
class WindowsDosTest : public testing::Test {
protected:
    WindowsDosTest() {
        // A case of a table is named TEST/CASE.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::temp_directory_path() /
               ("gfx_windows_dos_" + std::to_string(GetCurrentProcessId()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        saved_ = fs::current_path();
        fs::current_path(dir_);
    }
    ~WindowsDosTest() override {
        fs::current_path(saved_);
        for (const auto& entry : fs::directory_iterator(dir_))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir_);
    }

    void write(const std::string& name, std::string_view content) {
        // The stream is a temporary, flushed and closed when this statement ends, so no handle of
        // the test's own is in the way when the layer opens the file.
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    void set_attributes(const std::string& name, DWORD attributes) {
        // A failed assertion here leaves only this helper; the test is marked as failed but runs
        // on.
        ASSERT_NE(SetFileAttributesW((dir_ / name).c_str(), attributes), 0) << name;
    }
    std::uintmax_t size_of(const std::string& name) { return fs::file_size(dir_ / name); }

    fs::path dir_;
    fs::path saved_;
};

TEST_F(WindowsDosTest, NamesMatchInAnyCase) {
    write("door.sys", "abc");
    WindowsDos dos;
    const DosResult<Handle> opened = dos.open_file(bytes("C:\\DOOR.SYS"), AccessCode::read);
    ASSERT_TRUE(opened.ok()) << opened.error;
    std::array<std::uint8_t, 8> buffer{};
    // The buffer holds 8 bytes and the file 3, so the read comes back short with the count 3 and
    // is no error.
    const DosResult<std::uint16_t> got = dos.read(opened.value, buffer.data(), buffer.size());
    EXPECT_EQ(got.value, 3);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(dos.close_handle(opened.value), dos_error::none);
}

TEST_F(WindowsDosTest, ReadOnlyAttributeRefusesWritingCreatingOverAndDeleting) {
    write("DOOR.SYS", "abc");
    set_attributes("DOOR.SYS", FILE_ATTRIBUTE_READONLY);
    WindowsDos dos;
    for (const AccessCode access : {AccessCode::read_write, AccessCode::write}) {
        const DosResult<Handle> opened = dos.open_file(bytes("C:\\DOOR.SYS"), access);
        EXPECT_EQ(opened.error, dos_error::access_denied);
        EXPECT_EQ(dos.extended_error(), dos_error::access_denied);
    }
    EXPECT_EQ(dos.create_file(bytes("C:\\DOOR.SYS")).error, dos_error::access_denied);
    EXPECT_EQ(dos.delete_file(bytes("C:\\DOOR.SYS")), dos_error::access_denied);
    // The attribute bars changes only: reading still works, and the size of 3 below shows that the
    // refused create did not empty the file.
    const DosResult<Handle> reading = dos.open_file(bytes("C:\\DOOR.SYS"), AccessCode::read);
    ASSERT_TRUE(reading.ok());
    dos.close_handle(reading.value);
    EXPECT_EQ(size_of("DOOR.SYS"), 3u);
}

TEST_F(WindowsDosTest, DirectoryIsNeverOpenedCreatedOverOrDeletedAsAFile) {
    fs::create_directory(dir_ / "DOOR.SYS");
    WindowsDos dos;
    for (const AccessCode access : {AccessCode::read_write, AccessCode::write, AccessCode::read})
        EXPECT_EQ(dos.open_file(bytes("C:\\DOOR.SYS"), access).error, dos_error::access_denied);
    EXPECT_EQ(dos.create_file(bytes("C:\\DOOR.SYS")).error, dos_error::access_denied);
    EXPECT_EQ(dos.delete_file(bytes("C:\\DOOR.SYS")), dos_error::access_denied);
    EXPECT_TRUE(fs::is_directory(dir_ / "DOOR.SYS"));
}

TEST_F(WindowsDosTest, FileHeldWithoutSharingIsASharingViolation) {
    write("DOOR.SYS", "abc");
    // Sharing is checked between handles, not processes, so a handle opened here with share mode 0
    // stands in for another program's.
    HANDLE held = CreateFileW((dir_ / "DOOR.SYS").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    WindowsDos dos;
    for (const AccessCode access : {AccessCode::read_write, AccessCode::write, AccessCode::read}) {
        EXPECT_EQ(dos.open_file(bytes("C:\\DOOR.SYS"), access).error, dos_error::access_denied);
        // The open itself gives the general access_denied; only the extended error tells a held
        // file from a read-only one, where both codes are access_denied.
        EXPECT_EQ(dos.extended_error(), dos_error::sharing_violation);
    }
    EXPECT_EQ(dos.delete_file(bytes("C:\\DOOR.SYS")), dos_error::access_denied);
    // The handle must be closed before the fixture is torn down, or the file could not be removed.
    CloseHandle(held);
}

TEST_F(WindowsDosTest, WriteOfNothingCutsTheFileAtThePointer) {
    WindowsDos dos;
    const DosResult<Handle> created = dos.create_file(bytes("C:\\VGLX4817"));
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(dos.write(created.value, bytes("0123456789").data(), 10).value, 10);
    EXPECT_EQ(dos.move_pointer(created.value, 4, SeekOrigin::start).value, 4u);
    // With the pointer at 4, a count of 0 drops bytes 4 to 9 of the ten written. No data is read,
    // so the null pointer will do.
    EXPECT_EQ(dos.write(created.value, nullptr, 0).error, dos_error::none);
    EXPECT_EQ(dos.move_pointer(created.value, 0, SeekOrigin::end).value, 4u);
    EXPECT_EQ(dos.close_handle(created.value), dos_error::none);
    // The size is asked of the file system after closing, so the cut is confirmed on disk and not
    // only by the layer's own pointer.
    EXPECT_EQ(size_of("VGLX4817"), 4u);
}

// A name DOS could not show is found by the short name Windows keeps for it, by which it can
// be deleted too; what that short name is, Windows decides.
TEST_F(WindowsDosTest, SearchFindsNormalAndReadOnlyFilesByTheirDosNames) {
    for (const char* name : {"A.TXT", "r.txt", "H.TXT", "S.TXT", "longer name.txt", "B.DOC"})
        write(name, "x");
    set_attributes("r.txt", FILE_ATTRIBUTE_READONLY);
    set_attributes("H.TXT", FILE_ATTRIBUTE_HIDDEN);
    set_attributes("S.TXT", FILE_ATTRIBUTE_SYSTEM);
    fs::create_directory(dir_ / "D.TXT");
    WindowsDos dos;
    FindRecord record;
    // Both search calls put their result in this record, so it is set before the first and must
    // outlive the last.
    dos.set_transfer_area(record);
    std::vector<std::string> found;
    for (DosError e = dos.find_first(bytes("C:\\*.TXT"), 0); e == dos_error::none;
         e = dos.find_next()) {
        const ByteView name = record.found_name();
        // The name is copied out at once, since the next find uses the same record.
        found.emplace_back(name.begin(), name.end());
    }
    // Of seven entries, B.DOC misses the pattern, and with search attributes of 0 the hidden file,
    // the system file and the directory D.TXT are passed over, which leaves three. They are
    // expected in name order, not in the order written: r.txt was made before the long name.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], "A.TXT");
    EXPECT_EQ(found[1].substr(0, 4), "LONG") << found[1];
    EXPECT_EQ(found[2], "R.TXT");
    // The joined string is a temporary that lives until the whole statement ends, so the view of
    // it holds during the call.
    EXPECT_EQ(dos.delete_file(bytes("C:\\" + found[1])), dos_error::none);
    EXPECT_FALSE(fs::exists(dir_ / "longer name.txt"));
    EXPECT_EQ(dos.find_first(bytes("C:\\*.EXE"), 0), dos_error::file_not_found);
}

// The layer gathers a search a few matches at a time; a directory with many more still gives
// every match once, in order, whatever the order the directory lists them in, with names the
// pattern does not match, hidden files and directories spread among them.
TEST_F(WindowsDosTest, SearchOfManyMoreMatchesThanOneGatheringFindsEachOnceInOrder) {
    std::vector<std::string> expected;
    for (int i = 29; i >= 0; --i) {
        const std::string number = std::to_string(100 + i * 7);
        write("M" + number + ".TXT", "x");
        write("M" + number + ".DOC", "x");
        expected.push_back("M" + number + ".TXT");
        if (i % 5 == 0) {
            write("M" + number + "H.TXT", "x");
            set_attributes("M" + number + "H.TXT", FILE_ATTRIBUTE_HIDDEN);
            fs::create_directory(dir_ / ("M" + number + "D.TXT"));
        }
    }
    std::sort(expected.begin(), expected.end());
    WindowsDos dos;
    FindRecord record;
    dos.set_transfer_area(record);
    std::vector<std::string> found;
    for (DosError e = dos.find_first(bytes("C:\\M*.TXT"), 0); e == dos_error::none;
         e = dos.find_next()) {
        const ByteView name = record.found_name();
        found.emplace_back(name.begin(), name.end());
    }
    EXPECT_EQ(dos.extended_error(), dos_error::no_more_files);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(dos.find_next(), dos_error::no_more_files);
}

// What that search does not report is no file to open, create over or delete either, so that
// a name one program takes as a file is one the other's search finds.
TEST_F(WindowsDosTest, WhatASearchForNormalFilesMissesIsRefused) {
    for (const char* name : {"H.TXT", "S.TXT"}) write(name, "x");
    set_attributes("H.TXT", FILE_ATTRIBUTE_HIDDEN);
    set_attributes("S.TXT", FILE_ATTRIBUTE_SYSTEM);
    fs::create_directory(dir_ / "D.TXT");
    WindowsDos dos;
    for (const char* name : {"C:\\H.TXT", "C:\\S.TXT", "C:\\D.TXT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dos.open_file(bytes(name), AccessCode::read).error, dos_error::access_denied);
        EXPECT_EQ(dos.open_file(bytes(name), AccessCode::write).error, dos_error::access_denied);
        EXPECT_EQ(dos.create_file(bytes(name)).error, dos_error::access_denied);
        EXPECT_EQ(dos.delete_file(bytes(name)), dos_error::access_denied);
    }
    EXPECT_EQ(size_of("H.TXT"), 1u);
    EXPECT_EQ(size_of("S.TXT"), 1u);
    EXPECT_TRUE(fs::is_directory(dir_ / "D.TXT"));
}

TEST_F(WindowsDosTest, OnlyDriveCAndPathsThatExist) {
    WindowsDos dos;
    DirectoryName directory;
    EXPECT_EQ(dos.current_drive(), 2);
    EXPECT_EQ(dos.current_directory(0, directory), dos_error::none);
    EXPECT_EQ(directory.size(), 0u);
    EXPECT_EQ(dos.current_directory(3, directory), dos_error::none);
    EXPECT_EQ(dos.current_directory(4, directory), dos_error::invalid_drive);
    EXPECT_EQ(dos.open_file(bytes("D:\\DOOR.SYS"), AccessCode::read).error,
              dos_error::path_not_found);
    EXPECT_EQ(dos.open_file(bytes("C:\\DOOR.SYS"), AccessCode::read).error,
              dos_error::file_not_found);
    EXPECT_EQ(dos.open_file(bytes("C:\\NODE1\\DOOR.SYS"), AccessCode::read).error,
              dos_error::path_not_found);
    // Longer than any path the layer has room for, and than any Windows takes.
    std::string deep = "C:";
    while (deep.size() < 1100) deep += "\\NODE1";
    EXPECT_EQ(dos.open_file(bytes(deep + "\\DOOR.SYS"), AccessCode::read).error,
              dos_error::path_not_found);
    EXPECT_EQ(dos.find_first(bytes(deep + "\\*.*"), 0), dos_error::path_not_found);
}

// GetFileInformationByHandle as Windows answers it, but with the sparse attribute, which Wine
// gives to no file; and the same call failing.
BOOL WINAPI marked_sparse(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    const BOOL ok = GetFileInformationByHandle(file, info);
    info->dwFileAttributes |= FILE_ATTRIBUTE_SPARSE_FILE;
    return ok;
}
BOOL WINAPI refused(HANDLE, LPBY_HANDLE_FILE_INFORMATION) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
// A Windows before Vista: kernel32 has no GetFileInformationByHandleEx.
QueryByHandleEx none() { return nullptr; }
QueryByHandleEx windows_own() { return kWindowsFileRoom.look_up_by_handle_ex(); }

struct RoomCase {
    const char* name;
    FileRoomQueries room;
    bool at_once;  // the write reaches the file at its call, not only at the write-back
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class FileRoom : public WindowsDosTest, public testing::WithParamInterface<RoomCase> {};

// A write over bytes the file holds waits in the window only where the file surely has room
// for them; in a sparse file any write may need room, so there it goes to the file at once
// and a full disk stops that very write.
TEST_P(FileRoom, WritesWaitOnlyWhereTheFileHasRoomForThem) {
    const RoomCase& c = GetParam();
    const std::string before(4096, 'x');
    write("DOOR.SYS", before);
    const std::wstring path = (dir_ / "DOOR.SYS").wstring();
    HANDLE os =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(os, INVALID_HANDLE_VALUE);
    // What another program reading DOOR.SYS sees at byte 100.
    const auto on_disk = [&] {
        std::ifstream in(dir_ / "DOOR.SYS", std::ios::binary);
        in.seekg(100);
        return static_cast<char>(in.get());
    };
    {
        std::vector<std::uint8_t> window(std::size_t{64} * 1024);
        DiskBuffer buffer(window);
        HandleFile file(os, true, c.room);
        std::array<std::uint8_t, 1> byte{};
        ASSERT_EQ(buffer.read(file, 0, byte).count, 1u);
        const RawTransfer put = buffer.write(file, 100, bytes("G"));
        EXPECT_EQ(put.count, 1u);
        EXPECT_EQ(put.error, 0u);
        EXPECT_EQ(on_disk(), c.at_once ? 'G' : 'x');
        EXPECT_EQ(buffer.release(file), 0u);
        EXPECT_EQ(on_disk(), 'G');
    }
    CloseHandle(os);
    EXPECT_EQ(size_of("DOOR.SYS"), before.size());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FileRoom,
    testing::Values(RoomCase{"SparseBeforeVista", {marked_sparse, none}, true},
                    RoomCase{"NotSparseBeforeVista", {GetFileInformationByHandle, none}, false},
                    RoomCase{"AttributesRefusedBeforeVista", {refused, none}, true},
                    RoomCase{"Sparse", {marked_sparse, windows_own}, true},
                    RoomCase{"NotSparse", {GetFileInformationByHandle, windows_own}, false}),
    [](const testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gfx
