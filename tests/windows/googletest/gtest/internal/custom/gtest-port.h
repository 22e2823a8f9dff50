// GoogleTest's hook for a platform's own settings, put before its empty one on the include path
// where the C++ library has no std::mutex: MinGW-w64's win32 thread model, whose programs need
// no threading library beside them. GoogleTest's Notification is then the one thing that wants
// std::mutex; it only starts the threads of GoogleTest's own thread tests, which no test here
// runs, so a flag that the waiting thread polls does.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified_.store(true, std::memory_order_release); }
    void WaitForNotification() const {
        while (!notified_.load(std::memory_order_acquire)) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
