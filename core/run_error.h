// RunError: the one way a failure travels. A plain error carries its number (1 to 255) in the
// low byte; the only code with a high byte set is the start-up failure of an old DOS.
#pragma once

#include <cstdint>
#include <type_traits>

#include "bytes.h"

namespace gfx {

struct RunError {
    std::uint16_t code;
    bool is_plain() const { return code >= 1 && code <= 255; }
};
static_assert(std::is_trivially_destructible_v<RunError>);

// The numbers the file layer, the drop-file operations and the critical-error rule raise.
namespace error_number {
inline constexpr std::uint16_t illegal_function_call = 5;
inline constexpr std::uint16_t out_of_memory = 7;
inline constexpr std::uint16_t out_of_string_space = 14;
inline constexpr std::uint16_t device_timeout = 24;
inline constexpr std::uint16_t device_fault = 25;
inline constexpr std::uint16_t out_of_paper = 27;
inline constexpr std::uint16_t bad_file_name_or_number = 52;
inline constexpr std::uint16_t file_not_found = 53;
inline constexpr std::uint16_t bad_file_mode = 54;
inline constexpr std::uint16_t file_already_open = 55;
inline constexpr std::uint16_t device_io_error = 57;
inline constexpr std::uint16_t disk_full = 61;
inline constexpr std::uint16_t input_past_end = 62;
inline constexpr std::uint16_t bad_record_number = 63;
inline constexpr std::uint16_t bad_file_name = 64;
inline constexpr std::uint16_t too_many_files = 67;
inline constexpr std::uint16_t device_unavailable = 68;
inline constexpr std::uint16_t permission_denied = 70;
inline constexpr std::uint16_t disk_not_ready = 71;
inline constexpr std::uint16_t disk_media_error = 72;
inline constexpr std::uint16_t path_file_access_error = 75;
inline constexpr std::uint16_t path_not_found = 76;
inline constexpr std::uint16_t requires_newer_dos = 0x9800;
}  // namespace error_number

// The one place where the core raises. The frame records the code and jumps to the catch point
// that owns the failure (GFXLIFT's trap, the report, or the end); it never returns to the
// raising operation. The tests of the layers below the frame put a stand-in in its place.
class ErrorRaiser {
public:
    [[noreturn]] virtual void raise(std::uint16_t code) = 0;

protected:
    ~ErrorRaiser() = default;
};

}  // namespace gfx
