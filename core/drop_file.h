// DOOR.SYS's graphics line (line 20) and the change marker. The graphics line begins right
// after the 19th CR LF pair; only its first bytes are ever looked at or rewritten.
#pragma once

#include <cstdint>

#include "bytes.h"
#include "files.h"

namespace gfx {

// Positions of the scan are 16-bit, so the graphics line must begin by this position.
inline constexpr std::int16_t kLastScanPosition = 32767;

inline constexpr ByteView kRip = byte_literal<"RIP">;
inline constexpr ByteView kGr = byte_literal<"GR">;
inline constexpr ByteView kDoorSysName = byte_literal<"DOOR.SYS">;
inline constexpr ByteView kMarkerName = byte_literal<"VGLX4817">;

std::int16_t find_graphics_line(FileLayer& files, FileNumber number);
bool graphics_line_starts_with(FileLayer& files, FileNumber number, std::int16_t position,
                               ByteView value);

// The longest DOOR.SYS the rewrites take. Every position a rewrite passes through, the one after
// its last transfer included, must be a 32-bit signed 1-based position: hiding ends with the
// position after the file's last byte, length + 1. A longer file is refused with "Bad record
// number" before either rewrite writes anything.
inline constexpr std::int32_t kLongestRewritable = INT32_MAX - 1;

// "RIP" at the position becomes "GR" and the rest of the file moves one byte towards the start;
// the length stays and the last byte then stands twice.
void veil_rip(FileLayer& files, FileNumber number, std::int16_t position);

// "GR" at the position becomes "RIP" and the rest moves one byte towards the end, dropping the
// byte before the last: the exact inverse of veil_rip.
void lift_rip(FileLayer& files, FileNumber number, std::int16_t position);

// Leaves the marker in the current directory, empty, and file number 1 free again.
void create_marker(FileLayer& files);

}  // namespace gfx
