// The rules for the bytes of a DOS name that the file layer and every host share: the bytes DOS
// takes in no name, and DOS's upper case.
#pragma once

#include <cstdint>

namespace gfx {

// A byte of a name as DOS keeps it: ASCII letters in upper case, every other byte as it is.
constexpr std::uint8_t dos_upper(std::uint8_t b) {
    return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 'a' + 'A') : b;
}

// The bytes DOS takes in no name: the control characters and " + , : ; < = > [ ] |. The
// wildcards, the separators, the dot and the blank are each a rule of their own. Those from 32
// to 63 are the set bits of the mask, bit b - 32 for byte b; a test of a bit is shorter code
// than a search of the list, and quicker in a .COM program, which tests every byte of a path.
constexpr bool forbidden_in_dos_name(std::uint8_t b) {
    return b < 32 || (b < 64 ? (0x7C001804U >> (b - 32)) & 1 : b == '[' || b == ']' || b == '|');
}

namespace dos_name_bytes_check {
constexpr bool listed(std::uint8_t b) {
    for (const char c : {'"', '+', ',', ':', ';', '<', '=', '>', '[', ']', '|'})
        if (b == static_cast<std::uint8_t>(c)) return true;
    return b < 32;
}
constexpr bool mask_is_the_list() {
    for (int b = 0; b < 256; ++b)
        if (forbidden_in_dos_name(static_cast<std::uint8_t>(b)) !=
            listed(static_cast<std::uint8_t>(b)))
            return false;
    return true;
}
static_assert(mask_is_the_list());
}  // namespace dos_name_bytes_check

}  // namespace gfx
