// The process on MS-DOS: the version, the critical-error hook (INT 24h), break checking, the
// disk reset, the current drive and directory, the extended error and the end of the process.
// The mapping is described in msdos_dos.h.
#include "msdos_dos.h"

#include <type_traits>

#include "msdos_calls.h"

namespace gfx {
namespace {

using msdos::dos_call;
using msdos::high;
using msdos::low;
using msdos::near_offset;
using msdos::Registers;
using msdos::word;

constexpr std::uint8_t kCriticalErrorVector = 0x24;

// The machine the program runs on has one DOS: the INT 24h entry finds it here.
MsDos* g_critical_error_dos = nullptr;

// A DOS call: the error number on failure, else none.
DosError call(Registers& r) { return msdos::gfx_interrupt_21(&r) ? r.ax : dos_error::none; }

Registers function(std::uint8_t number, std::uint8_t al = 0) {
    Registers r;
    r.ax = word(number, al);
    return r;
}

// A critical error raised inside a DOS call skips the frames of this layer too.
static_assert(std::is_trivially_destructible_v<Registers>);

}  // namespace

extern "C" [[gnu::regparm(0)]] void gfx_critical_error(std::uint32_t flags, std::uint32_t code,
                                                       std::uint32_t attributes) {
    if (g_critical_error_dos != nullptr)
        g_critical_error_dos->critical_error(static_cast<std::uint8_t>(flags),
                                             static_cast<std::uint16_t>(code),
                                             static_cast<std::uint16_t>(attributes));
}

void MsDos::critical_error(std::uint8_t flags, std::uint16_t code, std::uint16_t attributes) {
    if (window_.in_call()) window_.abandon();
    if (handler_ == nullptr) return;
    const bool character_device = (flags & 0x80) != 0 && (attributes & 0x80) == 0;
    handler_->on_critical_error(low(code), !character_device);
}

DosVersion MsDos::version() {
    const std::uint16_t ax = dos_call(0x3000).ax;
    dos1_ = low(ax) < 2;  // DOS 1 knows no function 30h and leaves AL at 0
    return {low(ax), high(ax)};
}

void MsDos::set_critical_error_handler(CriticalErrorHandler* handler) {
    Registers r = function(0x35, kCriticalErrorVector);
    if (handler != nullptr) {
        if (!vector_saved_) {
            msdos::gfx_interrupt_21(&r);
            saved_vector_offset_ = r.bx;
            saved_vector_segment_ = r.es;
            vector_saved_ = true;
        }
        g_critical_error_dos = this;
        r.dx = static_cast<std::uint16_t>(
            reinterpret_cast<std::uintptr_t>(&msdos::gfx_critical_error_entry));
    } else {
        if (!vector_saved_) return;
        r.dx = saved_vector_offset_;
        r.ds = saved_vector_segment_;
    }
    r.ax = word(0x25, kCriticalErrorVector);
    msdos::gfx_interrupt_21(&r);
    handler_ = handler;
}

bool MsDos::break_checking() {
    if (!break_known_) {
        break_on_ = low(dos_call(0x3300).dx) != 0;
        break_known_ = true;
    }
    return break_on_;
}

void MsDos::set_break_checking(bool on) {
    if (break_known_ && break_on_ == on) return;
    dos_call(0x3301, 0, 0, on ? 1 : 0);
    break_on_ = on;
    break_known_ = true;
}

void MsDos::disk_reset() {
    window_.write_back();
    dos_call(0x0D00);
}

void MsDos::end_process(std::uint8_t exit_code) {
    flush_output();
    window_.write_back();
    if (dos1_) asm volatile("int $0x20");
    msdos::end_process(exit_code);
}

std::uint8_t MsDos::current_drive() {
    if (drive_ == unknown_drive) drive_ = low(dos_call(0x1900).ax);
    return drive_;
}

// DOS writes the directory, NUL-terminated, into the 64 bytes of the one it keeps.
DosError MsDos::current_directory(std::uint8_t drive, DirectoryName& directory) {
    if (drive != directory_drive_) {
        directory_drive_ = unknown_drive;
        Registers r = function(0x47);
        r.dx = drive;
        r.si = near_offset(directory_.data());
        if (const DosError error = call(r); error != dos_error::none) {
            directory.clear();
            return error;
        }
        std::size_t n = 0;
        while (n < DirectoryName::capacity && directory_[n] != 0) ++n;
        directory_.resize(n);
        directory_drive_ = drive;
    }
    directory = directory_;
    return dos_error::none;
}

std::uint16_t MsDos::extended_error() {
    Registers r = function(0x59);
    r.bx = 0;
    msdos::gfx_interrupt_21(&r);
    return r.ax;
}

}  // namespace gfx
