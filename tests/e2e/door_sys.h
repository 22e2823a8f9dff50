// DOOR.SYS files for the end-to-end tests: how one is built, what the hide program makes of
// it, and a byte-for-byte comparison that says where two files part.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "door_sys_files.h"

namespace e2e {

inline const std::string kDoorSys = "DOOR.SYS";
inline const std::string kMarker = "VGLX4817";

// The numbered DOOR.SYS of tests/support/door_sys_files.h, and the model of the rewrites.
using namespace gfx::support::numbered;
using namespace gfx::support;

// A file a test puts in the directory before a run, under the name given.
struct ExistingFile {
    std::string name;
    std::string bytes;
    mode_t mode = 0644;
};

// Control bytes spelt out, so that a CR, an LF or a doubled byte can be seen in a message.
inline std::string visible(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (b < 32 || b > 126) {
            text += std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
        } else {
            text += c;
        }
    }
    return text;
}

// Compares file contents byte for byte and names the first position that differs (1-based,
// as the program counts), instead of printing files of 40000 bytes whole.
inline testing::AssertionResult same_contents(const std::optional<std::string>& actual,
                                              const std::optional<std::string>& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    if (!actual) return testing::AssertionFailure() << "the file is missing";
    if (!expected)
        return testing::AssertionFailure()
               << "the file exists (" << actual->size() << " bytes) but should not";
    const std::size_t common = std::min(actual->size(), expected->size());
    std::size_t at = 0;
    while (at < common && (*actual)[at] == (*expected)[at]) ++at;
    const std::size_t from = at > 16 ? at - 16 : 0;
    return testing::AssertionFailure()
           << actual->size() << " bytes where " << expected->size()
           << " were expected; first difference at position " << at + 1 << ": got \""
           << visible(actual->substr(from, 32)) << "\", expected \""
           << visible(expected->substr(from, 32)) << "\" (both from position " << from + 1 << ")";
}

}  // namespace e2e
