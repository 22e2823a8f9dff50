/*
 * Models a text screen as a row-by-row grid of characters and attributes with a cursor, and
 * compares such a model with a screen read from a harness recording. A test starts from a blank or
 * filled screen and replays the run's output in order through program_start, print_line and
 * dos_write. The two writers share the cursor and scroll_up but scroll differently: print_line
 * leaves the last row alone, while dos_write moves the whole screen. read_screen_file rebuilds the
 * recorded screen cell by cell, and same_screen reports where the two part.
 */
#include "text_screen.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace dos_e2e {

TextScreen::TextScreen(int columns, int rows)
    : columns_(columns),
      rows_(rows),
      characters_(static_cast<std::size_t>(columns * rows), ' '),
      attributes_(static_cast<std::size_t>(columns * rows), 0x07) {}

TextScreen TextScreen::cleared(int columns, int rows) { return TextScreen(columns, rows); }

TextScreen TextScreen::filled(int columns, int rows) {
    static const char kHex[] = "0123456789ABCDEF";
    TextScreen screen(columns, rows);
    for (int row = 0; row < rows; ++row) {
        // The row number is two hexadecimal digits, high one first, so row 24 starts with "ROW
        // 18".
        const std::string text = std::string("ROW ") + kHex[row >> 4] + kHex[row & 15];
        for (int column = 0; column < static_cast<int>(text.size()); ++column)
            screen.put(row, column, text[static_cast<std::size_t>(column)]);
    }
    return screen;
}

void TextScreen::place_cursor(int row, int column) {
    cursor_row_ = row;
    cursor_column_ = column;
}

// At 80 columns, row 2, column 5 is cell 165; row and column must lie on the screen. Leaving out
// the attribute resets the cell to 07h, which is how scroll_up blanks a row.
void TextScreen::put(int row, int column, char c, std::uint8_t attribute) {
    const auto at = static_cast<std::size_t>(row * columns_ + column);
    characters_[at] = c;
    attributes_[at] = attribute;
}

std::string TextScreen::row_text(int row) const {
    const auto from = characters_.begin() + row * columns_;
    std::string text(from, from + columns_);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is erased
    // and the text is empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::uint8_t TextScreen::attribute(int row, int column) const {
    return attributes_[static_cast<std::size_t>(row * columns_ + column)];
}

void TextScreen::scroll_up(int last_row) {
    // Works from the top down, so that each row is copied up before it is overwritten itself; the
    // other way round, last_row would be repeated in every row above it.
    for (int row = 0; row < last_row; ++row)
        for (int column = 0; column < columns_; ++column) {
            const auto to = static_cast<std::size_t>(row * columns_ + column);
            characters_[to] = characters_[to + static_cast<std::size_t>(columns_)];
            attributes_[to] = attributes_[to + static_cast<std::size_t>(columns_)];
        }
    for (int column = 0; column < columns_; ++column) put(last_row, column, ' ');
}

// The programs scroll only the rows above the last one.
void TextScreen::frame_line_feed() {
    // On 25 rows, a cursor on row 23 stays there while rows 0 to 23 scroll. One on row 24, where
    // dos_write can leave it, is brought back to row 23, and row 24 keeps its text.
    if (cursor_row_ >= rows_ - 2) {
        scroll_up(rows_ - 2);
        cursor_row_ = rows_ - 2;
    } else {
        ++cursor_row_;
    }
}

void TextScreen::dos_line_feed() {
    if (cursor_row_ == rows_ - 1)
        scroll_up(rows_ - 1);
    else
        ++cursor_row_;
}

void TextScreen::program_start() {
    if (cursor_row_ == rows_ - 1) {
        // The cursor goes up with the rows but keeps its column, so print_line may still find
        // itself in the middle of a row.
        scroll_up(rows_ - 2);
        cursor_row_ = rows_ - 2;
    }
}

void TextScreen::print_line(std::string_view text) {
    const int room = columns_ - cursor_column_;
    // A text that does not fit beside what is already on the row starts on a fresh one: at column
    // 10 of 80, 70 characters stay and 71 move down. At column 0 a longer text is simply broken by
    // the loop below.
    if (static_cast<int>(text.size()) > room && cursor_column_ != 0) {
        cursor_column_ = 0;
        frame_line_feed();
    }
    for (const char c : text) {
        put(cursor_row_, cursor_column_, c);
        // The wrap happens as soon as the last column is filled, so a text that ends exactly there
        // gets this line feed and the closing one, which leaves an empty row after it.
        if (++cursor_column_ == columns_) {
            cursor_column_ = 0;
            frame_line_feed();
        }
    }
    cursor_column_ = 0;
    frame_line_feed();
}

void TextScreen::dos_write(std::string_view bytes) {
    for (const char c : bytes) {
        if (c == '\r') {
            cursor_column_ = 0;
        } else if (c == '\n') {
            // A line feed alone keeps the column; only a carriage return or a wrap sets it to 0.
            dos_line_feed();
        } else {
            put(cursor_row_, cursor_column_, c);
            if (++cursor_column_ == columns_) {
                cursor_column_ = 0;
                dos_line_feed();
            }
        }
    }
}

std::optional<TextScreen> read_screen_file(const std::string& path, HarnessRecord& record) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t kHeader = 32;
    if (bytes.size() < kHeader) return std::nullopt;
    // Goes through an unsigned type because char may be signed, and a byte of 80h or more would
    // then spoil the words put together below.
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
    const int columns = byte(0);
    const int rows = byte(1);
    // An 80 by 25 screen needs 32 + 4000 bytes. The record is filled only after this check, so a
    // refused file leaves it as it was.
    if (columns == 0 || rows == 0 ||
        bytes.size() < kHeader + static_cast<std::size_t>(columns * rows * 2))
        return std::nullopt;
    record.exec_error = static_cast<std::uint16_t>(byte(4) | byte(5) << 8);
    record.exit_code = byte(6);
    record.termination_type = byte(7);
    // The count is capped at 6 because the answers have only bytes 9 to 14; byte 15 is already the
    // next field.
    record.returned_answers.assign(bytes.begin() + 9,
                                   bytes.begin() + 9 + std::min(byte(8), std::uint8_t{6}));
    record.break_checking_after = byte(15) != 0;
    record.typed_ahead_left = byte(16);
    record.dos_key_pending = byte(17) != 0;
    record.largest_free = static_cast<std::uint16_t>(byte(18) | byte(19) << 8);
    record.memory_after_changed = byte(20) != 0;
    record.chain_changed = byte(21) != 0;
    record.stack_lowest = static_cast<std::uint16_t>(byte(22) | byte(23) << 8);
    TextScreen screen(columns, rows);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            // Each cell is two bytes, the character and then its attribute.
            const std::size_t at = kHeader + static_cast<std::size_t>((row * columns + column) * 2);
            screen.put(row, column, bytes[at], byte(at + 1));
        }
    screen.place_cursor(byte(2), byte(3));
    return screen;
}

namespace {

std::string show(const TextScreen& screen) {
    std::ostringstream text;
    for (int row = 0; row < screen.rows(); ++row)
        text << (row < 10 ? " " : "") << row << " |" << screen.row_text(row) << "\n";
    text << "cursor at row " << screen.cursor_row() << ", column " << screen.cursor_column();
    return text.str();
}

}  // namespace

testing::AssertionResult same_screen(const TextScreen& actual, const TextScreen& expected) {
    // Sizes must agree first, as the loops below use the actual screen's rows and columns to index
    // both.
    if (actual.columns() != expected.columns() || actual.rows() != expected.rows())
        return testing::AssertionFailure()
               << actual.columns() << "x" << actual.rows() << " screen where " << expected.columns()
               << "x" << expected.rows() << " was expected";
    std::ostringstream faults;
    for (int row = 0; row < actual.rows(); ++row) {
        if (actual.row_text(row) != expected.row_text(row)) {
            faults << "row " << row << " is \"" << actual.row_text(row) << "\" where \""
                   << expected.row_text(row) << "\" was expected\n";
            break;
        }
    }
    // Attributes are compared only when all the text agrees. The break leaves just the column
    // loop; the test of faults ends the row loop, so one cell at most is named.
    for (int row = 0; row < actual.rows() && faults.str().empty(); ++row)
        for (int column = 0; column < actual.columns(); ++column)
            if (actual.attribute(row, column) != expected.attribute(row, column)) {
                faults << "the attribute at row " << row << ", column " << column << " is "
                       << int{actual.attribute(row, column)} << " where "
                       << int{expected.attribute(row, column)} << " was expected\n";
                break;
            }
    // Checked even after a difference above, so a wrong cursor is reported along with it.
    if (actual.cursor_row() != expected.cursor_row() ||
        actual.cursor_column() != expected.cursor_column())
        faults << "the cursor is at row " << actual.cursor_row() << ", column "
               << actual.cursor_column() << " where row " << expected.cursor_row() << ", column "
               << expected.cursor_column() << " was expected\n";
    if (faults.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << faults.str() << "screen recorded:\n"
                                       << show(actual) << "\nscreen expected:\n"
                                       << show(expected);
}

}  // namespace dos_e2e
