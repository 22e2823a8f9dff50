// Names and directories: which host entry a DOS name stands for, and what a search sees. The
// rules are stated in the mapping comment of posix_dos.h. Everything here lives in fixed
// buffers: a DOS path is short, and only a host name as short as a DOS name can stand for one.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "dos.h"
#include "dos_names.h"

namespace gfx {

// A host path, kept NUL-terminated for the system calls. Room for any path a DOS path maps to,
// with a name found by a search in place of its last component.
class HostPathText {
public:
    static constexpr std::size_t capacity = 320;

    HostPathText() = default;
    explicit HostPathText(const char* text) { append(bytes_of(text)); }

    const char* c_str() const { return text_.data(); }
    std::size_t size() const { return size_; }
    ByteView view() const { return {reinterpret_cast<const std::uint8_t*>(text_.data()), size_}; }
    // False, leaving the text as it was, when the bytes do not fit.
    bool append(ByteView bytes);
    void resize(std::size_t size);

private:
    std::array<char, capacity + 1> text_{};
    std::size_t size_ = 0;
};

// A host name short enough to stand for a DOS name, which is what a name is checked against.
using ShortName = FixedBytes<12>;

// What may stand for a DOS file: a regular file, the entry itself (lstat), never what a link
// leads to. The one rule of search and open alike: find first and next report nothing else,
// and open, create and delete refuse anything else (DOS error 5), so that whatever one program
// takes as a file is what the other's search finds. A FIFO or a device under the marker's name
// would otherwise be opened as the marker by GFXVEIL and not be found by GFXLIFT.
inline bool stands_for_dos_file(const struct stat& st) { return S_ISREG(st.st_mode); }

// What a full DOS path such as "C:\DOOR.SYS" stands for on the host.
struct HostPath {
    HostPathText path;    // relative to the working directory
    HostPathText parent;  // the directory that holds it
    ShortName name;       // the last component as the host spells it (when it exists)
    ShortName dos_name;   // the last component as DOS spells it
    bool exists = false;  // some host entry stands for the name
    // What lstat said of that entry while it was chosen; `described` is false when it was not
    // looked at or could not be. The call on it checks these instead of asking again.
    bool described = false;
    struct stat st {};
};

// The names of one directory, listed when first needed and kept from one call to the next:
// the programs look the same directory up several times a run, and a listing costs several
// system calls. What the layer itself creates or deletes is entered as it happens. Only names
// that can stand for a DOS name are kept; a directory with more of them than the table holds
// is read again at each look. The directory stays open for that, and for a listing anew after a
// failed create or delete; it closes with the process.
class DirectoryListing {
public:
    DirectoryListing() = default;
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    ~DirectoryListing();

    // Calls `visit` with each name of `directory` that could stand for a DOS name. Returns 0,
    // or the errno of a directory that cannot be listed.
    template <class Visit>
    int each_name(const HostPathText& directory, Visit&& visit);
    void added(const HostPathText& directory, ByteView name);
    void removed(const HostPathText& directory, ByteView name);
    void forget() { listed_ = false; }

private:
    bool holds(const HostPathText& directory) const;
    // Reads the listed directory from its start, visiting every name.
    template <class Visit>
    int scan(Visit&& visit);

    static constexpr std::size_t table_size = 256;
    bool listed_ = false;
    bool complete_ = false;  // every name that counts is in the table
    int error_ = 0;
    HostPathText directory_;
    int fd_ = -1;  // the listed directory, kept open to be read again without an open
    std::array<ShortName, table_size> names_{};
    std::size_t count_ = 0;
};

// How map_path treats the entry that the last component names: looked at (lstat) whatever
// happens, looked at only where several entries must be ranked (the call then learns what it
// opened from the descriptor), or not looked for at all (a search looks at the entries itself).
enum class LastComponent { describe, describe_to_rank, leave };

// Fails with DOS error 3 for another drive, a directory on the way that is not there, or a
// path longer than any DOS path.
DosError map_path(ByteView dos_path, HostPath& out, DirectoryListing& listing,
                  LastComponent last = LastComponent::describe);

// A search of one directory: the regular files whose DOS spelling matches a pattern (a last
// component in upper case, with * and ?), as DOS spells them, in order. A name with several host
// spellings is found once for each there is when the search comes to it, so that deleting what
// is found deletes every one. In a directory that cannot be listed, a name without wildcards is
// still found under its upper- and lower-case spellings. The names are gathered a few at a time,
// so a directory of any size takes the same room.
class DirectorySearch {
public:
    // Returns the errno of a directory that cannot be read, else 0.
    int start(const HostPathText& directory, ByteView pattern, DirectoryListing& listing);
    // The next match, or null when there is none.
    const DosSpelling* next(DirectoryListing& listing);

private:
    struct Match {
        DosSpelling spelled;
        std::size_t spellings = 0;  // host entries with that DOS spelling
    };
    static constexpr std::size_t batch_size = 8;

    int gather(DirectoryListing& listing);

    HostPathText directory_;
    ShortName pattern_;
    FcbName wanted_{};
    bool started_ = false;
    bool more_ = false;        // the batch left names out: the directory may hold further matches
    bool after_last_ = false;  // `last_` is the name the previous batch ended with
    DosSpelling last_;
    std::array<Match, batch_size> batch_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;      // the batch's match being reported
    std::size_t reported_ = 0;  // times it has been
};

}  // namespace gfx
