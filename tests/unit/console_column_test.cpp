/*
 * Feeds bytes to a ConsoleColumn and compares its 1-based column, its answers on what still fits
 * and its width with worked values. Each test builds its own counter from a width and a flag: with
 * true the column returns to 1 once it passes the right edge, with false it goes on growing. The
 * free functions for a screen's cursor are checked from a table, as they are handed the column
 * with each call.
 */
#include "console_column.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace gfx {
namespace {

void advance_by(ConsoleColumn& column, std::string_view bytes) {
    for (char c : bytes) column.advance(static_cast<std::uint8_t>(c));
}

TEST(console_column_test, StartsAtTheFirstColumnAndCountsOneColumnPerByte) {
    ConsoleColumn column(80, false);
    EXPECT_EQ(column.column(), 1);
    EXPECT_TRUE(column.at_line_start());
    advance_by(column, "abc");
    EXPECT_EQ(column.column(), 4);
    EXPECT_FALSE(column.at_line_start());
    column.line_break();
    EXPECT_EQ(column.column(), 1);
    EXPECT_TRUE(column.at_line_start());
}

TEST(console_column_test, TabMovesOnToTheNextOfColumnsNineSeventeenAndSoOn) {
    const struct {
        std::string_view before;
        std::uint16_t after_tab;
    } cases[] = {
        {"", 9},    {"a", 9},     {"abcdefg", 9},    {"abcdefgh", 17},   {"abcdefghi", 17},
        {"\t", 17}, {"\t\t", 25}, {"\tabcdefg", 17}, {"\tabcdefgh", 25},
    };
    // Stops lie eight columns apart, and a tab always moves. Seven letters leave column 8, so the
    // tab gives 9; eight leave column 9, itself a stop, so it gives 17.
    for (const auto& c : cases) {
        ConsoleColumn column(80, false);
        advance_by(column, c.before);
        column.advance('\t');
        EXPECT_EQ(column.column(), c.after_tab) << "after \"" << c.before << "\"";
    }
}

TEST(console_column_test, TextFitsInWhatIsLeftOfTheLine) {
    ConsoleColumn column(80, false);
    EXPECT_TRUE(column.fits(0));
    EXPECT_TRUE(column.fits(80));
    EXPECT_FALSE(column.fits(81));
    // Ten bytes leave the column at 11 with 70 columns free, so a text of 70 fills the line
    // exactly.
    advance_by(column, "0123456789");
    EXPECT_TRUE(column.fits(70));
    EXPECT_FALSE(column.fits(71));
}

TEST(console_column_test, TextOf256BytesOrMoreNeverFits) {
    // The width is far above 256, so a refusal here cannot come from a lack of room on the line.
    const ConsoleColumn wide(1000, false);
    EXPECT_TRUE(wide.fits(255));
    EXPECT_FALSE(wide.fits(256));
    EXPECT_FALSE(wide.fits(1000));
}

TEST(console_column_test, ScreenWrapsAtTheRightEdgeAndRedirectedOutputNever) {
    ConsoleColumn screen(80, true);
    ConsoleColumn redirected(80, false);
    const std::string line(79, 'x');
    advance_by(screen, line);
    advance_by(redirected, line);
    EXPECT_EQ(screen.column(), 80);
    EXPECT_EQ(redirected.column(), 80);

    // Column 80 was still free; this 80th byte takes it and separates the two counters.
    screen.advance('x');
    redirected.advance('x');
    EXPECT_EQ(screen.column(), 1);
    EXPECT_EQ(redirected.column(), 81);

    advance_by(screen, "abc");
    advance_by(redirected, "abc");
    EXPECT_EQ(screen.column(), 4);
    EXPECT_EQ(redirected.column(), 84);
}

TEST(console_column_test, TabPastTheRightEdgeWrapsOnTheScreen) {
    ConsoleColumn screen(80, true);
    // This leaves column 76, whose next stop is 81, one past the width.
    advance_by(screen, std::string(75, 'x'));
    screen.advance('\t');
    EXPECT_EQ(screen.column(), 1);
}

// The hosts' screens move the cursor by the same tab stops, but obey the control bytes rather
// than count them.
TEST(console_column_test, ScreenCursorObeysCarriageReturnAndTabAndIgnoresOtherControlBytes) {
    // The results here are not wrapped: 80 plus a letter stays 81, and past_right_edge tells that
    // apart from a full line.
    const struct {
        std::uint16_t column;
        std::uint8_t byte;
        std::uint16_t after;
    } cases[] = {
        {1, 'x', 2},    {80, 'x', 81},  {40, '\r', 1}, {1, '\r', 1}, {40, '\n', 40},
        {40, 0x07, 40}, {40, 0x1B, 40}, {1, '\t', 9},  {8, '\t', 9}, {9, '\t', 17},
        {76, '\t', 81}, {40, 0x80, 41}, {40, ' ', 41},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screen_column_after(c.column, c.byte), c.after)
            << "byte " << int{c.byte} << " at column " << c.column;
    EXPECT_FALSE(past_right_edge(80, 80));
    EXPECT_TRUE(past_right_edge(81, 80));
}

TEST(console_column_test, WidthZeroCountsAsEightyColumns) {
    ConsoleColumn column(0, true);
    EXPECT_EQ(column.width(), 80);
    EXPECT_TRUE(column.fits(80));
    EXPECT_FALSE(column.fits(81));
    // The substituted width governs the wrap as well as the fit.
    advance_by(column, std::string(80, 'x'));
    EXPECT_EQ(column.column(), 1);
    EXPECT_EQ(ConsoleColumn(40, true).width(), 40);
}

}  // namespace
}  // namespace gfx
