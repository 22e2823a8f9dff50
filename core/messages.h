// The message catalogue: every text the frame prints, keyed by class (high byte) and number
// (low byte). Plain error n has the key 0x1000 + n.
#pragma once

#include <cstdint>

#include "bytes.h"

namespace gfx {

namespace message_key {
inline constexpr std::uint16_t plain_error_class = 0x1000;
inline constexpr std::uint16_t unprintable_error = 0x10FF;
inline constexpr std::uint16_t key_prompt = 0x8007;
inline constexpr std::uint16_t in = 0x8008;
inline constexpr std::uint16_t line = 0x800A;
inline constexpr std::uint16_t module = 0x800B;
inline constexpr std::uint16_t at_address = 0x800C;
inline constexpr std::uint16_t no_line_number = 0x9400;
inline constexpr std::uint16_t requires_dos = 0x9800;
}  // namespace message_key

// The text of the first entry with the key; a key without an entry gives "Unprintable error".
ByteView message_text(std::uint16_t key);

// The text of a RunError's code: plain numbers are looked up in their class.
ByteView error_text(std::uint16_t code);

// The catalogue table itself, for inspection.
ByteView message_catalogue();

}  // namespace gfx
