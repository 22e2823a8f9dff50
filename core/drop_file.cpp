#include "drop_file.h"

#include <algorithm>

namespace gfx {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr int kPairsBeforeGraphicsLine = 19;

// One byte fetched by a seek to its position and a one-byte read. The scan may not go past
// the 16-bit position range.
bool byte_at_is(FileLayer& files, FileNumber number, std::int32_t position, std::uint8_t byte) {
    if (position > kLastScanPosition) files.fail(error_number::bad_record_number);
    files.seek(number, position);
    const ReadResult got = files.read_bytes(number, 1);
    return got.size() == 1 && got[0] == byte;
}

// The length of the file, taken before a rewrite writes anything, so that a file too long for it
// is left as it was.
std::int32_t rewritable_length(FileLayer& files, FileNumber number) {
    const std::int32_t length = files.file_length(number);
    if (length > kLongestRewritable) files.fail(error_number::bad_record_number);
    return length;
}

// The steps that lie wholly among the bytes the host holds in memory, made there, a compare
// a byte: each step looks for a CR and, after one, for an LF. Only a step with room for the LF
// is made there; the others go through the file layer. Returns false when not even the first
// step is made.
bool scan_in_window(FileLayer& files, FileNumber number, std::int32_t& position, int& pairs) {
    const FileWindow window = files.window_of(number);
    const std::int32_t last =
        std::min<std::int32_t>(window.readable_end, kLastScanPosition + 1) - 1;
    if (position < window.first || position >= last) return false;
    do {
        if (window.at(position) == kCr && window.at(++position) == kLf) ++pairs;
        ++position;
    } while (pairs < kPairsBeforeGraphicsLine && position < last);
    files.made_in_window(number, position, 0, 0);
    return true;
}

// The veil's passes from n on that lie wholly in the window, made there as one copy: pass n
// reads the bytes at n and n + 1 and writes the second at n. Leaves n at the last pass made.
bool veil_in_window(FileLayer& files, FileNumber number, std::int32_t& n, std::int32_t length) {
    const FileWindow window = files.window_of(number);
    const std::int32_t last =
        std::min(length, std::min(window.readable_end - 2, window.write_end - 1));
    if (n < window.write_first || n > last) return false;
    std::copy(&window.at(n + 1), &window.at(last + 1) + 1, &window.at(n));
    files.made_in_window(number, last + 1, n, last + 1);
    n = last;
    return true;
}

// The lift's passes from n down that lie wholly in the window, made there as one copy: pass n
// reads the byte at n and writes it at n + 1. Leaves n at the last pass made.
bool lift_in_window(FileLayer& files, FileNumber number, std::int32_t& n, std::int32_t position) {
    const FileWindow window = files.window_of(number);
    const std::int32_t lowest = std::max(position, std::max(window.first, window.write_first - 1));
    if (n < lowest || n >= window.readable_end || n + 1 >= window.write_end) return false;
    std::copy_backward(&window.at(lowest), &window.at(n) + 1, &window.at(n + 1) + 1);
    files.made_in_window(number, lowest + 2, lowest + 1, n + 2);
    n = lowest;
    return true;
}

}  // namespace

std::int16_t find_graphics_line(FileLayer& files, FileNumber number) {
    std::int32_t position = 1;
    int pairs = 0;
    while (pairs < kPairsBeforeGraphicsLine) {
        if (scan_in_window(files, number, position, pairs)) continue;
        if (byte_at_is(files, number, position, kCr)) {
            ++position;
            if (byte_at_is(files, number, position, kLf)) ++pairs;
        }
        ++position;
    }
    if (position > kLastScanPosition) files.fail(error_number::bad_record_number);
    return static_cast<std::int16_t>(position);
}

bool graphics_line_starts_with(FileLayer& files, FileNumber number, std::int16_t position,
                               ByteView value) {
    files.seek(number, position);
    const ReadResult got = files.read_bytes(number, static_cast<std::int16_t>(value.size()));
    return same_bytes(got.view(), value);
}

// Each pass reads two bytes where the last write left the file pointer and writes the second
// one back a place earlier. Lengths and counters are 32-bit, so every file the rewrites take is
// moved completely. Writing "GR" leaves the length as it was, as the file holds "RIP".
// Passes whose bytes all lie in the host's window are made there as one copy.
void veil_rip(FileLayer& files, FileNumber number, std::int16_t position) {
    const std::int32_t length = rewritable_length(files, number);
    files.write_at(number, position, kGr);
    for (std::int32_t n = static_cast<std::int32_t>(position) + 2; n <= length; ++n) {
        if (veil_in_window(files, number, n, length)) continue;
        const ReadResult got = files.read_bytes(number, 2);
        if (got.empty()) break;  // the file became shorter under us: nothing left to move
        const std::uint8_t kept = got.size() == 2 ? got[1] : got[0];
        const std::uint8_t byte[1] = {kept};
        files.write_at(number, n, byte);
    }
}

// The passes run from the end of the file towards the graphics line, each copying the byte at
// n to n + 1; "RIP" is written only after the last pass. Passes whose bytes all lie in the
// host's window are made there as one copy.
void lift_rip(FileLayer& files, FileNumber number, std::int16_t position) {
    const std::int32_t length = rewritable_length(files, number);
    for (std::int32_t n = length - 2; n >= position; --n) {
        if (lift_in_window(files, number, n, position)) continue;
        files.seek(number, n);
        const ReadResult got = files.read_bytes(number, 1);
        files.write_at(number, n + 1, got.view());
    }
    files.write_at(number, position, kRip);
}

void create_marker(FileLayer& files) {
    files.open_output(kMarkerName, 1);
    files.close_all();
}

}  // namespace gfx
