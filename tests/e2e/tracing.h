// What the tests that run a program under strace share.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace e2e {

// strace options that start the traced program with leak checking off and every other check of
// ASAN_OPTIONS as the test run sets them: LeakSanitizer's check at the exit stops the program's
// threads with ptrace, which a process that strace traces cannot do, so a sanitized program
// would fail there. A program built without the sanitizers never reads the variable.
inline std::vector<std::string> traced_environment() {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string value = options != nullptr && *options != '\0' ? std::string(options) + ":" : "";
    return {"-E", "ASAN_OPTIONS=" + value + "detect_leaks=0"};
}

// strace's arguments: the environment above, then `args`.
inline std::vector<std::string> strace_args(std::vector<std::string> args) {
    std::vector<std::string> all = traced_environment();
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace e2e
