// A program on a terminal that a terminal emulator (tmux) draws, for hosts whose console is
// not bytes on a pseudo-terminal: Wine turns a Windows console into cursor moves and redraws
// of its own, so what can be compared is the screen the caller sees, not the bytes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"

namespace e2e {

// The rows of a screen, each without its trailing blanks, without the blank rows at the end;
// and the row the cursor stands on, which tells how many blank rows the output ended with.
struct Screen {
    std::vector<std::string> rows;
    std::size_t cursor_row = 0;
};

// The screen that `bytes`, written to a fresh terminal `columns` wide, leaves: CR goes to the
// first column, LF one row down, and a character in the last column leaves the cursor there
// until the next character takes it to the next row, as terminals and tmux do.
Screen render_screen(std::string_view bytes, unsigned columns);

// The rows of a screen, one a line, and the cursor's row: for comparing and for messages.
std::string show(const Screen& screen);

struct ScreenOptions {
    bool stdin_from_null = false;
    unsigned short columns = 80;
    unsigned short rows = 24;
};

class ScreenSession {
public:
    // Starts `binary` (under the emulator for an .exe) in `dir` on a terminal of its own.
    ScreenSession(const std::string& binary, const TempDir& dir, const ScreenOptions& options = {});
    ~ScreenSession();  // ends the terminal and whatever still runs on it
    ScreenSession(const ScreenSession&) = delete;
    ScreenSession& operator=(const ScreenSession&) = delete;

    Screen screen() const;
    // Looks at the screen until a row holds `text` or `within` has passed; true when one does.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds within);
    // Types the keys as a caller would.
    void type(std::string_view keys);
    bool running() const;
    // Waits for the program's end; true when it ended within the time.
    bool wait(std::chrono::milliseconds within);
    // Meaningful once wait() has returned true.
    int exit_code() const { return exit_code_; }

private:
    std::string tmux(const std::vector<std::string>& args) const;

    TempDir work_;  // the terminal's socket and the file the exit code lands in
    std::string tmux_;
    int exit_code_ = -1;
};

}  // namespace e2e
