// The Win32 layer's table of errors, tested on every host: it is plain numbers.
#include "windows/win32_errors.h"

#include <gtest/gtest.h>

namespace gfx::win32 {
namespace {

// dos_answer_for returns two numbers, the error a DOS call gives and the extended error that says
// more. They differ where DOS has only access denied to offer: a sharing violation gives
// access_denied, with sharing_violation as its extended error.
TEST(win32_errors_test, OrdinaryErrorsBecomeDosErrorsWithTheirExtendedError) {
    const struct {
        unsigned long win32;
        // Whether the failing call was making a file. It changes the answer for a full disk:
        // disk_full gives cannot_make_entry as the extended error when true, and plain
        // access_denied when false.
        bool creating;
        DosError error;
        std::uint16_t extended;
    } cases[] = {
        {error::file_not_found, false, dos_error::file_not_found, dos_error::file_not_found},
        {error::path_not_found, false, dos_error::path_not_found, dos_error::path_not_found},
        {4, false, dos_error::too_many_open_files, dos_error::too_many_open_files},
        {error::access_denied, false, dos_error::access_denied, dos_error::access_denied},
        {6, false, dos_error::invalid_handle, dos_error::invalid_handle},
        {error::no_more_files, false, dos_error::no_more_files, dos_error::no_more_files},
        // Names Windows cannot take are paths DOS cannot find.
        {error::invalid_name, false, dos_error::path_not_found, dos_error::path_not_found},
        {error::bad_pathname, false, dos_error::path_not_found, dos_error::path_not_found},
        {error::filename_exceeds_range, false, dos_error::path_not_found,
         dos_error::path_not_found},
        {error::not_a_directory, false, dos_error::path_not_found, dos_error::path_not_found},
        // Another program holding the file or a region of it.
        {error::sharing_violation, false, dos_error::access_denied, dos_error::sharing_violation},
        {error::lock_violation, false, dos_error::access_denied, dos_error::lock_violation},
        // A full disk means no directory entry only while creating.
        {error::disk_full, true, dos_error::access_denied, dos_error::cannot_make_entry},
        {error::handle_disk_full, true, dos_error::access_denied, dos_error::cannot_make_entry},
        {error::cannot_make, true, dos_error::access_denied, dos_error::cannot_make_entry},
        {error::disk_full, false, dos_error::access_denied, dos_error::access_denied},
        // Everything else is access denied.
        {87, false, dos_error::access_denied, dos_error::access_denied},
        {1920, true, dos_error::access_denied, dos_error::access_denied},
    };
    for (const auto& c : cases) {
        const DosAnswer answer = dos_answer_for(c.win32, c.creating);
        // The Win32 number is printed because the cases have no names; disk_full stands twice,
        // told apart by creating.
        EXPECT_EQ(answer.error, c.error) << "Win32 error " << c.win32;
        EXPECT_EQ(answer.extended, c.extended) << "Win32 error " << c.win32;
    }
}

// Several Win32 errors may share one critical code: not_ready and no_media_in_drive both give
// not_ready, and gen_failure and io_device both give general_failure.
TEST(win32_errors_test, DeviceFailuresCarryTheirCriticalErrorCodes) {
    const struct {
        unsigned long win32;
        std::uint8_t code;
    } cases[] = {
        {error::write_protect, critical_code::write_protected},
        {20, critical_code::unknown_unit},
        {error::not_ready, critical_code::not_ready},
        {26, critical_code::media_not_recognised},
        {28, critical_code::out_of_paper},
        {29, critical_code::write_fault},
        {error::gen_failure, critical_code::general_failure},
        {error::no_media_in_drive, critical_code::not_ready},
        {error::unrecognized_media, critical_code::media_not_recognised},
        {error::io_device, critical_code::general_failure},
    };
    for (const auto& c : cases) {
        // The two functions must agree: a number that has a critical code here must also count as
        // a device failure.
        EXPECT_TRUE(is_device_failure(c.win32)) << "Win32 error " << c.win32;
        EXPECT_EQ(critical_code_for(c.win32), c.code) << "Win32 error " << c.win32;
    }
    // These belong to the other tests' rules: a full disk, for one, makes a write short and is no
    // failure of the device.
    for (unsigned long other : {error::no_more_files, error::sharing_violation, error::disk_full})
        EXPECT_FALSE(is_device_failure(other)) << "Win32 error " << other;
}

// The two questions are separate, though broken_pipe answers yes to both: it stops a write and
// also ends a read.
TEST(win32_errors_test, AFullDiskOrAClosedPipeMakesAWriteShortAndAnEndOfInputEndsARead) {
    for (unsigned long e :
         {error::disk_full, error::handle_disk_full, error::broken_pipe, error::no_data})
        EXPECT_TRUE(stops_writing_short(e)) << "Win32 error " << e;
    // These two must stay errors; taken as a short write, a refusal would look like a full disk.
    EXPECT_FALSE(stops_writing_short(error::access_denied));
    EXPECT_FALSE(stops_writing_short(error::lock_violation));
    EXPECT_TRUE(ends_reading(error::handle_eof));
    EXPECT_TRUE(ends_reading(error::broken_pipe));
    // A locked region is not the end of the input, so a read that meets one may not pass for a
    // finished one.
    EXPECT_FALSE(ends_reading(error::lock_violation));
}

}  // namespace
}  // namespace gfx::win32
