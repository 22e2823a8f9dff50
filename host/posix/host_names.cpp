#include "host_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos_names.h"

namespace gfx {
namespace {

std::string entry_path(const std::string& directory, const std::string& name) {
    std::string path = directory;
    path += '/';
    path += name;
    return path;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

std::string lower_case(std::string name) {
    for (char& c : name) c = lower(c);
    return name;
}

bool has_wildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// One host entry that stands for a DOS name, with what the rule ranks it by.
struct Candidate {
    std::string name;
    bool wanted_kind = false;  // a regular file, or for a directory on the way a directory
    timespec modified{};
    bool exact = false;  // spelt as DOS spells the name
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
    return a.name < b.name;
}

enum class Want { file, directory };

// A file operation looks at the entry itself, so a symbolic link is never a regular file; a
// directory on the way may be reached through one.
bool describe(const std::string& directory, const std::string& name, const std::string& dos_name,
              Want want, Candidate& out) {
    struct stat st {};
    const std::string path = entry_path(directory, name);
    const int got = want == Want::file ? lstat(path.c_str(), &st) : stat(path.c_str(), &st);
    if (got != 0 && errno == ENOENT) return false;
    out.name = name;
    out.exact = name == dos_name;
    // An entry that cannot be looked at stands last; the call on it then fails as the host says.
    out.wanted_kind = got == 0 && (want == Want::file ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode));
    out.modified = got == 0 ? st.st_mtim : timespec{};
    return true;
}

// The spellings that are looked for by name alone where a directory cannot be listed.
std::vector<std::string> probed_spellings(const std::string& dos_name) {
    std::vector<std::string> spellings{dos_name};
    const std::string low = lower_case(dos_name);
    if (low != dos_name) spellings.push_back(low);
    return spellings;
}

// Every host entry of `directory` that stands for `dos_name`, best first; in a directory that
// cannot be listed, those of the probed spellings that are there.
void candidates(const std::string& directory, const std::string& dos_name, Want want,
                std::vector<Candidate>& out, DirectoryListing& listing) {
    out.clear();
    Candidate c;
    int error = 0;
    if (const std::vector<std::string>* names = listing.names(directory, error)) {
        for (const std::string& name : *names)
            if (same_ignoring_case(dos_name, name.c_str()) &&
                describe(directory, name, dos_name, want, c))
                out.push_back(c);
    } else {
        for (const std::string& spelling : probed_spellings(dos_name))
            if (describe(directory, spelling, dos_name, want, c)) out.push_back(c);
    }
    std::sort(out.begin(), out.end(), ranks_before);
}

}  // namespace

const std::vector<std::string>* DirectoryListing::names(const std::string& directory, int& error) {
    if (!listed_ || directory != directory_) {
        names_.clear();
        error_ = 0;
        if (DIR* dir = opendir(directory.c_str())) {
            while (const dirent* entry = readdir(dir)) names_.emplace_back(entry->d_name);
            closedir(dir);
        } else {
            error_ = errno;
        }
        directory_ = directory;
        listed_ = true;
    }
    error = error_;
    return error_ == 0 ? &names_ : nullptr;
}

void DirectoryListing::added(const std::string& directory, const std::string& name) {
    if (listed_ && directory == directory_ && error_ == 0 &&
        std::find(names_.begin(), names_.end(), name) == names_.end())
        names_.push_back(name);
}

void DirectoryListing::removed(const std::string& directory, const std::string& name) {
    if (listed_ && directory == directory_)
        names_.erase(std::remove(names_.begin(), names_.end(), name), names_.end());
}

DosError map_path(ByteView dos_path, HostPath& out, DirectoryListing& listing) {
    if (dos_path.size() < 3 || dos_path[0] != 'C' || dos_path[1] != ':' || dos_path[2] != '\\')
        return dos_error::path_not_found;
    std::vector<std::string> components;
    std::string component;
    for (std::size_t i = 3; i <= dos_path.size(); ++i) {
        if (i == dos_path.size() || dos_path[i] == '\\') {
            if (!component.empty()) components.push_back(component);
            component.clear();
        } else {
            component.push_back(static_cast<char>(dos_path[i]));
        }
    }
    if (components.empty()) {
        out = {".", ".", "", true};
        return dos_error::none;
    }
    std::string directory = ".";
    std::vector<Candidate> found;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        candidates(directory, components[i], Want::directory, found, listing);
        if (found.empty() || !found.front().wanted_kind) return dos_error::path_not_found;
        directory += '/';
        directory += found.front().name;
    }
    candidates(directory, components.back(), Want::file, found, listing);
    out.parent = directory;
    out.dos_name = components.back();
    out.exists = !found.empty();
    out.path = entry_path(directory, found.empty() ? components.back() : found.front().name);
    return dos_error::none;
}

int search_directory(const std::string& directory, const std::string& pattern,
                     std::vector<std::string>& found, DirectoryListing& listing) {
    found.clear();
    const std::string wanted = fcb_form(pattern);
    std::vector<std::string> names;
    int listing_error = 0;
    if (const std::vector<std::string>* listed = listing.names(directory, listing_error)) {
        names = *listed;
    } else {
        if (has_wildcard(pattern)) return listing_error;
        names = probed_spellings(pattern);
    }
    for (const std::string& name : names) {
        std::string spelled;
        if (!dos_spelling(name.c_str(), spelled) || !fcb_match(wanted, fcb_form(spelled))) continue;
        struct stat st {};
        if (lstat(entry_path(directory, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        found.push_back(spelled);
    }
    std::sort(found.begin(), found.end());
    return 0;
}

}  // namespace gfx
