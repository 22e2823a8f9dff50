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

namespace e2e {

inline const std::string kDoorSys = "DOOR.SYS";
inline const std::string kMarker = "VGLX4817";

// A DOOR.SYS split where its graphics line begins, so that a case states the position by how
// it is built instead of the test scanning for it.
struct DoorSys {
    std::string head;  // everything before the graphics line
    std::string tail;  // the graphics line and all that follows
    std::string bytes() const { return head + tail; }
    std::size_t graphics_position() const { return head.size() + 1; }  // 1-based
};

// A file a test puts in the directory before a run, under the name given.
struct ExistingFile {
    std::string name;
    std::string bytes;
    mode_t mode = 0644;
};

inline std::string crlf_lines(int first, int last) {
    std::string lines;
    for (int n = first; n <= last; ++n)
        lines += "LINE " + std::string(n < 10 ? "0" : "") + std::to_string(n) + "\r\n";
    return lines;
}

// Printable bytes that never repeat their neighbour, so a byte moved by one place or not at
// all shows in the comparison.
inline std::string varied_bytes(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(' ' + i % 95));
    return bytes;
}

// 52 CR LF lines with `graphics` as line 20; the last line is padded so that the file is
// `length` bytes long when that is more than it would be anyway.
inline DoorSys door_sys(const std::string& graphics, std::size_t length = 0) {
    DoorSys door{crlf_lines(1, 19), graphics + "\r\n" + crlf_lines(21, 51) + "LINE 52"};
    const std::size_t plain = door.bytes().size() + 2;
    if (length > plain) door.tail += varied_bytes(length - plain);
    door.tail += "\r\n";
    return door;
}

// The veiled file: "GR" over the first two bytes of the graphics line at `position`, the third
// dropped as every later byte moves one place earlier, and the last byte left standing twice,
// so the length holds.
inline std::string veiled(const std::string& before, std::size_t position) {
    std::string after = before;
    after[position - 1] = 'G';
    after[position] = 'R';
    for (std::size_t k = position + 2; k < before.size(); ++k) after[k - 1] = before[k];
    return after;
}

inline std::string veiled(const DoorSys& door) {
    return veiled(door.bytes(), door.graphics_position());
}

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
