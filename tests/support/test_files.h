// Whole files for the tests, as bytes, and the lines of a DOS batch file that run one step of
// a case and leave how it ended where the test can read it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gfx::support {

// The file's bytes, or nothing where it cannot be opened.
std::optional<std::string> read_bytes(const std::filesystem::path& path);
// Writes the file anew with exactly these bytes; throws std::runtime_error where it cannot.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// `count` lowercase letters from 'a', cycling through the first `cycle` of the alphabet:
// printable bytes that differ from their neighbours, so that a byte moved to the wrong place
// shows.
inline std::string varied_letters(std::size_t count, std::size_t cycle = 26) {
    std::string letters;
    for (std::size_t i = 0; i < count; ++i) letters.push_back(static_cast<char>('a' + i % cycle));
    return letters;
}

// One step of a DOS batch file, CR LF ended: `command`, its standard input from `input` where
// that is not empty and its standard output to `output` where that is not empty; then "exit 0"
// or "exit not 0" written to `outcome` by ERRORLEVEL, under labels made from `label`.
std::string dos_batch_step(std::string_view command, std::string_view input,
                           std::string_view output, std::string_view outcome,
                           std::string_view label);

}  // namespace gfx::support
