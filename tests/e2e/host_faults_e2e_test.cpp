// Both programs where the host gets in the way: standard output that takes nothing, a file-size
// limit, names that are not regular files, permissions root would bypass and another process's
// lock. Whatever happens, the run ends with exit code 0 and not by a signal, and the files show
// exactly how far it got.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "door_sys.h"
#include "hosts.h"
#include "process.h"
#include "program_output.h"
#include "tools.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// What stands under DOOR.SYS or the marker's name in place of a regular file.
enum class Stand { directory, dangling_link, link_to_file };

// How another Windows program holds DOOR.SYS open: not at all, sharing nothing, or letting
// others only read it.
enum class Hold { none, exclusively, sharing_reads };

// What a link to a file elsewhere points at; it must come through every run untouched.
const std::string kLinkTarget = "someone else's file\r\n";

struct FaultCase {
    std::string name{};
    Tool tool{};
    std::optional<std::string> door{};    // bytes of DOOR.SYS; none: no such file
    std::optional<std::string> marker{};  // bytes of the marker; none: no such file
    std::string odd_name{};               // DOOR.SYS or the marker, when it is not a file
    Stand odd = Stand::directory;
    bool lock_door = false;       // another process holds a write lock on all of DOOR.SYS
    Hold hold_door = Hold::none;  // another Windows program holds DOOR.SYS open
    RunOptions options{};
    std::string output{};  // all that follows the banner, when standard output is kept
    std::optional<std::string> door_after{};
    std::optional<std::string> marker_after{};
    Hosts hosts = kEveryHost;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

bool output_kept(const RunOptions& options) {
    return options.stdout_to == StdoutTo::file || options.stdout_to == StdoutTo::pipe;
}

std::vector<FaultCase> fault_cases() {
    const DoorSys rip = door_sys("RIP");
    const std::string before = rip.bytes();
    const std::string after = veiled(rip);
    std::vector<FaultCase> cases;

    // Output that goes nowhere loses the lines and nothing else.
    const std::pair<StdoutTo, std::string> sinks[] = {{StdoutTo::closed, "StdoutClosed"},
                                                      {StdoutTo::closed_pipe, "PipeWithoutReader"},
                                                      {StdoutTo::dev_full, "DevFull"}};
    for (const auto& [sink, sink_name] : sinks) {
        RunOptions options;
        options.stdout_to = sink;
        cases.push_back({.name = "Gfxveil" + sink_name + "StillVeils",
                         .tool = Tool::gfxveil,
                         .door = before,
                         .options = options,
                         .door_after = after,
                         .marker_after = ""});
        cases.push_back({.name = "Gfxlift" + sink_name + "StillRestores",
                         .tool = Tool::gfxlift,
                         .door = after,
                         .marker = "",
                         .options = options,
                         .door_after = before});
        // The report has nowhere to go either; above all it must not land in a file the
        // program has open, whatever descriptor that file was given.
        cases.push_back({.name = "Gfxveil" + sink_name + "ReportIsLost",
                         .tool = Tool::gfxveil,
                         .options = options,
                         .door_after = "",
                         .marker_after = ""});
    }

    // The console goes to a pipe so that the limit meets only DOOR.SYS. A file-size limit is
    // a POSIX resource limit.
    const DoorSys long_rip = door_sys("RIP", 2000);
    constexpr rlim_t kLimit = 1500;
    RunOptions limited;
    limited.stdout_to = StdoutTo::pipe;
    limited.file_size_limit = kLimit;
    cases.push_back(
        {.name = "GfxveilFileSizeLimitIsDiskFull",
         .tool = Tool::gfxveil,
         .door = long_rip.bytes(),
         .options = limited,
         .output = kEnabled + veil_report("Disk full", "0001:0602"),
         .door_after = veiled(long_rip).substr(0, kLimit) + long_rip.bytes().substr(kLimit),
         .marker_after = "",
         .hosts = kPosixOnly});
    // gfxlift's first write is at the end of the file, past the limit, so nothing moves.
    cases.push_back({.name = "GfxliftFileSizeLimitGoesToItsHandler",
                     .tool = Tool::gfxlift,
                     .door = veiled(long_rip),
                     .marker = "",
                     .options = limited,
                     .output = kChangedThenFailed,
                     .door_after = veiled(long_rip),
                     .hosts = kPosixOnly});

    const std::string access_error = "Path/File access error";
    cases.push_back({.name = "GfxveilDoorSysDirectory",
                     .tool = Tool::gfxveil,
                     .odd_name = kDoorSys,
                     .output = veil_report(access_error, "0001:0400"),
                     .marker_after = ""});
    cases.push_back({.name = "GfxliftDoorSysDirectory",
                     .tool = Tool::gfxlift,
                     .marker = "",
                     .odd_name = kDoorSys,
                     .output = kChangedThenFailed});
    cases.push_back({.name = "GfxveilMarkerDirectory",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .odd_name = kMarker,
                     .output = veil_report(access_error, "0001:0300"),
                     .door_after = before});
    cases.push_back({.name = "GfxliftMarkerDirectoryIsNoMarker",
                     .tool = Tool::gfxlift,
                     .door = after,
                     .odd_name = kMarker,
                     .output = kNotChangedRun,
                     .door_after = after});

    // Links into another directory whose target does not exist. A link is refused like a
    // directory, so nothing appears where the links lead. These are POSIX cases: Wine follows
    // symbolic links as if they were the files they lead to.
    cases.push_back({.name = "GfxveilDoorSysDanglingLink",
                     .tool = Tool::gfxveil,
                     .odd_name = kDoorSys,
                     .odd = Stand::dangling_link,
                     .output = veil_report("Path/File access error", "0001:0400"),
                     .marker_after = "",
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxliftDoorSysDanglingLink",
                     .tool = Tool::gfxlift,
                     .marker = "",
                     .odd_name = kDoorSys,
                     .odd = Stand::dangling_link,
                     .output = kChangedThenFailed,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxveilMarkerDanglingLink",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .odd_name = kMarker,
                     .odd = Stand::dangling_link,
                     .output = veil_report("Path/File access error", "0001:0300"),
                     .door_after = before,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxliftMarkerDanglingLinkIsNoMarker",
                     .tool = Tool::gfxlift,
                     .door = after,
                     .odd_name = kMarker,
                     .odd = Stand::dangling_link,
                     .output = kNotChangedRun,
                     .door_after = after,
                     .hosts = kPosixOnly});

    // A link to a file elsewhere: following it would rewrite or empty that file.
    cases.push_back({.name = "GfxveilDoorSysLinkToAFile",
                     .tool = Tool::gfxveil,
                     .odd_name = kDoorSys,
                     .odd = Stand::link_to_file,
                     .output = veil_report("Path/File access error", "0001:0400"),
                     .marker_after = "",
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxveilMarkerLinkToAFile",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .odd_name = kMarker,
                     .odd = Stand::link_to_file,
                     .output = veil_report("Path/File access error", "0001:0300"),
                     .door_after = before,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxliftMarkerLinkToAFileIsNoMarker",
                     .tool = Tool::gfxlift,
                     .door = after,
                     .odd_name = kMarker,
                     .odd = Stand::link_to_file,
                     .output = kNotChangedRun,
                     .door_after = after,
                     .hosts = kPosixOnly});

    // A lock refuses the open as DOS refuses a file that another program holds. Wine neither
    // enforces POSIX locks nor sees them; on Windows the program that holds DOOR.SYS is one
    // that opened it without sharing.
    cases.push_back({.name = "GfxveilLockedDoorSysIsPermissionDenied",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .lock_door = true,
                     .output = veil_report("Permission denied", "0001:0400"),
                     .door_after = before,
                     .marker_after = "",
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxliftLockedDoorSysGoesToItsHandler",
                     .tool = Tool::gfxlift,
                     .door = after,
                     .marker = "",
                     .lock_door = true,
                     .output = kChangedThenFailed,
                     .door_after = after,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxveilHeldDoorSysIsPermissionDenied",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .hold_door = Hold::exclusively,
                     .output = veil_report("Permission denied", "0001:0400"),
                     .door_after = before,
                     .marker_after = "",
                     .hosts = kWindowsOnly});
    cases.push_back({.name = "GfxliftHeldDoorSysGoesToItsHandler",
                     .tool = Tool::gfxlift,
                     .door = after,
                     .marker = "",
                     .hold_door = Hold::exclusively,
                     .output = kChangedThenFailed,
                     .door_after = after,
                     .hosts = kWindowsOnly});
    // A holder that lets others read: the open succeeds for reading only, and the rewrite is
    // refused after "being changed!", which leaves DOOR.SYS as it was.
    cases.push_back({.name = "GfxveilDoorSysHeldSharingReadsRefusesTheRewrite",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .hold_door = Hold::sharing_reads,
                     .output = kEnabled + veil_report("Path/File access error", "0001:0602"),
                     .door_after = before,
                     .marker_after = "",
                     .hosts = kWindowsOnly});
    return cases;
}

#ifdef GFX_HOLD_FILE_BINARY
const char* const kHoldFile = GFX_HOLD_FILE_BINARY;
#else
const char* const kHoldFile = nullptr;
#endif

// Another Windows program that holds a file open, without sharing or sharing only reads,
// started under the emulator in the directory, until the test lets it go by closing its
// standard input.
class HeldFile {
public:
    HeldFile(const TempDir& dir, const std::string& name, Hold how) {
        int to_program[2];
        int from_program[2];
        if (kHoldFile == nullptr || ::pipe2(to_program, O_CLOEXEC) != 0) return;
        if (::pipe2(from_program, O_CLOEXEC) != 0) return;
        const std::string directory = dir.path().string();
        const std::string emulator = kEmulator != nullptr ? kEmulator : "";
        const std::string holder = kHoldFile;
        const char* const sharing = how == Hold::sharing_reads ? "read" : nullptr;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::dup2(to_program[0], 0) < 0 || ::dup2(from_program[1], 1) < 0 ||
                ::chdir(directory.c_str()) != 0)
                ::_exit(127);
            ::execl(emulator.c_str(), emulator.c_str(), holder.c_str(), name.c_str(), sharing,
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_program[0]);
        ::close(from_program[1]);
        release_ = to_program[1];
        std::string said;
        char c = 0;
        while (said.find("held") == std::string::npos && ::read(from_program[0], &c, 1) == 1)
            said.push_back(c);
        ::close(from_program[0]);
        held_ = said.find("held") != std::string::npos;
    }
    ~HeldFile() {
        if (release_ >= 0) ::close(release_);
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// Holds a write lock on a whole file, as another program would. It is the lock of an open
// file description, so the test reading the file meanwhile cannot drop it, as closing any
// descriptor of the file drops a process's record locks.
class WriteLock {
public:
    explicit WriteLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        locked_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

class HostFault : public testing::TestWithParam<FaultCase> {};

TEST_P(HostFault, EndsWithExitZeroAndLeavesExactFiles) {
    const FaultCase& c = GetParam();
    if (!c.hosts.has(kThisHost)) GTEST_SKIP() << "not a case of this host";
    TempDir dir;
    TempDir elsewhere;  // where the dangling links point
    if (c.door) dir.write_file(kDoorSys, *c.door);
    if (c.marker) dir.write_file(kMarker, *c.marker);
    const fs::path odd = dir.path() / c.odd_name;
    if (!c.odd_name.empty()) {
        if (c.odd == Stand::directory) {
            fs::create_directory(odd);
        } else {
            if (c.odd == Stand::link_to_file) elsewhere.write_file("TARGET", kLinkTarget);
            fs::create_symlink(elsewhere.path() / "TARGET", odd);
        }
    }
    std::optional<WriteLock> lock;
    if (c.lock_door) {
        lock.emplace(dir.path() / kDoorSys);
        ASSERT_TRUE(lock->locked()) << "cannot lock DOOR.SYS";
    }
    std::optional<HeldFile> held;
    if (c.hold_door != Hold::none) {
        held.emplace(dir, kDoorSys, c.hold_door);
        ASSERT_TRUE(held->held()) << "cannot hold DOOR.SYS";
    }

    const RunResult result = run_program(binary_of(c.tool), dir, c.options);

    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
    EXPECT_EQ(result.stdout_bytes, output_kept(c.options) ? banner_of(c.tool) + c.output : "");
    std::vector<std::string> entries;
    for (const auto& [name, expected] :
         {std::pair{kDoorSys, c.door_after}, {kMarker, c.marker_after}}) {
        if (name == c.odd_name) {
            const fs::file_status status = fs::symlink_status(odd);
            EXPECT_EQ(status.type(),
                      c.odd == Stand::directory ? fs::file_type::directory : fs::file_type::symlink)
                << name;
            entries.push_back(name);
            continue;
        }
        EXPECT_TRUE(same_contents(dir.read_file(name), expected)) << name;
        if (expected) entries.push_back(name);
    }
    EXPECT_EQ(dir.entries(), entries);
    if (c.odd == Stand::link_to_file) {
        EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{"TARGET"});
        EXPECT_TRUE(same_contents(elsewhere.read_file("TARGET"), kLinkTarget))
            << "written through a link";
    } else {
        EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{}) << "written through a link";
    }
}

INSTANTIATE_TEST_SUITE_P(Host, HostFault, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return info.param.name;
                         });

// Root may write into any directory, so the run drops to the unprivileged user first.
TEST(HostReadOnlyDirectory, GfxveilCannotCreateTheMarker) {
    // A Wine prefix belongs to one user, so under Wine the program cannot change users.
    if (kThisHost != Host::posix) GTEST_SKIP() << "a POSIX case";
    constexpr Identity kNobody = {65534, 65534};
    TempDir dir;
    const std::string before = door_sys("RIP").bytes();
    dir.write_file(kDoorSys, before);
    // The user must reach the program wherever the build tree lies, so it runs from a copy.
    TempDir bin;
    const std::string program = reachable_copy(binary_of(Tool::gfxveil), bin);
    RunOptions options;
    if (::geteuid() == 0) {
        options.run_as = kNobody;
        // DOOR.SYS itself may be written: only the directory stands in the way.
        ASSERT_EQ(::chown((dir.path() / kDoorSys).c_str(), kNobody.uid, kNobody.gid), 0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);

    RunResult result;
    try {
        result = run_program(program, dir, options);
    } catch (const std::system_error& error) {
        ::chmod(dir.path().c_str(), 0700);
        GTEST_SKIP() << "cannot run as an unprivileged user here: " << error.what();
    }
    ::chmod(dir.path().c_str(), 0700);  // so that the directory can be removed again
    // Under an emulator the copy is only the launcher; the program it starts stays in the
    // build tree, which the unprivileged user may not reach.
    if (kUnderQemu && result.stderr_bytes.find("launcher cannot reach") != std::string::npos)
        GTEST_SKIP() << "the emulated program is out of the user's reach: " << result.stderr_bytes;

    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
    EXPECT_EQ(result.stdout_bytes,
              kVeilBanner + veil_report("Path/File access error", "0001:0300"));
    EXPECT_TRUE(same_contents(dir.read_file(kDoorSys), before));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{kDoorSys});
}

}  // namespace
