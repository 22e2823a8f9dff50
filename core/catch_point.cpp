/*
 * Links a stack-held catch point around one body call.
 */
#include "catch_point.h"

namespace gfx {

bool CatchChain::run_opaque(void (*body)(const void*), const void* context, std::uint16_t& code) {
    Point point{};
    point.enclosing = innermost_;
    innermost_ = &point;
    // Zero at first; a raise lands here again with 1.
    if (__builtin_setjmp(point.jump_buffer) != 0) {
        innermost_ = point.enclosing;
        code = point.code;
        return false;
    }
    body(context);
    // Left linked, it would send a later raise into a dead frame.
    innermost_ = point.enclosing;
    return true;
}

}  // namespace gfx
