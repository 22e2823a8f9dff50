/*
 * Reads and writes whole files in binary mode, so that CR LF pairs pass unchanged, and builds the
 * batch text of one step.
 */
#include "test_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace gfx::support {

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a failure that shows only then is caught by the
    // check below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// IF ERRORLEVEL 1 holds for 1 and above, so only 0 falls through to the first ECHO. Label 7 gives
// N7 and D7; steps sharing a batch file need different labels.
std::string dos_batch_step(std::string_view command, std::string_view input,
                           std::string_view output, std::string_view outcome,
                           std::string_view label) {
    const std::string l(label);
    const std::string to(outcome);
    std::string bat(command);
    if (!input.empty()) bat.append(" < ").append(input);
    if (!output.empty()) bat.append(" > ").append(output);
    bat += "\r\n";
    // A redirection is carried out even when the IF is false, so each outcome has a line of
    // its own.
    bat += "IF ERRORLEVEL 1 GOTO N" + l + "\r\n" + "ECHO exit 0> " + to + "\r\n" + "GOTO D" + l +
           "\r\n" + ":N" + l + "\r\n" + "ECHO exit not 0> " + to + "\r\n" + ":D" + l + "\r\n";
    return bat;
}

}  // namespace gfx::support
