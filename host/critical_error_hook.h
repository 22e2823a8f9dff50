// The critical-error hook of the POSIX and Win32 layers, and the one rule of when a device
// failure reaches it. The handler leaves the call it is entered in for good, by the frame's
// raise, which need run no destructor: so it is entered only where none of the call's own
// objects is alive. A call that holds host paths or handles runs `deferring`, and a device
// failure it meets waits for the handler until the call has returned.
#pragma once

#include <cstdint>

#include "dos.h"

namespace gfx {

class CriticalErrorHook {
public:
    CriticalErrorHandler* handler() const { return handler_; }
    void set_handler(CriticalErrorHandler* handler) { handler_ = handler; }

    // A device failure: to the handler at once, or, inside `deferring`, once the call is over.
    void failed(std::uint8_t code, bool is_disk) {
        pending_ = true;
        code_ = code;
        is_disk_ = is_disk;
        if (!deferring_) deliver();
    }

    // Runs a call and hands a device failure it met to the handler afterwards.
    template <class Call>
    auto deferring(Call call) {
        deferring_ = true;
        const auto result = call();
        deferring_ = false;
        deliver();
        return result;
    }

private:
    void deliver() {
        if (!pending_) return;
        pending_ = false;
        if (handler_ != nullptr) handler_->on_critical_error(code_, is_disk_);
    }

    CriticalErrorHandler* handler_ = nullptr;
    bool deferring_ = false;
    bool pending_ = false;
    std::uint8_t code_ = 0;
    bool is_disk_ = true;
};

}  // namespace gfx
