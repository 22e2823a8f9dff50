// The hosts the end-to-end tests run the programs on, and which cases apply to which. One
// table of cases serves them all: a case that shows something only one host has (a symbolic
// link or a POSIX lock; a file another Windows program holds without sharing) says so.
#pragma once

#include <cstdint>

namespace e2e {

enum class Host : std::uint8_t { posix, windows };

struct Hosts {
    bool posix = true;
    bool windows = true;
    bool has(Host host) const { return host == Host::posix ? posix : windows; }
};

inline constexpr Hosts kEveryHost{};
inline constexpr Hosts kPosixOnly{true, false};
inline constexpr Hosts kWindowsOnly{false, true};

// The tests of a Windows build run the .exe files under Wine; GFX_E2E_EMULATOR names it.
#ifdef GFX_E2E_EMULATOR
inline constexpr Host kThisHost = Host::windows;
inline constexpr const char* kEmulator = GFX_E2E_EMULATOR;
#else
inline constexpr Host kThisHost = Host::posix;
inline constexpr const char* kEmulator = nullptr;
#endif

// The tests of an ARM build run the programs under qemu-user, through launchers that start
// them there; GFX_E2E_UNDER_QEMU says so.
#if defined(GFX_E2E_UNDER_QEMU) && GFX_E2E_UNDER_QEMU
inline constexpr bool kUnderQemu = true;
#else
inline constexpr bool kUnderQemu = false;
#endif

}  // namespace e2e
