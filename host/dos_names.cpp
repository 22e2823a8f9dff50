#include "dos_names.h"

#include <cstring>

namespace gfx {

std::string fcb_form(const std::string& name) {
    std::string form(11, ' ');
    std::size_t at = 0, limit = 8;
    for (char c : name) {
        if (c == '.') {
            at = 8;
            limit = 11;
            continue;
        }
        if (c == '*') {
            while (at < limit) form[at++] = '?';
            continue;
        }
        if (at < limit) form[at++] = c;
    }
    return form;
}

bool fcb_match(const std::string& pattern, const std::string& name) {
    for (std::size_t i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

bool dos_spelling(const char* name, std::string& spelled) {
    spelled.clear();
    std::size_t base = 0, extension = 0;
    bool dot = false;
    for (const char* p = name; *p != 0; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 32 || std::strchr("\"+,:;<=>[]|*?\\/ ", b) != nullptr) return false;
        if (b == '.') {
            if (dot || base == 0) return false;
            dot = true;
        } else if (++(dot ? extension : base) > (dot ? 3u : 8u)) {
            return false;
        }
        spelled.push_back((b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A')
                                                 : static_cast<char>(b));
    }
    return base > 0 && !(dot && extension == 0);
}

}  // namespace gfx
