// The text screen as the harness records it after a run in DOSBox, and a model of the two
// ways the programs write to it, from which a test states the screen it expects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos_e2e {

// What SCREEN.DAT says about the run besides the screen itself.
struct HarnessRecord {
    std::uint16_t exec_error = 0;  // 0 when the program ran
    std::uint8_t exit_code = 0;
    std::uint8_t termination_type = 0;  // 0: ended by function 4Ch
    // AL of every INT 24h call that the program's handler returned from, in order.
    std::vector<std::uint8_t> returned_answers;
    bool break_checking_after = false;  // DOS's extended break checking once the program ended
    int typed_ahead_left = 0;           // keys typed ahead of the run that it left unread
    bool dos_key_pending = false;       // DOS still had a key to give once the program ended
    // With /H: the largest free block when the program started, and whether the memory after
    // its block or the chain of memory control blocks differed after the run.
    std::uint16_t largest_free = 0;
    bool memory_after_changed = false;
    bool chain_changed = false;
    // With /S: the lowest offset from the floor up that the program wrote to.
    std::uint16_t stack_lowest = 0;
};

class TextScreen {
public:
    TextScreen(int columns, int rows);

    // The screen as a fresh video mode leaves it, or with "ROW nn" at the start of each row
    // (nn in hexadecimal), as the harness's /F fills it.
    static TextScreen cleared(int columns = 80, int rows = 25);
    static TextScreen filled(int columns = 80, int rows = 25);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    void place_cursor(int row, int column);

    // The characters of one row without trailing spaces.
    std::string row_text(int row) const;
    std::uint8_t attribute(int row, int column) const;

    // The program's own start: a cursor on the last row first moves the rows above it up.
    void program_start();
    // A line written by the programs' print_line on the console.
    void print_line(std::string_view text);
    // Bytes written through DOS to the console, as the report and the key prompt are.
    void dos_write(std::string_view bytes);

    void put(int row, int column, char c, std::uint8_t attribute = 0x07);

private:
    void scroll_up(int last_row);  // rows 0 to last_row, one row up, a blank row at the bottom
    void frame_line_feed();
    void dos_line_feed();

    int columns_;
    int rows_;
    std::vector<char> characters_;
    std::vector<std::uint8_t> attributes_;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
};

// Reads SCREEN.DAT; none when the file is missing or too short for what its header says.
std::optional<TextScreen> read_screen_file(const std::string& path, HarnessRecord& record);

// Row by row and the cursor; names the first row that differs and shows both screens.
testing::AssertionResult same_screen(const TextScreen& actual, const TextScreen& expected);

}  // namespace dos_e2e
