// What a failed system call means to DOS. One table for every call of the POSIX layer, kept
// apart from the calls so that it can be read, and tested, as a whole.
#pragma once

#include <cstdint>

#include "dos.h"

namespace gfx {

// The kind of call that failed, where the same errno means different things.
enum class HostCall : std::uint8_t {
    create,    // making a new directory entry
    write,     // handing bytes to a file or device
    any_other  // open, close, read, pointer, delete, search
};

struct DosFailure {
    enum class Kind : std::uint8_t {
        dos_error,       // the call returns `error`, and the extended error is `extended`
        short_write,     // the write ends early without an error, as DOS says of a full disk
        device_failure,  // DOS would call the critical-error handler with `critical_code`
    };
    Kind kind = Kind::dos_error;
    DosError error = dos_error::none;
    std::uint16_t extended = 0;
    std::uint8_t critical_code = 0;
    // A device failure that only a character device reports: the failing device is then
    // not a disk, whatever the handle is.
    bool character_device = false;

    friend bool operator==(const DosFailure&, const DosFailure&) = default;
};

DosFailure dos_failure_of(int err, HostCall call);

}  // namespace gfx
