// Running a built program the way a BBS would: in a directory of its own, with no shell in
// between, and with every byte it writes to stdout kept for comparison.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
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
    file,              // an unnamed regular file outside the working directory
    pipe,              // a pipe drained by the caller while the program runs
    closed_pipe,       // a pipe whose read end is closed before the program starts
    closed,            // no descriptor 1 at all: the program's first file may take its number
    dev_full,          // /dev/full, a character device on which every write fails with ENOSPC
    hung_up_terminal,  // a pseudo-terminal whose other end is closed: every write fails with EIO
    given,             // RunOptions::stdout_fd, which the caller keeps and reads itself
};

// A user and group to run the program as, for tests that need permissions root would bypass.
struct Identity {
    uid_t uid;
    gid_t gid;
};

struct RunOptions {
    std::vector<std::string> args;  // after argv[0], which is the binary's path
    bool stdin_closed = false;      // no descriptor 0 at all, as `<&-` leaves it; else /dev/null
    StdoutTo stdout_to = StdoutTo::file;
    int stdout_fd = -1;  // for StdoutTo::given: shared with the program, offset and all
    // RLIMIT_FSIZE for the program; it also bounds a stdout or stderr that is a file.
    std::optional<rlim_t> file_size_limit;
    // A program still running after this long is killed by SIGALRM rather than hanging CI.
    unsigned timeout_seconds = 60;
    // Switched to in the child, supplementary groups dropped, before it enters the directory.
    std::optional<Identity> run_as;
    // The file mode creation mask of the program; the test's own when not given.
    std::optional<mode_t> umask;
};

struct RunResult {
    bool exited = false;  // ended through exit, so exit_code is meaningful
    int exit_code = -1;
    int signal = 0;  // the signal that ended it, 0 when it exited
    std::string stdout_bytes;
    std::string stderr_bytes;    // always captured in a file, for tools that report there
    long peak_resident_kib = 0;  // the most memory the program held in RAM at once

    // "exit 0" or "killed by signal 13", for assertion messages.
    std::string describe() const;
};

// Runs `binary` with the working directory `dir` and stdin from /dev/null. SIGPIPE and SIGXFSZ
// start with their default action, whatever the test process does with them, but for SIGXFSZ
// under Wine, which starts ignored. Throws
// std::system_error when the program cannot be started at all.
RunResult run_program(const std::string& binary, const TempDir& dir,
                      const RunOptions& options = {});

// A program on a pseudo-terminal, as a caller's session would run it: a session of its own
// with the terminal as its controlling terminal, and standard output and error (and standard
// input unless asked otherwise) on it. The test plays the terminal: it reads what the program
// writes, types keys, and looks at the terminal's modes. Nothing interprets the bytes, so the
// output is exactly what the line discipline hands to a terminal.
struct PtyOptions {
    bool stdin_from_null = false;
    bool stdout_to_null = false;  // standard output on /dev/null, standard error on the terminal
    // Printable keys typed before the program starts, without Enter: their echo is read back
    // and dropped, and they wait in the terminal's input as keys typed ahead do.
    std::string typed_ahead;
    unsigned short columns = 80;
    unsigned short rows = 24;
    unsigned timeout_seconds = 60;  // as in RunOptions
    // Off is `stty -opost`: the terminal hands on every byte as written, "\n" too.
    bool output_processing = true;
    // O_NONBLOCK on the terminal's open file, which the program's descriptors share, as a
    // caller's shell or an earlier program may have left it.
    bool nonblocking = false;
};

class PtySession {
public:
    // Starts `binary` in `dir`. The terminal starts in the modes of a login terminal:
    // canonical input with echo and signals, and output that turns "\n" into "\r\n".
    PtySession(const std::string& binary, const TempDir& dir, const PtyOptions& options = {});
    ~PtySession();  // kills a program still running, so that no test leaves one behind
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Collects output until it contains `text` or `within` has passed; true when it does.
    bool read_until(std::string_view text, std::chrono::milliseconds within);
    // Collects output for `span`, however much or little arrives.
    void read_for(std::chrono::milliseconds span);
    // Waits until the terminal is no longer in canonical mode, collecting output meanwhile;
    // true when it came to that within the time.
    bool wait_for_raw_mode(std::chrono::milliseconds within);
    // Writes to the terminal as a caller typing.
    void type(std::string_view keys);
    // Types `key` again and again until the program ends, as a caller would press a key
    // until something happens: the key wait discards keys typed before it. True when the
    // program ended within the time.
    bool type_until_end(std::string_view key, std::chrono::milliseconds within);
    bool running();
    // Waits for the end, collecting output, then collects what the terminal still holds.
    // True when the program ended within the time.
    bool wait(std::chrono::milliseconds within);

    const std::string& output() const { return output_; }
    // Meaningful once wait() has returned true; stdout_bytes holds the output.
    const RunResult& result() const { return result_; }
    // The terminal's current modes, read through a descriptor the test keeps open on it.
    termios modes() const;
    // The modes the terminal was given before the program started; a program that is quick
    // may have changed them before the test first looks.
    const termios& starting_modes() const { return starting_modes_; }
    // The file status flags (O_NONBLOCK and the like) the program's descriptors share.
    int status_flags() const;

private:
    void start(const std::string& binary, const TempDir& dir, const PtyOptions& options);
    void close_terminal();
    void collect(int timeout_ms);

    int master_ = -1;
    int slave_ = -1;  // kept open so that the terminal outlives the program
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string output_;
    RunResult result_;
    termios starting_modes_{};
};

// A copy of `binary` in `into`, made reachable for every user, for runs as another user
// wherever the build tree lies.
std::string reachable_copy(const std::string& binary, const TempDir& into);

// The full path of `name` found on PATH, or empty when it is not installed.
std::string find_on_path(const std::string& name);

}  // namespace e2e
