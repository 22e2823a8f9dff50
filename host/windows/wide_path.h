// A Windows path in UTF-16, kept NUL-terminated for the Win32 calls, in room of its own: no path
// the layer builds takes the heap.
#pragma once

#include <array>
#include <cstddef>

namespace gfx {

class WidePath {
public:
    // The programs are not marked as aware of long paths, so Windows refuses any path of
    // MAX_PATH (260) characters or more; the room leaves Wine, which is not as strict, a good
    // deal more. A path that does not fit is refused by the layer as one Windows refuses.
    static constexpr std::size_t capacity = 1024;

    const wchar_t* c_str() const { return text_.data(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    wchar_t back() const { return text_[size_ - 1]; }
    // Room for the characters that may be written at end() before commit().
    wchar_t* end() { return text_.data() + size_; }
    std::size_t room() const { return capacity - size_; }
    // Takes `count` characters written at end() into the path.
    void commit(std::size_t count) {
        size_ += count;
        text_[size_] = L'\0';
    }
    // False, leaving the path as it was, when the text does not fit.
    bool append(const wchar_t* text) {
        std::size_t n = 0;
        while (text[n] != L'\0') ++n;
        if (n > room()) return false;
        for (std::size_t i = 0; i < n; ++i) text_[size_ + i] = text[i];
        commit(n);
        return true;
    }
    bool append(const WidePath& more) { return append(more.c_str()); }
    void resize(std::size_t size) {
        if (size < size_) size_ = size;
        text_[size_] = L'\0';
    }

private:
    std::array<wchar_t, capacity + 1> text_{};
    std::size_t size_ = 0;
};

}  // namespace gfx
