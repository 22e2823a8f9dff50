#include "host_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gfx {

bool HostPathText::append(ByteView bytes) {
    if (size_ + bytes.size() > capacity) return false;
    std::copy(bytes.begin(), bytes.end(), text_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += bytes.size();
    text_[size_] = '\0';
    return true;
}

void HostPathText::resize(std::size_t size) {
    size_ = std::min(size, size_);
    text_[size_] = '\0';
}

namespace {

constexpr ByteView kSlash = byte_literal<"/">;

// `directory` and a name in it. Every path map_path makes fits: a host name is as long as the
// DOS name it stands for, and the DOS path was checked to fit.
HostPathText entry_path(const HostPathText& directory, ByteView name) {
    HostPathText path = directory;
    path.append(kSlash);
    path.append(name);
    return path;
}

std::uint8_t lower(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool same_ignoring_case(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (dos_upper(a[i]) != dos_upper(b[i])) return false;
    return true;
}

bool has_wildcard(ByteView name) {
    return std::any_of(name.begin(), name.end(),
                       [](std::uint8_t b) { return b == '*' || b == '?'; });
}

bool is_dot_entry(ByteView name) {
    return (name.size() == 1 && name[0] == '.') ||
           (name.size() == 2 && name[0] == '.' && name[1] == '.');
}

// The spellings that are looked for by name alone where a directory cannot be listed: the
// name as DOS spells it, and in lower case when that differs.
struct ProbedSpellings {
    std::array<ShortName, 2> names{};
    std::size_t count = 0;
};

ProbedSpellings probed_spellings(ByteView dos_name) {
    ProbedSpellings probed;
    probed.names[0].append(dos_name);
    for (std::uint8_t b : dos_name) probed.names[1].push_back(lower(b));
    probed.count = same_bytes(probed.names[0], probed.names[1]) ? 1 : 2;
    return probed;
}

}  // namespace

DirectoryListing::~DirectoryListing() {
    if (fd_ >= 0) ::close(fd_);
}

// Visits the names that could stand for a DOS name; returns 0 or the errno of the directory.
template <class Visit>
int DirectoryListing::scan(Visit&& visit) {
    const auto visit_short = [&](ByteView name) {
        if (name.size() <= ShortName::capacity && !is_dot_entry(name)) visit(name);
    };
#if defined(__linux__)
    // Read straight into a buffer on the stack: opendir would ask the directory's type once
    // more and take its buffer from the heap.
    if (fd_ < 0) {
        fd_ = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return errno;
    } else if (::lseek(fd_, 0, SEEK_SET) != 0) {
        return errno;
    }
    alignas(dirent64) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = getdents64(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) return 0;
        if (got < 0) {
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            return error;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            visit_short(bytes_of(entry->d_name));
            at += entry->d_reclen;
        }
    }
#else
    DIR* dir = opendir(directory_.c_str());
    if (dir == nullptr) return errno;
    errno = 0;
    while (const dirent* entry = readdir(dir)) visit_short(bytes_of(entry->d_name));
    const int error = errno;
    closedir(dir);
    return error;
#endif
}

bool DirectoryListing::holds(const HostPathText& directory) const {
    return listed_ && same_bytes(directory.view(), directory_.view());
}

// The first look at a directory lists it into the table and visits its names as it goes.
// A failure part of the way through has visited some names; the caller drops what it made of
// them.
template <class Visit>
int DirectoryListing::each_name(const HostPathText& directory, Visit&& visit) {
    if (!holds(directory)) {
        if (fd_ >= 0 && !same_bytes(directory.view(), directory_.view())) {
            ::close(fd_);
            fd_ = -1;
        }
        listed_ = true;
        directory_ = directory;
        count_ = 0;
        complete_ = true;
        error_ = scan([&](ByteView name) {
            if (count_ < table_size) {
                names_[count_].clear();
                names_[count_++].append(name);
            } else {
                complete_ = false;
            }
            visit(name);
        });
        if (error_ != 0) count_ = 0;
        return error_;
    }
    if (error_ != 0) return error_;
    if (!complete_) return scan(visit);
    for (std::size_t i = 0; i < count_; ++i) visit(names_[i].view());
    return 0;
}

void DirectoryListing::added(const HostPathText& directory, ByteView name) {
    if (!holds(directory) || error_ != 0 || !complete_ || name.size() > ShortName::capacity) return;
    for (std::size_t i = 0; i < count_; ++i)
        if (same_bytes(names_[i], name)) return;
    if (count_ == table_size) {
        complete_ = false;
        return;
    }
    names_[count_].clear();
    names_[count_++].append(name);
}

void DirectoryListing::removed(const HostPathText& directory, ByteView name) {
    if (!holds(directory) || !complete_) return;
    for (std::size_t i = 0; i < count_; ++i) {
        if (!same_bytes(names_[i], name)) continue;
        names_[i] = names_[--count_];
        return;
    }
}

namespace {

// One host entry that stands for a DOS name, with what the rule ranks it by.
struct Candidate {
    ShortName name;
    bool wanted_kind = false;  // a regular file, or for a directory on the way a directory
    timespec modified{};
    bool exact = false;  // spelt as DOS spells the name
    bool described = false;
    struct stat st {};
};

bool modified_later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The rule for several host entries of one DOS name: the kind asked for first, then the most
// recently modified, then the exact spelling, then byte order. The BBS's fresh file thus wins
// over a stale one whatever their spelling, and the order never depends on the listing.
bool ranks_before(const Candidate& a, const Candidate& b) {
    if (a.wanted_kind != b.wanted_kind) return a.wanted_kind;
    if (a.modified.tv_sec != b.modified.tv_sec || a.modified.tv_nsec != b.modified.tv_nsec)
        return modified_later(a.modified, b.modified);
    if (a.exact != b.exact) return a.exact;
    return comes_before(a.name, b.name);
}

enum class Want { file, directory };

// A file operation looks at the entry itself, so a symbolic link is never a regular file; a
// directory on the way may be reached through one. False when the entry is gone.
bool describe(const HostPathText& directory, Want want, Candidate& c) {
    struct stat st {};
    const HostPathText path = entry_path(directory, c.name);
    const int got = want == Want::file ? lstat(path.c_str(), &st) : stat(path.c_str(), &st);
    if (got != 0 && errno == ENOENT) return false;
    // An entry that cannot be looked at stands last; the call on it then fails as the host says.
    c.wanted_kind =
        got == 0 && (want == Want::file ? stands_for_dos_file(st) : S_ISDIR(st.st_mode));
    c.modified = got == 0 ? st.st_mtim : timespec{};
    c.described = got == 0;
    c.st = {};
    if (got == 0) c.st = st;
    return true;
}

// The best of the host entries of `directory` that stand for `dos_name`. A single one found
// in the listing is looked at only when `describe_single` asks for it; more than one are all
// looked at, to be ranked. In a directory that cannot be listed, the probed spellings that are
// there. False when none is.
bool best_candidate(const HostPathText& directory, ByteView dos_name, Want want,
                    bool describe_single, DirectoryListing& listing, Candidate& best) {
    std::size_t found = 0;
    const auto consider = [&](ByteView name, bool must_describe) {
        if (!same_ignoring_case(name, dos_name)) return;
        Candidate c;
        c.name.append(name);
        c.exact = same_bytes(name, dos_name);
        if (found == 0 && !must_describe) {
            best = c;
            found = 1;
            return;
        }
        if (found == 1 && !best.described && !describe(directory, want, best)) found = 0;
        if (!describe(directory, want, c)) return;
        if (found == 0 || ranks_before(c, best)) best = c;
        ++found;
    };
    if (listing.each_name(directory, [&](ByteView name) { consider(name, describe_single); }) !=
        0) {
        found = 0;
        const ProbedSpellings probed = probed_spellings(dos_name);
        for (std::size_t i = 0; i < probed.count; ++i) consider(probed.names[i], true);
    }
    return found > 0;
}

bool is_dos_file_entry(const HostPathText& directory, ByteView name) {
    struct stat st {};
    return lstat(entry_path(directory, name).c_str(), &st) == 0 && stands_for_dos_file(st);
}

}  // namespace

DosError map_path(ByteView dos_path, HostPath& out, DirectoryListing& listing, LastComponent last) {
    if (dos_path.size() < 3 || dos_path[0] != 'C' || dos_path[1] != ':' || dos_path[2] != '\\')
        return dos_error::path_not_found;
    // The host path is no longer than the DOS path: "./" stands for "C:\".
    if (dos_path.size() > HostPathText::capacity) return dos_error::path_not_found;
    out = HostPath{};
    HostPathText directory(".");
    ByteView component;  // the last one seen; every one before it is a directory on the way
    for (std::size_t start = 3, i = 3; i <= dos_path.size(); ++i) {
        if (i < dos_path.size() && dos_path[i] != '\\') continue;
        if (i > start) {
            if (!component.empty()) {
                Candidate found;
                if (!best_candidate(directory, component, Want::directory, true, listing, found) ||
                    !found.wanted_kind)
                    return dos_error::path_not_found;
                directory.append(kSlash);
                directory.append(found.name);
            }
            component = dos_path.subspan(start, i - start);
            if (component.size() > ShortName::capacity) return dos_error::path_not_found;
        }
        start = i + 1;
    }
    if (component.empty()) {
        out.path = directory;
        out.parent = directory;
        out.exists = true;
        out.described = lstat(".", &out.st) == 0;
        return dos_error::none;
    }
    out.parent = directory;
    out.dos_name.append(component);
    Candidate found;
    if (last != LastComponent::leave)
        out.exists = best_candidate(directory, component, Want::file,
                                    last == LastComponent::describe, listing, found);
    out.name.append(out.exists ? found.name.view() : component);
    out.described = out.exists && found.described;
    if (out.described) out.st = found.st;
    out.path = entry_path(directory, out.name);
    return dos_error::none;
}

int DirectorySearch::start(const HostPathText& directory, ByteView pattern,
                           DirectoryListing& listing) {
    directory_ = directory;
    pattern_.clear();
    pattern_.append(pattern);
    wanted_ = fcb_form(pattern);
    started_ = true;
    after_last_ = false;
    const int error = gather(listing);
    if (error != 0) started_ = false;
    return error;
}

// The batch becomes the first names, in order, of those after the one the previous batch ended
// with, each with the number of its host spellings. An entry is looked at (lstat) only when its
// name would take a place in the batch.
int DirectorySearch::gather(DirectoryListing& listing) {
    count_ = next_ = reported_ = 0;
    more_ = false;
    const auto consider = [&](ByteView name) {
        DosSpelling spelled;
        if (!dos_spelling(name, spelled) || !fcb_match(wanted_, fcb_form(spelled))) return;
        if (after_last_ && !comes_before(last_, spelled)) return;
        std::size_t at = 0;
        while (at < count_ && comes_before(batch_[at].spelled, spelled)) ++at;
        const bool known = at < count_ && same_bytes(batch_[at].spelled, spelled);
        if (!known && at == batch_size) {
            more_ = true;
            return;
        }
        if (!is_dos_file_entry(directory_, name)) return;
        if (known) {
            ++batch_[at].spellings;
            return;
        }
        if (count_ == batch_size) {
            more_ = true;
            --count_;
        }
        for (std::size_t i = count_; i > at; --i) batch_[i] = batch_[i - 1];
        batch_[at] = {spelled, 1};
        ++count_;
    };
    if (const int error = listing.each_name(directory_, consider); error != 0) {
        count_ = 0;
        more_ = false;
        if (has_wildcard(pattern_)) return error;
        const ProbedSpellings probed = probed_spellings(pattern_);
        for (std::size_t i = 0; i < probed.count; ++i) consider(probed.names[i]);
    }
    return 0;
}

const DosSpelling* DirectorySearch::next(DirectoryListing& listing) {
    if (!started_) return nullptr;
    if (next_ < count_ && reported_ == batch_[next_].spellings) {
        ++next_;
        reported_ = 0;
    }
    if (next_ == count_) {
        if (count_ > 0) {
            last_ = batch_[count_ - 1].spelled;
            after_last_ = true;
        }
        if (!more_ || gather(listing) != 0 || count_ == 0) {
            started_ = false;
            return nullptr;
        }
    }
    ++reported_;
    return &batch_[next_].spelled;
}

}  // namespace gfx
