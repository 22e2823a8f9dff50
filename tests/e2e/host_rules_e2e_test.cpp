// Both programs where the POSIX host must answer as DOS would although Linux allows more:
// several entries that stand for one DOS name, a directory that cannot be listed or that holds
// as many names as a listing keeps, write bits for the group or others alone, a umask that
// takes the owner's write bit, another process's lease, a log that standard output appends
// to, and a full or read-only filesystem, the full one also for the Windows host. Each case
// runs the programs in turn on one directory and then looks at every entry left in it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "cannot_run.h"
#include "door_sys.h"
#include "hosts.h"
#include "process.h"
#include "tools.h"
#include "transcripts.h"

namespace {

using namespace e2e;
using namespace gfx::support;
namespace fs = std::filesystem;

constexpr Identity kNobody = {65534, 65534};
// Modification times, in seconds, that put entries in a known order whatever the clock does.
constexpr time_t kStale = 1'000'000'000;
constexpr time_t kFresh = 1'500'000'000;

// An entry of the directory: a file with its bytes, or a directory.
struct Entry {
    std::string name;
    std::optional<std::string> bytes;  // none: a directory
    std::optional<mode_t> mode;        // before: 0644 when not given; after: checked if given
    std::optional<time_t> modified;    // before only
};

Entry file(std::string name, std::string bytes, std::optional<time_t> modified = std::nullopt) {
    return {std::move(name), std::move(bytes), std::nullopt, modified};
}
Entry file_with_mode(std::string name, std::string bytes, mode_t mode) {
    return {std::move(name), std::move(bytes), mode, std::nullopt};
}
Entry directory(std::string name) { return {std::move(name), std::nullopt, std::nullopt, {}}; }

struct ProgramRun {
    Tool tool;
    std::string output;  // all that follows the banner
};

struct RuleCase {
    std::string name;
    std::vector<Entry> before;
    std::vector<ProgramRun> runs;
    std::vector<Entry> after;  // every entry left, in byte order of the names
    std::optional<mode_t> umask{};
    // The directory is root's with mode 0733, and the programs run as nobody: they may create,
    // open and delete by name, but not list.
    bool unlistable = false;
    std::string leased{};  // a child process holds a read lease on this file during the runs
    // Only root may write a file whose owner has no write bit, so that only the layer's own
    // judgement of the mode can refuse it.
    bool needs_root = false;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// The names the layer keeps of a listing; a directory with more is read anew at each look.
constexpr int kListingKeeps = 256;

// `entries` with, before them, `fillers` more files of names that DOS could hold.
std::vector<Entry> among(int fillers, std::vector<Entry> entries) {
    std::vector<Entry> all;
    for (int i = 0; i < fillers; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "FILE%04d.DAT", i);
        all.push_back(file(name, "filler\r\n"));
    }
    all.insert(all.end(), entries.begin(), entries.end());
    return all;
}

// `entries` among more names than the layer keeps of a listing: every look at the directory
// then reads it anew.
std::vector<Entry> among_many(std::vector<Entry> entries) { return among(300, std::move(entries)); }

// Every spelling of the marker's name that differs in the case of its letters: more than one
// search of the layer gathers at once.
std::vector<Entry> every_spelling_of_the_marker() {
    std::vector<Entry> spellings;
    for (int mask = 0; mask < 16; ++mask) {
        std::string name = "VGLX4817";
        for (int letter = 0; letter < 4; ++letter)
            if ((mask & (1 << letter)) != 0) name[letter] = static_cast<char>(name[letter] + 32);
        spellings.push_back(file(name, ""));
    }
    return spellings;
}

std::vector<RuleCase> rule_cases() {
    const DoorSys rip = door_sys("RIP");
    const DoorSys gr = door_sys("GR");
    const std::string veiled_rip = veiled(rip);
    const ProgramRun veil{Tool::gfxveil, kEnabledRun};
    const ProgramRun lift{Tool::gfxlift, kChangedRun};
    std::vector<Entry> all_spellings = every_spelling_of_the_marker();
    all_spellings.push_back(file("DOOR.SYS", veiled_rip));
    return {
        // GFXLIFT with a marker and no DOOR.SYS leaves an empty DOOR.SYS; the BBS then writes
        // door.sys for the next caller. The fresh file is the one both programs work on.
        {"StaleEmptyDoorSysYieldsToTheFreshOne",
         {file("DOOR.SYS", "", kStale), file("door.sys", rip.bytes(), kFresh)},
         {veil},
         {file("DOOR.SYS", ""), file("VGLX4817", ""), file("door.sys", veiled_rip)}},
        {"StaleEmptyDoorSysYieldsForTheRoundTrip",
         {file("DOOR.SYS", "", kStale), file("door.sys", rip.bytes(), kFresh)},
         {veil, lift},
         {file("DOOR.SYS", ""), file("door.sys", rip.bytes())}},
        {"OfTwoAsFreshTheExactSpellingWins",
         {file("DOOR.SYS", rip.bytes(), kFresh), file("door.sys", gr.bytes(), kFresh)},
         {veil},
         {file("DOOR.SYS", veiled_rip), file("VGLX4817", ""), file("door.sys", gr.bytes())}},
        {"ARegularFileWinsOverANewerDirectory",
         {file("door.sys", rip.bytes(), kStale), directory("DOOR.SYS")},
         {veil, lift},
         {directory("DOOR.SYS"), file("door.sys", rip.bytes())}},
        // The search reports the file; the delete must not land on the directory of the same
        // DOS name, which would keep the marker and leave DOOR.SYS veiled.
        {"TheMarkerFoundIsTheMarkerDeleted",
         {file("DOOR.SYS", veiled_rip), file("vglx4817", ""), directory("VGLX4817")},
         {lift},
         {file("DOOR.SYS", rip.bytes()), directory("VGLX4817")}},
        {"EveryCaseVariantOfTheMarkerIsDeleted",
         {file("DOOR.SYS", veiled_rip), file("VGLX4817", ""), file("Vglx4817", "", kStale),
          file("vglx4817", "", kFresh)},
         {lift},
         {file("DOOR.SYS", rip.bytes())}},
        {"EverySpellingOfTheMarkerIsDeleted",
         all_spellings,
         {lift},
         {file("DOOR.SYS", rip.bytes())}},
        {"TheFreshDoorSysAmongMoreNamesThanAListingKeeps",
         among_many({file("DOOR.SYS", "", kStale), file("door.sys", rip.bytes(), kFresh)}),
         {veil, lift},
         among_many({file("DOOR.SYS", ""), file("door.sys", rip.bytes())})},
        {"EverySpellingOfTheMarkerAmongMoreNamesThanAListingKeeps",
         among_many(all_spellings),
         {lift},
         among_many({file("DOOR.SYS", rip.bytes())})},
        // As many names as the listing keeps, with DOOR.SYS the last: the marker then finds the
        // table full. One fewer, and the marker is the name that fills it.
        {"DoorSysAmongAsManyNamesAsAListingKeeps",
         among(kListingKeeps - 1, {file("DOOR.SYS", rip.bytes())}),
         {veil, lift},
         among(kListingKeeps - 1, {file("DOOR.SYS", rip.bytes())})},
        {"TheMarkerFillsTheListing",
         among(kListingKeeps - 2, {file("DOOR.SYS", rip.bytes())}),
         {veil, lift},
         among(kListingKeeps - 2, {file("DOOR.SYS", rip.bytes())})},
        {"GfxveilRemovesEveryVariantOfItsMarker",
         {file("DOOR.SYS", gr.bytes()), file("VGLX4817", "left\r\n", kStale),
          file("vglx4817", "left\r\n", kFresh)},
         {{Tool::gfxveil, kNotEnabled + kCrLf}},
         {file("DOOR.SYS", gr.bytes())}},
        {"UnlistableDirectory",
         {file("DOOR.SYS", rip.bytes())},
         {veil, lift},
         {file("DOOR.SYS", rip.bytes())},
         std::nullopt,
         true},
        {"UnlistableDirectoryWithLowerCaseNames",
         {file("door.sys", rip.bytes()), file("vglx4817", "left\r\n")},
         {veil, lift},
         {file("door.sys", rip.bytes())},
         std::nullopt,
         true},
        // Read-only is no write bit at all: any one of them makes a file writable.
        {"GroupWritableDoorSysIsWritable",
         {file_with_mode("DOOR.SYS", rip.bytes(), 0464)},
         {veil, lift},
         {file_with_mode("DOOR.SYS", rip.bytes(), 0464)},
         std::nullopt,
         false,
         "",
         true},
        {"DoorSysWritableByOthersOnlyIsWritable",
         {file_with_mode("DOOR.SYS", rip.bytes(), 0446)},
         {veil},
         {file_with_mode("DOOR.SYS", veiled_rip, 0446), file("VGLX4817", "")},
         std::nullopt,
         false,
         "",
         true},
        {"GroupWritableMarkerIsEmptiedInPlace",
         {file("DOOR.SYS", rip.bytes()), file_with_mode("VGLX4817", "left\r\n", 0464)},
         {veil},
         {file("DOOR.SYS", veiled_rip), file_with_mode("VGLX4817", "", 0464)},
         std::nullopt,
         false,
         "",
         true},
        // Normal attributes leave the owner's write bit whatever the umask; the rest follows it.
        {"UmaskWithoutWriteBitsLeavesTheMarkerWritable",
         {file("DOOR.SYS", rip.bytes())},
         {veil},
         {file("DOOR.SYS", veiled_rip), file_with_mode("VGLX4817", "", 0644)},
         0222},
        {"UmaskWithoutWriteBitsForTheRoundTrip",
         {file("DOOR.SYS", rip.bytes())},
         {veil, lift, veil, lift},
         {file("DOOR.SYS", rip.bytes())},
         0222},
        {"UmaskKeepsGroupAndOthersOut",
         {file("DOOR.SYS", rip.bytes())},
         {veil},
         {file("DOOR.SYS", veiled_rip), file_with_mode("VGLX4817", "", 0600)},
         0277},
        {"UmaskWithoutWriteBitsLeavesACreatedDoorSysWritable",
         {file("VGLX4817", "")},
         {{Tool::gfxlift, kChangedThenFailed}},
         {file_with_mode("DOOR.SYS", "", 0644)},
         0222},
        // A blocking open breaks the lease and waits for it, as for any program.
        {"LeaseOnDoorSysIsWaitedForByGfxveil",
         {file("DOOR.SYS", rip.bytes())},
         {veil},
         {file("DOOR.SYS", veiled_rip), file("VGLX4817", "")},
         std::nullopt,
         false,
         "DOOR.SYS"},
        {"LeaseOnDoorSysIsWaitedForByGfxlift",
         {file("DOOR.SYS", veiled_rip), file("VGLX4817", "")},
         {lift},
         {file("DOOR.SYS", rip.bytes())},
         std::nullopt,
         false,
         "DOOR.SYS"},
    };
}

// Holds a read lease on a file, as another program (or an NFS server's delegation) would, and
// gives it up when the kernel asks, on the first open that conflicts.
class LeaseHolder {
public:
    explicit LeaseHolder(const fs::path& file) {
        int ready[2];
        int stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            hold(file.c_str(), ready[1], stop[0]);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char answer = 0;
        held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~LeaseHolder() {
        ::close(stop_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;
    bool held() const { return held_; }

private:
    // In the child: the lease break comes as SIGIO, which is waited for rather than handled.
    [[noreturn]] static void hold(const char* path, int ready, int stop) {
        sigset_t io;
        sigemptyset(&io);
        sigaddset(&io, SIGIO);
        sigprocmask(SIG_BLOCK, &io, nullptr);
        const int fd = ::open(path, O_RDONLY);
        const bool held = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
        [[maybe_unused]] const ssize_t n = ::write(ready, held ? "y" : "n", 1);
        if (held) {
            int signal = 0;
            sigwait(&io, &signal);
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        }
        char ignored = 0;
        while (::read(stop, &ignored, 1) > 0) {
        }
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int stop_ = -1;
    bool held_ = false;
};

void create_entries(const TempDir& dir, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        const fs::path path = dir.path() / e.name;
        if (e.bytes)
            dir.write_file(e.name, *e.bytes, e.mode.value_or(0644));
        else
            fs::create_directory(path);
        if (e.modified) {
            const timespec times[2] = {{*e.modified, 0}, {*e.modified, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << e.name;
        }
    }
}

void expect_entries(const TempDir& dir, const std::vector<Entry>& expected) {
    std::vector<std::string> names;
    for (const Entry& e : expected) {
        names.push_back(e.name);
        const fs::path path = dir.path() / e.name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;  // the listing below names it
        if (!e.bytes) {
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << e.name << " is no longer a directory";
            continue;
        }
        EXPECT_TRUE(S_ISREG(st.st_mode)) << e.name << " is not a regular file";
        EXPECT_TRUE(same_contents(dir.read_file(e.name), *e.bytes)) << e.name;
        if (e.mode) {
            EXPECT_EQ(st.st_mode & 07777, *e.mode) << e.name;
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.entries(), names);
}

class HostRule : public testing::TestWithParam<RuleCase> {};

// Every rule of this table is one of the POSIX layer: Windows holds no two names that differ
// in case alone, has no umask, leases or unlistable directories, and Wine opens the spelling
// asked for.
TEST_P(HostRule, RunsAsOnDosAndLeavesExactEntries) {
    if (kThisHost != Host::posix) GTEST_SKIP() << "a rule of the POSIX layer";
    const RuleCase& c = GetParam();
    TempDir dir;
    TempDir bin;
    RunOptions options;
    options.umask = c.umask;
    std::vector<std::string> binaries = {binary_of(Tool::gfxveil), binary_of(Tool::gfxlift)};
    if (c.needs_root && ::geteuid() != 0) GFX_CANNOT_RUN_HERE("needs root to write past the mode");
    if (c.unlistable) {
        if (::geteuid() != 0)
            GFX_CANNOT_RUN_HERE("needs root to make a directory for another user");
        options.run_as = kNobody;
        for (std::string& binary : binaries) binary = reachable_copy(binary, bin);
    }
    create_entries(dir, c.before);
    if (c.unlistable) {
        for (const Entry& e : c.before)
            ASSERT_EQ(::chown((dir.path() / e.name).c_str(), kNobody.uid, kNobody.gid), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0733), 0);
    }
    std::optional<LeaseHolder> lease;
    if (!c.leased.empty()) {
        lease.emplace(dir.path() / c.leased);
        if (!lease->held()) GFX_CANNOT_RUN_HERE("this filesystem grants no lease on " << c.leased);
    }

    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        const ProgramRun& run = c.runs[i];
        SCOPED_TRACE("run " + std::to_string(i + 1));
        const std::string& binary = binaries[run.tool == Tool::gfxveil ? 0 : 1];
        const RunResult result = run_program(binary, dir, options);
        // Under an emulator the copy is only the launcher; the program it starts stays in the
        // build tree, which the unprivileged user may not reach.
        if (kUnderQemu && result.stderr_bytes.find("launcher cannot reach") != std::string::npos)
            GTEST_SKIP() << "the emulated program is out of the user's reach";
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
        EXPECT_EQ(result.stdout_bytes, banner_of(run.tool) + run.output);
    }
    lease.reset();
    expect_entries(dir, c.after);
}

INSTANTIATE_TEST_SUITE_P(Host, HostRule, testing::ValuesIn(rule_cases()),
                         [](const testing::TestParamInfo<RuleCase>& info) {
                             return info.param.name;
                         });

// Standard output on a log that already holds lines, as a door script's `>>log` or
// `exec >log` gives it: both programs write after what is there, one after the other, and the
// log holds the old lines and then both transcripts, byte for byte.
struct LogCase {
    std::string name;
    int flags;  // how the log is opened; without O_APPEND its offset is put at the end
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class AppendedLog : public testing::TestWithParam<LogCase> {};

TEST_P(AppendedLog, KeepsWhatWasThereAndTakesBothTranscripts) {
    const std::string old_lines = "Node 1 log\r\nCaller 17 enters a door\r\n";
    const DoorSys rip = door_sys("RIP");
    TempDir dir;
    TempDir logs;
    dir.write_file(kDoorSys, rip.bytes());
    logs.write_file("node1.log", old_lines);
    const int log = ::open((logs.path() / "node1.log").c_str(), GetParam().flags | O_CLOEXEC);
    ASSERT_GE(log, 0);
    if ((GetParam().flags & O_APPEND) == 0) {
        ASSERT_GE(::lseek(log, 0, SEEK_END), 0);
    }
    RunOptions options;
    options.stdout_to = StdoutTo::given;
    options.stdout_fd = log;

    for (const Tool tool : {Tool::gfxveil, Tool::gfxlift}) {
        const RunResult result = run_program(binary_of(tool), dir, options);
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
    }
    ::close(log);

    EXPECT_TRUE(same_contents(logs.read_file("node1.log"),
                              old_lines + kVeilBanner + kEnabledRun + kLiftBanner + kChangedRun));
    EXPECT_TRUE(same_contents(dir.read_file(kDoorSys), rip.bytes()));
}

INSTANTIATE_TEST_SUITE_P(Log, AppendedLog,
                         testing::Values(LogCase{"OpenedForAppending", O_WRONLY | O_APPEND},
                                         LogCase{"WrittenFromItsEnd", O_WRONLY}),
                         [](const testing::TestParamInfo<LogCase>& info) {
                             return info.param.name;
                         });

// A small tmpfs in a mount namespace of the test's own, so that nothing outside sees it. The
// mount is refused where the test may not mount; the test then skips (fails in CI).
class PrivateTmpfs {
public:
    PrivateTmpfs(const fs::path& where, const std::string& options) : where_(where) {
        if (::unshare(CLONE_NEWNS) != 0) {
            refusal_ = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("gfx_e2e", where.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            refusal_ = std::string("mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~PrivateTmpfs() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }
    bool remount_read_only() {
        return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string refusal_;
};

// Wine's server opens and creates the files of a Windows program, so a mount that the server
// does not see is not the program's. Inside the test's mount namespace the Wine prefix is
// overlaid with a scratch layer: the program started next finds no server for it and starts
// one of its own, in the namespace, whose writes to the prefix stay in the layer. This ends
// that server again with everything it ran.
class PrivateWineServer {
public:
    PrivateWineServer() {
        const char* prefix = std::getenv("WINEPREFIX");
        if (prefix == nullptr || kEmulator == nullptr) {
            refusal_ = "no Wine prefix is set";
            return;
        }
        prefix_ = prefix;
        if constexpr (kEmulator != nullptr)
            server_ = (fs::path(kEmulator).parent_path() / "wineserver").string();
        const fs::path upper = layer_.path() / "upper";
        const fs::path work = layer_.path() / "work";
        fs::create_directory(upper);
        fs::create_directory(work);
        const std::string options =
            "lowerdir=" + prefix_ + ",upperdir=" + upper.string() + ",workdir=" + work.string();
        if (::mount("gfx_e2e_wine", prefix_.c_str(), "overlay", 0, options.c_str()) != 0) {
            refusal_ = std::string("mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~PrivateWineServer() {
        if (!mounted_) return;
        RunOptions options;
        options.args = {"-k"};
        try {
            run_program(server_, layer_, options);
        } catch (const std::system_error&) {
        }
        ::umount2(prefix_.c_str(), MNT_DETACH);
    }
    PrivateWineServer(const PrivateWineServer&) = delete;
    PrivateWineServer& operator=(const PrivateWineServer&) = delete;

    bool ready() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }

private:
    TempDir layer_;
    std::string prefix_;
    std::string server_;
    bool mounted_ = false;
    std::string refusal_;
};

constexpr std::size_t kPage = 4096;  // tmpfs hands out space a page at a time

// DOOR.SYS that fills exactly one page and ends in "GR" as its graphics line, so that
// restoring "RIP" needs one byte more than the page holds.
DoorSys page_ending_in_gr() {
    std::string head = crlf_lines(1, 18) + "LINE 19 ";
    head += varied_bytes(kPage - 2 - head.size() - 2) + kCrLf;
    return {head, "GR"};
}

enum class Filesystem { no_inode_left, no_block_left, read_only };

struct FullCase {
    std::string name;
    Filesystem filesystem;
    Tool tool;
    std::vector<Entry> before;
    std::string output;  // after the banner
    std::vector<Entry> after;
    std::size_t door_hole_to = 0;  // DOOR.SYS is made this long by a hole, which takes no room
    Hosts hosts = kEveryHost;
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

std::vector<FullCase> full_cases() {
    const DoorSys rip = door_sys("RIP");
    const DoorSys gr_end = page_ending_in_gr();
    // The rewrite moves the bytes of the hole into the page before it, then has to write into
    // the hole itself, and finds no room for the first byte.
    const DoorSys rip_page = door_sys("RIP", kPage);
    const std::string rip_and_hole = rip_page.bytes() + std::string(kPage, '\0');
    // A sparse DOOR.SYS is written through, not held in the disk buffer, so that the write
    // that meets the full disk fails, not the write-back at the close.
    return {
        {"NoBlockLeftForARewriteIsDiskFull",
         Filesystem::no_block_left,
         Tool::gfxveil,
         {file("DOOR.SYS", rip_page.bytes()), file("FILLER", std::string(kPage, 'x'))},
         kEnabled + veil_report(error_text(error_number::disk_full), "0001:0602"),
         {file("DOOR.SYS", veiled(rip_and_hole, rip_page.graphics_position()).substr(0, kPage) +
                               std::string(kPage, '\0')),
          file("FILLER", std::string(kPage, 'x')), file("VGLX4817", "")},
         2 * kPage},
        // The root directory takes the only inode but one, which DOOR.SYS takes: the marker
        // finds no room in the directory, on Windows as on DOS.
        {"NoInodeLeftIsNoDirectoryEntry",
         Filesystem::no_inode_left,
         Tool::gfxveil,
         {file("DOOR.SYS", rip.bytes())},
         veil_report(error_text(error_number::too_many_files), "0001:0300"),
         {file("DOOR.SYS", rip.bytes())}},
        // The write of "RIP" gets two bytes into the page and then finds no room.
        {"NoBlockLeftIsDiskFull",
         Filesystem::no_block_left,
         Tool::gfxlift,
         {file("DOOR.SYS", gr_end.bytes()), file("FILLER", std::string(kPage, 'x')),
          file("VGLX4817", "")},
         kChangedThenFailed,
         {file("DOOR.SYS", gr_end.head + "RI"), file("FILLER", std::string(kPage, 'x'))}},
        // Wine tells a read-only mount from a refused file no more than Linux's EROFS does.
        {"ReadOnlyMountIsWriteProtected",
         Filesystem::read_only,
         Tool::gfxveil,
         {file("DOOR.SYS", rip.bytes())},
         veil_report(error_text(error_number::permission_denied), "0001:0300"),
         {file("DOOR.SYS", rip.bytes())},
         0,
         kPosixOnly},
    };
}

class SmallFilesystem : public testing::TestWithParam<FullCase> {};

// The filesystem is mounted in a namespace of the test's own; under Wine the program runs with
// a Wine server of that namespace, which sees it.
TEST_P(SmallFilesystem, FailsAsAFullOrProtectedDisk) {
    const FullCase& c = GetParam();
    if (!c.hosts.has(kThisHost)) GTEST_SKIP() << "not a case of this host";
    TempDir dir;
    const std::string options = c.filesystem == Filesystem::no_inode_left ? "size=64k,nr_inodes=2"
                                : c.filesystem == Filesystem::no_block_left
                                    ? "size=" + std::to_string(2 * kPage)
                                    : "size=64k";
    PrivateTmpfs tmpfs(dir.path(), options);
    if (!tmpfs.mounted()) GFX_CANNOT_RUN_HERE("cannot mount a tmpfs here: " << tmpfs.refusal());
    std::optional<PrivateWineServer> server;
    if (kThisHost == Host::windows) {
        server.emplace();
        if (!server->ready())
            GFX_CANNOT_RUN_HERE("cannot hide Wine's server: " << server->refusal());
    }
    create_entries(dir, c.before);
    if (c.door_hole_to != 0) {
        ASSERT_EQ(::truncate((dir.path() / kDoorSys).c_str(), static_cast<off_t>(c.door_hole_to)),
                  0);
    }
    if (c.filesystem == Filesystem::read_only) {
        ASSERT_TRUE(tmpfs.remount_read_only());
    }

    const RunResult result = run_program(binary_of(c.tool), dir);

    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.describe();
    EXPECT_EQ(result.stdout_bytes, banner_of(c.tool) + c.output);
    expect_entries(dir, c.after);
}

INSTANTIATE_TEST_SUITE_P(Tmpfs, SmallFilesystem, testing::ValuesIn(full_cases()),
                         [](const testing::TestParamInfo<FullCase>& info) {
                             return info.param.name;
                         });

}  // namespace
