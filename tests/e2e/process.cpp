/*
 * Starts a program in a forked child and gathers how it ended and what it wrote, either in one
 * call that runs it to its end or in a session that drives it on a pseudo-terminal. Both build
 * argv before the fork, let the child arrange its descriptors and exec, and learn of a failed
 * start through a close-on-exec pipe that carries the child's errno. The one call then reaps the
 * child and reads the captured output. The session pulls output in short polls while a test waits
 * for something, so its output grows only during such calls.
 */
#include "process.h"

#include "hosts.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace e2e {
namespace {

// Reads errno at the moment of the call, so it has to follow the failed call directly, before
// another one can overwrite the value.
[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Closes a descriptor when it goes out of scope, so an exception leaks none.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // The source is left with -1, so exactly one object closes the descriptor.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this check a self-move would close the descriptor it is meant to keep.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Descriptors the parent keeps must not leak into the program; dup2 clears the flag on the
// copies the child does want.
void set_close_on_exec(int fd) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) throw_errno("fcntl");
}

void make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe(fds) != 0) throw_errno("pipe");
    // Both ends get an owner before the first call that can throw, so a failing fcntl still closes
    // the two of them.
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
    set_close_on_exec(read_end.get());
    set_close_on_exec(write_end.get());
}

// An unlinked file, so that captured output never shows up in any directory.
Fd anonymous_file() {
    // mkstemp replaces the X's in place, so the name must be a writable string, and the unlink
    // below then uses the finished name.
    std::string name = (std::filesystem::temp_directory_path() / "gfx_e2e_out_XXXXXX").string();
    Fd fd(::mkstemp(name.data()));
    if (fd.get() < 0) throw_errno("mkstemp");
    ::unlink(name.c_str());
    set_close_on_exec(fd.get());
    return fd;
}

// The terminal end of a pseudo-terminal whose other end is gone, as a caller's line that hung
// up leaves it: the kernel hangs the terminal up, and every write to it fails with EIO.
Fd hung_up_terminal() {
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0) throw_errno("posix_openpt");
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) throw_errno("grantpt");
    const char* name = ::ptsname(master.get());
    if (name == nullptr) throw_errno("ptsname");
    Fd terminal(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (terminal.get() < 0) throw_errno(std::string("open ") + name);
    master.reset();
    return terminal;
}

// Returns only at end of file. On a pipe that comes when the last write end is closed, so the
// caller must have closed its own copy first.
std::string read_all(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_errno("read");
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string read_file_from_start(int fd) {
    // The child writes through a duplicate of this descriptor and so shares its offset, which
    // stands at the end of the output afterwards. Without the rewind the read would find nothing.
    if (::lseek(fd, 0, SEEK_SET) < 0) throw_errno("lseek");
    return read_all(fd);
}

// Tells the parent why the child could not become the program.
[[noreturn]] void exit_with_errno(int error_fd) {
    // Saved first, because the write below may change errno. The int is sent as raw bytes, and
    // throw_if_not_started puts it together again.
    const int err = errno;
    [[maybe_unused]] const ssize_t n = ::write(error_fd, &err, sizeof err);
    ::_exit(127);
}

// Only async-signal-safe calls from here on: the child of a fork may not allocate.
[[noreturn]] void exec_child(const char* binary, char* const argv[], const char* directory,
                             int stdin_fd, int stdout_fd, int stderr_fd, int error_fd,
                             const RunOptions& options) {
    auto fail = [error_fd]() { exit_with_errno(error_fd); };
    if ((options.stdin_closed ? ::close(0) != 0 : ::dup2(stdin_fd, 0) < 0) ||
        ::dup2(stderr_fd, 2) < 0)
        fail();
    // A negative stdout_fd is how run_program asks for no descriptor 1 at all.
    if (stdout_fd >= 0 ? ::dup2(stdout_fd, 1) < 0 : ::close(1) != 0) fail();
    // The order matters: dropping groups and changing the group need privileges that setuid gives
    // up, so the user changes last.
    if (options.run_as) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(options.run_as->gid) != 0 ||
            ::setuid(options.run_as->uid) != 0)
            fail();
    }
    // Done as the new user when run_as is set. A TempDir starts with mode 0700, so it must have
    // been opened up before another unprivileged user can enter it.
    if (::chdir(directory) != 0) fail();
    if (options.umask) ::umask(*options.umask);
    if (options.file_size_limit) {
        // Soft and hard limit are both set, so an unprivileged program cannot raise its limit
        // again.
        const struct rlimit limit = {*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail();
    }
    // Ignored signals stay ignored across exec; the program must cope with the defaults. A
    // Windows program knows no SIGXFSZ and Wine leaves it at its default, which would end the
    // process; under Wine it starts ignored, so that a write past the limit fails as a write.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, kEmulator != nullptr ? SIG_IGN : SIG_DFL);
    ::signal(SIGALRM, SIG_DFL);
    // The signal mask survives exec too. A SIGALRM blocked by the test process would otherwise
    // stay pending, and the timeout below would not end the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::alarm(options.timeout_seconds);
    ::execv(binary, argv);
    // Reached only when execv fails, since on success it does not return.
    exit_with_errno(error_fd);
}

// argv for execv, built before the fork because the child may not allocate.
// A Windows program (an .exe) runs under the emulator, which takes its path as its first
// argument.
class Command {
public:
    Command(const std::string& binary, const std::vector<std::string>& args) : strings_{binary} {
        if (kEmulator != nullptr && binary.ends_with(".exe"))
            strings_.insert(strings_.begin(), kEmulator);
        strings_.insert(strings_.end(), args.begin(), args.end());
        // Pointers are taken only once strings_ is complete, because a later insertion could move
        // the strings. With an emulator, "a.exe" and the argument "x" become emulator, "a.exe",
        // "x" and the closing null pointer that execv needs.
        for (std::string& arg : strings_) pointers_.push_back(arg.data());
        pointers_.push_back(nullptr);
    }
    char* const* argv() { return pointers_.data(); }
    // This is the emulator when there is one. execv does not search PATH, so it has to be a usable
    // path and not a bare command name.
    const char* path() const { return strings_.front().c_str(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// What a child that could not become the program sent through its error pipe.
void throw_if_not_started(const std::string& exec_error, const std::string& binary) {
    // An empty string means that exec succeeded and closed the pipe. Under an emulator this covers
    // only the start of the emulator itself; trouble it has with the program shows up in the exit
    // status.
    if (exec_error.size() != sizeof(int)) return;
    int err;
    std::copy(exec_error.begin(), exec_error.end(), reinterpret_cast<char*>(&err));
    throw std::system_error(err, std::generic_category(), "cannot start " + binary);
}

void record_status(RunResult& result, int status) {
    // A program that exits with 3 gives exited and exit_code 3 and leaves signal at 0. One killed
    // by the timeout leaves exit_code at -1 and has SIGALRM in signal.
    result.exited = WIFEXITED(status);
    if (result.exited) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

TempDir::TempDir() {
    std::string name = (std::filesystem::temp_directory_path() / "gfx_e2e_XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw_errno("mkdtemp");
    path_ = name;
}

TempDir::~TempDir() {
    // A failed cleanup is dropped, since an exception leaving a destructor would end the test
    // process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write_file(const std::string& name, std::string_view bytes, mode_t mode) const {
    const std::filesystem::path file = path_ / name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    // Setting the mode explicitly keeps the test's umask from taking bits out of it.
    if (::chmod(file.c_str(), mode) != 0) throw_errno("chmod " + file.string());
}

std::optional<std::string> TempDir::read_file(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    // A file that cannot be opened gives nullopt, whatever the reason; an empty file gives an
    // empty string.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so without the sort comparisons would depend on
    // the file system.
    std::sort(names.begin(), names.end());
    return names;
}

std::string RunResult::describe() const {
    std::ostringstream text;
    if (exited)
        text << "exit " << exit_code;
    else
        text << "killed by signal " << signal;
    return text.str();
}

RunResult run_program(const std::string& binary, const TempDir& dir, const RunOptions& options) {
    // Everything the child needs is built before the fork.
    Command command(binary, options.args);
    const std::string directory = dir.path().string();

    Fd stdin_fd(::open("/dev/null", O_RDONLY));
    if (stdin_fd.get() < 0) throw_errno("open /dev/null");
    set_close_on_exec(stdin_fd.get());
    // Both start at -1. For StdoutTo::closed stdout_write stays so, which tells exec_child to
    // close descriptor 1.
    Fd stdout_read, stdout_write;
    if (options.stdout_to == StdoutTo::file) {
        stdout_write = anonymous_file();
    } else if (options.stdout_to == StdoutTo::dev_full) {
        stdout_write = Fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (stdout_write.get() < 0) throw_errno("open /dev/full");
    } else if (options.stdout_to == StdoutTo::hung_up_terminal) {
        stdout_write = hung_up_terminal();
    } else if (options.stdout_to == StdoutTo::given) {
        // A duplicate is taken because Fd closes what it holds, and the caller's own descriptor
        // must stay open.
        stdout_write = Fd(::fcntl(options.stdout_fd, F_DUPFD_CLOEXEC, 0));
        if (stdout_write.get() < 0) throw_errno("fcntl F_DUPFD_CLOEXEC");
    } else if (options.stdout_to != StdoutTo::closed) {
        make_pipe(stdout_read, stdout_write);
        if (options.stdout_to == StdoutTo::closed_pipe) stdout_read.reset();
    }
    Fd stderr_fd = anonymous_file();
    // Closed on a successful exec; otherwise the child sends its errno through it.
    Fd error_read, error_write;
    make_pipe(error_read, error_write);

    const pid_t pid = ::fork();
    if (pid < 0) throw_errno("fork");
    if (pid == 0)
        exec_child(command.path(), command.argv(), directory.c_str(), stdin_fd.get(),
                   stdout_write.get(), stderr_fd.get(), error_write.get(), options);

    // The parent's copy has to go, or the read of error_read below would wait for an end of file
    // that cannot come.
    error_write.reset();
    RunResult result;
    if (options.stdout_to == StdoutTo::pipe) {
        // Drained while the program runs, so it never blocks on a full pipe.
        stdout_write.reset();
        // Lasts until every holder of the write end has closed it, including processes the program
        // started that inherited its stdout.
        result.stdout_bytes = read_all(stdout_read.get());
    }
    const std::string exec_error = read_all(error_read.get());

    int status = 0;
    rusage usage{};
    // wait4 reports the resource usage of just this child, and a wait interrupted by a signal is
    // repeated.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw_errno("wait4");
    }
    // Thrown only after the wait, so a program that failed to start leaves no zombie behind.
    throw_if_not_started(exec_error, binary);
    result.peak_resident_kib = usage.ru_maxrss;

    // A pipe was already drained above. For the other targets stdout_bytes stays empty.
    if (options.stdout_to == StdoutTo::file)
        result.stdout_bytes = read_file_from_start(stdout_write.get());
    result.stderr_bytes = read_file_from_start(stderr_fd.get());
    record_status(result, status);
    return result;
}

PtySession::PtySession(const std::string& binary, const TempDir& dir, const PtyOptions& options) {
    try {
        start(binary, dir, options);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the descriptors
        // are closed here.
        close_terminal();
        throw;
    }
}

void PtySession::close_terminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
}

void PtySession::start(const std::string& binary, const TempDir& dir, const PtyOptions& options) {
    Command command(binary, {});
    const std::string directory = dir.path().string();
    RunOptions run;
    run.timeout_seconds = options.timeout_seconds;

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) throw_errno("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw_errno("grantpt");
    const char* slave_name = ::ptsname(master_);
    if (slave_name == nullptr) throw_errno("ptsname");
    slave_ = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw_errno(std::string("open ") + slave_name);

    termios modes{};
    if (::tcgetattr(slave_, &modes) != 0) throw_errno("tcgetattr");
    modes.c_lflag |= ICANON | ECHO | ISIG;
    modes.c_iflag |= IXON;
    modes.c_oflag |= OPOST | ONLCR;
    if (!options.output_processing) modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (::tcsetattr(slave_, TCSANOW, &modes) != 0) throw_errno("tcsetattr");
    // Read back instead of copied from modes, because tcsetattr reports success even when only
    // some of the changes were made.
    if (::tcgetattr(slave_, &starting_modes_) != 0) throw_errno("tcgetattr");
    // The order is rows, columns, then two pixel sizes left at 0, so the defaults give 24, 80, 0,
    // 0. Set before the fork, so the program finds the right size at its first look.
    const winsize size = {options.rows, options.columns, 0, 0};
    if (::ioctl(master_, TIOCSWINSZ, &size) != 0) throw_errno("TIOCSWINSZ");

    if (!options.typed_ahead.empty()) {
        // Seeing the echo proves that the keys have reached the terminal's input before the
        // program starts. The echo is then cleared so that it does not count as program output.
        type(options.typed_ahead);
        if (!read_until(options.typed_ahead, std::chrono::seconds(5)))
            throw std::runtime_error("the terminal did not echo the keys typed ahead");
        output_.clear();
    }

    // This touches only the slave's open file. The master was opened separately and stays
    // blocking, which type() relies on.
    if (options.nonblocking && ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK) != 0)
        throw_errno("fcntl O_NONBLOCK");

    Fd null_fd;
    if (options.stdin_from_null || options.stdout_to_null) {
        null_fd = Fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (null_fd.get() < 0) throw_errno("open /dev/null");
    }
    Fd error_read, error_write;
    make_pipe(error_read, error_write);

    pid_ = ::fork();
    if (pid_ < 0) throw_errno("fork");
    if (pid_ == 0) {
        // A session of its own, so that the terminal can become its controlling terminal.
        if (::setsid() < 0 || ::ioctl(slave_, TIOCSCTTY, 0) != 0)
            exit_with_errno(error_write.get());
        exec_child(command.path(), command.argv(), directory.c_str(),
                   options.stdin_from_null ? null_fd.get() : slave_,
                   options.stdout_to_null ? null_fd.get() : slave_, slave_, error_write.get(), run);
    }
    error_write.reset();
    // Returns once exec has happened or failed, so a constructed session has a program that really
    // started.
    const std::string exec_error = read_all(error_read.get());
    if (!exec_error.empty()) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        throw_if_not_started(exec_error, binary);
    }
}

PtySession::~PtySession() {
    // Once the child is reaped its pid may belong to another process, so ended_ must keep the kill
    // from happening.
    if (!ended_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close_terminal();
}

// Does one poll and at most one read of up to 4096 bytes. A timeout or an interrupted poll adds
// nothing and is no error, as the callers loop. Because slave_ stays open, the master does not
// report a hangup when the program ends.
void PtySession::collect(int timeout_ms) {
    pollfd ready = {master_, POLLIN, 0};
    const int n = ::poll(&ready, 1, timeout_ms);
    if (n < 0 && errno != EINTR) throw_errno("poll");
    if (n <= 0 || (ready.revents & POLLIN) == 0) return;
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got > 0) output_.append(buffer, static_cast<std::size_t>(got));
}

namespace {

using Clock = std::chrono::steady_clock;

// How long one poll may wait: short, so that the deadline and the program's end are both seen
// in time.
int poll_slice(Clock::time_point deadline) {
    // Rounds down to whole milliseconds: 500 ms left gives 20, 7.9 ms gives 7, and a deadline that
    // has passed gives 0, a poll that does not wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 20)) : 0;
}

}  // namespace

bool PtySession::read_until(std::string_view text, std::chrono::milliseconds within) {
    const Clock::time_point deadline = Clock::now() + within;
    // Searches everything collected since the start, so text split over two reads is found, and
    // text that appeared earlier matches at once. With a time of zero only output already
    // collected counts.
    while (output_.find(text) == std::string::npos) {
        if (Clock::now() >= deadline) return false;
        collect(poll_slice(deadline));
    }
    return true;
}

void PtySession::read_for(std::chrono::milliseconds span) {
    const Clock::time_point deadline = Clock::now() + span;
    while (Clock::now() < deadline) collect(poll_slice(deadline));
}

bool PtySession::wait_for_raw_mode(std::chrono::milliseconds within) {
    const Clock::time_point deadline = Clock::now() + within;
    while ((modes().c_lflag & ICANON) != 0) {
        if (Clock::now() >= deadline) return false;
        // Reading on while waiting keeps the program from blocking on a full terminal buffer
        // before it changes the mode.
        collect(poll_slice(deadline));
    }
    return true;
}

void PtySession::type(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_errno("write to the terminal");
        // A write may take only part of the keys; the rest goes out in the next round.
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool PtySession::type_until_end(std::string_view key, std::chrono::milliseconds within) {
    const Clock::time_point deadline = Clock::now() + within;
    // The key is typed at least once, even with a time of zero. Since the deadline is checked only
    // after each wait of 250 ms, the call can run somewhat past it.
    do {
        type(key);
        if (wait(std::chrono::milliseconds(250))) return true;
    } while (Clock::now() < deadline);
    return false;
}

bool PtySession::running() {
    if (ended_) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done < 0 && errno != EINTR) throw_errno("waitpid");
    // waitpid gives 0 while the program runs and -1 when interrupted; both count as running. The
    // pid itself comes back only once, so the status is recorded here and ended_ answers later
    // calls.
    if (done != pid_) return true;
    ended_ = true;
    record_status(result_, status);
    return false;
}

bool PtySession::wait(std::chrono::milliseconds within) {
    const Clock::time_point deadline = Clock::now() + within;
    while (running()) {
        if (Clock::now() >= deadline) return false;
        collect(poll_slice(deadline));
    }
    // The terminal passes on what the program wrote a little later than the write returns, so
    // the output is complete only once nothing more has come for a while.
    for (std::size_t before = output_.size() + 1; before != output_.size();) {
        // Each round polls five times for up to 20 ms, so the loop ends after about 100 ms of
        // silence. If 100 bytes grow to 140, another round follows; starting one above the size
        // guarantees the first.
        before = output_.size();
        for (int i = 0; i < 5; ++i) collect(20);
    }
    // Holds whatever the program wrote to the terminal, standard error included, with any echo of
    // typed keys; stderr_bytes stays empty.
    result_.stdout_bytes = output_;
    return true;
}

termios PtySession::modes() const {
    termios modes{};
    // Works after the program has ended too, so a test can check whether it restored the modes.
    if (::tcgetattr(slave_, &modes) != 0) throw_errno("tcgetattr");
    return modes;
}

int PtySession::status_flags() const {
    const int flags = ::fcntl(slave_, F_GETFL);
    if (flags < 0) throw_errno("fcntl F_GETFL");
    return flags;
}

std::string reachable_copy(const std::string& binary, const TempDir& into) {
    // mkdtemp made the directory for its owner only, so other users could not reach the copy
    // without this. The copy lasts only as long as `into` does.
    if (::chmod(into.path().c_str(), 0755) != 0) throw_errno("chmod " + into.path().string());
    const std::filesystem::path copy = into.path() / std::filesystem::path(binary).filename();
    std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing);
    if (::chmod(copy.c_str(), 0755) != 0) throw_errno("chmod " + copy.string());
    return copy.string();
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // A shell takes an empty entry as the current directory; here it is skipped, so
        // "/bin::/usr/bin" searches two directories.
        if (directory.empty()) continue;
        const std::string candidate = directory + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace e2e
