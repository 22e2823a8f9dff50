// What the two programs write, byte for byte, for every kind of test: the lines of a run on a
// redirected standard output (each ended by CR LF) or on the console, and the one-line report
// of a failure, built from the core's message table as the frame builds it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "messages.h"
#include "program_texts.h"
#include "run_error.h"

namespace gfx::support {

inline const std::string kCrLf = "\r\n";

// Each text followed by `newline`.
std::string lines(std::initializer_list<std::string_view> texts, std::string_view newline);
// print_line's lines with standard output redirected (CR LF) and on the console (the screen's
// newline).
std::string redirected(std::initializer_list<std::string_view> texts);
std::string on_screen(std::initializer_list<std::string_view> texts);

// The blank first line and the banner, with which every run begins.
inline const std::string kVeilBanner = redirected({"", text::kVeilBanner});
inline const std::string kLiftBanner = redirected({"", text::kLiftBanner});

inline const std::string kEnabled = redirected({text::kChanging});
inline const std::string kNotEnabled = redirected({text::kNotChanging});
inline const std::string kChanged = redirected({text::kChanged});
inline const std::string kNotChanged = redirected({text::kNotChanged});

// The lines after the banner of a complete run.
inline const std::string kEnabledRun = kEnabled + kCrLf;
inline const std::string kChangedRun = kChanged + kCrLf;
// GFXLIFT's trap handler: its own line and the blank line.
inline const std::string kNotChangedRun = kNotChanged + kCrLf;
// The marker was consumed, then something failed.
inline const std::string kChangedThenFailed = kChanged + kNotChangedRun;

// The core's names of the error numbers, reachable with the rest of this library from tests
// outside namespace gfx.
namespace error_number = gfx::error_number;

// The text of a RunError's code (an error_number), or of a key of the message table.
std::string error_text(std::uint16_t code);
std::string message_text(std::uint16_t key);

// The prompt after a report on a console, and the report of a DOS that is too old.
inline const std::string kKeyPrompt = kCrLf + message_text(message_key::key_prompt) + kCrLf;
inline const std::string kRequiresDos = kCrLf + message_text(message_key::requires_dos) + kCrLf;

// GFXVEIL has no line-number table; GFXLIFT has an empty one, so its report says so. The
// address is segment:offset in hex.
std::string veil_report(std::string_view error, std::string_view address);
std::string lift_report(std::string_view error, std::string_view address);

}  // namespace gfx::support
