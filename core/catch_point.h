// Raising without exceptions. A catch point is a jump buffer in the stack frame of the code that
// catches; a raise jumps straight back to the innermost one, skipping every frame in between.
// The freestanding DOS build has no C++ exceptions, and every other build uses the same jump so
// that its tests run the path DOS runs. Nothing skipped may need its destructor: the types that
// live across a raise are checked to be trivially destructible where they are defined.
#pragma once

#include <cstdint>
#include <type_traits>

namespace gfx {

class CatchChain {
public:
    // Runs the body under a new innermost catch point. Gives true when the body came back, false
    // when a raise ended it; the raised code is then in `code`.
    template <class Body>
    [[gnu::noinline]] bool run(const Body& body, std::uint16_t& code) {
        static_assert(std::is_trivially_destructible_v<Body>);
        Point point{};
        point.enclosing = innermost_;
        innermost_ = &point;
        if (__builtin_setjmp(point.jump_buffer) != 0) {
            innermost_ = point.enclosing;
            code = point.code;
            return false;
        }
        body();
        innermost_ = point.enclosing;
        return true;
    }

    bool has_catch_point() const { return innermost_ != nullptr; }

    // Jumps to the innermost catch point with the code; the caller makes sure there is one.
    [[noreturn]] void raise(std::uint16_t code) {
        Point* point = innermost_;
        point->code = code;
        __builtin_longjmp(point->jump_buffer, 1);
        __builtin_unreachable();
    }

private:
    struct Point {
        void* jump_buffer[5];  // frame, resume address and stack, as the builtin keeps them
        std::uint16_t code;
        Point* enclosing;
    };

    Point* innermost_ = nullptr;
};

static_assert(std::is_trivially_destructible_v<CatchChain>);

}  // namespace gfx
