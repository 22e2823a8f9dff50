/*
 * Sorts Win32 error numbers for the layer without calling Windows or keeping state. Device
 * failures get a critical-error code, other failures a DOS error paired with an extended error,
 * and two tests pick out the errors that merely end a transfer. A caller has to ask
 * is_device_failure first, as fail_win32 does: dos_answer_for has no case for those numbers and
 * would answer access denied.
 */
#include "win32_errors.h"

namespace gfx::win32 {

DosAnswer dos_answer_for(unsigned long win32_error, bool creating) {
    switch (win32_error) {
        case error::file_not_found: return {dos_error::file_not_found, dos_error::file_not_found};
        case error::path_not_found:
        case error::invalid_name:
        case error::bad_pathname:
        case error::filename_exceeds_range:
        case error::not_a_directory: return {dos_error::path_not_found, dos_error::path_not_found};
        case error::sharing_violation:
            return {dos_error::access_denied, dos_error::sharing_violation};
        case error::lock_violation: return {dos_error::access_denied, dos_error::lock_violation};
        case error::handle_disk_full:
        case error::disk_full:
        case error::cannot_make:
            // The same full disk, 112, gives extended error 82 on a create and plain access denied
            // on any other call.
            if (creating) return {dos_error::access_denied, dos_error::cannot_make_entry};
            return {dos_error::access_denied, dos_error::access_denied};
        default: break;
    }
    // Windows kept DOS's numbers for the errors DOS had: invalid function, too many open
    // files, access denied, invalid handle and the rest up to no more files.
    if (win32_error >= dos_error::invalid_function && win32_error <= dos_error::no_more_files) {
        // The number passes through unchanged as both error and extended error: 18 gives 18 and
        // 18. 2 and 3 were already answered in the switch.
        const auto same = static_cast<DosError>(win32_error);
        return {same, same};
    }
    return {dos_error::access_denied, dos_error::access_denied};
}

bool is_device_failure(unsigned long win32_error) {
    return (win32_error >= error::write_protect && win32_error <= error::gen_failure) ||
           win32_error == error::no_media_in_drive || win32_error == error::io_device ||
           win32_error == error::unrecognized_media;
}

std::uint8_t critical_code_for(unsigned long win32_error) {
    // The range test comes first so that the subtraction can neither go below zero nor overflow
    // the byte: 19 gives 0, 21 gives 2 and 31 gives 12.
    if (win32_error >= error::write_protect && win32_error <= error::gen_failure)
        return static_cast<std::uint8_t>(win32_error - error::write_protect);
    switch (win32_error) {
        case error::no_media_in_drive: return critical_code::not_ready;
        case error::unrecognized_media: return critical_code::media_not_recognised;
        default: return critical_code::general_failure;
    }
}

bool stops_writing_short(unsigned long win32_error) {
    return win32_error == error::disk_full || win32_error == error::handle_disk_full ||
           win32_error == error::broken_pipe || win32_error == error::no_data;
}

bool ends_reading(unsigned long win32_error) {
    // A broken pipe is in both tests: the reader sees the end of its input, the writer a short
    // write.
    return win32_error == error::handle_eof || win32_error == error::broken_pipe;
}

}  // namespace gfx::win32
