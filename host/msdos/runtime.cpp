// The freestanding run time of the .COM programs: the few library functions that compiled C++
// calls by itself (block moves, comparisons, and the deleting destructors of classes with
// virtual ones). There is no C library and no heap.
#include <cstddef>
#include <cstdint>

#include "msdos_calls.h"

extern "C" {

// The string instructions move four bytes a step, then the last one to three; DS = ES, every
// offset and count is below 64 KiB, and the direction flag is clear (the start-up and the
// INT 24h entry clear it). The copies and clears are of the core's records, of a hundred bytes
// and more.
void* memcpy(void* destination, const void* source, std::size_t count) {
    void* to = destination;
    std::size_t words = count >> 2;
    asm volatile("rep movsl\n\tmovl %3, %%ecx\n\tandl $3, %%ecx\n\trep movsb"
                 : "+D"(to), "+S"(source), "+c"(words)
                 : "r"(count)
                 : "memory");
    return destination;
}

// An overlapping move towards the end (GFXLIFT's rewrite) runs backwards, from the last byte,
// with the direction flag set for it alone.
void* memmove(void* destination, const void* source, std::size_t count) {
    auto* to = static_cast<std::uint8_t*>(destination);
    const auto* from = static_cast<const std::uint8_t*>(source);
    if (to < from || count == 0) return memcpy(destination, source, count);
    to += count - 1;
    from += count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, std::size_t count) {
    void* to = destination;
    std::size_t words = count >> 2;
    asm volatile("rep stosl\n\tmovl %3, %%ecx\n\tandl $3, %%ecx\n\trep stosb"
                 : "+D"(to), "+c"(words)
                 : "a"(static_cast<std::uint8_t>(value) * 0x01010101U), "r"(count)
                 : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, std::size_t count) {
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    for (; count != 0; --count, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

void* memchr(const void* source, int value, std::size_t count) {
    const auto* at = static_cast<const std::uint8_t*>(source);
    for (; count != 0; --count, ++at)
        if (*at == static_cast<std::uint8_t>(value)) return const_cast<std::uint8_t*>(at);
    return nullptr;
}

std::size_t strlen(const char* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Nothing should get here; if something does, the program ends rather than run on.
[[noreturn]] void abort() { gfx::msdos::end_process(0xFF); }

// The name is the C++ ABI's, called for a pure virtual function reached during construction.
[[noreturn]] void __cxa_pure_virtual() { abort(); }  // NOLINT(bugprone-reserved-identifier)

}  // extern "C"

// Objects are never allocated, so the deleting destructors never run; they must exist all the
// same.
void operator delete(void*) noexcept { abort(); }
void operator delete(void*, std::size_t) noexcept { abort(); }
