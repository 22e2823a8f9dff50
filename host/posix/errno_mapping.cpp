/*
 * Turns an errno into a DosFailure; the first match wins. Device failures are picked out whatever
 * the call was, then the errnos whose meaning depends on the HostCall, then plain refusals. It
 * keeps no state: PosixDos::fail_with stores the extended error and reaches the critical-error
 * handler.
 */
#include "errno_mapping.h"

#include <cerrno>

namespace gfx {
namespace {

DosFailure refused(DosError error, std::uint16_t extended) {
    return {DosFailure::Kind::dos_error, error, extended, 0, false};
}

// The call itself returns fail_on_critical_error; `code` goes only to the handler.
DosFailure device_failure(std::uint8_t code, bool character_device = false) {
    return {DosFailure::Kind::device_failure, dos_error::fail_on_critical_error,
            dos_error::general_failure, code, character_device};
}

}  // namespace

DosFailure dos_failure_of(int err, HostCall call) {
    switch (err) {
        case EROFS: return device_failure(critical_code::write_protected);
        case ENOMEDIUM: return device_failure(critical_code::not_ready);
        case ENXIO: return device_failure(critical_code::not_ready, true);
        case EMEDIUMTYPE: return device_failure(critical_code::media_not_recognised);
        case EIO:
        case ENODEV: return device_failure(critical_code::general_failure);
        default: break;
    }
    // With error none, fail_with reports success, so the caller must notice the short count.
    // ENOSPC from any_other skips this and ends as access_denied.
    if (call == HostCall::write && (err == ENOSPC || err == EFBIG || err == EDQUOT || err == EPIPE))
        return {DosFailure::Kind::short_write, dos_error::none, 0, 0, false};
    if (call == HostCall::create && (err == ENOSPC || err == EDQUOT))
        return refused(dos_error::access_denied, dos_error::cannot_make_entry);
    switch (err) {
        case ENOENT: return refused(dos_error::file_not_found, dos_error::file_not_found);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return refused(dos_error::path_not_found, dos_error::path_not_found);
        case EMFILE:
        case ENFILE: return refused(dos_error::too_many_open_files, dos_error::too_many_open_files);
        // Callers see access_denied here and for EAGAIN; only the extended error tells sharing
        // from locking.
        case EBUSY:
        case ETXTBSY: return refused(dos_error::access_denied, dos_error::sharing_violation);
        case EAGAIN: return refused(dos_error::access_denied, dos_error::lock_violation);
        case EBADF: return refused(dos_error::invalid_handle, dos_error::invalid_handle);
        // EACCES and EPERM land here, as does any errno not listed.
        default: return refused(dos_error::access_denied, dos_error::access_denied);
    }
}

}  // namespace gfx
