// Which Win32 error is which DOS answer. Plain numbers in and out, so that the table needs no
// Windows header and can be tested on any host.
#pragma once

#include <cstdint>

#include "dos.h"

namespace gfx::win32 {

// The Win32 error numbers the layer tells apart.
namespace error {
inline constexpr unsigned long file_not_found = 2;
inline constexpr unsigned long path_not_found = 3;
inline constexpr unsigned long access_denied = 5;
inline constexpr unsigned long no_more_files = 18;
inline constexpr unsigned long write_protect = 19;
inline constexpr unsigned long not_ready = 21;
inline constexpr unsigned long gen_failure = 31;
inline constexpr unsigned long sharing_violation = 32;
inline constexpr unsigned long lock_violation = 33;
inline constexpr unsigned long handle_eof = 38;
inline constexpr unsigned long handle_disk_full = 39;
inline constexpr unsigned long cannot_make = 82;
inline constexpr unsigned long broken_pipe = 109;
inline constexpr unsigned long disk_full = 112;
inline constexpr unsigned long invalid_name = 123;
inline constexpr unsigned long bad_pathname = 161;
inline constexpr unsigned long filename_exceeds_range = 206;
inline constexpr unsigned long no_data = 232;
inline constexpr unsigned long not_a_directory = 267;
inline constexpr unsigned long no_media_in_drive = 1112;
inline constexpr unsigned long io_device = 1117;
inline constexpr unsigned long unrecognized_media = 1785;
}  // namespace error

struct DosAnswer {
    DosError error;
    std::uint16_t extended;  // what the extended-error call then gives
};

// The DOS error and extended error of a failed call that is not a device failure. `creating`
// marks a create, for which a full disk means that no directory entry could be made.
DosAnswer dos_answer_for(unsigned long win32_error, bool creating);

// A failure of the device itself, which DOS hands to the critical-error handler.
bool is_device_failure(unsigned long win32_error);

// The critical-error failure code of a device failure.
std::uint8_t critical_code_for(unsigned long win32_error);

// A write that this stops has written what it could; it is short, not refused.
bool stops_writing_short(unsigned long win32_error);

// A read that this stops has come to the end of its input.
bool ends_reading(unsigned long win32_error);

}  // namespace gfx::win32
