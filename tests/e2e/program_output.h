// What the two programs write to a redirected standard output, byte for byte: every line
// ends with CR LF, and a report begins with one.
#pragma once

#include <string>

namespace e2e {

inline const std::string kCrLf = "\r\n";

// The blank first line and the banner, with which every run begins.
inline const std::string kVeilBanner =
    "\r\nGFXVEIL 1.0 - hides RIP graphics in DOOR.SYS before a door runs\r\n";
inline const std::string kLiftBanner =
    "\r\nGFXLIFT 1.0 - restores RIP graphics in DOOR.SYS after a door\r\n";

inline const std::string kEnabled = "RIP graphics enabled, DOOR.SYS being changed!\r\n";
inline const std::string kNotEnabled = "RIP graphics not enabled, DOOR.SYS not changed.\r\n";
inline const std::string kChanged = "DOOR.SYS was changed, RIP graphics being re-enabled!\r\n";
inline const std::string kNotChanged = "DOOR.SYS was not changed, exiting...\r\n";

// The lines after the banner of a complete run.
inline const std::string kEnabledRun = kEnabled + kCrLf;
inline const std::string kChangedRun = kChanged + kCrLf;
// GFXLIFT's trap handler: its own line and the blank line.
inline const std::string kNotChangedRun = kNotChanged + kCrLf;
// The marker was consumed, then something failed.
inline const std::string kChangedThenFailed = kChanged + kNotChangedRun;

// GFXVEIL traps nothing, so its failures end in this report.
inline std::string veil_report(const std::string& error, const std::string& address) {
    return "\r\n" + error + " in module GFXVEIL  at address " + address + "\r\n";
}

}  // namespace e2e
