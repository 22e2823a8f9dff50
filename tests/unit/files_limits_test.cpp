// The file layer at the edges of its ranges: a read at the last 32-bit position, a length past
// the signed range, and a delete whose found name takes the path past the path limit.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "files.h"
#include "sim_dos.h"

namespace gfx {
namespace {

using test::as_string;
using test::Fault;
using test::RecordingRaiser;
using test::run_error_of;
using test::Service;
using test::SimDos;
namespace en = error_number;

struct Bench {
    SimDos dos;
    RecordingRaiser raiser;
    FileLayer files{dos, raiser};

    FilePosition position(FileNumber number) const { return files.find_open(number)->position; }
};

// No file reaches the last 32-bit position, so a read there or one that would end past it
// is a read at the end: empty, no error, the position where it was.
TEST(files_limits_test, AReadEndingPastTheLastPositionReadsWhatThereIs) {
    const struct {
        const char* what;
        bool device;
        FilePosition seek_to;  // 1-based; for the device a write of one byte there instead
        std::int16_t count;
    } cases[] = {
        {"disk, the last position, 2 bytes", false, INT32_MAX, 2},
        {"disk, the last position, 255 bytes", false, INT32_MAX, 255},
        {"disk, 10 before it, 255 bytes", false, INT32_MAX - 10, 255},
        {"device, past the last position", true, INT32_MAX, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        t.dos.add_file("C:\\DATA", "0123456789");
        t.dos.add_device("C:\\COM1");
        t.files.open_binary(bytes_of(c.device ? "COM1" : "DATA"), 1);
        if (c.device)
            t.files.write_at(1, c.seek_to, bytes_of("A"));
        else
            t.files.seek(1, c.seek_to);
        const FilePosition before = t.position(1);
        const int reads = t.dos.calls(Service::read);
        ReadResult got;
        EXPECT_EQ(run_error_of([&] { got = t.files.read_bytes(1, c.count); }), 0);
        EXPECT_EQ(as_string(got), "");
        EXPECT_EQ(t.position(1), before);
        EXPECT_EQ(t.dos.calls(Service::read), reads + 1) << "DOS gives the answer";
    }
}

// DOS gives a length of up to 4 GiB - 1. The layer's lengths are 32-bit signed: one they cannot
// hold raises bad_record_number, never a negative length, and the position stays where it was.
TEST(files_limits_test, ALengthPastTheSignedRangeIsBadRecordNumber) {
    constexpr std::uint32_t kTop = static_cast<std::uint32_t>(INT32_MAX);
    const struct {
        std::uint32_t reported;
        std::uint16_t expected;
    } cases[] = {
        {kTop - 1, 0},
        {kTop, 0},
        {kTop + 1, en::bad_record_number},
        {kTop + 2, en::bad_record_number},
        {UINT32_MAX, en::bad_record_number},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        Bench t;
        t.dos.add_file("C:\\DATA", "0123456789");
        t.dos.report_length("C:\\DATA", c.reported);
        t.files.open_binary(bytes_of("DATA"), 1);
        t.files.seek(1, 4);
        std::int32_t length = 0;
        EXPECT_EQ(run_error_of([&] { length = t.files.file_length(1); }), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(length), c.reported);
        }
        EXPECT_EQ(t.position(1), 3);
        EXPECT_EQ(as_string(t.files.read_bytes(1, 2)), "34") << "read where it would have read";
    }
}

// A directory of eight-byte names, so deep that the pattern "*.*" in it is 129 bytes long.
std::string deep_directory(SimDos& dos) {
    std::string path = "C:";
    for (int level = 0; level < 13; ++level) {
        path += "\\DIRECTO" + std::string(1, static_cast<char>('A' + level));
        dos.add_directory(path);
    }
    path += "\\ABCDE";
    dos.add_directory(path);
    return path;
}

TEST(files_limits_test, ADeletePastThePathLimitAsksDosAndTakesItsAnswer) {
    const struct {
        const char* what;
        bool refused;
        DosError error;
        std::uint16_t expected;
        bool deleted;
    } cases[] = {
        {"DOS deletes it", false, 0, 0, true},
        {"DOS refuses: access denied", true, dos_error::access_denied, en::path_file_access_error,
         false},
        {"DOS refuses: path not found", true, dos_error::path_not_found, en::file_not_found, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        const std::string directory = deep_directory(t.dos);
        const std::string pattern = directory + "\\*.*";
        ASSERT_EQ(as_string(t.files.resolve_path(bytes_of(pattern)).path), pattern);
        ASSERT_EQ(pattern.size(), kMaxPathBytes);
        const std::string file = directory + "\\LONGNAME.TXT";
        t.dos.add_file(file, "data");
        if (c.refused) t.dos.fail_call(Service::delete_file, 1, Fault::error_of(c.error));
        EXPECT_EQ(run_error_of([&] { t.files.delete_matching(bytes_of(pattern)); }), c.expected);
        EXPECT_EQ(t.dos.calls(Service::delete_file), 1);
        EXPECT_EQ(t.dos.exists(file), !c.deleted);
    }
}

}  // namespace
}  // namespace gfx
