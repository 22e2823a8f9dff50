// A case this host has but this machine cannot run, for want of a tool or a privilege: on a
// developer's machine it skips, saying why; where CI=true it fails, since CI installs every tool
// and runs as root, so that a skip there would hide a case nobody ran. Cases that are not a case
// of the host (or mean nothing in the build) skip with GTEST_SKIP() everywhere.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace e2e {

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace e2e

// Ends the test: GFX_CANNOT_RUN_HERE("strace is not installed") or, streamed as after
// GTEST_SKIP(), GFX_CANNOT_RUN_HERE("strace may not trace here: " << output).
#define GFX_CANNOT_RUN_HERE(reason)                                                   \
    do {                                                                              \
        if (::e2e::in_ci()) GTEST_FAIL() << "CI must run this case, but: " << reason; \
        GTEST_SKIP() << reason;                                                       \
    } while (0)
