// Both programs where the host gets in the way: standard output that takes nothing or fails as
// a device, standard handles that are closed, a file-size limit, names that are not regular
// files (or, under Wine, are hidden) or that have other names too, permissions root would
// bypass, another process's lock, and a disk that fails a write. Whatever happens, the run ends
// with exit code 0 and not by a signal, and the files show exactly how far it got. Last, a
// node that kills the programs at any moment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "cannot_run.h"
#include "door_sys.h"
#include "hosts.h"
#include "process.h"
#include "tools.h"
#include "tracing.h"
#include "transcripts.h"

namespace {

using namespace e2e;
using namespace gfx::support;
namespace fs = std::filesystem;

// What stands under DOOR.SYS or the marker's name in place of a regular file of its own: a
// hard link shares its file with a name elsewhere; a held FIFO is one that the test holds open
// for reading, as another process would; a hidden file is the case's bytes with the hidden
// attribute, as Wine keeps it (the extended attribute user.DOSATTRIB).
enum class Stand {
    directory,
    dangling_link,
    link_to_file,
    fifo,
    device,
    hard_link,
    held_fifo,
    hidden
};

// A lock that another process holds on all of DOOR.SYS.
enum class Lock { none, write_record, read_record, shared_flock };

// Programs built with the sanitizers: their runtime makes writes of its own (it probes memory
// through a pipe) before the program's first, which an injected failure of the first write
// would meet instead.
#if defined(SANITIZED_PROGRAMS) && SANITIZED_PROGRAMS
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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
    Lock lock = Lock::none;
    Hold hold_door = Hold::none;  // another Windows program holds DOOR.SYS open
    RunOptions options{};
    // A system call that fails under strace: "pwrite64:error=EIO:when=1" fails the first pwrite.
    std::string inject{};
    std::string output{};      // all that follows the banner, when standard output is kept
    bool banner_shown = true;  // false: the output is all of `output`
    std::optional<std::string> door_after{};
    std::optional<std::string> marker_after{};
    std::optional<std::string> target_after{};  // of the file a hard link shares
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

    // Output that goes nowhere loses the lines and nothing else. The POSIX layer opens closed
    // standard handles on the null device, so that no file of the run takes their numbers.
    const struct {
        StdoutTo sink;
        bool stdin_closed;
        std::string name;
        Hosts hosts;
    } sinks[] = {{StdoutTo::closed, false, "StdoutClosed", kEveryHost},
                 {StdoutTo::closed, true, "StdinAndStdoutClosed", kPosixOnly},
                 {StdoutTo::closed_pipe, false, "PipeWithoutReader", kEveryHost},
                 {StdoutTo::dev_full, false, "DevFull", kEveryHost}};
    for (const auto& [sink, stdin_closed, sink_name, hosts] : sinks) {
        RunOptions options;
        options.stdout_to = sink;
        options.stdin_closed = stdin_closed;
        cases.push_back({.name = "Gfxveil" + sink_name + "StillVeils",
                         .tool = Tool::gfxveil,
                         .door = before,
                         .options = options,
                         .door_after = after,
                         .marker_after = "",
                         .hosts = hosts});
        cases.push_back({.name = "Gfxlift" + sink_name + "StillRestores",
                         .tool = Tool::gfxlift,
                         .door = after,
                         .marker = "",
                         .options = options,
                         .door_after = before,
                         .hosts = hosts});
        // The report has nowhere to go either; above all it must not land in a file the
        // program has open, whatever descriptor that file was given.
        cases.push_back({.name = "Gfxveil" + sink_name + "ReportIsLost",
                         .tool = Tool::gfxveil,
                         .options = options,
                         .door_after = "",
                         .marker_after = "",
                         .hosts = hosts});
    }

    // The console goes to a pipe so that the limit meets only DOOR.SYS. A file-size limit is
    // a POSIX resource limit, which a Windows program under Wine meets too.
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
         .output = kEnabled + veil_report(error_text(error_number::disk_full), "0001:0602"),
         .door_after = veiled(long_rip).substr(0, kLimit) + long_rip.bytes().substr(kLimit),
         .marker_after = "",
         .hosts = kPosixOnly});
    // Windows has no such limit, so the bytes that the file holds wait in the disk buffer:
    // the limit meets the write-back at the close, which reports the device's failure there.
    cases.push_back(
        {.name = "GfxveilWriteBackPastTheSizeLimitIsReportedAtTheClose",
         .tool = Tool::gfxveil,
         .door = long_rip.bytes(),
         .options = limited,
         .output =
             kEnabledRun + veil_report(error_text(error_number::device_io_error), "0001:0900"),
         .door_after = veiled(long_rip).substr(0, kLimit) + long_rip.bytes().substr(kLimit),
         .marker_after = "",
         .hosts = kWindowsOnly});
    // gfxlift's first write is at the end of the file, past the limit, so nothing moves.
    cases.push_back({.name = "GfxliftFileSizeLimitGoesToItsHandler",
                     .tool = Tool::gfxlift,
                     .door = veiled(long_rip),
                     .marker = "",
                     .options = limited,
                     .output = kChangedThenFailed,
                     .door_after = veiled(long_rip),
                     .hosts = kPosixOnly});

    // A standard output that fails as a device (a caller's line that hung up) is a device
    // failure at the first line: the report, and nothing touched.
    RunOptions hung_up;
    hung_up.stdout_to = StdoutTo::hung_up_terminal;
    cases.push_back({.name = "GfxveilHungUpTerminalTouchesNothing",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .options = hung_up,
                     .door_after = before,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxliftHungUpTerminalTouchesNothing",
                     .tool = Tool::gfxlift,
                     .door = after,
                     .marker = "",
                     .options = hung_up,
                     .door_after = after,
                     .marker_after = "",
                     .hosts = kPosixOnly});
    // The same failure of the first line alone, so that the report that follows is seen.
    const std::string first_write_fails = "write:error=EIO:when=1";
    cases.push_back({.name = "GfxveilStdoutDeviceFailureIsReported",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .inject = first_write_fails,
                     .output = veil_report(error_text(error_number::device_io_error), "0001:0100"),
                     .banner_shown = false,
                     .door_after = before,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxliftStdoutDeviceFailureIsReported",
                     .tool = Tool::gfxlift,
                     .door = after,
                     .marker = "",
                     .inject = first_write_fails,
                     .output = lift_report(error_text(error_number::device_io_error), "0001:0100"),
                     .banner_shown = false,
                     .door_after = after,
                     .marker_after = "",
                     .hosts = kPosixOnly});
    // The rewrite waits in the disk buffer until the close, whose write-back is the first
    // pwrite of the run: its failure is the close's, and not one byte of it lands.
    cases.push_back({.name = "GfxveilWriteBackFailingAtTheCloseIsReportedThere",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .inject = "pwrite64:error=EIO:when=1",
                     .output = kEnabledRun +
                               veil_report(error_text(error_number::device_io_error), "0001:0900"),
                     .door_after = before,
                     .marker_after = "",
                     .hosts = kPosixOnly});

    const std::string access_error = error_text(error_number::path_file_access_error);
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
                     .output = veil_report(access_error, "0001:0400"),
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
                     .output = veil_report(access_error, "0001:0300"),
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
                     .output = veil_report(access_error, "0001:0400"),
                     .marker_after = "",
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxveilMarkerLinkToAFile",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .odd_name = kMarker,
                     .odd = Stand::link_to_file,
                     .output = veil_report(access_error, "0001:0300"),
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

    // A FIFO with no other end, or a device, never hangs the run: nothing is waited for at
    // the open or at a read, and the run ends with its report.
    // Neither is a file that a search reports, so neither is opened as one: the open looks
    // without waiting and refuses it, as a directory.
    cases.push_back({.name = "GfxveilDoorSysFifo",
                     .tool = Tool::gfxveil,
                     .odd_name = kDoorSys,
                     .odd = Stand::fifo,
                     .output = veil_report(access_error, "0001:0400"),
                     .marker_after = "",
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxliftDoorSysFifo",
                     .tool = Tool::gfxlift,
                     .marker = "",
                     .odd_name = kDoorSys,
                     .odd = Stand::fifo,
                     .output = kChangedThenFailed,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxveilMarkerFifo",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .odd_name = kMarker,
                     .odd = Stand::fifo,
                     .output = veil_report(access_error, "0001:0300"),
                     .door_after = before,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxveilDoorSysNullDevice",
                     .tool = Tool::gfxveil,
                     .odd_name = kDoorSys,
                     .odd = Stand::device,
                     .output = veil_report(access_error, "0001:0400"),
                     .marker_after = "",
                     .hosts = kPosixOnly});

    // What gfxveil would take as its marker and gfxlift would not find: gfxveil refuses it
    // where a directory is refused, before DOOR.SYS is touched, and gfxlift says "not changed"
    // of the same directory. Either way the door sees RIP and the log holds why. A FIFO that
    // another process holds open could be opened for writing without a wait; a stale marker
    // with the hidden attribute could be opened by any DOS, whose search then misses it.
    for (const auto& [stand, name, marker_bytes, hosts] :
         {std::tuple{Stand::held_fifo, std::string("HeldFifo"), std::optional<std::string>(),
                     kPosixOnly},
          std::tuple{Stand::device, std::string("NullDevice"), std::optional<std::string>(),
                     kPosixOnly},
          std::tuple{Stand::hidden, std::string("Hidden"), std::optional<std::string>(""),
                     kWindowsOnly}}) {
        cases.push_back({.name = "GfxveilMarker" + name + "IsRefused",
                         .tool = Tool::gfxveil,
                         .door = before,
                         .marker = marker_bytes,
                         .odd_name = kMarker,
                         .odd = stand,
                         .output = veil_report(access_error, "0001:0300"),
                         .door_after = before,
                         .marker_after = marker_bytes,
                         .hosts = hosts});
        cases.push_back({.name = "GfxliftMarker" + name + "IsNoMarker",
                         .tool = Tool::gfxlift,
                         .door = after,
                         .marker = marker_bytes,
                         .odd_name = kMarker,
                         .odd = stand,
                         .output = kNotChangedRun,
                         .door_after = after,
                         .marker_after = marker_bytes,
                         .hosts = hosts});
    }

    // A hard link to a file elsewhere under the marker's name: the marker is emptied, or
    // removed, under its own name alone. DOOR.SYS is rewritten through all of its names, as a
    // sysop who links it into a door's folder means it to be.
    cases.push_back({.name = "GfxveilMarkerHardLinkIsMadeAnew",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .marker = kLinkTarget,
                     .odd_name = kMarker,
                     .odd = Stand::hard_link,
                     .output = kEnabledRun,
                     .door_after = after,
                     .marker_after = "",
                     .target_after = kLinkTarget,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxveilMarkerHardLinkWithoutRipIsRemovedAlone",
                     .tool = Tool::gfxveil,
                     .door = door_sys("GR").bytes(),
                     .marker = kLinkTarget,
                     .odd_name = kMarker,
                     .odd = Stand::hard_link,
                     .output = kNotEnabled + kCrLf,
                     .door_after = door_sys("GR").bytes(),
                     .target_after = kLinkTarget,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxliftMarkerHardLinkIsDeletedAlone",
                     .tool = Tool::gfxlift,
                     .door = after,
                     .marker = kLinkTarget,
                     .odd_name = kMarker,
                     .odd = Stand::hard_link,
                     .output = kChangedRun,
                     .door_after = before,
                     .target_after = kLinkTarget,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxveilDoorSysHardLinkIsVeiledUnderBothNames",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .odd_name = kDoorSys,
                     .odd = Stand::hard_link,
                     .output = kEnabledRun,
                     .door_after = after,
                     .marker_after = "",
                     .target_after = after,
                     .hosts = kPosixOnly});

    // A lock refuses the open as DOS refuses a file that another program holds. Wine neither
    // enforces POSIX locks nor sees them; on Windows the program that holds DOOR.SYS is one
    // that opened it without sharing.
    cases.push_back(
        {.name = "GfxveilLockedDoorSysIsPermissionDenied",
         .tool = Tool::gfxveil,
         .door = before,
         .lock = Lock::write_record,
         .output = veil_report(error_text(error_number::permission_denied), "0001:0400"),
         .door_after = before,
         .marker_after = "",
         .hosts = kPosixOnly});
    cases.push_back({.name = "GfxliftLockedDoorSysGoesToItsHandler",
                     .tool = Tool::gfxlift,
                     .door = after,
                     .marker = "",
                     .lock = Lock::write_record,
                     .output = kChangedThenFailed,
                     .door_after = after,
                     .hosts = kPosixOnly});
    // A shared lock refuses the write access the programs ask for just as well. It grants
    // reading, so the run goes on as on a read-only DOOR.SYS and fails at the first write.
    cases.push_back({.name = "GfxveilReadLockedDoorSysFailsTheRewrite",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .lock = Lock::read_record,
                     .output = kEnabled + veil_report(access_error, "0001:0602"),
                     .door_after = before,
                     .marker_after = "",
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxliftReadLockedDoorSysGoesToItsHandler",
                     .tool = Tool::gfxlift,
                     .door = after,
                     .marker = "",
                     .lock = Lock::read_record,
                     .output = kChangedThenFailed,
                     .door_after = after,
                     .hosts = kPosixOnly});
    cases.push_back({.name = "GfxveilSharedFlockOnDoorSysFailsTheRewrite",
                     .tool = Tool::gfxveil,
                     .door = before,
                     .lock = Lock::shared_flock,
                     .output = kEnabled + veil_report(access_error, "0001:0602"),
                     .door_after = before,
                     .marker_after = "",
                     .hosts = kPosixOnly});
    cases.push_back(
        {.name = "GfxveilHeldDoorSysIsPermissionDenied",
         .tool = Tool::gfxveil,
         .door = before,
         .hold_door = Hold::exclusively,
         .output = veil_report(error_text(error_number::permission_denied), "0001:0400"),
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
                     .output = kEnabled + veil_report(access_error, "0001:0602"),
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

// Holds a lock on a whole file, as another program would. A record lock is the lock of an
// open file description, so the test reading the file meanwhile cannot drop it, as closing any
// descriptor of the file drops a process's record locks.
class HeldLock {
public:
    HeldLock(const fs::path& file, Lock kind) : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
        if (fd_ < 0) return;
        if (kind == Lock::shared_flock) {
            locked_ = ::flock(fd_, LOCK_SH | LOCK_NB) == 0;
            return;
        }
        struct flock lock {};
        lock.l_type = kind == Lock::read_record ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        locked_ = ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~HeldLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

// Holds a FIFO open for reading for the length of a case, as another process would.
class FifoReader {
public:
    explicit FifoReader(const fs::path& fifo)
        : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FifoReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

class HostFault : public testing::TestWithParam<FaultCase> {};

// Which write of a run of the case's program, counted from 1, is its first to standard output:
// the count of the writes before it, traced in a run of its own, which the files do not change.
int first_write_to_stdout(const std::string& strace, const FaultCase& c) {
    TempDir dir;
    TempDir logs;
    RunOptions traced = c.options;
    const std::string log = (logs.path() / "writes").string();
    traced.args = strace_args({"-qq", "-o", log, "-e", "trace=write", binary_of(c.tool)});
    run_program(strace, dir, traced);
    std::istringstream lines(logs.read_file("writes").value_or(""));
    int k = 1;
    for (std::string line; std::getline(lines, line) && !line.starts_with("write(1,");) ++k;
    return k;
}

TEST_P(HostFault, EndsWithExitZeroAndLeavesExactFiles) {
    const FaultCase& c = GetParam();
    if (!c.hosts.has(kThisHost)) GTEST_SKIP() << "not a case of this host";
    TempDir dir;
    TempDir elsewhere;  // where the links point, on the same filesystem
    const fs::path odd = dir.path() / c.odd_name;
    const fs::path target = elsewhere.path() / "TARGET";
    const bool hard_link = c.odd == Stand::hard_link && !c.odd_name.empty();
    // The case's own bytes, written as any file and then given the attribute.
    const bool hidden = c.odd == Stand::hidden && !c.odd_name.empty();
    for (const auto& [name, bytes] : {std::pair{kDoorSys, c.door}, {kMarker, c.marker}}) {
        if (!bytes) continue;
        if (hard_link && name == c.odd_name) {
            elsewhere.write_file("TARGET", *bytes);
            ASSERT_EQ(::link(target.c_str(), odd.c_str()), 0) << "cannot link " << name;
        } else {
            dir.write_file(name, *bytes);
        }
    }
    std::optional<FifoReader> fifo_reader;
    if (hidden) {
        // Wine's own record of the DOS attributes, as Samba keeps them: FILE_ATTRIBUTE_HIDDEN.
        const std::string attributes = "0x2";
        if (::setxattr(odd.c_str(), "user.DOSATTRIB", attributes.data(), attributes.size(), 0) != 0)
            GFX_CANNOT_RUN_HERE(
                "this filesystem keeps no user attributes: " << std::strerror(errno));
    } else if (!c.odd_name.empty() && !hard_link) {
        if (c.odd == Stand::directory) {
            fs::create_directory(odd);
        } else if (c.odd == Stand::fifo || c.odd == Stand::held_fifo) {
            ASSERT_EQ(::mkfifo(odd.c_str(), 0644), 0);
            // Held for reading, a FIFO can be opened for writing at once, without a wait.
            if (c.odd == Stand::held_fifo) {
                fifo_reader.emplace(odd);
                ASSERT_TRUE(fifo_reader->held()) << std::strerror(errno);
            }
        } else if (c.odd == Stand::device) {
            // The null device, where the test may make one that can be opened.
            if (::mknod(odd.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                GFX_CANNOT_RUN_HERE("cannot make a device here");
            const int opened = ::open(odd.c_str(), O_RDONLY | O_CLOEXEC);
            if (opened < 0) GFX_CANNOT_RUN_HERE("devices cannot be opened on this filesystem");
            ::close(opened);
        } else {
            if (c.odd == Stand::link_to_file) elsewhere.write_file("TARGET", kLinkTarget);
            fs::create_symlink(target, odd);
        }
    }
    std::optional<HeldLock> lock;
    if (c.lock != Lock::none) {
        lock.emplace(dir.path() / kDoorSys, c.lock);
        ASSERT_TRUE(lock->locked()) << "cannot lock DOOR.SYS";
    }
    std::optional<HeldFile> held;
    if (c.hold_door != Hold::none) {
        held.emplace(dir, kDoorSys, c.hold_door);
        ASSERT_TRUE(held->held()) << "cannot hold DOOR.SYS";
    }

    RunResult result;
    if (c.inject.empty()) {
        result = run_program(binary_of(c.tool), dir, c.options);
    } else {
        const std::string strace = find_on_path("strace");
        if (strace.empty()) GFX_CANNOT_RUN_HERE("strace is not installed");
        if (kUnderQemu) GTEST_SKIP() << "strace would trace the emulator";
        RunOptions traced = c.options;
        const std::string call = c.inject.substr(0, c.inject.find(':'));
        std::string inject = c.inject;
        if (kSanitized && inject == "write:error=EIO:when=1")
            inject = "write:error=EIO:when=" + std::to_string(first_write_to_stdout(strace, c));
        // The programs start no other process, so only theirs are traced.
        traced.args = strace_args({"-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                   "inject=" + inject, binary_of(c.tool)});
        result = run_program(strace, dir, traced);
        if (result.exit_code != 0 && result.stderr_bytes.find("ptrace") != std::string::npos)
            GFX_CANNOT_RUN_HERE("strace may not trace here: " << result.stderr_bytes);
    }

    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
    const std::string shown = c.banner_shown ? banner_of(c.tool) + c.output : c.output;
    EXPECT_EQ(result.stdout_bytes, output_kept(c.options) ? shown : "");
    std::vector<std::string> entries;
    for (const auto& [name, expected] :
         {std::pair{kDoorSys, c.door_after}, {kMarker, c.marker_after}}) {
        if (name == c.odd_name && !hard_link && !hidden) {
            const fs::file_type types[] = {fs::file_type::directory, fs::file_type::symlink,
                                           fs::file_type::symlink,   fs::file_type::fifo,
                                           fs::file_type::character, fs::file_type::regular,
                                           fs::file_type::fifo};
            EXPECT_EQ(fs::symlink_status(odd).type(), types[static_cast<int>(c.odd)]) << name;
            entries.push_back(name);
            continue;
        }
        EXPECT_TRUE(same_contents(dir.read_file(name), expected)) << name;
        if (expected) entries.push_back(name);
    }
    EXPECT_EQ(dir.entries(), entries);
    if (hard_link) {
        // DOOR.SYS keeps sharing its file; a marker left is a file of its own.
        struct stat st {};
        if (c.odd_name == kDoorSys || c.marker_after) {
            ASSERT_EQ(::lstat(odd.c_str(), &st), 0) << c.odd_name;
            EXPECT_EQ(st.st_nlink, c.odd_name == kDoorSys ? 2u : 1u) << c.odd_name;
        }
        EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{"TARGET"});
        EXPECT_TRUE(same_contents(elsewhere.read_file("TARGET"), c.target_after))
            << "the other name of " << c.odd_name;
    } else if (c.odd == Stand::link_to_file) {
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

// A node killed mid-run: SIGKILL at a random moment of a run, over and over. Linux stops a
// write that a kill interrupts only between the pages it copies into the file, and each
// program rewrites DOOR.SYS with one write, so a DOOR.SYS within one page (4096 bytes; a real
// one is a few hundred) is left either untouched or rewritten whole, never part-way. The marker
// says which of the two to expect: gfxveil makes it before it writes, and gfxlift deletes it
// before it writes.
struct KillCase {
    std::string name;
    Tool tool;
    std::size_t length;  // of DOOR.SYS; 0: as the builder makes it, a few hundred bytes
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

// Runs `binary` in `dir` with standard input and output on the null device, as an unattended
// node runs it, kills it after `delay` (unless it has ended by then; without a delay it is
// not killed), and tells whether the kill ended it.
bool killed_after(const std::string& binary, const TempDir& dir,
                  std::optional<std::chrono::microseconds> delay) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 ||
            ::chdir(dir.path().c_str()) != 0)
            ::_exit(127);
        ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (delay) {
        const timespec pause = {0, static_cast<long>(delay->count()) * 1000};
        ::nanosleep(&pause, nullptr);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw std::runtime_error("cannot start " + binary);
    return WIFSIGNALED(status);
}

class KilledMidRun : public testing::TestWithParam<KillCase> {};

TEST_P(KilledMidRun, LeavesDoorSysWholeOrUntouched) {
    // Wine's server outlives a killed program and finishes its calls on its own terms.
    if (kThisHost != Host::posix) GTEST_SKIP() << "a case of the Linux kernel";
    const KillCase& c = GetParam();
    const DoorSys rip = door_sys("RIP", c.length);
    const std::string original = rip.bytes();
    const std::string veiled_door = veiled(rip);
    const bool veil = c.tool == Tool::gfxveil;
    const std::string& binary = binary_of(c.tool);
    TempDir dir;
    const auto prepare = [&] {
        dir.write_file(kDoorSys, veil ? original : veiled_door);
        if (veil)
            fs::remove(dir.path() / kMarker);
        else
            dir.write_file(kMarker, "");
    };

    // The kills land anywhere from the start to a little past the end of a typical run.
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::duration> runs;
    for (int i = 0; i < 5; ++i) {
        prepare();
        const Clock::time_point start = Clock::now();
        killed_after(binary, dir, std::nullopt);
        runs.push_back(Clock::now() - start);
    }
    std::sort(runs.begin(), runs.end());
    const auto typical = std::chrono::duration_cast<std::chrono::microseconds>(runs[2]);
    std::mt19937 random(20270102);
    std::uniform_int_distribution<long> moment(0, typical.count() * 11 / 10);

    int killed = 0;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    for (int run = 0; run < 400 && Clock::now() < until; ++run) {
        prepare();
        const std::chrono::microseconds delay(moment(random));
        killed += killed_after(binary, dir, delay) ? 1 : 0;
        const std::optional<std::string> door = dir.read_file(kDoorSys);
        const bool marker = fs::exists(fs::symlink_status(dir.path() / kMarker));
        const std::string& changed = veil ? veiled_door : original;
        const std::string& unchanged = veil ? original : veiled_door;
        if (door == unchanged) continue;
        ASSERT_TRUE(same_contents(door, changed))
            << "killed after " << delay.count() << " us of a typical " << typical.count()
            << " us run";
        // Changed, it must be marked so for gfxlift, or no longer marked after it.
        ASSERT_EQ(marker, veil) << "killed after " << delay.count() << " us";
    }
    EXPECT_GT(killed, 0) << "no run was killed before its end";
}

INSTANTIATE_TEST_SUITE_P(Kill, KilledMidRun,
                         testing::Values(KillCase{"GfxveilOnARealSize", Tool::gfxveil, 0},
                                         KillCase{"GfxveilOnOnePage", Tool::gfxveil, 4096},
                                         KillCase{"GfxliftOnARealSize", Tool::gfxlift, 0},
                                         KillCase{"GfxliftOnOnePage", Tool::gfxlift, 4096}),
                         [](const testing::TestParamInfo<KillCase>& info) {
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
        GFX_CANNOT_RUN_HERE("cannot run as an unprivileged user here: " << error.what());
    }
    ::chmod(dir.path().c_str(), 0700);  // so that the directory can be removed again
    // Under an emulator the copy is only the launcher; the program it starts stays in the
    // build tree, which the unprivileged user may not reach.
    if (kUnderQemu && result.stderr_bytes.find("launcher cannot reach") != std::string::npos)
        GTEST_SKIP() << "the emulated program is out of the user's reach: " << result.stderr_bytes;

    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
    EXPECT_EQ(
        result.stdout_bytes,
        kVeilBanner + veil_report(error_text(error_number::path_file_access_error), "0001:0300"));
    EXPECT_TRUE(same_contents(dir.read_file(kDoorSys), before));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{kDoorSys});
}

}  // namespace
