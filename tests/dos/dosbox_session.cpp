/*
 * Runs a table of DOS test cases in one DOSBox process and collects what they leave behind.
 * run_session builds a scratch drive from the programs, the case folders and a generated RUN.BAT,
 * starts DOSBox under timeout(1), then copies the drive to the results folder and deletes the
 * scratch one. SessionResults reads that copy later, so both sides depend on the same naming
 * helpers, case_folder and step_file. Order matters in run_session: files are written, then given
 * to the unprivileged user, and only then are folders closed to writing.
 */
#include "dosbox_session.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <system_error>

#include "test_files.h"

namespace dos_e2e {

namespace fs = std::filesystem;

namespace {

const char* const kScreenFile = "SCREEN.DAT";

using gfx::support::read_bytes;

// Each file of a case with the mode the case gives it.
void write_bytes(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
    gfx::support::write_bytes(path, bytes);
    // Set apart from the write because chmod ignores the umask, so a mode such as 0666 arrives
    // exactly as the case states it.
    fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string batch_file(const std::vector<DosFolder>& folders) {
    std::ostringstream bat;
    bat << "@ECHO OFF\r\nPATH C:\\;Z:\\\r\n";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // DOS keeps a current directory for each drive. A case on D: sets D:'s directory to its
        // folder and then returns to the root of C:, so its steps start on one drive while their
        // folder is current on the other.
        if (folders[i].on_drive_d)
            bat << "D:\r\nCD \\" << case_folder(i) << "\r\nC:\r\nCD \\\r\n";
        else
            bat << "C:\r\nCD \\" << case_folder(i) << "\r\n";
        for (std::size_t s = 1; s <= folders[i].steps.size(); ++s) {
            const DosStep& step = folders[i].steps[s - 1];
            // The batch assumes version 5.0 between steps, so a step with another version sets it
            // just before its lines and puts 5 0 back right after; otherwise the next step would
            // inherit it.
            const bool other_version = step.version.major != 5 || step.version.minor != 0;
            const std::string label = case_folder(i) + "S" + std::to_string(s);
            if (other_version)
                bat << "VER SET " << step.version.major << " " << step.version.minor << "\r\n";
            bat << step_lines(step, step.command, "C:", i, s, label);
            if (other_version) bat << "VER SET 5 0\r\n";
        }
    }
    bat << "CD \\\r\nEXIT\r\n";
    return bat.str();
}

// D: is a subfolder of C: on the host, so D:\C002 also shows as C:\DRIVED\C002.
std::string dosbox_config(const fs::path& drive) {
    return "[sdl]\nfullscreen=false\noutput=surface\n"
           "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
           "[cpu]\ncore=dynamic\ncputype=auto\ncycles=fixed 500000\n"
           "[render]\nframeskip=0\n"
           "[mixer]\nnosound=true\n"
           "[midi]\nmpu401=none\nmididevice=none\n"
           "[speaker]\npcspeaker=false\ntandy=off\n"
           "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
           "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
           "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
           "[autoexec]\nmount c \"" +
           drive.string() + "\"\nmount d \"" + (drive / kDriveD).string() +
           "\"\nc:\ncall RUN.BAT\nexit\n";
}

struct Identity {
    uid_t uid;
    gid_t gid;
};

// Root reads and writes whatever the mode bits say; an unprivileged DOSBox sees 0444 as
// read-only, as the read-only cases need.
std::optional<Identity> unprivileged_identity() {
    // An empty result means that DOSBox runs as the current user: the process is not root, or
    // there is no account called nobody.
    if (::geteuid() != 0) return std::nullopt;
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return std::nullopt;
    return Identity{nobody->pw_uid, nobody->pw_gid};
}

void hand_over(const fs::path& root, const Identity& id) {
    // The iterator below yields the contents but not the root itself, which therefore needs its
    // own call. lchown changes a symbolic link rather than the file it points to.
    if (::lchown(root.c_str(), id.uid, id.gid) != 0)
        throw std::system_error(errno, std::generic_category(), "chown " + root.string());
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (::lchown(entry.path().c_str(), id.uid, id.gid) != 0)
            throw std::system_error(errno, std::generic_category(),
                                    "chown " + entry.path().string());
}

// Gives the exit status of timeout(1) around DOSBox, or -1 when it could not be started.
int run_dosbox(const fs::path& drive, const fs::path& config, const fs::path& log,
               const std::optional<Identity>& as, unsigned timeout_seconds) {
    // Opened by the parent before the fork, so the log does not depend on what the unprivileged
    // user may create. The copies made by dup2 do not carry O_CLOEXEC and stay open across exec.
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0) return -1;
    const std::string seconds = std::to_string(timeout_seconds);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(log_fd);
        return -1;
    }
    if (pid == 0) {
        ::dup2(log_fd, 1);
        ::dup2(log_fd, 2);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) ::dup2(null_fd, 0);
        // Groups go first and the user last: after setuid the process no longer has the right to
        // change its groups. Any failure ends the child with 126 before DOSBox starts.
        if (as &&
            (::setgroups(0, nullptr) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0))
            ::_exit(126);
        if (::chdir(drive.c_str()) != 0) ::_exit(126);
        // No window, no sound device, and a home of its own for whatever DOSBox keeps there.
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("HOME", drive.c_str(), 1);
        ::execlp("timeout", "timeout", "-k", "5", seconds.c_str(), "dosbox", "-conf",
                 config.c_str(), "-exit", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(log_fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal is given the shell's form of status: SIGKILL, 9, becomes 137,
    // which run_session takes for a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A copy that the test process owns and may delete, whatever modes the cases used.
void copy_tree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    // The iterator gives a folder before its contents, so each target folder exists by the time
    // its files are copied. An entry C001/A.TXT below `from` lands at C001/A.TXT below `to`.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
}

void remove_tree(const fs::path& root) {
    std::error_code error;
    // Deleting an entry needs write permission on its folder, which a read-only case folder at
    // 0555 withholds. The loop body runs before the iterator descends, so a folder is opened up
    // before its contents are listed.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root, error))
        if (entry.is_directory(error)) fs::permissions(entry.path(), fs::perms::owner_all, error);
    fs::remove_all(root, error);
}

}  // namespace

// Index 0 gives C001 and index 11 gives C012. strangers_in_root recognises case folders by this
// shape, a C and three digits, so the two have to change together.
std::string case_folder(std::size_t index) {
    char name[8];
    std::snprintf(name, sizeof name, "C%03zu", index + 1);
    return name;
}

std::vector<std::string> SessionResults::strangers_in_root(
    const std::vector<std::string>& also_own) const {
    static const char* const kOwn[] = {"GFXVEIL.COM", "GFXLIFT.COM", "HARNESS.COM",
                                       "OUT",         "RUN.BAT",     "dosbox.conf",
                                       "dosbox.log",  "SESSION.TXT", kDriveD};
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_, error)) {
        const std::string name = entry.path().filename().string();
        const bool own = std::find(std::begin(kOwn), std::end(kOwn), name) != std::end(kOwn) ||
                         std::find(also_own.begin(), also_own.end(), name) != also_own.end();
        const bool case_folder =
            name.size() == 4 && name[0] == 'C' &&
            std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!own && !case_folder) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string step_file(std::size_t index, std::size_t step, const char* extension) {
    return case_folder(index) + "_" + std::to_string(step) + "." + extension;
}

std::string step_lines(const DosStep& step, const std::string& command, const std::string& drive,
                       std::size_t index, std::size_t number, const std::string& label) {
    // A step that is not redirected passes an empty output name, while the ERR file, which
    // exit_status reads later, is named for every step. With drive C: the first is
    // C:\OUT\C001_1.ERR.
    const std::string out = drive + "\\OUT\\";
    return gfx::support::dos_batch_step(
        command, step.input, step.redirected ? out + step_file(index, number, "TXT") : "",
        out + step_file(index, number, "ERR"), label);
}

void copy_dos_programs(const fs::path& com_dir, const fs::path& drive) {
    for (const char* name : {"GFXVEIL.COM", "GFXLIFT.COM", "HARNESS.COM"}) {
        const std::optional<fs::path> program = find_program(com_dir, name);
        if (!program)
            throw std::runtime_error(std::string(name) + " is not in " + com_dir.string());
        // Without an overwrite option copy_file throws if the target exists, so the drive has to
        // be a fresh one.
        fs::copy_file(*program, drive / name);
    }
}

std::optional<fs::path> find_program(const fs::path& dir, const std::string& name) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        std::string found = entry.path().filename().string();
        // Only the name found on disk is raised to upper case, so `name` must already be upper
        // case to match.
        std::transform(found.begin(), found.end(), found.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (found == name) return entry.path();
    }
    return std::nullopt;
}

fs::path SessionResults::folder(std::size_t index) const {
    // Found by looking at the disk, since the results keep no table of which case ran where. When
    // neither folder exists, the path on C: is returned anyway.
    const fs::path on_d = root_ / kDriveD / case_folder(index);
    std::error_code error;
    return fs::is_directory(on_d, error) ? on_d : root_ / case_folder(index);
}

std::optional<std::string> SessionResults::output(std::size_t index, std::size_t step) const {
    return read_bytes(root_ / "OUT" / step_file(index, step, "TXT"));
}

std::optional<std::string> SessionResults::exit_status(std::size_t index, std::size_t step) const {
    std::optional<std::string> text = read_bytes(root_ / "OUT" / step_file(index, step, "ERR"));
    if (!text) return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    if (text->rfind("exit ", 0) == 0) text->erase(0, 5);
    return text;
}

std::optional<std::string> SessionResults::file(std::size_t index, const std::string& name) const {
    return read_bytes(folder(index) / name);
}

std::vector<std::string> SessionResults::entries(std::size_t index) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder(index), error)) {
        std::string name = entry.path().filename().string();
        if (name != kScreenFile) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string run_session(const std::vector<DosFolder>& folders, const SessionOptions& options) {
    std::string scratch_template = (fs::temp_directory_path() / "gfx-dos-XXXXXX").string();
    if (::mkdtemp(scratch_template.data()) == nullptr)
        return std::string("cannot make a scratch folder: ") + std::strerror(errno);
    const fs::path drive = scratch_template;
    std::string failure;
    try {
        fs::permissions(drive, static_cast<fs::perms>(0755));
        for (const DosFolder& folder : folders)
            if (folder.write_protected)
                throw std::runtime_error("DOSBox has no write-protected disk");
        copy_dos_programs(options.com_dir, drive);
        fs::create_directory(drive / "OUT");
        fs::create_directory(drive / kDriveD);
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const fs::path folder =
                (folders[i].on_drive_d ? drive / kDriveD : drive) / case_folder(i);
            fs::create_directory(folder);
            for (const FolderFile& file : folders[i].files)
                write_bytes(folder / file.name, file.bytes, file.mode);
        }
        write_bytes(drive / "RUN.BAT", batch_file(folders));
        const fs::path config = drive / "dosbox.conf";
        write_bytes(config, dosbox_config(drive));

        const std::optional<Identity> as = unprivileged_identity();
        // Comes after the last file has been written, so that everything on the drive changes
        // owner. Case folders become 0555 only after this: DOSBox's user then owns them and is
        // bound by the owner bits, and their files had to be created while the folders were still
        // writable.
        if (as) hand_over(drive, *as);
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (folders[i].read_only)
                fs::permissions((folders[i].on_drive_d ? drive / kDriveD : drive) / case_folder(i),
                                static_cast<fs::perms>(0555));

        const int status =
            run_dosbox(drive, config, drive / "dosbox.log", as, options.timeout_seconds);
        // timeout(1) gives 124 when the limit is reached and TERM was enough, and 137 when KILL
        // had to follow five seconds later.
        if (status == 124 || status == 137)
            failure = "DOSBox did not finish within " + std::to_string(options.timeout_seconds) +
                      " seconds";
        else if (status != 0)
            failure = "DOSBox could not be run (status " + std::to_string(status) + ")";

        // Also done after a timeout or a failed start, so that dosbox.log and partial output can
        // be read. An exception raised earlier skips this and leaves the old results in place.
        remove_tree(options.results);
        copy_tree(drive, options.results);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    remove_tree(drive);
    return failure;
}

}  // namespace dos_e2e
