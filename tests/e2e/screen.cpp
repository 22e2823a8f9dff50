/*
 * Runs a program on a terminal drawn by a private tmux server and reads the screen back;
 * separately, works out the screen that a string of bytes would leave. Both results pass through
 * the same trimming, so they can be compared. The shell on the terminal writes the program's exit
 * status to a file in the session's work directory, and the checks for the program's end look at
 * that file, not at tmux.
 */
#include "screen.h"

#include <stdexcept>
#include <thread>

#include "hosts.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A path in single quotes for the shell that tmux starts.
std::string quoted(const std::string& text) {
    // Within single quotes the shell takes all but the quote itself literally, so a quote closes
    // the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Screen trimmed(std::vector<std::string> rows, std::size_t cursor_row) {
    // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return {rows, cursor_row};
}

}  // namespace

Screen render_screen(std::string_view bytes, unsigned columns) {
    std::vector<std::string> rows(1);
    std::size_t row = 0;
    std::size_t column = 0;
    // Set once the last column is filled. With 3 columns, "abcd" puts d on the second row, but
    // "abc\r\nd" does too, because CR drops the pending wrap.
    bool at_edge = false;
    for (const char c : bytes) {
        if (c == '\r') {
            column = 0;
            at_edge = false;
        } else if (c == '\n') {
            if (++row == rows.size()) rows.emplace_back();
            at_edge = false;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            if (at_edge) {
                if (++row == rows.size()) rows.emplace_back();
                column = 0;
                at_edge = false;
            }
            std::string& line = rows[row];
            // LF keeps the column, so a new row may be shorter than the cursor's position: "ab\nc"
            // pads two blanks before c.
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column] = c;
            if (column + 1 < columns)
                ++column;
            else
                at_edge = true;
        }
    }
    return trimmed(rows, row);
}

std::string show(const Screen& screen) {
    std::string text;
    for (const std::string& row : screen.rows) text += "|" + row + "|\n";
    return text + "cursor on row " + std::to_string(screen.cursor_row + 1) + "\n";
}

ScreenSession::ScreenSession(const std::string& binary, const TempDir& dir,
                             const ScreenOptions& options)
    : tmux_(find_on_path("tmux")) {
    if (tmux_.empty()) throw std::runtime_error("tmux is not installed");
    std::string command = "cd " + quoted(dir.path().string()) + " && ";
    if (kEmulator != nullptr && binary.ends_with(".exe")) command += quoted(kEmulator) + " ";
    command += quoted(binary);
    if (options.stdin_from_null) command += " </dev/null";
    // The shell stays, so that the screen can still be read once the program has ended.
    command += "; echo $? >" + quoted((work_.path() / "status").string()) + "; exec sleep 600";
    tmux({"new-session", "-d", "-x", std::to_string(options.columns), "-y",
          std::to_string(options.rows), command});
}

ScreenSession::~ScreenSession() {
    try {
        tmux({"kill-server"});
    } catch (...) {
        // The terminal is gone with the server in any case.
    }
}

std::string ScreenSession::tmux(const std::vector<std::string>& args) const {
    RunOptions options;
    // No user configuration is read, and the socket of its own keeps this server apart from other
    // sessions.
    options.args = {"-f", "/dev/null", "-S", (work_.path() / "socket").string()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    const RunResult result = run_program(tmux_, work_, options);
    if (!result.exited || result.exit_code != 0)
        throw std::runtime_error("tmux " + args.front() + ": " + result.stderr_bytes);
    return result.stdout_bytes;
}

Screen ScreenSession::screen() const {
    const std::string text = tmux({"capture-pane", "-p", "-t", "0"});
    const std::string cursor = tmux({"display-message", "-p", "-t", "0", "#{cursor_y}"});
    std::vector<std::string> rows;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        rows.push_back(text.substr(from, end == std::string::npos ? end : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return trimmed(rows, std::stoul(cursor));
}

bool ScreenSession::wait_for_text(std::string_view text, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        // Rows are searched singly, so a text that wraps onto a second row is not found.
        for (const std::string& row : screen().rows)
            if (row.find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

void ScreenSession::type(std::string_view keys) {
    // With -l tmux sends the characters as they are instead of looking them up as key names.
    tmux({"send-keys", "-t", "0", "-l", std::string(keys)});
}

// The shell creates the file before echo fills it, so this can turn false shortly before wait()
// can read a status.
bool ScreenSession::running() const { return !work_.read_file("status").has_value(); }

bool ScreenSession::wait(std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    std::optional<std::string> status;
    // The closing newline shows that the whole number has been written; an empty or partial file
    // means another look.
    while (!(status = work_.read_file("status")) || status->empty() || status->back() != '\n') {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    exit_code_ = std::stoi(*status);
    return true;
}

}  // namespace e2e
