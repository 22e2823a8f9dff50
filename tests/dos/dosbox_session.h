// One DOSBox start for a whole table of cases: a scratch C: drive with a folder per case (or on
// D:, a second drive, for what runs on another drive than it starts on), one
// batch file that runs every step of every case and records each exit code with ERRORLEVEL,
// and afterwards a copy of the drive where the checks read what the programs left.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dos_e2e {

struct DosVersion {
    int major = 5;
    int minor = 0;
};

// One program run: a command line on C:, such as "\GFXVEIL.COM" or
// "\HARNESS.COM /K \GFXLIFT.COM", run from the case's folder. The programs are on the PATH
// as well. A command may be several lines, ended each by CR LF but the last.
struct DosStep {
    std::string command;
    bool redirected = true;  // standard output to a file of its own
    std::string input;       // standard input from this file or device, when not empty
    DosVersion version;      // what DOS reports while it runs
};

struct FolderFile {
    std::string name;  // 8.3, upper case
    std::string bytes;
    mode_t mode = 0644;
};

struct DosFolder {
    std::vector<FolderFile> files;
    bool read_only = false;   // nothing may be created or deleted in it
    bool on_drive_d = false;  // the folder is on D: (a folder of its own on the host)
    // On a disk that cannot be written to at all, so that DOS raises a critical error (FreeDOS:
    // a second floppy drive attached read-only; DOSBox has no such disk).
    bool write_protected = false;
    std::vector<DosStep> steps;
};

// Where the results keep the case folders of the second drive: D: in DOSBox, a host folder of
// its own inside the scratch C: drive, or the writable B: of FreeDOS.
inline constexpr char kDriveD[] = "DRIVED";

// How a session names what it leaves: the folder of a case (counted from 0), "C001" for the
// first, and a file of one of its steps (counted from 1) in the OUT folder, "C001_1.TXT".
std::string case_folder(std::size_t index);
std::string step_file(std::size_t index, std::size_t step, const char* extension);
// The batch lines of step `number` of case `index`, running `command` (the step's own, or as
// that DOS must see it), with the case's OUT files on `drive`; `label` is the step's own.
std::string step_lines(const DosStep& step, const std::string& command, const std::string& drive,
                       std::size_t index, std::size_t number, const std::string& label);
// Copies the programs a session runs (both and the harness) from the build's folder into
// `drive`, the folder of the drive the cases start on, under the names DOS finds them by.
void copy_dos_programs(const std::filesystem::path& com_dir, const std::filesystem::path& drive);
// DOS finds the programs under their upper-case names; a build may spell them otherwise.
std::optional<std::filesystem::path> find_program(const std::filesystem::path& dir,
                                                  const std::string& name);

// Where a finished session left each case's files.
class SessionResults {
public:
    explicit SessionResults(std::filesystem::path root) : root_(std::move(root)) {}

    std::filesystem::path folder(std::size_t index) const;
    // Redirected standard output of a step (counted from 1); none when no file was made.
    std::optional<std::string> output(std::size_t index, std::size_t step) const;
    // "0", or "not 0", as the batch file's ERRORLEVEL test found it.
    std::optional<std::string> exit_status(std::size_t index, std::size_t step) const;
    std::optional<std::string> file(std::size_t index, const std::string& name) const;
    // The names in the case's folder, sorted, without the harness's SCREEN.DAT.
    std::vector<std::string> entries(std::size_t index) const;
    // The names in the root of C: that are not the session's own: the programs, the batch
    // file, DOSBox's files, OUT and the cases' folders, and `also_own`, what another DOS's
    // session puts there.
    std::vector<std::string> strangers_in_root(const std::vector<std::string>& also_own = {}) const;

private:
    std::filesystem::path root_;
};

struct SessionOptions {
    std::filesystem::path com_dir;  // GFXVEIL.COM, GFXLIFT.COM and HARNESS.COM
    std::filesystem::path results;  // replaced by the copy of the drive
    unsigned timeout_seconds = 120;
};

// Runs every folder's steps in one DOSBox start. Run as root, DOSBox is started as the user
// nobody, since as root it would write to read-only files. Write-protected folders are refused.
// Gives an empty string on success, otherwise what went wrong.
std::string run_session(const std::vector<DosFolder>& folders, const SessionOptions& options);

}  // namespace dos_e2e
