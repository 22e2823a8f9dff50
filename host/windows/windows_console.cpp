// The console services of the Win32 layer: the screen, the characters of the report, and the
// wait for a key; the mapping is stated in windows_dos.h.
#include <windows.h>

#include "console_column.h"
#include "windows_dos.h"

namespace gfx {
namespace {

constexpr std::uint8_t kCrLf[2] = {'\r', '\n'};

// Output that cannot be written is lost, as console output is on DOS.
void write_fully(HANDLE os, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        if (WriteFile(os, data, static_cast<DWORD>(size), &written, nullptr) == 0 || written == 0)
            return;
        data += written;
        size -= written;
    }
}

// Keys that DOS's keyboard read would not return on their own.
bool is_modifier(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN: return true;
        default: return false;
    }
}

}  // namespace

std::uint16_t WindowsDos::screen_columns() {
    if (screen_width_ == 0) {
        screen_width_ = ConsoleColumn::default_width;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (handles_[1].console && GetConsoleScreenBufferInfo(handles_[1].os, &info) != 0 &&
            info.dwSize.X > 0)
            screen_width_ = static_cast<std::uint16_t>(info.dwSize.X);
    }
    return screen_width_;
}

// Collects screen output up to each line break, counting the cursor's column as the DOS
// screen moves it: a byte that fills the last column takes it on to the next line at once.
void WindowsDos::to_screen(const std::uint8_t* bytes, std::size_t size) {
    const std::uint16_t width = screen_columns();
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = bytes[i];
        // A byte that fills the last column goes out with the line break after it.
        if (screen_held_ + 1 + sizeof kCrLf > screen_line_.size()) flush_screen_line();
        screen_line_[screen_held_++] = static_cast<char>(b);
        if (b == '\n') flush_screen_line();
        cursor_column_ = screen_column_after(cursor_column_, b);
        if (past_right_edge(cursor_column_, width)) {
            for (const std::uint8_t c : kCrLf) screen_line_[screen_held_++] = static_cast<char>(c);
            cursor_column_ = 1;
            flush_screen_line();
        }
    }
}

// One line to the console in one call, with the console's own wrap at the right edge off, so
// that only the line breaks the layer wrote move the cursor down.
void WindowsDos::flush_screen_line() {
    const char* data = screen_line_.data();
    std::size_t size = screen_held_;
    screen_held_ = 0;
    OpenHandle* out = lookup(1);
    if (size == 0 || out == nullptr) return;
    if (!out->console) {
        write_fully(out->os, data, size);
        return;
    }
    DWORD mode = 0;
    const bool have_mode = GetConsoleMode(out->os, &mode) != 0;
    if (have_mode)
        SetConsoleMode(out->os, (mode | ENABLE_PROCESSED_OUTPUT) & ~ENABLE_WRAP_AT_EOL_OUTPUT);
    while (size > 0) {
        DWORD written = 0;
        if (WriteConsoleA(out->os, data, static_cast<DWORD>(size), &written, nullptr) == 0 ||
            written == 0)
            break;
        data += written;
        size -= written;
    }
    if (have_mode) SetConsoleMode(out->os, mode);
}

void WindowsDos::console_output(std::uint8_t byte) {
    OpenHandle* out = lookup(1);
    if (out != nullptr && out->console)
        to_screen(&byte, 1);
    else
        stdout_lines_.add({&byte, 1});  // what cannot be written is lost
}

void WindowsDos::screen_write(ByteView text) { to_screen(text.data(), text.size()); }

void WindowsDos::screen_newline() { to_screen(kCrLf, sizeof kCrLf); }

// Keys typed before the prompt are dropped, then the console input is read as bare events,
// without echo, line editing or Ctrl-C processing, until one key goes down.
void WindowsDos::wait_for_key() {
    flush_screen_line();
    stdout_lines_.flush();  // the prompt, which has no line end
    OpenHandle* in = lookup(0);
    if (in == nullptr) return;
    DWORD saved = 0;
    if (!in->console || GetConsoleMode(in->os, &saved) == 0) {
        char key = 0;
        DWORD got = 0;
        ReadFile(in->os, &key, 1, &got, nullptr);
        return;
    }
    FlushConsoleInputBuffer(in->os);
    SetConsoleMode(in->os, 0);
    for (;;) {
        INPUT_RECORD event{};
        DWORD got = 0;
        if (ReadConsoleInputW(in->os, &event, 1, &got) == 0 || got == 0) break;
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown != 0 &&
            !is_modifier(event.Event.KeyEvent.wVirtualKeyCode))
            break;
    }
    SetConsoleMode(in->os, saved);
}

}  // namespace gfx
