// DOS name rules a platform layer needs to answer find first and next: the bytes a name may
// hold and its upper case (dos_name_bytes.h, shared with the file layer), the eleven-byte form
// of a name or pattern and the match between the two.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "bytes.h"
#include "dos_name_bytes.h"

namespace gfx {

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

// The order in which every host gives a search's matches: byte by byte.
inline bool comes_before(ByteView a, ByteView b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace gfx
