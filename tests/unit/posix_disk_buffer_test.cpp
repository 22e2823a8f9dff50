// The POSIX layer's disk buffer as other calls see it: bytes written through one handle wait in
// the window, and every call that could look at the files writes them back first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "posix_dos.h"
#include "scratch_working_directory.h"

namespace gfx {
namespace {

namespace fs = std::filesystem;

const ByteView kDoorSysPath = bytes_of("C:\\DOOR.SYS");
// The parentheses matter: braces would make a string of two characters instead of 200 dots. A byte
// written at offset 10 falls inside these 200, while two bytes at 199 run one past the end.
const std::string kBefore(200, '.');

// The layer works on the working directory, so each test runs in a scratch one.
class PosixDiskBuffer : public testing::Test {
protected:
    // The members are built before SetUp runs, so the scratch directory already exists and is the
    // working directory here.
    void SetUp() override {
        std::ofstream(scratch_ / "DOOR.SYS", std::ios::binary) << kBefore;
        std::ofstream(scratch_ / "OTHER.TXT", std::ios::binary) << "other";
    }

    // DOOR.SYS as another program would read it now.
    std::string on_disk() const {
        // Reads through a stream of its own and not through dos, so bytes still waiting in the
        // window do not show.
        std::ifstream in(scratch_ / "DOOR.SYS", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    Handle open_door_sys(AccessCode access = AccessCode::read_write) {
        const DosResult<Handle> opened = dos.open_file(kDoorSysPath, access);
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(opened.ok());
        return opened.value;
    }

    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void write_at(Handle handle, std::uint32_t offset, const char* text) {
        ASSERT_TRUE(
            dos.move_pointer(handle, static_cast<std::int32_t>(offset), SeekOrigin::start).ok());
        const ByteView bytes = bytes_of(text);
        const DosResult<std::uint16_t> written =
            dos.write(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
        ASSERT_TRUE(written.ok());
        ASSERT_EQ(written.value, bytes.size());
    }

    PosixDos dos;
    ScratchWorkingDirectory working_{"posix_disk_buffer"};
    // Refers to the path inside working_, so it must be declared after it.
    const fs::path& scratch_ = working_.path();
};

TEST_F(PosixDiskBuffer, EveryCallThatCouldLookWritesTheWindowBackFirst) {
    // Lives outside the table because the search case captures it by reference and leaves it set
    // as the transfer area for the cases that follow.
    FindRecord record;
    const struct {
        const char* name;
        // A std::function, since the search case captures record and a plain function pointer
        // could not hold that.
        std::function<void(PosixDos&, Handle)> call;
    } cases[] = {
        {"another handle's read",
         [](PosixDos& dos, Handle) {
             const DosResult<Handle> other = dos.open_file(kDoorSysPath, AccessCode::read);
             ASSERT_TRUE(other.ok());
             std::uint8_t byte = 0;
             // Offset 10 is where the loop below wrote X through the first handle.
             ASSERT_TRUE(dos.move_pointer(other.value, 10, SeekOrigin::start).ok());
             ASSERT_EQ(dos.read(other.value, &byte, 1).value, 1u);
             EXPECT_EQ(byte, 'X') << "the other handle sees the byte";
             EXPECT_EQ(dos.close_handle(other.value), dos_error::none);
         }},
        {"an open",
         [](PosixDos& dos, Handle) {
             // This open fails and names another file, and still the window must be written back.
             EXPECT_EQ(dos.open_file(bytes_of("C:\\NONE"), AccessCode::read).error,
                       dos_error::file_not_found);
         }},
        {"a search",
         [&record](PosixDos& dos, Handle) {
             dos.set_transfer_area(record);
             EXPECT_EQ(dos.find_first(bytes_of("C:\\*.*"), 0), dos_error::none);
         }},
        {"a delete",
         [](PosixDos& dos, Handle) {
             // The file deleted is not the one with the waiting byte, so the write-back may not
             // depend on the name.
             EXPECT_EQ(dos.delete_file(bytes_of("C:\\OTHER.TXT")), dos_error::none);
         }},
        {"a disk reset", [](PosixDos& dos, Handle) { dos.disk_reset(); }},
        {"the close", [](PosixDos& dos,
                         Handle handle) { EXPECT_EQ(dos.close_handle(handle), dos_error::none); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are made anew for each case: the last case left an X in DOOR.SYS, and the
        // delete case removes OTHER.TXT.
        std::ofstream(scratch_ / "DOOR.SYS", std::ios::binary) << kBefore;
        std::ofstream(scratch_ / "OTHER.TXT", std::ios::binary) << "other";
        const Handle handle = open_door_sys();
        write_at(handle, 10, "X");
        // Without this check a layer that wrote every byte at once would pass all the cases.
        ASSERT_EQ(on_disk(), kBefore) << "the byte waits in the window";
        c.call(dos, handle);
        EXPECT_EQ(on_disk()[10], 'X');
        // The result is not checked, because in the last case the handle is closed already.
        dos.close_handle(handle);
    }
}

TEST_F(PosixDiskBuffer, LengtheningWriteAndWriteOfAHandleForReadingGoAtOnce) {
    const Handle handle = open_door_sys();
    // The a replaces the last dot at offset 199 and the b lands at 200, so the file grows from 200
    // to 201 bytes.
    write_at(handle, 199, "ab");
    EXPECT_EQ(on_disk(), kBefore.substr(0, 199) + "ab") << "the file is longer at once";
    EXPECT_EQ(dos.close_handle(handle), dos_error::none);

    const Handle reading = open_door_sys(AccessCode::read);
    ASSERT_TRUE(dos.move_pointer(reading, 0, SeekOrigin::start).ok());
    const DosResult<std::uint16_t> refused = dos.write(reading, bytes_of("Z").data(), 1);
    EXPECT_FALSE(refused.ok()) << "refused at the write itself";
    // The close reports no error, so the refused byte was not kept for a later write.
    EXPECT_EQ(dos.close_handle(reading), dos_error::none);
    EXPECT_EQ(on_disk(), kBefore.substr(0, 199) + "ab");
}

}  // namespace
}  // namespace gfx
