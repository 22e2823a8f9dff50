// DOOR.SYS contents for the unit tests, and reference models of the two rewrites written
// position by position, so that a test can say what a file must hold after a full or an
// interrupted rewrite without repeating the loops under test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gfx::test {

using Bytes = std::vector<std::uint8_t>;

inline const std::string kDoorSysPath = "C:\\DOOR.SYS";
inline const std::string kMarkerPath = "C:\\VGLX4817";

inline Bytes to_bytes(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string to_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

inline std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

// The 19 lines before the graphics line, as a BBS writes them, each ended by CR LF.
inline std::string door_sys_head() {
    return "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nJANE CALLER\r\n"
           "SPRINGFIELD, USA\r\n555 555-0100\r\n555 555-0199\r\nSECRET\r\n110\r\n42\r\n"
           "03/14/95\r\n5400\r\n90\r\n";
}

// Where the graphics line of a file built on door_sys_head begins (1-based).
inline std::int16_t graphics_line_position() {
    return static_cast<std::int16_t>(door_sys_head().size() + 1);
}

// A whole DOOR.SYS: the head, the graphics line and the usual lines after it.
inline std::string door_sys(std::string_view graphics_line) {
    return door_sys_head() + std::string(graphics_line) +
           "\r\n23\r\nY\r\n1,2,3,4,5,6,7\r\n7\r\n12/31/99\r\n1\r\nY\r\n0\r\n0\r\n8192\r\n"
           "C:\\FILES\\\r\nC:\\FILES\\LIST\r\nSYSOP\r\nJANE\r\n00:05\r\nY\r\nY\r\n";
}

// A DOOR.SYS with "RIP" at the graphics line, padded with varied bytes (CR and LF among them)
// to the given length.
inline Bytes long_rip_door_sys(std::size_t length) {
    Bytes bytes = to_bytes(door_sys_head() + "RIP");
    for (std::size_t k = 0; bytes.size() < length; ++k)
        bytes.push_back(static_cast<std::uint8_t>(k % 251));
    return bytes;
}

// What the hide rewrite makes of a file with "RIP" at p, position by position (1-based k):
// 1..p-1 as before; p, p+1 "GR"; p+2..L-1 the byte from k+1; L as before.
inline Bytes veiled(const Bytes& before, std::size_t p) {
    const std::size_t length = before.size();
    Bytes after = before;
    after[p - 1] = 'G';
    after[p] = 'R';
    for (std::size_t k = p + 2; k <= length - 1; ++k) after[k - 1] = before[k];
    return after;
}

// The hide rewrite stopped in its pass for n: "GR" at p, p+2..n-1 moved, n..L as before.
inline Bytes partly_veiled(const Bytes& before, std::size_t p, std::size_t n) {
    Bytes after = before;
    after[p - 1] = 'G';
    after[p] = 'R';
    for (std::size_t k = p + 2; k <= n - 1; ++k) after[k - 1] = before[k];
    return after;
}

// What the restore rewrite makes of a file with "GR" at p: 1..p-1 as before; p..p+2 "RIP";
// p+3..L-1 the byte from k-1; L as before when L >= p+3. A file ending with the "GR" grows.
inline Bytes lifted(const Bytes& before, std::size_t p) {
    const std::size_t length = before.size();
    Bytes after = before;
    after.resize(std::max(length, p + 2));
    after[p - 1] = 'R';
    after[p] = 'I';
    after[p + 1] = 'P';
    for (std::size_t k = p + 3; k + 1 <= length; ++k) after[k - 1] = before[k - 2];
    return after;
}

// The restore rewrite stopped in its pass for n: n+2..L-1 moved, everything up to n+1 as
// before. n = p-1 stands for a failure after the last pass, in the write of "RIP".
inline Bytes partly_lifted(const Bytes& before, std::size_t n) {
    const std::size_t length = before.size();
    Bytes after = before;
    for (std::size_t k = n + 2; k + 1 <= length; ++k) after[k - 1] = before[k - 2];
    return after;
}

}  // namespace gfx::test
