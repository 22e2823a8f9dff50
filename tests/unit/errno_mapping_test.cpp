// The POSIX layer's table of what a failed system call means to DOS, row by row: the DOS error
// and extended error, the critical-error code of a device failure, the short write, and the
// variant for a call that makes a directory entry.
#include "errno_mapping.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace gfx {
namespace {

using Kind = DosFailure::Kind;

// The error and the extended error are separate arguments because some rows need them to differ:
// EBUSY expects access_denied with sharing_violation, while ENOENT expects file_not_found in both.
DosFailure refused(DosError error, std::uint16_t extended) {
    return {Kind::dos_error, error, extended, 0, false};
}

// The error pair is the same for each device failure, so the rows differ only in the critical code
// and the flag. ENOMEDIUM and ENXIO share not_ready and are told apart by character_device alone,
// which is true for ENXIO.
DosFailure device(std::uint8_t code, bool character_device = false) {
    return {Kind::device_failure, dos_error::fail_on_critical_error, dos_error::general_failure,
            code, character_device};
}

// No error number goes with a short write, so the kind is what marks the result as a failure.
const DosFailure kShortWrite{Kind::short_write, dos_error::none, 0, 0, false};
const DosFailure kAccessDenied = refused(dos_error::access_denied, dos_error::access_denied);
// Differs from kAccessDenied in the extended error alone; without that check in the loop, a full
// disk on create would pass as a plain refusal.
const DosFailure kNoEntry = refused(dos_error::access_denied, dos_error::cannot_make_entry);

// Used only to label a failing row. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out a new HostCall; the "?" serves values outside the enum.
const char* call_name(HostCall call) {
    switch (call) {
        case HostCall::create: return "create";
        case HostCall::write: return "write";
        case HostCall::any_other: return "other";
    }
    return "?";
}

TEST(errno_mapping_test, EachErrnoGivesItsDosAnswer) {
    using enum HostCall;
    namespace e = dos_error;
    namespace cc = critical_code;
    // An errno appears once for each call tested with it, and pairs not listed are not checked.
    // ENOMEDIUM and EMEDIUMTYPE are Linux errno values, and on Linux EAGAIN equals EWOULDBLOCK, so
    // those two rows differ there only in the call.
    const struct {
        int err;
        HostCall call;
        DosFailure expected;
    } rows[] = {
        {ENOENT, any_other, refused(e::file_not_found, e::file_not_found)},
        {ENOENT, create, refused(e::file_not_found, e::file_not_found)},
        {ENOTDIR, any_other, refused(e::path_not_found, e::path_not_found)},
        {ENAMETOOLONG, any_other, refused(e::path_not_found, e::path_not_found)},
        {ELOOP, any_other, refused(e::path_not_found, e::path_not_found)},
        {EMFILE, any_other, refused(e::too_many_open_files, e::too_many_open_files)},
        {ENFILE, create, refused(e::too_many_open_files, e::too_many_open_files)},
        {EBADF, write, refused(e::invalid_handle, e::invalid_handle)},
        {EACCES, any_other, kAccessDenied},
        {EPERM, any_other, kAccessDenied},
        {EISDIR, any_other, kAccessDenied},
        {EEXIST, create, kAccessDenied},
        {EINVAL, write, kAccessDenied},
        {EBUSY, any_other, refused(e::access_denied, e::sharing_violation)},
        {ETXTBSY, write, refused(e::access_denied, e::sharing_violation)},
        {EAGAIN, any_other, refused(e::access_denied, e::lock_violation)},
        {EWOULDBLOCK, write, refused(e::access_denied, e::lock_violation)},
        // A full disk or quota: no room for an entry while creating, a short write while
        // writing, a plain refusal anywhere else.
        {ENOSPC, create, kNoEntry},
        {EDQUOT, create, kNoEntry},
        {ENOSPC, write, kShortWrite},
        {EDQUOT, write, kShortWrite},
        {EFBIG, write, kShortWrite},
        {EPIPE, write, kShortWrite},
        {ENOSPC, any_other, kAccessDenied},
        {EFBIG, any_other, kAccessDenied},
        {EFBIG, create, kAccessDenied},
        {EPIPE, any_other, kAccessDenied},
        // Device failures whatever the call.
        {EROFS, create, device(cc::write_protected)},
        {EROFS, write, device(cc::write_protected)},
        {EROFS, any_other, device(cc::write_protected)},
        {ENOMEDIUM, any_other, device(cc::not_ready)},
        {ENXIO, write, device(cc::not_ready, true)},
        {EMEDIUMTYPE, any_other, device(cc::media_not_recognised)},
        {EIO, write, device(cc::general_failure)},
        {EIO, create, device(cc::general_failure)},
        {EIO, any_other, device(cc::general_failure)},
        {ENODEV, any_other, device(cc::general_failure)},
    };
    for (const auto& row : rows) {
        // All rows share the checks below, so this trace tells which one failed. The text of
        // strerror is copied into a string at once, as a later call may overwrite its buffer.
        SCOPED_TRACE(std::string(std::strerror(row.err)) + ", " + call_name(row.call));
        const DosFailure got = dos_failure_of(row.err, row.call);
        // The casts make a mismatch print as plain numbers. EXPECT rather than ASSERT lets the
        // other fields and rows still be checked.
        EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(row.expected.kind));
        EXPECT_EQ(got.error, row.expected.error);
        EXPECT_EQ(got.extended, row.expected.extended);
        // Compared for refusals and short writes too, which must give 0 here and false for the
        // flag.
        EXPECT_EQ(got.critical_code, row.expected.critical_code);
        EXPECT_EQ(got.character_device, row.expected.character_device);
    }
}

}  // namespace
}  // namespace gfx
