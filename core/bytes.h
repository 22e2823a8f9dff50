// Byte strings: everything the programs read, write and name is bytes, never text with an
// encoding. A fixed capacity keeps them off the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace gfx {

using ByteView = std::span<const std::uint8_t>;

// The bytes of a string literal or other text, without a terminating NUL.
inline ByteView bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A string literal's bytes, without the NUL, held as a constant array.
template <std::size_t N>
struct ByteLiteral {
    std::array<std::uint8_t, N - 1> bytes{};
    consteval ByteLiteral(const char (&text)[N]) {
        for (std::size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<std::uint8_t>(text[i]);
    }
};

// A view of a literal's bytes that is a constant itself, so it needs no initialiser at start-up
// (the freestanding DOS build runs none).
template <ByteLiteral Text>
inline constexpr ByteView byte_literal{Text.bytes};

inline bool same_bytes(ByteView a, ByteView b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

template <std::size_t Capacity>
class FixedBytes {
public:
    static constexpr std::size_t capacity = Capacity;

    FixedBytes() = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    ByteView view() const { return {bytes_.data(), size_}; }
    operator ByteView() const { return view(); }

    void clear() { size_ = 0; }
    // Callers check room first; a byte past the capacity is dropped rather than overrunning.
    void push_back(std::uint8_t b) {
        if (size_ < Capacity) bytes_[size_++] = b;
    }
    void append(ByteView more) {
        for (std::uint8_t b : more) push_back(b);
    }
    void resize(std::size_t n) { size_ = std::min(n, Capacity); }
    bool fits(std::size_t more) const { return size_ + more <= Capacity; }

private:
    // The count first: every access then reaches it, and the first bytes, with a short offset.
    std::size_t size_ = 0;
    std::array<std::uint8_t, Capacity> bytes_;
};

}  // namespace gfx
