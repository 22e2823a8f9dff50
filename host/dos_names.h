// DOS name rules a platform layer needs to answer find first and next: the eleven-byte form
// of a name or pattern and the match between the two.
#pragma once

#include <string>

namespace gfx {

// The blank-padded eight-plus-three form, in which a * has become ?s to the end of its part.
std::string fcb_form(const std::string& name);

// Whether a name in that form matches a pattern in that form; ? matches any byte.
bool fcb_match(const std::string& pattern, const std::string& name);

// A host name as DOS would list it: upper case, at most eight bytes, a dot and three more.
// False for a name DOS could not show.
bool dos_spelling(const char* name, std::string& spelled);

}  // namespace gfx
