// Names and directories: which host entry a DOS name stands for, and what a search sees. The
// rules are stated in the mapping comment of posix_dos.h.
#pragma once

#include <string>
#include <vector>

#include "dos.h"

namespace gfx {

// What a full DOS path such as "C:\DOOR.SYS" stands for on the host.
struct HostPath {
    std::string path;      // relative to the working directory
    std::string parent;    // the directory that holds it
    std::string dos_name;  // the last component as DOS spells it
    bool exists = false;   // some host entry stands for the name
};

// The names of one directory, listed when first needed and kept from one call to the next:
// the programs look the same directory up several times a run, and a listing costs several
// system calls. What the layer itself creates or deletes is entered as it happens.
class DirectoryListing {
public:
    // The names, or null with `error` set when the directory cannot be listed.
    const std::vector<std::string>* names(const std::string& directory, int& error);
    void added(const std::string& directory, const std::string& name);
    void removed(const std::string& directory, const std::string& name);
    void forget() { listed_ = false; }

private:
    bool listed_ = false;
    std::string directory_;
    std::vector<std::string> names_;
    int error_ = 0;
};

// Fails with DOS error 3 for another drive or a directory on the way that is not there.
DosError map_path(ByteView dos_path, HostPath& out, DirectoryListing& listing);

// For a search: the regular files of `directory` whose DOS spelling matches the pattern (a
// last component, in upper case, with * and ?), each as DOS spells it. A file with several
// host spellings of one DOS name is there once for each, so that every one is deleted. In a
// directory that cannot be listed, a name without wildcards is still found under its upper-
// and lower-case spellings. Returns the errno of a directory that cannot be read, else 0.
int search_directory(const std::string& directory, const std::string& pattern,
                     std::vector<std::string>& found, DirectoryListing& listing);

}  // namespace gfx
