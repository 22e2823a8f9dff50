// FreeDOS in QEMU, booted from a copy of the floppy in tests/dos/freedos: a real DOS kernel on
// real FAT floppies, where file attributes are kept on the disk, a write-protected disk raises a
// real critical error, and the real loader places the programs.
//
// Two layers. The lower one fills floppy images with mtools and boots once, with a batch of the
// caller's as AUTOEXEC.BAT; anything that wants FreeDOS (a table of cases, a benchmark) can use
// it. The upper one runs a table of DosFolders in one boot (two where it needs B: both writable
// and write-protected) and leaves the results laid out as the DOSBox session leaves them, so
// that SessionResults reads both.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dosbox_session.h"

namespace dos_e2e {

// ---------------------------------------------------------------------------------------------
// The lower layer.

// Why FreeDOS cannot be booted on this machine (QEMU or mtools is not installed), or an empty
// string when it can.
std::string freedos_missing();

// Makes `image` a copy of the boot floppy `floppy` whose AUTOEXEC.BAT is `batch` followed by a
// line that runs \QEMUEXIT.COM, a program that ends QEMU (put there too). `batch` is DOS text
// (CR LF line ends) and must reach its end: a batch that stops early leaves QEMU running until
// the boot's timeout. Throws std::runtime_error when a tool fails.
void make_boot_floppy(const std::filesystem::path& floppy, const std::filesystem::path& image,
                      const std::string& batch);
// Makes `image` an empty formatted 1.44 MB floppy.
void make_blank_floppy(const std::filesystem::path& image);
// Copies every file and folder in the host folder `tree` into the floppy's root, as they are
// named there (8.3 names in upper case keep to plain DOS directory entries).
void put_tree(const std::filesystem::path& image, const std::filesystem::path& tree);
// Sets DOS's read-only attribute of files on the floppy, such as "C001\DOOR.SYS".
void set_read_only(const std::filesystem::path& image, const std::vector<std::string>& dos_paths);
// Copies everything on the floppy into the host folder `to`, and adds the DOS attributes of
// every file on it to the list ATTRIB.LST there.
void copy_out(const std::filesystem::path& image, const std::filesystem::path& to);

struct FreeDosBoot {
    std::filesystem::path drive_a;  // made by make_boot_floppy; booted from, written to
    // Drive B:, if any: one of these two.
    std::optional<std::filesystem::path> write_protected_b;  // attached read-only
    std::optional<std::filesystem::path> writable_b;
    std::filesystem::path log;  // what QEMU printed
    unsigned timeout_seconds = 60;
};

// Boots once and waits for the batch to end QEMU. Gives an empty string when it did, otherwise
// what went wrong (not installed, a timeout, QEMU's own failure).
std::string boot_freedos(const FreeDosBoot& boot);

// ---------------------------------------------------------------------------------------------
// The upper layer: a table of cases.

struct FreeDosOptions {
    std::filesystem::path floppy;   // the FreeDOS boot floppy; never changed
    std::filesystem::path com_dir;  // GFXVEIL.COM, GFXLIFT.COM and HARNESS.COM
    std::filesystem::path results;  // replaced by the copy of both drives
    unsigned timeout_seconds = 60;
};

// Runs every folder's steps in one boot. The programs, the folders and the redirected output
// are on drive A:, which is on the PATH. A folder on the second drive is on B:, and so is a
// write-protected folder, where root-based program paths in its steps' commands
// ("\GFXVEIL.COM") are given drive A:. As B: is either writable or write-protected, a table
// with folders of both kinds takes two boots, the write-protected folders in the second.
// Folders on B: are read back into the results' kDriveD folder, as from DOSBox's D:. FreeDOS
// cannot pretend to be another DOS version or keep a folder from being written to, so folders
// that ask for either are refused. A file without write permission in its mode gets the
// read-only attribute. Gives an empty string on success, otherwise what went wrong.
std::string run_freedos_session(const std::vector<DosFolder>& folders,
                                const FreeDosOptions& options);

// What such a session leaves in the root of the results besides the programs, OUT, kDriveD
// and the cases' folders: the floppy's own files, the batch, the exit program and QEMU's log.
std::vector<std::string> freedos_session_files();

// Whether the file `name` in a case's folder (such as "C001") carried DOS's read-only attribute
// when the session read the floppies back; none when it was not there.
std::optional<bool> read_only_on_disk(const std::filesystem::path& results,
                                      const std::string& folder, const std::string& name);

}  // namespace dos_e2e
