// The console services of the POSIX layer: the screen, the characters of the report, and the
// wait for a key.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console_column.h"
#include "posix_dos.h"

namespace gfx {
namespace {

constexpr std::uint8_t kCrLf[2] = {'\r', '\n'};

// Waits until the descriptor has input, or an end or error of its own to report.
void wait_for_input(int fd) {
    pollfd ready = {fd, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace

// Console output goes out a line at a time; what cannot be written is lost.
void PosixDos::to_stdout(const std::uint8_t* bytes, std::size_t size) {
    stdout_lines_.add({bytes, size});
}

std::uint16_t PosixDos::screen_columns() {
    if (screen_width_ == 0) {
        screen_width_ = ConsoleColumn::default_width;
        winsize size{};
        for (int fd : {1, 0, 2})
            if (handles_[fd].terminal && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
                screen_width_ = size.ws_col;
                break;
            }
    }
    return screen_width_;
}

// A byte that fills the last column takes the cursor on to the next line at once, as on the
// DOS screen; a terminal would leave it at the edge until the next byte comes.
void PosixDos::to_screen(const std::uint8_t* bytes, std::size_t size) {
    const std::uint16_t width = screen_columns();
    std::size_t from = 0;
    for (std::size_t i = 0; i < size; ++i) {
        cursor_column_ = screen_column_after(cursor_column_, bytes[i]);
        if (past_right_edge(cursor_column_, width)) {
            to_stdout(bytes + from, i + 1 - from);
            to_stdout(kCrLf, sizeof kCrLf);
            from = i + 1;
            cursor_column_ = 1;
        }
    }
    to_stdout(bytes + from, size - from);
}

void PosixDos::console_output(std::uint8_t byte) {
    if (stdout_is_terminal_)
        to_screen(&byte, 1);
    else
        to_stdout(&byte, 1);
}

void PosixDos::screen_write(ByteView text) { to_screen(text.data(), text.size()); }

void PosixDos::screen_newline() { to_screen(kCrLf, sizeof kCrLf); }

// The terminal is put in non-canonical, no-echo mode without signals or flow control for the
// wait, so that any key (Ctrl-C, Ctrl-S too) answers, nothing is echoed, and the mode is
// always restored. An end of input ends the wait as well.
void PosixDos::wait_for_key() {
    stdout_lines_.flush();  // the prompt, which has no line end
    termios saved{};
    const bool terminal = tcgetattr(0, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
        raw.c_iflag &= static_cast<tcflag_t>(~IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
        tcflush(0, TCIFLUSH);
    }
    char key = 0;
    for (;;) {
        if (::read(0, &key, 1) >= 0) break;
        if (errno == EAGAIN)
            wait_for_input(0);
        else if (errno != EINTR)
            break;
    }
    if (terminal) tcsetattr(0, TCSANOW, &saved);
}

}  // namespace gfx
