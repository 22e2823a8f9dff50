/*
 * Checks the message catalogue in two ways: as raw bytes, from signature to end mark, and as texts
 * looked up through error_text and message_text. The byte test fixes the layout, and the lookup
 * test fixes which text each key gives.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include "sim_dos.h"

namespace gfx {
namespace {

using test::as_string;

TEST(MessageCatalogue, IsStoredWithSignatureEntriesAndEndMark) {
    const ByteView table = message_catalogue();
    // Eight signature bytes and two end bytes make 10, so first(8) and size() - 2 stay in range.
    ASSERT_GE(table.size(), 10u);
    EXPECT_EQ(as_string(table.first(8)), "<<FMSG>>");
    EXPECT_EQ(table[table.size() - 2], 0xFF);
    EXPECT_EQ(table[table.size() - 1], 0xFF);
    // The first entry: number byte, class byte, text, NUL.
    EXPECT_EQ(table[8], 5);
    EXPECT_EQ(table[9], 0x10);
    EXPECT_EQ(as_string(table.subspan(10, 21)), "Illegal function call");
    // The text starts at 10 and has 21 characters, so its NUL is at 10 + 21 = 31.
    EXPECT_EQ(table[31], 0);
}

TEST(MessageCatalogue, GivesEveryTextUnderItsKey) {
    // Codes 1 and 200 expect the same text as 255, the answer for numbers that have none of their
    // own.
    const struct {
        std::uint16_t code;
        const char* text;
    } cases[] = {
        {5, "Illegal function call"},
        {7, "Out of memory"},
        {14, "Out of string space"},
        {24, "Device timeout"},
        {25, "Device fault"},
        {27, "Out of paper"},
        {52, "Bad file name or number"},
        {53, "File not found"},
        {54, "Bad file mode"},
        {55, "File already open"},
        {57, "Device I/O error"},
        {61, "Disk full"},
        {62, "Input past end of file"},
        {63, "Bad record number"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {68, "Device unavailable"},
        {70, "Permission denied"},
        {71, "Disk not ready"},
        {72, "Disk-media error"},
        {75, "Path/File access error"},
        {76, "Path not found"},
        {255, "Unprintable error"},
        {1, "Unprintable error"},
        {200, "Unprintable error"},
        {0x9800, "Requires DOS 2.10 or later"},
    };
    // The code is printed on failure, since several cases share one text.
    for (const auto& c : cases) EXPECT_EQ(as_string(error_text(c.code)), c.text) << c.code;
    EXPECT_EQ(as_string(message_text(0x8007)), "Hit any key to return to system");
    EXPECT_EQ(as_string(message_text(0x8008)), " in ");
    EXPECT_EQ(as_string(message_text(0x800A)), "line ");
    EXPECT_EQ(as_string(message_text(0x9400)), "No line number in ");
    EXPECT_EQ(as_string(message_text(0x800B)), "module ");
    EXPECT_EQ(as_string(message_text(0x800C)), " at address ");
}

}  // namespace
}  // namespace gfx
