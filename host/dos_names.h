// DOS name rules a platform layer needs to answer find first and next: the bytes a name may
// hold, its upper case, the eleven-byte form of a name or pattern and the match between the
// two.
#pragma once

#include <array>
#include <cstdint>

#include "bytes.h"

namespace gfx {

// A byte of a name as DOS keeps it: ASCII letters in upper case, every other byte as it is.
constexpr std::uint8_t dos_upper(std::uint8_t b) {
    return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 'a' + 'A') : b;
}

// The bytes DOS takes in no name: the control characters and " + , : ; < = > [ ] |. The
// wildcards, the separators, the dot and the blank are each a rule of their own.
constexpr bool forbidden_in_dos_name(std::uint8_t b) {
    if (b < 32) return true;
    for (const char c : {'"', '+', ',', ':', ';', '<', '=', '>', '[', ']', '|'})
        if (b == static_cast<std::uint8_t>(c)) return true;
    return false;
}

// The blank-padded eight-plus-three form of a name or pattern.
using FcbName = std::array<std::uint8_t, 11>;

// A name as DOS spells it: at most eight bytes, a dot and three more.
using DosSpelling = FixedBytes<12>;

// The eleven-byte form, in which a * has become ?s to the end of its part.
FcbName fcb_form(ByteView name);

// Whether a name in that form matches a pattern in that form; ? matches any byte.
bool fcb_match(const FcbName& pattern, const FcbName& name);

// A host name as DOS would list it: upper case, at most eight bytes, a dot and three more.
// False for a name DOS could not show.
bool dos_spelling(ByteView name, DosSpelling& spelled);

}  // namespace gfx
