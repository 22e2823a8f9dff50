/*
 * Packs the message texts into one byte table at compile time and finds them there at run time. An
 * error code is first turned into a key, then the table is walked from its first entry until the
 * key matches or the end mark is reached. A key that finds nothing falls back to the text for
 * unprintable errors. The views returned point into the constant table, so they stay valid for the
 * whole run and nobody frees them.
 */
#include "messages.h"

#include <array>
#include <string_view>

namespace gfx {
namespace {

struct Entry {
    std::uint16_t key;
    std::string_view text;
};

constexpr Entry kEntries[] = {
    {0x1005, "Illegal function call"},
    {0x1007, "Out of memory"},
    {0x100E, "Out of string space"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1039, "Device I/O error"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x103F, "Bad record number"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {message_key::unprintable_error, "Unprintable error"},
    {message_key::key_prompt, "Hit any key to return to system"},
    {message_key::in, " in "},
    {message_key::line, "line "},
    {message_key::module, "module "},
    {message_key::at_address, " at address "},
    {message_key::no_line_number, "No line number in "},
    {message_key::requires_dos, "Requires DOS 2.10 or later"},
};

constexpr std::string_view kSignature = "<<FMSG>>";

// Must count exactly what build_catalogue writes: the entry for "File not found" takes 2 + 14 + 1
// = 17 bytes. A count too small stops the build, since the constant evaluation would write past
// the array.
constexpr std::size_t catalogue_size() {
    std::size_t size = kSignature.size() + 2;  // the FF FF end
    for (const Entry& e : kEntries) size += 2 + e.text.size() + 1;
    return size;
}

// The stored layout: the signature, then per entry its number byte, its class byte and the
// NUL-ended text, then FF FF.
constexpr std::array<std::uint8_t, catalogue_size()> build_catalogue() {
    std::array<std::uint8_t, catalogue_size()> table{};
    std::size_t at = 0;
    for (char c : kSignature) table[at++] = static_cast<std::uint8_t>(c);
    for (const Entry& e : kEntries) {
        // Low byte first, so key 0x1035 is stored as 35 10; find_entry puts the two together again
        // in the same order.
        table[at++] = static_cast<std::uint8_t>(e.key & 0xFF);
        table[at++] = static_cast<std::uint8_t>(e.key >> 8);
        for (char c : e.text) table[at++] = static_cast<std::uint8_t>(c);
        table[at++] = 0;
    }
    table[at++] = 0xFF;
    table[at++] = 0xFF;
    return table;
}

constexpr auto kCatalogue = build_catalogue();

// Walks the table as stored; an empty view means no entry has the key.
ByteView find_entry(std::uint16_t key) {
    std::size_t at = kSignature.size();
    while (at + 1 < kCatalogue.size()) {
        const std::uint8_t number = kCatalogue[at];
        const std::uint8_t cls = kCatalogue[at + 1];
        // Both bytes must be FF to end the walk: key 0x10FF also has the number byte FF but is an
        // ordinary entry.
        if (number == 0xFF && cls == 0xFF) break;
        const std::size_t text = at + 2;
        std::size_t end = text;
        while (kCatalogue[end] != 0) ++end;
        if (static_cast<std::uint16_t>(cls << 8 | number) == key)
            return {kCatalogue.data() + text, end - text};
        at = end + 1;
    }
    return {};
}

}  // namespace

ByteView message_text(std::uint16_t key) {
    const ByteView text = find_entry(key);
    return text.empty() ? find_entry(message_key::unprintable_error) : text;
}

ByteView error_text(std::uint16_t code) {
    // Code 53 becomes key 0x1035; code 0x9800 is already a key and passes unchanged.
    if (code >= 1 && code <= 255) return message_text(message_key::plain_error_class + code);
    return message_text(code);
}

ByteView message_catalogue() { return {kCatalogue.data(), kCatalogue.size()}; }

}  // namespace gfx
