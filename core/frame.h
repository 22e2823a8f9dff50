// The frame every main flow runs in: the start-up checks, console output, the one place where
// failures are raised, the report of an untrapped failure, and the end of the program.
#pragma once

#include <cstdint>

#include "bytes.h"
#include "catch_point.h"
#include "console_column.h"
#include "dos.h"
#include "files.h"
#include "run_error.h"

namespace gfx {

// Where in a program a call was made, shown as ssss:oooo in a report. The segment names the
// code part (main flow or trap handler); the offset is the step of that part in its high byte
// and the call within the step in its low byte, so 0001:0602 is the main flow's step 6.2.
// 0000:0000 is the frame's own start, before the main flow's first call.
struct CallSite {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

inline constexpr std::uint16_t kMainFlowSegment = 0x0001;
inline constexpr std::uint16_t kTrapHandlerSegment = 0x0002;

constexpr CallSite main_step(std::uint8_t step, std::uint8_t call = 0) {
    return {kMainFlowSegment, static_cast<std::uint16_t>(step << 8 | call)};
}
constexpr CallSite handler_step(std::uint8_t step) {
    return {kTrapHandlerSegment, static_cast<std::uint16_t>(step << 8)};
}

// A line-number table: (code address, line number) pairs, ended by an address of 0.
struct LineEntry {
    std::uint16_t address;
    std::uint16_t line;
};

struct ModuleRecord {
    ByteView module_name;         // eight characters, space-padded
    const LineEntry* line_table;  // null when the module has none
};

class Program;
struct ProgramDefinition;

// Runs a program from start to end; never returns.
[[noreturn]] void run_program(Dos& dos, const ProgramDefinition& definition);

struct ProgramDefinition {
    ModuleRecord module;
    void (*main_flow)(Program&);     // ends with end_program
    void (*trap_handler)(Program&);  // null for a program that traps nothing
};

class Program final : public ErrorRaiser, public CriticalErrorHandler {
public:
    Program(Dos& dos, const ModuleRecord& module);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    FileLayer& files() { return files_; }

    // The main flow names each call it makes, so that a report can tell where it failed.
    void at(CallSite site) { site_ = site; }

    void print_line(ByteView text);

    // GFXLIFT's trap takes plain failures from here until the end begins.
    void arm_trap();

    void on_critical_error(std::uint8_t failure_code, bool is_disk) override;

    // The regular end of a main flow or a trap handler.
    [[noreturn]] void end_program();

    std::uint16_t error_code() const { return error_code_; }
    bool output_redirected() const { return output_redirected_; }
    bool input_redirected() const { return input_redirected_; }

private:
    friend void run_program(Dos& dos, const ProgramDefinition& definition);
    [[noreturn]] void raise(std::uint16_t code) override;
    enum class TrapState : std::uint8_t { unarmed, armed, handling };

    void start_program();
    bool trap_takes(std::uint16_t code) const;
    void enter_trap_handler() { trap_ = TrapState::handling; }
    [[noreturn]] void report_run_error(std::uint16_t code);
    void write_report(std::uint16_t code);
    void report_text(ByteView text);
    void report_hex(std::uint16_t value);
    void new_line();
    void key_prompt();
    [[noreturn]] void finish();
    [[noreturn]] void abandon();

    // The small members first and the file layer with its tables last, so that the frequent
    // accesses (the call site at each step) take short offsets.
    Dos& dos_;
    CatchChain catches_;
    CallSite site_{};
    std::uint16_t error_code_ = 0;
    bool output_redirected_ = true;
    bool input_redirected_ = true;
    bool startup_failed_ = false;
    bool resetting_disks_ = false;
    bool saved_break_state_ = false;
    bool break_state_saved_ = false;
    TrapState trap_ = TrapState::unarmed;
    ConsoleColumn column_{ConsoleColumn::default_width, false};
    CriticalErrorHandler* saved_handler_ = nullptr;
    ModuleRecord module_;
    FileLayer files_;
};

// Everything the frame keeps lives across a raise, which runs no destructor.
static_assert(std::is_trivially_destructible_v<Program>);
static_assert(std::is_trivially_destructible_v<ProgramDefinition>);

}  // namespace gfx
