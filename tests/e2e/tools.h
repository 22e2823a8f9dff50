// The two programs, for the tests whose tables hold runs of both. The including test defines
// GFXVEIL_BINARY and GFXLIFT_BINARY.
#pragma once

#include <string>

#include "transcripts.h"

namespace e2e {

enum class Tool { gfxveil, gfxlift };

inline const std::string& binary_of(Tool tool) {
    static const std::string gfxveil = GFXVEIL_BINARY;
    static const std::string gfxlift = GFXLIFT_BINARY;
    return tool == Tool::gfxveil ? gfxveil : gfxlift;
}

// The blank line and banner with which a run of the tool begins.
inline const std::string& banner_of(Tool tool) {
    return tool == Tool::gfxveil ? gfx::support::kVeilBanner : gfx::support::kLiftBanner;
}

}  // namespace e2e
