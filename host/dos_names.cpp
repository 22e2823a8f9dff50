/*
 * Lays names and patterns out as eleven fixed bytes for matching position by position, and spells
 * host names as DOS would list them, refusing those that do not fit.
 */
#include "dos_names.h"

#include <cstring>

namespace gfx {

FcbName fcb_form(ByteView name) {
    FcbName form;
    form.fill(' ');
    std::size_t at = 0, limit = 8;
    for (std::uint8_t c : name) {
        if (c == '.') {
            // The extension starts at index 8 however short the base is: AB.C becomes AB, six
            // blanks, C, two blanks.
            at = 8;
            limit = 11;
            continue;
        }
        if (c == '*') {
            while (at < limit) form[at++] = '?';
            continue;
        }
        // Bytes past the part's limit are dropped, so a long base never spills into the extension.
        if (at < limit) form[at++] = c;
    }
    return form;
}

bool fcb_match(const FcbName& pattern, const FcbName& name) {
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

bool dos_spelling(ByteView name, DosSpelling& spelled) {
    spelled.clear();
    std::size_t base = 0, extension = 0;
    bool dot = false;
    for (std::uint8_t b : name) {
        // A name a directory lists holds no wildcard, separator or blank either.
        if (forbidden_in_dos_name(b) || std::strchr("*?\\/ ", b) != nullptr) return false;
        if (b == '.') {
            if (dot || base == 0) return false;
            dot = true;
        } else if (++(dot ? extension : base) > (dot ? 3u : 8u)) {
            // Refusing a ninth or fourth byte here keeps the spelling within its twelve bytes.
            return false;
        }
        spelled.push_back(dos_upper(b));
    }
    return base > 0 && !(dot && extension == 0);
}

}  // namespace gfx
