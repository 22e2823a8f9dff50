#include "frame.h"

#include "messages.h"

namespace gfx {
namespace en = error_number;

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

// A handle counts as redirected when it is a file, or a device that is not the console. A
// handle whose information cannot be had counts as redirected: nothing then waits for a key.
bool is_redirected(Dos& dos, Handle handle) {
    const DosResult<std::uint16_t> info = dos.get_device_info(handle);
    if (!info.ok()) return true;
    if ((info.value & device_info::is_character_device) == 0) return true;
    return (info.value & (device_info::console_input | device_info::console_output)) == 0;
}

// The failure a device failure becomes, given the extended error where DOS has one.
std::uint16_t critical_error_number(std::uint8_t failure_code, bool is_disk,
                                    std::uint16_t extended) {
    if (extended == dos_error::sharing_violation || extended == dos_error::lock_violation)
        return en::permission_denied;
    switch (failure_code) {
        case critical_code::write_protected: return en::permission_denied;
        case critical_code::unknown_unit: return en::device_unavailable;
        case critical_code::out_of_paper: return en::out_of_paper;
        case critical_code::write_fault: return en::device_fault;
        case critical_code::not_ready: return is_disk ? en::disk_not_ready : en::device_timeout;
        case critical_code::media_not_recognised:
            return is_disk ? en::disk_media_error : en::device_io_error;
        default: return en::device_io_error;
    }
}

}  // namespace

Program::Program(Dos& dos, const ModuleRecord& module)
    : dos_(dos), module_(module), files_(dos, *this) {}

void Program::start_program() {
    const DosVersion version = dos_.version();
    if (version.major < 2) dos_.terminate(0);  // DOS 1 cannot even be told why
    files_.set_dos_major(version.major);
    if (version.major == 2 && version.minor < 10) {
        startup_failed_ = true;
        raise(en::requires_newer_dos);
    }
    saved_handler_ = dos_.critical_error_handler();
    dos_.set_critical_error_handler(this);
    output_redirected_ = is_redirected(dos_, 1);
    input_redirected_ = is_redirected(dos_, 0);
    column_ = ConsoleColumn(dos_.screen_columns(), !output_redirected_);
    saved_break_state_ = dos_.break_checking();
    break_state_saved_ = true;
    dos_.set_break_checking(false);
}

void Program::new_line() {
    if (output_redirected_) {
        const std::uint8_t crlf[2] = {kCr, kLf};
        dos_.write(1, &crlf[0], 1);
        dos_.write(1, &crlf[1], 1);
    } else {
        dos_.screen_newline();
    }
    column_.line_break();
}

void Program::print_line(ByteView text) {
    if (!output_redirected_) column_.move_to(dos_.screen_column());
    if (!column_.at_line_start() && !column_.fits(text.size())) new_line();
    if (output_redirected_) {
        // One byte per write, results ignored: a full disk loses the line without a report.
        for (std::uint8_t b : text) {
            dos_.write(1, &b, 1);
            column_.advance(b);
        }
    } else if (!text.empty()) {
        dos_.screen_write(text);
        for (std::uint8_t b : text) column_.advance(b);
    }
    new_line();
}

void Program::arm_trap() {
    if (trap_ == TrapState::unarmed) trap_ = TrapState::armed;
}

// Entered inside the DOS call whose device failed; it leaves that call for good by raising.
void Program::on_critical_error(std::uint8_t failure_code, bool is_disk) {
    if (resetting_disks_) return;  // a failure of the reset itself is ignored
    if (failure_code == critical_code::write_protected) {
        resetting_disks_ = true;
        dos_.disk_reset();
        resetting_disks_ = false;
    }
    const std::uint16_t extended = files_.dos_major() >= 3 ? dos_.extended_error() : 0;
    // Left without an answer, DOS stays in its critical-error state until a call above 0Ch. The
    // version call, which that state allows, ends it before the calls that close the file.
    dos_.version();
    files_.release_interrupted();
    raise(critical_error_number(failure_code, is_disk, extended));
}

bool Program::trap_takes(std::uint16_t code) const {
    return trap_ == TrapState::armed && RunError{code}.is_plain();
}

void Program::raise(std::uint16_t code) {
    error_code_ = code;
    if (!catches_.has_catch_point()) abandon();
    catches_.raise(code);
}

// A device failure while the report or the key prompt is written (standard output redirected
// to a printer that is off) has no catch point left to go to; reporting it would write to the
// same device again. The end is cut short but still puts back what start-up changed.
void Program::abandon() {
    if (!startup_failed_) {
        if (break_state_saved_) dos_.set_break_checking(saved_break_state_);
        dos_.set_critical_error_handler(saved_handler_);
    }
    dos_.terminate(0);
}

void Program::report_text(ByteView text) {
    for (std::uint8_t b : text) dos_.console_output(b);
}

void Program::report_hex(std::uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        dos_.console_output(static_cast<std::uint8_t>(kDigits[(value >> shift) & 0xF]));
}

// The one-line report, character by character to standard output whatever the console is.
void Program::write_report(std::uint16_t code) {
    const std::uint8_t crlf[2] = {kCr, kLf};
    report_text(crlf);
    report_text(error_text(code));
    if (code == en::requires_newer_dos) {
        report_text(crlf);
        return;
    }
    report_text(message_text(message_key::in));
    if (module_.line_table != nullptr) {
        report_text(message_text(message_key::line));
        const LineEntry* entry = module_.line_table;
        while (entry->address != 0 && entry->address != site_.offset) ++entry;
        if (entry->address == 0) {
            report_text(message_text(message_key::no_line_number));
        } else {
            char digits[5];
            int n = 0;
            for (std::uint16_t line = entry->line; n == 0 || line != 0; line /= 10)
                digits[n++] = static_cast<char>('0' + line % 10);
            while (n > 0) dos_.console_output(static_cast<std::uint8_t>(digits[--n]));
            report_text(message_text(message_key::in));
        }
    }
    report_text(message_text(message_key::module));
    report_text(module_.module_name);
    report_text(message_text(message_key::at_address));
    report_hex(site_.segment);
    dos_.console_output(':');
    report_hex(site_.offset);
    report_text(crlf);
}

void Program::report_run_error(std::uint16_t code) {
    write_report(code);
    finish();
}

void Program::end_program() {
    error_code_ = 0;
    finish();
}

void Program::key_prompt() {
    const std::uint8_t crlf[2] = {kCr, kLf};
    report_text(crlf);
    report_text(message_text(message_key::key_prompt));
    // A short pause before the typed keys are discarded; its length is the processor's.
    volatile std::uint32_t spins = 0;
    while (spins < 200u * 1000u) spins = spins + 1;
    dos_.wait_for_key();
    report_text(crlf);
}

void Program::finish() {
    trap_ = TrapState::handling;
    // The file that failed is already released; the end goes on with the rest.
    std::uint16_t code = 0;
    while (!catches_.run([this] { files_.close_all(); }, code)) write_report(code);
    if (!startup_failed_) {
        if (error_code_ != 0 && !input_redirected_ && !output_redirected_) key_prompt();
        // A failure during start-up can come before the break state was read.
        if (break_state_saved_) dos_.set_break_checking(saved_break_state_);
        dos_.set_critical_error_handler(saved_handler_);
    }
    dos_.terminate(0);
}

void run_program(Dos& dos, const ProgramDefinition& definition) {
    Program program(dos, definition.module);
    std::uint16_t code = 0;
    const bool ran = program.catches_.run(
        [&] {
            program.start_program();
            definition.main_flow(program);
        },
        code);
    if (!ran) {
        if (definition.trap_handler == nullptr || !program.trap_takes(code))
            program.report_run_error(code);
        program.enter_trap_handler();
        if (!program.catches_.run([&] { definition.trap_handler(program); }, code))
            program.report_run_error(code);
    }
    program.end_program();
}

}  // namespace gfx
