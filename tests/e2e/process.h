// Running a built program the way a BBS would: in a directory of its own, with no shell in
// between, and with every byte it writes to stdout kept for comparison.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// A fresh directory under the system's temporary directory; it goes away, with everything in
// it, when the object does.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The mode is set after writing, so a read-only file can be prepared too.
    void write_file(const std::string& name, std::string_view bytes, mode_t mode = 0644) const;
    std::optional<std::string> read_file(const std::string& name) const;
    // The names in the directory, sorted byte-wise, so a test sees what appeared beside a file.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

enum class StdoutTo {
    file,         // an unnamed regular file outside the working directory
    pipe,         // a pipe drained by the caller while the program runs
    closed_pipe,  // a pipe whose read end is closed before the program starts
};

struct RunOptions {
    std::vector<std::string> args;  // after argv[0], which is the binary's path
    StdoutTo stdout_to = StdoutTo::file;
    // RLIMIT_FSIZE for the program; it also bounds a stdout or stderr that is a file.
    std::optional<rlim_t> file_size_limit;
    // A program still running after this long is killed by SIGALRM rather than hanging CI.
    unsigned timeout_seconds = 60;
};

struct RunResult {
    bool exited = false;     // ended through exit, so exit_code is meaningful
    int exit_code = -1;
    int signal = 0;          // the signal that ended it, 0 when it exited
    std::string stdout_bytes;
    std::string stderr_bytes;  // always captured in a file, for tools that report there

    // "exit 0" or "killed by signal 13", for assertion messages.
    std::string describe() const;
};

// Runs `binary` with the working directory `dir` and stdin from /dev/null. SIGPIPE and SIGXFSZ
// start with their default action, whatever the test process does with them. Throws
// std::system_error when the program cannot be started at all.
RunResult run_program(const std::string& binary, const TempDir& dir,
                      const RunOptions& options = {});

// The full path of `name` found on PATH, or empty when it is not installed.
std::string find_on_path(const std::string& name);

}  // namespace e2e
