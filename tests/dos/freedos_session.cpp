/*
 * Runs the table of DOS cases under FreeDOS in QEMU, with floppy images in place of host folders.
 * run_freedos_session refuses what FreeDOS cannot offer, sorts the cases into one or two boots,
 * and has boot_once stage the files, build the images with mtools, boot, and copy the images back.
 * The guest's AUTOEXEC.BAT runs the steps and ends by calling a tiny program that stops QEMU with
 * a known status. Both boots and both drives share one results folder, so it must be emptied
 * first.
 */
#include "freedos_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "test_files.h"

namespace dos_e2e {

namespace fs = std::filesystem;

namespace {

const char* const kQemu = "qemu-system-i386";
const char* const kMtools[] = {"mcopy", "mattrib", "mformat"};

// mov al,0; out 0F4h,al; int 20h. QEMU's debug-exit device on port F4h ends QEMU with status
// (0 << 1) | 1 when the byte is written.
const std::string kQemuExitProgram("\xB0\x00\xE6\xF4\xCD\x20", 6);
const char* const kQemuExitName = "QEMUEXIT.COM";
const char* const kQemuLog = "qemu.log";
const char* const kAttributeList = "ATTRIB.LST";
constexpr int kQemuExitStatus = 1;

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path == nullptr ? "/usr/bin:/bin" : path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs `argv` with standard input from /dev/null and its output (standard output and error
// together) into `output`. Gives its exit status, 128 + the signal that ended it, or 127 when
// it could not be started.
int run_program(const std::vector<std::string>& argv, std::string& output) {
    int pipe_fds[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the program; only the copies on 1 and 2
    // pass through exec. A stray write end left open would keep the read loop from ever seeing the
    // end of the output.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return 127;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return 127;
    }
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        ::dup2(pipe_fds[1], 2);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) ::dup2(null_fd, 0);
        // mtools: the image as it is, names in upper case as stored, and no drive of the
        // machine's own configuration.
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        ::setenv("MTOOLS_LOWER_CASE", "0", 1);
        ::setenv("MTOOLSRC", "/dev/null", 1);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    char buffer[4096];
    // The output is drained to its end before waitpid: a program that fills the pipe would
    // otherwise block on writing while the parent waits for it to exit. The parent's own write end
    // must be closed by now, or read would never return 0.
    for (;;) {
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Turns a failed mtools call into an exception carrying the command line and its output.
// run_freedos_session catches it, so the message becomes the session's result.
void run_mtool(const std::vector<std::string>& argv) {
    std::string output;
    const int status = run_program(argv, output);
    if (status != 0) {
        std::string command;
        for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + arg;
        throw std::runtime_error(command + " failed (status " + std::to_string(status) +
                                 "): " + output);
    }
}

using gfx::support::write_bytes;

// mtools names a file on the image "::C001/DOOR.SYS".
std::string on_image(const std::string& dos_path) {
    std::string path = "::" + dos_path;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

void remove_tree(const fs::path& root) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root, error))
        if (entry.is_directory(error)) fs::permissions(entry.path(), fs::perms::owner_all, error);
    fs::remove_all(root, error);
}

// "\GFXVEIL.COM" in a command run on drive B: is "A:\GFXVEIL.COM": every word that starts at
// the root names the programs' drive.
std::string on_drive_a(const std::string& command) {
    // For example, \HARNESS.COM /K \GFXLIFT.COM becomes A:\HARNESS.COM /K A:\GFXLIFT.COM. A
    // backslash further inside a word, as in SUB\X.DAT, is left alone.
    std::string qualified;
    bool word_start = true;
    for (const char c : command) {
        if (word_start && c == '\\') qualified += "A:";
        qualified += c;
        word_start = c == ' ';
    }
    return qualified;
}

// The batch of one boot, over the folders of `folders` at `which`. A write-protected folder
// is entered on B: and its steps run there; for a folder on the second drive, B:'s current
// directory is set to it and the steps start at the root of A:, as in DOSBox with D:.
std::string batch_file(const std::vector<DosFolder>& folders,
                       const std::vector<std::size_t>& which) {
    std::ostringstream bat;
    bat << "@ECHO OFF\r\nPATH A:\\\r\n";
    // `which` holds indices into the full table, so a case keeps its number, and with it its
    // folder and file names, whichever boot it runs in.
    for (const std::size_t i : which) {
        const DosFolder& folder = folders[i];
        if (folder.write_protected)
            bat << "B:\r\nCD \\" << case_folder(i) << "\r\n";
        else if (folder.on_drive_d)
            bat << "B:\r\nCD \\" << case_folder(i) << "\r\nA:\r\nCD \\\r\n";
        else
            bat << "A:\r\nCD \\" << case_folder(i) << "\r\n";
        for (std::size_t s = 1; s <= folder.steps.size(); ++s) {
            const DosStep& step = folder.steps[s - 1];
            const std::string label = case_folder(i) + "S" + std::to_string(s);
            // OUT is on A: even for steps that run on B:, since a write-protected B: could not
            // take the files.
            bat << step_lines(step,
                              folder.write_protected ? on_drive_a(step.command) : step.command,
                              "A:", i, s, label);
        }
    }
    // Ends in CR LF because make_boot_floppy appends the line that stops QEMU. Going back to A:
    // first undoes the last case's change of drive.
    bat << "A:\r\nCD \\\r\n";
    return bat.str();
}

// What FreeDOS cannot give a folder of the table.
std::string refusal(const DosFolder& folder) {
    if (folder.read_only)
        return "FreeDOS has no folder that refuses new files; a write-protected disk does";
    for (const DosStep& step : folder.steps)
        if (step.version.major != DosVersion{}.major || step.version.minor != DosVersion{}.minor)
            return "FreeDOS reports its own DOS version only";
    return {};
}

}  // namespace

// Serves as the `also_own` list of SessionResults::strangers_in_root, so that files of the boot
// floppy and of the copying step are not counted as strangers.
std::vector<std::string> freedos_session_files() {
    return {"AUTOEXEC.BAT", "COMMAND.COM", "CONFIG.SYS", "KERNEL.SYS",   "README.TXT",
            ".fseventsd",   kQemuExitName, kQemuLog,     kAttributeList, "SESSION.TXT"};
}

std::string freedos_missing() {
    std::string missing;
    if (!on_path(kQemu)) missing = kQemu;
    for (const char* tool : kMtools)
        if (!on_path(tool)) missing += (missing.empty() ? "" : ", ") + std::string(tool);
    return missing.empty() ? missing : "not installed: " + missing;
}

void make_boot_floppy(const fs::path& floppy, const fs::path& image, const std::string& batch) {
    fs::copy_file(floppy, image, fs::copy_options::overwrite_existing);
    // copy_file carries over the mode of the source, so a read-only original would give an image
    // that mcopy cannot write to.
    fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path staging = image.string() + ".files";
    fs::create_directories(staging);
    // The batch must end with a line break, or the call of the exit program would join its last
    // line. Without that call QEMU would run on until the timeout.
    write_bytes(staging / "AUTOEXEC.BAT", batch + "A:\\" + kQemuExitName + "\r\n");
    write_bytes(staging / kQemuExitName, kQemuExitProgram);
    run_mtool({"mcopy", "-o", "-i", image.string(), (staging / "AUTOEXEC.BAT").string(),
               (staging / kQemuExitName).string(), "::"});
    remove_tree(staging);
}

void make_blank_floppy(const fs::path& image) {
    std::error_code ignored;
    // An earlier image goes first so that mformat -C creates the file afresh, at 1440 KB. A file
    // that was not there is no error.
    fs::remove(image, ignored);
    run_mtool({"mformat", "-i", image.string(), "-C", "-f", "1440", "::"});
}

void put_tree(const fs::path& image, const fs::path& tree) {
    std::vector<std::string> argv = {"mcopy", "-s", "-o", "-i", image.string()};
    for (const fs::directory_entry& entry : fs::directory_iterator(tree))
        argv.push_back(entry.path().string());
    // Five words are the command and its options alone, so there is nothing to copy. The number
    // must follow any change to the initial list.
    if (argv.size() == 5) return;
    argv.push_back("::");
    run_mtool(argv);
}

// Has to follow put_tree, since the attributes are set on files already on the image.
void set_read_only(const fs::path& image, const std::vector<std::string>& dos_paths) {
    if (dos_paths.empty()) return;
    std::vector<std::string> argv = {"mattrib", "-i", image.string(), "+r"};
    for (const std::string& path : dos_paths) argv.push_back(on_image(path));
    run_mtool(argv);
}

void copy_out(const fs::path& image, const fs::path& to) {
    fs::create_directories(to);
    // -n overwrites host files without asking. That matters on a second boot, whose A: brings the
    // same programs and AUTOEXEC.BAT back into the same folder.
    run_mtool({"mcopy", "-s", "-n", "-m", "-i", image.string(), "::*", to.string()});
    std::string attributes;
    if (run_program({"mattrib", "-/", "-i", image.string(), "::"}, attributes) != 0)
        throw std::runtime_error("mattrib could not list " + image.string() + ": " + attributes);
    // Appended, because two boots write their listings to the same file; read_only_on_disk
    // searches the whole of it.
    std::ofstream(to / kAttributeList, std::ios::binary | std::ios::app) << attributes;
}

std::optional<bool> read_only_on_disk(const fs::path& results, const std::string& folder,
                                      const std::string& name) {
    const std::string path = "::/" + folder + "/" + name;
    // A:'s list comes first, then B:'s. The first line that names the file decides, and a file in
    // neither gives nullopt.
    for (const fs::path& list : {results / kAttributeList, results / kDriveD / kAttributeList}) {
        std::ifstream in(list, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find("::/");
            // The rest of the line has to equal the path exactly, so DOOR.SY does not match
            // DOOR.SYS. Only the text before the path is searched for R, or an R in the name would
            // count as the attribute.
            if (at == std::string::npos || line.compare(at, std::string::npos, path) != 0) continue;
            return line.substr(0, at).find('R') != std::string::npos;
        }
    }
    return std::nullopt;
}

std::string boot_freedos(const FreeDosBoot& boot) {
    const std::string missing = freedos_missing();
    if (!missing.empty()) return missing;
    std::vector<std::string> argv = {
        "timeout",
        "-k",
        "5",
        std::to_string(boot.timeout_seconds),
        kQemu,
        "-display",
        "none",
        "-m",
        "16",
        "-drive",
        "file=" + boot.drive_a.string() + ",if=floppy,index=0,format=raw"};
    if (boot.write_protected_b)
        argv.insert(argv.end(), {"-drive", "file=" + boot.write_protected_b->string() +
                                               ",if=floppy,index=1,format=raw,readonly=on"});
    else if (boot.writable_b)
        argv.insert(argv.end(), {"-drive", "file=" + boot.writable_b->string() +
                                               ",if=floppy,index=1,format=raw"});
    // No network, serial or parallel port, no monitor; a crash ends QEMU instead of booting
    // again, and the exit program ends it through the debug-exit port.
    argv.insert(argv.end(),
                {"-boot", "a", "-no-reboot", "-net", "none", "-serial", "none", "-parallel", "none",
                 "-monitor", "none", "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"});
    std::string output;
    const int status = run_program(argv, output);
    if (!boot.log.empty()) {
        std::ofstream log(boot.log, std::ios::binary | std::ios::trunc);
        log << output;
    }
    // The only success is status 1, made by the last line of the batch. A 0 means QEMU ended
    // without that write, for instance on a reboot, which -no-reboot turns into an exit.
    if (status == kQemuExitStatus) return {};
    if (status == 124 || status == 137)
        return "FreeDOS did not finish within " + std::to_string(boot.timeout_seconds) + " seconds";
    if (status == 0) return "FreeDOS stopped before the end of its batch";
    return "QEMU could not run FreeDOS (status " + std::to_string(status) + "): " + output;
}

namespace {

// One boot over the folders at `which`, with their files on two fresh floppies in `scratch`,
// and both floppies read back into `results` (B: into its kDriveD folder). Gives what
// boot_freedos gives; throws where the floppies cannot be made or read.
std::string boot_once(const std::vector<DosFolder>& folders, const std::vector<std::size_t>& which,
                      const FreeDosOptions& options, const fs::path& scratch) {
    const fs::path files_a = scratch / "A";
    const fs::path files_b = scratch / "B";
    fs::create_directories(files_a / "OUT");
    fs::create_directories(files_b);
    copy_dos_programs(options.com_dir, files_a);
    std::vector<std::string> read_only_a;
    std::vector<std::string> read_only_b;
    bool uses_b = false;
    bool b_write_protected = false;
    for (const std::size_t i : which) {
        const bool on_b = folders[i].write_protected || folders[i].on_drive_d;
        uses_b = uses_b || on_b;
        // One protected folder makes the whole of B: read-only, so the caller must not mix in
        // folders that need a writable B:.
        b_write_protected = b_write_protected || folders[i].write_protected;
        const fs::path folder = (on_b ? files_b : files_a) / case_folder(i);
        fs::create_directory(folder);
        for (const FolderFile& file : folders[i].files) {
            write_bytes(folder / file.name, file.bytes);
            // A floppy has no owner, group and other bits, so a mode maps to one attribute: 0444 &
            // 0222 is 0 and marks the file read-only, 0644 & 0222 is 0200 and does not. The names
            // are collected because attributes are set on the image later.
            if ((file.mode & 0222) == 0)
                (on_b ? read_only_b : read_only_a).push_back(case_folder(i) + "\\" + file.name);
        }
    }

    const fs::path drive_a = scratch / "a.img";
    const fs::path drive_b = scratch / "b.img";
    make_boot_floppy(options.floppy, drive_a, batch_file(folders, which));
    put_tree(drive_a, files_a);
    set_read_only(drive_a, read_only_a);
    if (uses_b) {
        make_blank_floppy(drive_b);
        put_tree(drive_b, files_b);
        set_read_only(drive_b, read_only_b);
    }

    FreeDosBoot boot{drive_a, {}, {}, scratch / kQemuLog, options.timeout_seconds};
    if (uses_b) (b_write_protected ? boot.write_protected_b : boot.writable_b) = drive_b;
    const std::string failure = boot_freedos(boot);

    // Done even when the boot failed, so that partial results and the log can be read. The failure
    // is returned last.
    copy_out(drive_a, options.results);
    if (uses_b) copy_out(drive_b, options.results / kDriveD);
    std::ifstream log(boot.log, std::ios::binary);
    std::ofstream(options.results / kQemuLog, std::ios::binary | std::ios::app) << log.rdbuf();
    return failure;
}

}  // namespace

std::string run_freedos_session(const std::vector<DosFolder>& folders,
                                const FreeDosOptions& options) {
    std::string scratch_template = (fs::temp_directory_path() / "gfx-freedos-XXXXXX").string();
    if (::mkdtemp(scratch_template.data()) == nullptr)
        return std::string("cannot make a scratch folder: ") + std::strerror(errno);
    const fs::path scratch = scratch_template;
    std::string failure;
    // Emptied before the boots, as the attribute lists and the log are appended to and old lines
    // would be taken for new ones.
    remove_tree(options.results);
    try {
        for (const DosFolder& folder : folders) {
            const std::string refused = refusal(folder);
            if (!refused.empty()) throw std::runtime_error(refused);
        }
        // B: is either write-protected or not: folders on a write-protected disk get a boot of
        // their own where the table also has folders on a writable second drive.
        std::vector<std::size_t> first;
        std::vector<std::size_t> write_protected;
        for (std::size_t i = 0; i < folders.size(); ++i)
            (folders[i].write_protected ? write_protected : first).push_back(i);
        const bool writable_b = std::any_of(folders.begin(), folders.end(),
                                            [](const DosFolder& f) { return f.on_drive_d; });
        // With folder 0 plain, 1 write-protected and 2 on D:, the first boot runs 0 and 2 and the
        // second runs 1. Without folder 2, B: can be read-only throughout and a single boot runs 0
        // and 1.
        if (!writable_b) {
            first.insert(first.end(), write_protected.begin(), write_protected.end());
            std::sort(first.begin(), first.end());
            write_protected.clear();
        }
        fs::create_directories(options.results);
        failure = boot_once(folders, first, options, scratch / "1");
        if (!write_protected.empty()) {
            // Runs even if the first boot reported a failure, but the first failure is the one
            // returned. An exception from the first boot skips it.
            const std::string second = boot_once(folders, write_protected, options, scratch / "2");
            if (failure.empty()) failure = second;
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    remove_tree(scratch);
    return failure;
}

}  // namespace dos_e2e
