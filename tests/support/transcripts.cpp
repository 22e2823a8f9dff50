/*
 * Assembles the expected output of the programs: lines joins texts with a chosen newline, and both
 * report functions fill one shared layout. The message texts come from the gfx functions of the
 * same names, so a change there changes the expectations too.
 */
#include "transcripts.h"

namespace gfx::support {
namespace {

std::string as_text(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

// The frame's report: CR LF, the error, where it happened, the module and the address.
std::string report(std::string_view error, std::string_view where, std::string_view module,
                   std::string_view address) {
    return kCrLf + std::string(error) + message_text(message_key::in) + std::string(where) +
           message_text(message_key::module) + std::string(module) + " " +
           message_text(message_key::at_address) + std::string(address) + kCrLf;
}

}  // namespace

// An empty text still gets its newline, which is how a blank line is made.
std::string lines(std::initializer_list<std::string_view> texts, std::string_view newline) {
    std::string out;
    for (std::string_view text : texts) out.append(text).append(newline);
    return out;
}
std::string redirected(std::initializer_list<std::string_view> texts) {
    return lines(texts, kCrLf);
}
std::string on_screen(std::initializer_list<std::string_view> texts) { return lines(texts, "\n"); }

// The gfx:: is needed, since the unqualified name would find this namespace's own function.
std::string error_text(std::uint16_t code) { return as_text(gfx::error_text(code)); }
std::string message_text(std::uint16_t key) { return as_text(gfx::message_text(key)); }

std::string veil_report(std::string_view error, std::string_view address) {
    // With the place empty, the module text follows directly on the text for in.
    return report(error, "", "GFXVEIL", address);
}
std::string lift_report(std::string_view error, std::string_view address) {
    return report(error,
                  message_text(message_key::line) + message_text(message_key::no_line_number),
                  "GFXLIFT", address);
}

}  // namespace gfx::support
