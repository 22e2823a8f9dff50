// The memory blocks in which the DOS programs are started, for every DOS the tests run on: the
// block that DOS gives a .COM program can be smaller than its 64 KB segment, and a program must
// then either run inside it or refuse with one line, touching nothing.
//
// A runner makes a free block of the row's size the largest one, runs the program there (the
// harness's /H does this) and checks that the memory after the block and the chain of memory
// control blocks are unchanged afterwards. A row that runs gives what the same run gives with a
// full segment; a row that is refused gives memory_refusal() alone and leaves every file as it
// was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace dos_e2e {

struct MemoryCase {
    std::string name;
    std::string program;       // "GFXVEIL" or "GFXLIFT"
    std::uint16_t paragraphs;  // the block DOS gives the program, counted from its PSP
    bool runs;                 // false: refused for want of memory
};

// The need that the build wrote beside the program (<name>.MEM, in paragraphs).
inline std::optional<std::uint16_t> memory_need(const std::filesystem::path& com_dir,
                                                const std::string& program) {
    std::ifstream in(com_dir / (program + ".MEM"));
    unsigned long paragraphs = 0;
    if (!(in >> paragraphs) || paragraphs == 0 || paragraphs > 0x1000) return std::nullopt;
    return static_cast<std::uint16_t>(paragraphs);
}

// The part of the need that is the stack's reserve, in bytes, at the top of the need.
inline std::optional<std::uint16_t> stack_reserve(const std::filesystem::path& com_dir,
                                                  const std::string& program) {
    std::ifstream in(com_dir / (program + ".MEM"));
    unsigned long paragraphs = 0;
    unsigned long bytes = 0;
    if (!(in >> paragraphs >> bytes) || bytes == 0 || bytes >= paragraphs * 16) return std::nullopt;
    return static_cast<std::uint16_t>(bytes);
}

// The one line of a refusal: the need in KB (1024 bytes), rounded up.
inline std::string memory_refusal(const std::string& program, std::uint16_t need) {
    return "\r\n" + program + " needs " + std::to_string((need + 63) / 64) +
           " KB of free memory.\r\n";
}

// The smallest block that works and one paragraph less, for each program; for GFXVEIL, the
// larger of the two, blocks from 16 KiB to 64 KiB less one paragraph as well.
inline std::vector<MemoryCase> memory_cases(std::uint16_t veil_need, std::uint16_t lift_need) {
    std::vector<MemoryCase> cases;
    const auto add = [&](const std::string& name, const std::string& program,
                         std::uint16_t paragraphs, std::uint16_t need) {
        cases.push_back({name, program, paragraphs, paragraphs >= need});
    };
    for (const auto& [program, need] : {std::pair{std::string("GFXVEIL"), veil_need},
                                        std::pair{std::string("GFXLIFT"), lift_need}}) {
        const std::string prefix = program == "GFXVEIL" ? "Gfxveil" : "Gfxlift";
        add(prefix + "InTheSmallestBlock", program, need, need);
        add(prefix + "InOneParagraphLess", program, static_cast<std::uint16_t>(need - 1), need);
        add(prefix + "In64KiBLessOneParagraph", program, 0xFFF, need);
    }
    for (const std::uint16_t kib : {16, 18, 24, 32, 48})
        add("GfxveilIn" + std::to_string(kib) + "KiB", "GFXVEIL",
            static_cast<std::uint16_t>(kib * 64), veil_need);
    return cases;
}

}  // namespace dos_e2e
