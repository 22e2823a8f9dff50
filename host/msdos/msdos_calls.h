// The machine under the MS-DOS layer: software interrupts through one register block, and the
// far memory (the text screen, the BIOS data area) outside the program's own segment.
#pragma once

#include <bit>
#include <cstdint>

#include "dos_answer.h"

namespace gfx::msdos {

struct Registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t si = 0;
    std::uint16_t di = 0;
    std::uint16_t es = 0;  // out only
    std::uint16_t ds = 0;  // in only; 0 keeps the program's own
};

extern "C" {
// In interrupts.S: loads the registers from the block, calls INT 21h, stores them back, and
// gives the carry flag.
[[gnu::regparm(0)]] bool gfx_interrupt_21(Registers* registers);
// One INT 10h call that takes only AX, BX, CX and DX and gives nothing back.
[[gnu::regparm(3)]] void gfx_video_call(std::uint32_t ax, std::uint32_t bx, std::uint32_t cx,
                                        std::uint32_t dx);
// One INT 21h call that takes only AX, BX, CX and DX and gives only AX and DX: DX:AX in the
// low 32 bits of the result, the carry flag in each of the high 32. Shorter code than a
// register block.
[[gnu::regparm(3)]] std::uint64_t gfx_dos_call(std::uint32_t ax, std::uint32_t bx, std::uint32_t cx,
                                               std::uint32_t dx);
// The INT 24h entry, for the vector.
void gfx_critical_error_entry();
}

inline std::uint8_t high(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
inline std::uint8_t low(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }
inline std::uint16_t word(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
}

// The offset of an object of the program within its one segment (the tiny model).
inline std::uint16_t near_offset(const void* object) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(object));
}
inline std::uint16_t code_segment() {
    std::uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

inline std::uint16_t far_read16(std::uint16_t segment, std::uint16_t offset) {
    std::uint16_t value = 0;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovw %%es:(%2), %0\n\tpopw %%es"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}
inline std::uint8_t far_read8(std::uint16_t segment, std::uint16_t offset) {
    return low(far_read16(segment, offset));
}
inline void far_write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovw %2, %%es:(%1)\n\tpopw %%es"
                 :
                 : "r"(segment), "b"(offset), "r"(value)
                 : "memory");
}

[[gnu::always_inline]] inline Answer dos_call(std::uint16_t ax, std::uint16_t bx = 0,
                                              std::uint16_t cx = 0, std::uint16_t dx = 0) {
    return std::bit_cast<Answer>(gfx_dos_call(ax, bx, cx, dx));
}

// Ends the process with the exit code (function 4Ch).
[[noreturn]] inline void end_process(std::uint8_t exit_code) {
    Registers r;
    r.ax = word(0x4C, exit_code);
    gfx_interrupt_21(&r);
    __builtin_unreachable();
}

}  // namespace gfx::msdos
