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
    bool run(const Body& body, std::uint16_t& code) {
        static_assert(std::is_trivially_destructible_v<Body>);
        return run_opaque(&call<Body>, &body, code);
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
    // The body is called through a pointer, from a function of its own: code of the body
    // inlined next to the jump buffer could reuse the stack slots from which the landing after
    // a raise reloads its values.
    template <class Body>
    [[gnu::noinline]] static void call(const void* body) {
        (*static_cast<const Body*>(body))();
    }
    [[gnu::noinline]] bool run_opaque(void (*body)(const void*), const void* context,
                                      std::uint16_t& code);

    struct Point {
        void* jump_buffer[5];  // frame, resume address and stack, as the builtin keeps them
        std::uint16_t code;
        Point* enclosing;
    };

    Point* innermost_ = nullptr;
};

static_assert(std::is_trivially_destructible_v<CatchChain>);

}  // namespace gfx
