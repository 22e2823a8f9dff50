// The processor check at the start of each DOS program, run on the built .COM's own bytes by
// a small interpreter of the 8086 instructions the start-up uses up to it. The processors
// differ only in what their FLAGS register keeps of bits 12-15 when POPF loads it:
// - 8086, 8088, 80186: the bits always read as set;
// - 80286 in real mode: they always read as clear;
// - 80386: bits 12-14 (the I/O privilege level and the nested-task flag) take what is loaded,
//   bit 15 reads as clear.
// The three older ones must take the refusal path (DOS function 09h with the processor line,
// then the end) and the 386 must go on to gfx_start_386, the first 32-bit code, whose address
// comes from the program's ELF file. An instruction the interpreter does not know fails the
// test: the start-up then uses more than it was written for, which the check of
// check_8086_start.sh then has to allow as well.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

using gfx::support::read_bytes;

// The files are read when the tests run, so both programs' .COM and .elf files have to be built
// before that.
const std::string kComDir = GFX_DOS_COM_DIR;
const std::string kElfDir = GFX_DOS_ELF_DIR;

// Little-endian, built from the highest byte down: 78 56 34 12 gives 0x12345678. The cast to
// uint8_t keeps a byte of 80h or more from being sign-extended over the others, and at() throws
// std::out_of_range rather than reading past the end of a truncated file.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}
std::uint16_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(at)) |
                                      static_cast<std::uint8_t>(bytes.at(at + 1)) << 8);
}

// The value of a symbol of a 32-bit ELF file: its symbol table and the string table it links to.
std::optional<std::uint32_t> elf_symbol(const std::string& elf, const std::string& name) {
    // 52 bytes is the size of the 32-bit ELF header, and byte 4 is the file's class, 1 for 32-bit.
    // The magic is written as two literals because "E" is a hex digit and would otherwise be taken
    // into the \x7f escape.
    if (elf.size() < 52 ||
        elf.compare(0, 4,
                    "\x7f"
                    "ELF") != 0 ||
        elf[4] != 1)
        return std::nullopt;
    // From the ELF header: the file offset of the section headers, the size of one and their
    // number.
    const std::uint32_t section_table = le32(elf, 0x20);
    const std::uint16_t entry_size = le16(elf, 0x2E);
    const std::uint16_t sections = le16(elf, 0x30);
    for (std::uint16_t i = 0; i < sections; ++i) {
        // Widened to size_t before multiplying, and stepped by the size the file gives rather than
        // an assumed one.
        const std::size_t header = section_table + std::size_t{i} * entry_size;
        if (le32(elf, header + 4) != 2) continue;  // SHT_SYMTAB
        // The section's file offset, its size in bytes, and its link, which for a symbol table is
        // the index of the section with its names.
        const std::uint32_t symbols = le32(elf, header + 0x10);
        const std::uint32_t size = le32(elf, header + 0x14);
        const std::uint32_t link = le32(elf, header + 0x18);
        const std::size_t strings =
            le32(elf, section_table + std::size_t{link} * entry_size + 0x10);
        // A 32-bit symbol entry takes 16 bytes: the name's offset in the string table comes first,
        // the value at byte 4. The bound leaves out an incomplete entry at the end.
        for (std::uint32_t s = 0; s + 16 <= size; s += 16) {
            const std::size_t at = strings + le32(elf, symbols + s);
            // One character more than the name is compared, the terminating NUL, so that a longer
            // symbol that merely begins with the name does not match.
            if (elf.compare(at, name.size() + 1, name.c_str(), name.size() + 1) == 0)
                return le32(elf, symbols + s + 4);
        }
    }
    return std::nullopt;
}

enum class Processor { i8086, i80186, i80286, i80386 };

const char* name_of(Processor p) {
    switch (p) {
        case Processor::i8086: return "8086";
        case Processor::i80186: return "80186";
        case Processor::i80286: return "80286";
        case Processor::i80386: return "80386";
    }
    // Reached only by a value outside the enumeration; the switch has no default.
    return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Processor; failure messages then show "80286" instead of raw bytes.
void PrintTo(Processor p, std::ostream* os) { *os << name_of(p); }

// Carry, parity, auxiliary, zero, sign, trap, interrupt, direction, overflow: what POPF loads on
// every processor; bit 1 always reads as set.
constexpr std::uint16_t kCommonFlags = 0x0FD5;
// Bit masks of FLAGS as the 8086 lays it out, because PUSHF stores the register as it is and the
// program under test looks at the bits itself.
constexpr std::uint16_t kCarry = 0x0001;
constexpr std::uint16_t kZero = 0x0040;
constexpr std::uint16_t kSign = 0x0080;
constexpr std::uint16_t kDirection = 0x0400;
constexpr std::uint16_t kOverflow = 0x0800;

// The one place where the processors differ. Loading 0x7000 gives 0xF002 on the 8086 and 80186,
// 0x0002 on the 80286 and 0x7002 on the 80386; loading 0 gives 0xF002 on the two oldest and 0x0002
// on the others. One load of zeros therefore cannot tell a 286 from a 386.
std::uint16_t loaded_flags(Processor p, std::uint16_t value) {
    const auto common = static_cast<std::uint16_t>((value & kCommonFlags) | 0x0002);
    switch (p) {
        case Processor::i8086:
        case Processor::i80186: return static_cast<std::uint16_t>(common | 0xF000);
        case Processor::i80286: return common;
        case Processor::i80386: return static_cast<std::uint16_t>(common | (value & 0x7000));
    }
    return common;
}

// A run ends in exactly one of three ways: went_on, ended, or a failure that is not empty. The
// text in printed is gathered along the way and can stand beside any of them.
struct Outcome {
    bool went_on = false;  // reached gfx_start_386
    bool ended = false;    // INT 20h, or INT 21h function 4Ch
    std::string printed;   // through INT 21h functions 02h and 09h
    std::string failure;   // what the interpreter could not run
    // The address of each instruction begun, as "0100:", including the one that failed.
    std::vector<std::string> trace;
};

// One segment, CS = DS = ES = SS, as DOS starts a .COM: the PSP at 0 with the end of the
// block at 0002h, the image at 0100h.
class Machine {
public:
    // Only the first 0xFF00 bytes of the image are copied, which is what fits between 0100h and
    // the end of the segment. All other memory starts as zeros.
    Machine(Processor processor, const std::string& image, std::uint16_t block_paragraphs)
        : processor_(processor), memory_(65536, 0) {
        std::memcpy(&memory_[0x100], image.data(), std::min<std::size_t>(image.size(), 0xFF00));
        // DOS keeps here the segment just past the block, not its size: a block of 0x1000
        // paragraphs at segment 0x1000 gives 0x2000.
        write16(0x0002, static_cast<std::uint16_t>(kSegment + block_paragraphs));
        // Stored low byte first, this is CD 20, the INT 20h at the start of every PSP; a jump to
        // offset 0 ends the program.
        write16(0x0000, 0x20CD);
        sp_ = 0xFFFE;  // DOS's own choice; the start-up moves the stack into the block
        ip_ = 0x100;
        // Interrupts enabled. Passing the value through loaded_flags gives bits 12-15 the
        // processor's own state before any POPF: 0xF202 on an 8086, 0x0202 on a 386.
        flags_ = loaded_flags(processor, 0x0202);
    }

    // Interprets until the program reaches stop_at, ends, or fails. stop_at is compared with IP,
    // so it has to be an offset in the .COM's segment, counted with the image at 0100h.
    Outcome run(std::uint32_t stop_at, int most_steps = 500) {
        Outcome out;
        for (int step = 0; step < most_steps; ++step) {
            // Compared before the instruction is executed, so nothing at gfx_start_386 itself,
            // where 32-bit code may begin, is ever interpreted.
            if (ip_ == stop_at) {
                out.went_on = true;
                return out;
            }
            char at[16];
            std::snprintf(at, sizeof at, "%04X:", ip_);
            out.trace.push_back(at);
            if (!execute(out)) {
                // The test takes an empty failure to mean that the interpreter coped, so a step
                // that gives up must leave some text.
                if (out.failure.empty() && !out.ended) out.failure = "stopped";
                return out;
            }
            if (out.ended) return out;
        }
        // A start-up that loops, such as a jump to itself, becomes a failed test here instead of
        // one that hangs.
        out.failure = "no end after " + std::to_string(most_steps) + " instructions";
        return out;
    }

private:
    static constexpr std::uint16_t kSegment = 0x1000;

    // IP is 16 bits wide and memory_ has exactly 65536 bytes, so the increment wraps from FFFFh to
    // 0 and every address is a valid index.
    std::uint8_t fetch8() { return memory_[ip_++]; }
    std::uint16_t fetch16() {
        const std::uint16_t v = read16(ip_);
        ip_ = static_cast<std::uint16_t>(ip_ + 2);
        return v;
    }
    std::uint16_t read16(std::uint16_t at) const {
        // The address of the high byte is cut back to 16 bits: a word at FFFFh has its high byte
        // at 0000h, within the segment and within the vector.
        return static_cast<std::uint16_t>(memory_[at] | memory_[static_cast<std::uint16_t>(at + 1)]
                                                            << 8);
    }
    void write16(std::uint16_t at, std::uint16_t v) {
        memory_[at] = static_cast<std::uint8_t>(v);
        memory_[static_cast<std::uint16_t>(at + 1)] = static_cast<std::uint8_t>(v >> 8);
    }
    void push(std::uint16_t v) {
        // The stack grows down and SP points at the last word pushed, so SP moves before the write
        // here and after the read in pop.
        sp_ = static_cast<std::uint16_t>(sp_ - 2);
        write16(sp_, v);
    }
    std::uint16_t pop() {
        const std::uint16_t v = read16(sp_);
        sp_ = static_cast<std::uint16_t>(sp_ + 2);
        return v;
    }

    // The word registers in the 8086's encoding order: AX, CX, DX, BX, SP, BP, SI, DI.
    std::uint16_t& reg16(int r) {
        switch (r) {
            case 0: return ax_;
            case 1: return cx_;
            case 2: return dx_;
            case 3: return bx_;
            case 4: return sp_;
            case 5: return bp_;
            case 6: return si_;
            default: return di_;
        }
    }
    // AL, CL, DL, BL, AH, CH, DH, BH.
    std::uint8_t get8(int r) {
        // Registers 4-7 are the high halves of words 0-3: for 4, AH, r & 3 selects AX and the
        // shift takes its upper byte.
        const std::uint16_t w = reg16(r & 3);
        return static_cast<std::uint8_t>(r < 4 ? w : w >> 8);
    }
    void set8(int r, std::uint8_t v) {
        std::uint16_t& w = reg16(r & 3);
        // The other half of the word is kept: writing 0x12 to AH when AX is 0x5678 gives 0x1278.
        w = r < 4 ? static_cast<std::uint16_t>((w & 0xFF00) | v)
                  : static_cast<std::uint16_t>((w & 0x00FF) | v << 8);
    }

    // Sets zero and sign from the result and clears carry and overflow, as the logical
    // instructions do. ADD, SUB and SHL call it first and set their carry afterwards; the other
    // way round it would be lost. Bits 12-15 stay untouched, so what POPF loaded survives the
    // arithmetic between it and the test of those bits.
    void logic_flags(std::uint32_t result, bool wide) {
        const std::uint32_t mask = wide ? 0xFFFF : 0xFF;
        const std::uint32_t sign = wide ? 0x8000 : 0x80;
        flags_ = static_cast<std::uint16_t>(flags_ & ~(kCarry | kZero | kSign | kOverflow));
        if ((result & mask) == 0) flags_ |= kZero;
        if ((result & sign) != 0) flags_ |= kSign;
    }
    // Operations 0-7 of the 8086's arithmetic group: ADD, OR, ADC, SBB, AND, SUB, XOR, CMP.
    std::optional<std::uint32_t> arithmetic(int op, std::uint32_t a, std::uint32_t b, bool wide) {
        const std::uint32_t mask = wide ? 0xFFFF : 0xFF;
        const std::uint32_t sign = wide ? 0x8000 : 0x80;
        std::uint32_t r = 0;
        switch (op) {
            case 0:
                r = a + b;
                logic_flags(r, wide);
                // The sum is still uncut here: 0xFFFF + 1 is 0x10000, above the mask, so carry is
                // set, while logic_flags saw a zero word.
                if (r > mask) flags_ |= kCarry;
                // Signed overflow: both operands differ in sign from the result, as in 0x7FFF + 1
                // = 0x8000.
                if (((a ^ r) & (b ^ r) & sign) != 0) flags_ |= kOverflow;
                return r & mask;
            case 1: r = a | b; break;
            case 4: r = a & b; break;
            case 6: r = a ^ b; break;
            case 5:
            case 7:
                r = (a - b) & mask;
                logic_flags(r, wide);
                // The carry of a subtraction is its borrow, compared unsigned: 1 - 2 gives 0xFFFF
                // with carry set.
                if (a < b) flags_ |= kCarry;
                // Overflow needs operands of different signs and a result whose sign is not that
                // of a: 0x8000 - 1 = 0x7FFF.
                if (((a ^ b) & (a ^ r) & sign) != 0) flags_ |= kOverflow;
                return r;
            // ADC and SBB, operations 2 and 3.
            default: return std::nullopt;
        }
        logic_flags(r, wide);
        return r & mask;
    }

    // Conditions come in pairs that differ in the lowest bit, which inverts the test. For JNZ,
    // 75h, the code is 5: 5 >> 1 picks the zero flag and the odd bit turns it round.
    bool condition(int code) const {
        const bool cf = flags_ & kCarry, zf = flags_ & kZero, sf = flags_ & kSign,
                   of = flags_ & kOverflow;
        bool taken = false;
        switch (code >> 1) {
            case 0: taken = of; break;
            case 1: taken = cf; break;
            case 2: taken = zf; break;
            case 3: taken = cf || zf; break;
            case 4: taken = sf; break;
            case 5: taken = flags_ & 0x0004; break;
            // Signed "less": the sign flag alone would be wrong when the subtraction overflowed.
            case 6: taken = sf != of; break;
            default: taken = zf || sf != of; break;
        }
        return (code & 1) != 0 ? !taken : taken;
    }

    // Takes the address at which the instruction began, as IP has moved past its opcode and
    // perhaps its operands by now. Always returns false, so that execute can fail in one
    // statement.
    bool unknown(Outcome& out, std::uint16_t at, std::uint8_t opcode) {
        char text[64];
        std::snprintf(text, sizeof text, "an instruction not interpreted at %04X: %02X", at,
                      opcode);
        out.failure = text;
        return false;
    }

    // Stands in for DOS. True means the call was handled, and run then looks at ended; false stops
    // the run, and where no failure is given here, execute names the interrupt.
    bool interrupt(Outcome& out, std::uint8_t number) {
        if (number == 0x20) {
            out.ended = true;
            return true;
        }
        if (number != 0x21) return false;
        const std::uint8_t function = static_cast<std::uint8_t>(ax_ >> 8);
        if (function == 0x02) {
            out.printed += static_cast<char>(dx_ & 0xFF);
        } else if (function == 0x09) {
            // The string lies at DS:DX and '$' ends it without being printed, as DOS defines
            // function 09h.
            for (std::uint16_t at = dx_; memory_[at] != '$'; ++at)
                out.printed += static_cast<char>(memory_[at]);
        } else if (function == 0x4C) {
            out.ended = true;
        } else {
            // The number appears in decimal: function 4Ah would be reported as 74.
            out.failure = "INT 21h function " + std::to_string(function) + " before the check";
            return false;
        }
        return true;
    }

    // Runs one instruction. Operand bytes are fetched in the order they are encoded, which leaves
    // IP at the next instruction; a false return stops the run.
    bool execute(Outcome& out) {
        const std::uint16_t at = ip_;
        const std::uint8_t op = fetch8();
        // The arithmetic group on registers: ADD, OR, AND, SUB, XOR, CMP r/m, reg and reg, r/m.
        if (op < 0x40 && (op & 7) < 4 && op != 0x0F && (op & 0x38) != 0x10 && (op & 0x38) != 0x18) {
            const bool wide = op & 1;
            // Bit 0 of the opcode selects words over bytes, bit 1 makes the reg field the
            // destination. 31 D8 has bit 1 clear, reg 3 and rm 0, so it is XOR AX, BX.
            const bool to_reg = op & 2;
            const std::uint8_t modrm = fetch8();
            // A mod field of 3 means that both operands are registers; forms that address memory
            // are not interpreted.
            if ((modrm >> 6) != 3) return unknown(out, at, op);
            const int reg = modrm >> 3 & 7, rm = modrm & 7;
            const int dst = to_reg ? reg : rm, src = to_reg ? rm : reg;
            const int group = op >> 3;
            if (wide) {
                const auto r = arithmetic(group, reg16(dst), reg16(src), true);
                if (!r) return unknown(out, at, op);
                // Operation 7 is CMP, which changes only the flags.
                if (group != 7) reg16(dst) = static_cast<std::uint16_t>(*r);
            } else {
                const auto r = arithmetic(group, get8(dst), get8(src), false);
                if (!r) return unknown(out, at, op);
                if (group != 7) set8(dst, static_cast<std::uint8_t>(*r));
            }
            return true;
        }
        // The same group on AL or AX with an immediate.
        if (op < 0x40 && ((op & 7) == 4 || (op & 7) == 5) && (op & 0x38) != 0x10 &&
            (op & 0x38) != 0x18) {
            // Bits 3-5 of the opcode are the operation: 25h >> 3 is 4, AND, and its odd opcode
            // takes AX with a 16-bit immediate.
            const int group = op >> 3;
            if (op & 1) {
                const auto r = arithmetic(group, ax_, fetch16(), true);
                if (!r) return unknown(out, at, op);
                if (group != 7) ax_ = static_cast<std::uint16_t>(*r);
            } else {
                const auto r = arithmetic(group, get8(0), fetch8(), false);
                if (!r) return unknown(out, at, op);
                if (group != 7) set8(0, static_cast<std::uint8_t>(*r));
            }
            return true;
        }
        if (op >= 0x50 && op <= 0x57) {
            push(reg16(op - 0x50));
            return true;
        }
        if (op >= 0x58 && op <= 0x5F) {
            reg16(op - 0x58) = pop();
            return true;
        }
        if (op >= 0x70 && op <= 0x7F) {
            // The displacement is signed and counts from the next instruction. It is fetched even
            // when the jump is not taken, or its byte would be run as an opcode. 75 FE at 0110h
            // leaves IP at 0112h and, when taken, goes back to 0110h.
            const auto rel = static_cast<std::int8_t>(fetch8());
            if (condition(op - 0x70)) ip_ = static_cast<std::uint16_t>(ip_ + rel);
            return true;
        }
        if (op >= 0xB0 && op <= 0xB7) {
            set8(op - 0xB0, fetch8());
            return true;
        }
        if (op >= 0xB8 && op <= 0xBF) {
            reg16(op - 0xB8) = fetch16();
            return true;
        }
        switch (op) {
            case 0x80:
            case 0x81:
            case 0x83: {
                const std::uint8_t modrm = fetch8();
                if ((modrm >> 6) != 3) return unknown(out, at, op);
                // In these opcodes the reg field holds the operation instead of a register.
                const int group = modrm >> 3 & 7, rm = modrm & 7;
                if (op == 0x80) {
                    const auto r = arithmetic(group, get8(rm), fetch8(), false);
                    if (!r) return unknown(out, at, op);
                    if (group != 7) set8(rm, static_cast<std::uint8_t>(*r));
                } else {
                    // 83h carries one byte that is sign-extended to a word: F0h becomes 0xFFF0.
                    const std::uint16_t imm =
                        op == 0x81 ? fetch16()
                                   : static_cast<std::uint16_t>(static_cast<std::int8_t>(fetch8()));
                    const auto r = arithmetic(group, reg16(rm), imm, true);
                    if (!r) return unknown(out, at, op);
                    if (group != 7) reg16(rm) = static_cast<std::uint16_t>(*r);
                }
                return true;
            }
            case 0x84:
            case 0x85: {
                const std::uint8_t modrm = fetch8();
                if ((modrm >> 6) != 3) return unknown(out, at, op);
                const int reg = modrm >> 3 & 7, rm = modrm & 7;
                // TEST is an AND whose result is dropped; only the flags remain.
                if (op == 0x85)
                    logic_flags(reg16(reg) & reg16(rm), true);
                else
                    logic_flags(get8(reg) & get8(rm), false);
                return true;
            }
            case 0x88:
            case 0x89:
            case 0x8A:
            case 0x8B: {
                const std::uint8_t modrm = fetch8();
                if ((modrm >> 6) != 3) return unknown(out, at, op);
                const int reg = modrm >> 3 & 7, rm = modrm & 7;
                // The same direction and width bits as in the arithmetic group; MOV leaves the
                // flags alone.
                const int dst = (op & 2) ? reg : rm, src = (op & 2) ? rm : reg;
                if (op & 1)
                    reg16(dst) = reg16(src);
                else
                    set8(dst, get8(src));
                return true;
            }
            case 0x8C: {  // MOV r16, segment register: every one holds the .COM's segment
                const std::uint8_t modrm = fetch8();
                // Fields 0-3 are ES, CS, SS and DS, the only segment registers the 8086 has.
                if ((modrm >> 6) != 3 || (modrm >> 3 & 7) > 3) return unknown(out, at, op);
                reg16(modrm & 7) = kSegment;
                return true;
            }
            case 0x9C: push(flags_); return true;
            // The only instruction whose effect depends on the processor. PUSHF needs no such
            // case, because flags_ already holds bits 12-15 as this processor shows them.
            case 0x9D: flags_ = loaded_flags(processor_, pop()); return true;
            // The operand is an address, not a value: A1 02 00 loads the end of the block from the
            // PSP.
            case 0xA1: ax_ = read16(fetch16()); return true;
            case 0xA8: logic_flags(get8(0) & fetch8(), false); return true;
            case 0xA9: logic_flags(ax_ & fetch16(), true); return true;
            case 0xCD: {
                const std::uint8_t number = fetch8();
                if (!interrupt(out, number)) {
                    // Decimal as well: INT 10h is reported as "INT 16".
                    if (out.failure.empty()) out.failure = "INT " + std::to_string(number);
                    return false;
                }
                return true;
            }
            case 0xD1:
            case 0xD3: {  // SHL r16, 1 or CL
                const std::uint8_t modrm = fetch8();
                // Operation 4 in the reg field is SHL; other shifts and rotations fail.
                if ((modrm >> 6) != 3 || (modrm >> 3 & 7) != 4) return unknown(out, at, op);
                const int count = op == 0xD1 ? 1 : (cx_ & 0x1F);
                std::uint32_t v = reg16(modrm & 7);
                // A count of zero must leave the flags as they were.
                if (count == 0) return true;
                v <<= count;
                logic_flags(v, true);
                // The last bit shifted out is now bit 16: 0x1000 shifted by 4 is 0x10000, which
                // leaves zero in the register and sets carry.
                if ((v & 0x10000) != 0) flags_ |= kCarry;
                reg16(modrm & 7) = static_cast<std::uint16_t>(v);
                return true;
            }
            case 0xD4: {  // AAM with its base
                const std::uint8_t base = fetch8();
                // The processor raises a divide error for base 0; here it would be a division by
                // zero in the test itself.
                if (base == 0) return unknown(out, at, op);
                const std::uint8_t al = get8(0);
                // AH gets the quotient and AL the remainder: 37 with base 10 gives 3 and 7, two
                // decimal digits.
                set8(4, static_cast<std::uint8_t>(al / base));
                set8(0, static_cast<std::uint8_t>(al % base));
                logic_flags(get8(0), false);
                return true;
            }
            case 0xE9: {
                // Counted from the end of the three-byte instruction; the sum is cut to 16 bits,
                // so a jump wraps inside the segment.
                const auto rel = static_cast<std::int16_t>(fetch16());
                ip_ = static_cast<std::uint16_t>(ip_ + rel);
                return true;
            }
            case 0xEB: {
                const auto rel = static_cast<std::int8_t>(fetch8());
                ip_ = static_cast<std::uint16_t>(ip_ + rel);
                return true;
            }
            // CLI and STI change only the flag; no hardware interrupt is ever delivered here.
            case 0xFA: flags_ = static_cast<std::uint16_t>(flags_ & ~0x0200); return true;
            case 0xFB: flags_ |= 0x0200; return true;
            case 0xFC: flags_ = static_cast<std::uint16_t>(flags_ & ~kDirection); return true;
            // Also the end for the 0Fh and 66h prefixes, so a 386 instruction placed ahead of the
            // check fails the test on every processor.
            default: return unknown(out, at, op);
        }
    }

    Processor processor_;
    std::vector<std::uint8_t> memory_;
    std::uint16_t ax_ = 0, bx_ = 0, cx_ = 0, dx_ = 0, sp_ = 0, bp_ = 0, si_ = 0, di_ = 0;
    std::uint16_t ip_ = 0;
    std::uint16_t flags_ = 0;
};

struct Program {
    std::string name;
    std::string image;
    std::optional<std::uint32_t> start_386;
};

// A file that cannot be read becomes an empty string and, for the ELF file, no symbol. The test's
// assertions then report it, instead of an exception here.
Program load(const std::string& name) {
    return {name, read_bytes(kComDir + "/" + name + ".COM").value_or(""),
            elf_symbol(read_bytes(kElfDir + "/" + name + ".elf").value_or(""), "gfx_start_386")};
}

class ProcessorCheck : public testing::TestWithParam<std::tuple<std::string, Processor>> {};

TEST_P(ProcessorCheck, RefusesAnythingOlderThanThe386) {
    const auto& [name, processor] = GetParam();
    const Program program = load(name);
    ASSERT_GT(program.image.size(), 0x40u) << name << ".COM";
    ASSERT_TRUE(program.start_386.has_value()) << "no gfx_start_386 in " << name << ".elf";
    // A block of 0x1000 paragraphs is the full 64 KiB, the most that memory_need accepts as a
    // program's need.
    Machine machine(processor, program.image, 0x1000);
    const Outcome out = machine.run(*program.start_386);
    std::string trace;
    for (const std::string& step : out.trace) trace += step;
    // Checked before the outcome, so that a gap in the interpreter is reported as one, with the
    // addresses run so far, and not as a wrong decision about the processor.
    ASSERT_EQ(out.failure, "") << "after " << trace;
    // Compared whole: the line must be the only output, with CR LF before and after it.
    const std::string refusal = "\r\n" + name + " needs an 80386 or later processor.\r\n";
    if (processor == Processor::i80386) {
        EXPECT_TRUE(out.went_on) << "the 386 did not reach gfx_start_386; it printed "
                                 << out.printed;
        // Going on must also be silent, as anything printed here would appear at each normal
        // start.
        EXPECT_EQ(out.printed, "");
    } else {
        EXPECT_FALSE(out.went_on) << "the " << name_of(processor) << " went on to 32-bit code";
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.printed, refusal);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique: "GFXVEILOn80286".
std::string case_name(const testing::TestParamInfo<ProcessorCheck::ParamType>& info) {
    return std::get<0>(info.param) + "On" + name_of(std::get<1>(info.param));
}

// Two programs on four processors make eight tests. Each program name serves as the .COM name, the
// .elf name and the first word of the refusal, so all three must agree for a program added here.
INSTANTIATE_TEST_SUITE_P(Start, ProcessorCheck,
                         testing::Combine(testing::Values("GFXVEIL", "GFXLIFT"),
                                          testing::Values(Processor::i8086, Processor::i80186,
                                                          Processor::i80286, Processor::i80386)),
                         case_name);

}  // namespace
