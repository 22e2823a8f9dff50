// DOOR.SYS for the unit tests on the simulated DOS: where it and the marker lie, and the
// builders and reference model of tests/support/door_sys_files.h under the names they use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door_sys_files.h"

namespace gfx::test {

using Bytes = std::vector<std::uint8_t>;

inline const std::string kDoorSysPath = "C:\\DOOR.SYS";
inline const std::string kMarkerPath = "C:\\VGLX4817";

inline Bytes to_bytes(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string to_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The builders and the reference model of the rewrites, shared with every kind of test.
using support::lifted;
using support::partly_lifted;
using support::partly_veiled;
using support::veiled;
using namespace support::bbs;

}  // namespace gfx::test
