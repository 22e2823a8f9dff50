#include "process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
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
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
    set_close_on_exec(read_end.get());
    set_close_on_exec(write_end.get());
}

// An unlinked file, so that captured output never shows up in any directory.
Fd anonymous_file() {
    std::string name = (std::filesystem::temp_directory_path() / "gfx_e2e_out_XXXXXX").string();
    Fd fd(::mkstemp(name.data()));
    if (fd.get() < 0) throw_errno("mkstemp");
    ::unlink(name.c_str());
    set_close_on_exec(fd.get());
    return fd;
}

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
    if (::lseek(fd, 0, SEEK_SET) < 0) throw_errno("lseek");
    return read_all(fd);
}

// Tells the parent why the child could not become the program.
[[noreturn]] void exit_with_errno(int error_fd) {
    const int err = errno;
    [[maybe_unused]] const ssize_t n = ::write(error_fd, &err, sizeof err);
    ::_exit(127);
}

// Only async-signal-safe calls from here on: the child of a fork may not allocate.
[[noreturn]] void exec_child(const char* binary, char* const argv[], const char* directory,
                             int stdin_fd, int stdout_fd, int stderr_fd, int error_fd,
                             const RunOptions& options) {
    auto fail = [error_fd]() { exit_with_errno(error_fd); };
    if (::dup2(stdin_fd, 0) < 0 || ::dup2(stdout_fd, 1) < 0 || ::dup2(stderr_fd, 2) < 0) fail();
    if (::chdir(directory) != 0) fail();
    if (options.file_size_limit) {
        const struct rlimit limit = {*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail();
    }
    // Ignored signals stay ignored across exec; the program must cope with the defaults.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::signal(SIGALRM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::alarm(options.timeout_seconds);
    ::execv(binary, argv);
    exit_with_errno(error_fd);
}

}  // namespace

TempDir::TempDir() {
    std::string name = (std::filesystem::temp_directory_path() / "gfx_e2e_XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw_errno("mkdtemp");
    path_ = name;
}

TempDir::~TempDir() {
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
    if (::chmod(file.c_str(), mode) != 0) throw_errno("chmod " + file.string());
}

std::optional<std::string> TempDir::read_file(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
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
    std::vector<std::string> arg_strings;
    arg_strings.push_back(binary);
    arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& arg : arg_strings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string directory = dir.path().string();

    Fd stdin_fd(::open("/dev/null", O_RDONLY));
    if (stdin_fd.get() < 0) throw_errno("open /dev/null");
    set_close_on_exec(stdin_fd.get());
    Fd stdout_read, stdout_write;
    if (options.stdout_to == StdoutTo::file) {
        stdout_write = anonymous_file();
    } else {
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
        exec_child(binary.c_str(), argv.data(), directory.c_str(), stdin_fd.get(),
                   stdout_write.get(), stderr_fd.get(), error_write.get(), options);

    error_write.reset();
    RunResult result;
    if (options.stdout_to == StdoutTo::pipe) {
        // Drained while the program runs, so it never blocks on a full pipe.
        stdout_write.reset();
        result.stdout_bytes = read_all(stdout_read.get());
    }
    const std::string exec_error = read_all(error_read.get());

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw_errno("waitpid");
    }
    if (exec_error.size() == sizeof(int)) {
        int err;
        std::copy(exec_error.begin(), exec_error.end(), reinterpret_cast<char*>(&err));
        throw std::system_error(err, std::generic_category(), "cannot start " + binary);
    }

    if (options.stdout_to == StdoutTo::file)
        result.stdout_bytes = read_file_from_start(stdout_write.get());
    result.stderr_bytes = read_file_from_start(stderr_fd.get());
    result.exited = WIFEXITED(status);
    if (result.exited) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (directory.empty()) continue;
        const std::string candidate = directory + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace e2e
