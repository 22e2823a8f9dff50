// DOOR.SYS files for every kind of test, and the one reference model of what the two programs
// make of them, written position by position (1-based, as the programs count) so that a test
// can say what a file must hold after a full or an interrupted rewrite without repeating the
// loops under test. The model works on any container of bytes with size() and operator[]:
// the unit tests' byte vectors and the end-to-end tests' strings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gfx::support {

// The last position the scan for the graphics line may reach: positions are 16-bit signed.
inline constexpr std::size_t kLastScanPosition = 32767;

// Where the graphics line begins: right after the LF of the 19th CR LF pair, the byte after a
// CR being tested for LF only. Nothing when the scan would need position 32768.
template <class Bytes>
std::optional<std::size_t> graphics_line(const Bytes& door) {
    const auto byte = [&](std::size_t k) {
        return k <= door.size() ? int{static_cast<std::uint8_t>(door[k - 1])} : -1;
    };
    std::size_t k = 1;
    for (int pairs = 0; pairs < 19; ++k) {
        if (k > kLastScanPosition) return std::nullopt;
        if (byte(k) == '\r') {
            if (++k > kLastScanPosition) return std::nullopt;
            if (byte(k) == '\n') ++pairs;
        }
    }
    if (k > kLastScanPosition) return std::nullopt;
    return k;
}

// The hide rewrite of a file with "RIP" at p, stopped in its pass for n: 1..p-1 as before;
// p, p+1 "GR"; p+2..n-1 the byte from k+1, as every later byte moves one place earlier; n..L
// as before.
template <class Bytes>
Bytes partly_veiled(const Bytes& before, std::size_t p, std::size_t n) {
    Bytes after = before;
    after[p - 1] = 'G';
    after[p] = 'R';
    for (std::size_t k = p + 2; k <= n - 1; ++k) after[k - 1] = before[k];
    return after;
}

// The whole hide rewrite, of a file of length L: its last pass is for L, which stays as it
// was, so the last byte stands twice and the length holds.
template <class Bytes>
Bytes veiled(const Bytes& before, std::size_t p) {
    return partly_veiled(before, p, before.size());
}

// The restore rewrite of a file with "GR" at p: 1..p-1 as before; p..p+2 "RIP"; p+3..L-1 the
// byte from k-1; L as before when L >= p+3. A file ending with the "GR" grows by one byte.
template <class Bytes>
Bytes lifted(const Bytes& before, std::size_t p) {
    const std::size_t length = before.size();
    Bytes after = before;
    after.resize(std::max(length, p + 2));
    after[p - 1] = 'R';
    after[p] = 'I';
    after[p + 1] = 'P';
    for (std::size_t k = p + 3; k < length; ++k) after[k - 1] = before[k - 2];
    return after;
}

// The restore rewrite stopped in its pass for n: n+2..L-1 moved, everything up to n+1 as
// before. n = p-1 stands for a failure after the last pass, in the write of "RIP".
template <class Bytes>
Bytes partly_lifted(const Bytes& before, std::size_t n) {
    Bytes after = before;
    for (std::size_t k = n + 2; k < before.size(); ++k) after[k - 1] = before[k - 2];
    return after;
}

// DOOR.SYS as a BBS writes it, for the tests on the simulated DOS.
namespace bbs {

inline std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

// The 19 lines before the graphics line, each ended by CR LF.
inline std::string door_sys_head() {
    return "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nJANE CALLER\r\n"
           "SPRINGFIELD, USA\r\n555 555-0100\r\n555 555-0199\r\nSECRET\r\n110\r\n42\r\n"
           "03/14/95\r\n5400\r\n90\r\n";
}

// Where the graphics line of a file built on door_sys_head begins.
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
inline std::vector<std::uint8_t> long_rip_door_sys(std::size_t length) {
    const std::string head = door_sys_head() + "RIP";
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    for (std::size_t k = 0; bytes.size() < length; ++k)
        bytes.push_back(static_cast<std::uint8_t>(k % 251));
    return bytes;
}

}  // namespace bbs

// DOOR.SYS of numbered lines, for the tests that run the built programs: each case states
// the graphics line's position by how the file is built instead of scanning for it.
namespace numbered {

// A DOOR.SYS split where its graphics line begins.
struct DoorSys {
    std::string head;  // everything before the graphics line
    std::string tail;  // the graphics line and all that follows
    std::string bytes() const { return head + tail; }
    std::size_t graphics_position() const { return head.size() + 1; }  // 1-based
};

inline std::string crlf_lines(int first, int last) {
    std::string lines;
    for (int n = first; n <= last; ++n)
        lines += "LINE " + std::string(n < 10 ? "0" : "") + std::to_string(n) + "\r\n";
    return lines;
}

// Printable bytes that never repeat their neighbour, so a byte moved by one place or not at
// all shows in a comparison.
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

inline std::string veiled(const DoorSys& door) {
    return support::veiled(door.bytes(), door.graphics_position());
}

}  // namespace numbered

}  // namespace gfx::support
