// The catch points that raising jumps to: the innermost one takes a raise, the code arrives,
// and each one is gone again once its body has ended either way.
#include "catch_point.h"

#include <gtest/gtest.h>

namespace gfx {
namespace {

// A raise from a few frames down, so that the jump skips frames that are still in use.
[[gnu::noinline]] void raise_at_depth(CatchChain& chain, int depth, std::uint16_t code) {
    volatile int frame_in_use = depth;
    if (frame_in_use < 0) return;
    if (frame_in_use > 0) raise_at_depth(chain, depth - 1, code);
    chain.raise(code);
}

TEST(catch_point, ABodyThatEndsGivesTrueAndLeavesNoCatchPoint) {
    CatchChain chain;
    std::uint16_t code = 7;
    int runs = 0;
    EXPECT_TRUE(chain.run([&] { ++runs; }, code));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(code, 7);  // untouched
    EXPECT_FALSE(chain.has_catch_point());
}

TEST(catch_point, ARaiseFromDeepDownArrivesWithItsCode) {
    for (const std::uint16_t raised :
         {std::uint16_t{1}, std::uint16_t{75}, std::uint16_t{0x9800}}) {
        CatchChain chain;
        std::uint16_t code = 0;
        bool after_raise = false;
        EXPECT_FALSE(chain.run(
            [&] {
                raise_at_depth(chain, 20, raised);
                after_raise = true;
            },
            code));
        EXPECT_EQ(code, raised);
        EXPECT_FALSE(after_raise);
        EXPECT_FALSE(chain.has_catch_point());
    }
}

TEST(catch_point, TheInnermostCatchPointTakesTheRaiseAndTheOuterOneStaysArmed) {
    CatchChain chain;
    std::uint16_t outer_code = 0;
    std::uint16_t inner_code = 0;
    int inner_failures = 0;
    const bool outer_ended = chain.run(
        [&] {
            // The frame's end: the same catch point is set again after each raise.
            while (!chain.run([&] { raise_at_depth(chain, 3, 61); }, inner_code))
                if (++inner_failures == 3) break;
            raise_at_depth(chain, 5, 53);
        },
        outer_code);
    EXPECT_FALSE(outer_ended);
    EXPECT_EQ(inner_failures, 3);
    EXPECT_EQ(inner_code, 61);
    EXPECT_EQ(outer_code, 53);
    EXPECT_FALSE(chain.has_catch_point());
}

}  // namespace
}  // namespace gfx
