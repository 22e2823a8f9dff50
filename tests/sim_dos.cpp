/*
 * Simulates DOS file services over an in-memory map from full path to entry, with a table of
 * handles that refer to entries by path. A service call describes itself as facts and hands them
 * to enter, which lets the fault plan count it and perhaps fail it; the ordinary checks and the
 * work on the entry follow. Failures go through error, which stores the extended code that
 * extended_error later hands out. A find_first collects the matching names, and find_next walks
 * that list, so it depends on the search before it.
 */
#include "sim_dos.h"

#include <algorithm>
#include <stdexcept>

#include "dos_names.h"

namespace gfx::test {
namespace {

// Slots 0 to 4 are the standard handles, which the constructor opens; files and devices opened by
// path get slot 5 and up.
constexpr Handle kFirstFileHandle = 5;

std::string path_of(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

// The root keeps its backslash and other directories lose theirs: "C:\DOOR.SYS" has its last
// backslash at 2 and gives "C:\", while "C:\BBS\DOOR.SYS" has it at 6 and gives "C:\BBS".
// Directory keys in entries_ must follow the same form, or parent_exists won't find them.
std::string parent_of(const std::string& path) {
    const std::size_t cut = path.rfind('\\');
    return cut <= 2 ? path.substr(0, 3) : path.substr(0, cut);
}

}  // namespace

std::string as_string(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

std::ostream& operator<<(std::ostream& out, Event event) {
    switch (event) {
        case Event::version: return out << "version";
        case Event::disk_reset: return out << "disk reset";
        case Event::extended_error: return out << "extended error";
        case Event::device_failure: return out << "device failure";
    }
    return out << "event " << static_cast<int>(event);
}

SimDos::SimDos() {
    handles_.resize(kFirstFileHandle);
    for (OpenHandle& h : handles_) h.open = true;
    // Without the root entry, parent_exists would turn down paths directly under C:\.
    add_directory("C:\\");
}

void SimDos::add_file(const std::string& path, const Bytes& bytes, std::uint8_t attributes) {
    // Replaces a whole existing entry, so a length set earlier by report_length is dropped too.
    entries_[path] = Entry{bytes, attributes, false, std::nullopt};
}

void SimDos::add_file(const std::string& path, const std::string& bytes, std::uint8_t attributes) {
    add_file(path, Bytes(bytes.begin(), bytes.end()), attributes);
}

void SimDos::add_directory(const std::string& path) {
    entries_[path] = Entry{{}, attribute::directory, false, std::nullopt};
}

void SimDos::add_device(const std::string& path) {
    entries_[path] = Entry{{}, 0, true, std::nullopt};
}

void SimDos::set_attributes(const std::string& path, std::uint8_t attributes) {
    // The path must have been added already; at() throws std::out_of_range otherwise.
    entries_.at(path).attributes = attributes;
}

void SimDos::report_length(const std::string& path, std::uint32_t length) {
    entries_.at(path).reported_length = length;
}

bool SimDos::exists(const std::string& path) const { return entries_.count(path) != 0; }

// The reference points into the stored entry, so later writes show through it and deleting the
// file ends its life. Copy the bytes to compare before and after.
const SimDos::Bytes& SimDos::contents(const std::string& path) const {
    const auto it = entries_.find(path);
    if (it == entries_.end()) throw std::out_of_range("no file " + path);
    return it->second.bytes;
}

// Starts past the standard handles, which stay open throughout, so 0 means the program gave back
// all it opened.
std::size_t SimDos::open_handles() const {
    return static_cast<std::size_t>(std::count_if(handles_.begin() + kFirstFileHandle,
                                                  handles_.end(),
                                                  [](const OpenHandle& h) { return h.open; }));
}

// A closed or out-of-range handle yields facts with no path and no offset, so the call can still
// be counted before it fails with invalid_handle.
DosCall::Facts SimDos::facts_of(Service service, Handle handle) const {
    DosCall::Facts facts{service, {}, std::nullopt, 0, 0};
    if (handle >= handles_.size() || !handles_[handle].open) return facts;
    const OpenHandle& h = handles_[handle];
    if (!h.path.empty()) {
        facts.path = h.path;
        facts.offset = h.pointer;
    } else if (handle == 0) {
        facts.path = kStandardInput;
    } else if (handle == 1) {
        facts.path = kStandardOutput;
    }
    return facts;
}

// An empty result means the call goes on as normal, even when a fault did strike: a cut and an
// ignored critical error are dealt with here. The cut branch dereferences file without a check, so
// it relies on the plan striking with a cut only when the flag passed to it is true.
std::optional<Fault> SimDos::enter(const DosCall::Facts& facts) {
    const auto file = entries_.find(std::string(facts.path));
    const std::optional<Fault> strikes =
        faults_.enter(facts, file != entries_.end() && !file->second.device);
    if (!strikes) return std::nullopt;
    if (strikes->kind == Fault::Kind::cut) {
        Bytes& bytes = file->second.bytes;
        // A cut only shortens: with length 40, a file of 100 bytes drops to 40 and one of 10 stays
        // as it is.
        if (bytes.size() > strikes->length) bytes.resize(strikes->length);
        return std::nullopt;
    }
    if (strikes->kind == Fault::Kind::critical_error) {
        // The extended code is stored before the handler runs, so a handler that asks for
        // extended_error sees this failure's code.
        extended_ = strikes->extended != 0 ? strikes->extended : dos_error::general_failure;
        events.push_back(Event::device_failure);
        if (critical_ != nullptr)
            critical_->on_critical_error(strikes->critical_code, strikes->is_disk);
        // Returning means the handler told DOS to ignore the failure: the call goes on.
        return std::nullopt;
    }
    return strikes;
}

DosError SimDos::failed(const Fault& fault) {
    return error(fault.error, fault.extended != 0 ? fault.extended : fault.error);
}

// Returns the code it was given so that callers can record and return in one expression. An
// extended code of 0 means it equals e. Successful calls don't reset extended_, so it keeps
// describing the last failure.
DosError SimDos::error(DosError e, std::uint16_t extended) {
    extended_ = extended != 0 ? extended : e;
    return e;
}

// Goes straight to the transcript: no fault can strike it, and stdout_bytes_ doesn't count it.
void SimDos::screen_write(ByteView text) { output.insert(output.end(), text.begin(), text.end()); }

// Leaves by exception, so control doesn't return to the calling program and its destructors run on
// the way out.
void SimDos::end_process(std::uint8_t exit_code) { throw ProcessEnded{exit_code}; }

DosError SimDos::current_directory(std::uint8_t drive, DirectoryName& directory) {
    if (auto f = enter({Service::current_directory, {}, std::nullopt, 0, 0})) return failed(*f);
    // Drives count from 1 here, with 0 for the current one, so 3 is C:; current_drive counts from
    // 0 and gives 2 for the same drive.
    if (drive != 0 && drive != 3) return error(dos_error::invalid_drive);
    directory.clear();
    directory.append(bytes_of(current_directory_));
    return dos_error::none;
}

// Unsigned arithmetic wraps, which makes negative offsets work: base 100 with offset -1 gives 99.
// Nothing stops a result past the end of the file.
std::uint32_t SimDos::pointer_after_move(const OpenHandle& h, std::int32_t offset,
                                         SeekOrigin origin) const {
    std::uint32_t base = 0;
    if (origin == SeekOrigin::current) base = h.pointer;
    if (origin == SeekOrigin::end) {
        const Entry& entry = entries_.at(h.path);
        base = entry.reported_length.value_or(static_cast<std::uint32_t>(entry.bytes.size()));
    }
    return base + static_cast<std::uint32_t>(offset);
}

bool SimDos::parent_exists(const std::string& path) const {
    const auto it = entries_.find(parent_of(path));
    return it != entries_.end() && (it->second.attributes & attribute::directory) != 0;
}

// The pointer goes into handles_, which new_handle may grow, so don't keep it across an open or
// create.
SimDos::OpenHandle* SimDos::lookup(Handle handle) {
    return handle < handles_.size() && handles_[handle].open ? &handles_[handle] : nullptr;
}

// Takes the lowest free slot, as DOS does. The limit includes the five standard handles, so the
// default of 20 leaves room for 15 files. The path must already be in entries_.
DosResult<Handle> SimDos::new_handle(const std::string& path, AccessCode access) {
    std::size_t slot = kFirstFileHandle;
    while (slot < handles_.size() && handles_[slot].open) ++slot;
    if (slot >= open_handle_limit) return {error(dos_error::too_many_open_files), 0};
    if (slot == handles_.size()) handles_.emplace_back();
    const Entry& entry = entries_.at(path);
    // Bit 7 (0x80) marks a character device; for a file the low bits hold the drive number, 2 for
    // C:.
    handles_[slot] =
        OpenHandle{true, path, access, 0, static_cast<std::uint16_t>(entry.device ? 0x80 : 2)};
    return {dos_error::none, static_cast<Handle>(slot)};
}

DosResult<Handle> SimDos::open_file(ByteView path_bytes, AccessCode access) {
    const std::string path = path_of(path_bytes);
    if (auto f = enter({Service::open, path, std::nullopt, 0, 0})) return {failed(*f), 0};
    if (!parent_exists(path)) return {error(dos_error::path_not_found), 0};
    const auto it = entries_.find(path);
    if (it == entries_.end()) return {error(dos_error::file_not_found), 0};
    const Entry& entry = it->second;
    if ((entry.attributes & attribute::directory) != 0) return {error(dos_error::access_denied), 0};
    // Read-only refuses read_write as well as write access.
    if (access != AccessCode::read && (entry.attributes & attribute::read_only) != 0)
        return {error(dos_error::access_denied), 0};
    return new_handle(path, access);
}

DosResult<Handle> SimDos::create_file(ByteView path_bytes) {
    const std::string path = path_of(path_bytes);
    if (auto f = enter({Service::create, path, std::nullopt, 0, 0})) return {failed(*f), 0};
    if (!parent_exists(path)) return {error(dos_error::path_not_found), 0};
    const auto it = entries_.find(path);
    if (it != entries_.end()) {
        if ((it->second.attributes & (attribute::directory | attribute::read_only |
                                      attribute::hidden | attribute::system)) != 0)
            return {error(dos_error::access_denied), 0};
        // An existing file is emptied in place and keeps its attributes.
        it->second.bytes.clear();
    } else {
        entries_[path] = Entry{};
    }
    return new_handle(path, AccessCode::read_write);
}

DosError SimDos::close_handle(Handle handle) {
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return error(dos_error::invalid_handle);
    // The facts must be gathered before the slot is marked closed, since facts_of gives no path
    // for a closed handle.
    DosCall::Facts facts = facts_of(Service::close, handle);
    facts.offset.reset();
    // DOS has let go of the handle even when the close reports a failure.
    if (handle >= kFirstFileHandle) h->open = false;
    if (auto f = enter(facts)) return failed(*f);
    return dos_error::none;
}

DosResult<std::uint16_t> SimDos::read(Handle handle, std::uint8_t* bytes, std::uint16_t count) {
    const std::span<std::uint8_t> buffer{bytes, count};
    // The plan sees the call before the handle is checked, so a call on a bad handle counts as
    // well.
    if (auto f = enter(facts_of(Service::read, handle))) return {failed(*f), 0};
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {error(dos_error::invalid_handle), 0};
    if (h->path.empty() || h->access == AccessCode::write) {
        return h->path.empty() ? DosResult<std::uint16_t>{dos_error::none, 0}
                               : DosResult<std::uint16_t>{error(dos_error::access_denied), 0};
    }
    Entry& entry = entries_.at(h->path);
    if (entry.device) return {dos_error::none, 0};
    const std::size_t size = entry.bytes.size();
    // A pointer at or past the end reads 0 bytes, which is how the caller learns of the end. With
    // 10 bytes stored, the pointer at 8 and 5 wanted, n is 2.
    const std::size_t n = h->pointer >= size ? 0 : std::min(buffer.size(), size - h->pointer);
    if (n > 0) std::copy_n(entry.bytes.begin() + h->pointer, n, buffer.begin());
    h->pointer += static_cast<std::uint32_t>(n);
    return {dos_error::none, static_cast<std::uint16_t>(n)};
}

DosResult<std::uint16_t> SimDos::write(Handle handle, const std::uint8_t* bytes,
                                       std::uint16_t count) {
    const ByteView data{bytes, count};
    std::size_t take = data.size();
    DosCall::Facts facts = facts_of(Service::write, handle);
    if (facts.path == kStandardOutput) {
        // Gives the plan the position of this write in the standard output stream: after a write
        // of 10 bytes, one of 5 has first 10 and count 5. The total advances by the full request,
        // even if the write then fails or is cut short.
        facts.stdout_first = stdout_bytes_;
        facts.stdout_count = data.size();
        stdout_bytes_ += data.size();
    }
    if (auto f = enter(facts)) {
        if (f->kind != Fault::Kind::short_write) return {failed(*f), 0};
        take = std::min<std::size_t>(f->written, data.size());
    }
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {error(dos_error::invalid_handle), 0};
    if (h->path.empty()) {
        // Handles 1 and 2 share one transcript; the other standard handles accept the bytes and
        // drop them.
        if (handle == 1 || handle == 2)
            output.insert(output.end(), data.begin(), data.begin() + take);
        return {dos_error::none, static_cast<std::uint16_t>(take)};
    }
    if (h->access == AccessCode::read) return {error(dos_error::access_denied), 0};
    Entry& entry = entries_.at(h->path);
    if (entry.device) return {dos_error::none, static_cast<std::uint16_t>(take)};
    // A DOS write of zero bytes sets the file's length to the pointer: at 4 in a 10-byte file, it
    // leaves 4 bytes. The test is on the request and not on take, so a short write that takes
    // nothing doesn't truncate.
    if (data.empty()) {
        entry.bytes.resize(h->pointer);
        return {dos_error::none, 0};
    }
    if (take == 0) return {dos_error::none, 0};  // a full disk takes nothing
    // Writing past the end fills the gap with zeros: 10 bytes stored, pointer 12 and take 3 give
    // 15 bytes, with 10 and 11 zero.
    if (entry.bytes.size() < h->pointer + take) entry.bytes.resize(h->pointer + take);
    std::copy_n(data.begin(), take, entry.bytes.begin() + h->pointer);
    h->pointer += static_cast<std::uint32_t>(take);
    return {dos_error::none, static_cast<std::uint16_t>(take)};
}

DosResult<std::uint32_t> SimDos::move_pointer(Handle handle, std::int32_t offset,
                                              SeekOrigin origin) {
    DosCall::Facts facts = facts_of(Service::move_pointer, handle);
    facts.offset.reset();
    // For a move, the offset the plan sees is where the pointer would land, not where it stands.
    // It is worked out only when the plan matches on calls, and only for files.
    if (const OpenHandle* target = lookup(handle); faults_.matches_calls() && target != nullptr &&
                                                   !target->path.empty() &&
                                                   !entries_.at(target->path).device)
        facts.offset = pointer_after_move(*target, offset, origin);
    if (auto f = enter(facts)) return {failed(*f), 0};
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {error(dos_error::invalid_handle), 0};
    if (h->path.empty() || entries_.at(h->path).device) return {dos_error::none, 0};
    // Worked out anew because enter may have cut the file, which changes where a move from the end
    // lands.
    h->pointer = pointer_after_move(*h, offset, origin);
    return {dos_error::none, h->pointer};
}

DosResult<std::uint16_t> SimDos::get_device_info(Handle handle) {
    DosCall::Facts facts = facts_of(Service::get_device_info, handle);
    facts.offset.reset();
    if (auto f = enter(facts)) return {failed(*f), 0};
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return {error(dos_error::invalid_handle), 0};
    // The standard handles 0 and 1 answer from the console flags at the time of the call, not from
    // the stored word.
    if (handle == 0)
        return {dos_error::none, static_cast<std::uint16_t>(stdin_is_console ? 0x81 : 2)};
    if (handle == 1)
        return {dos_error::none, static_cast<std::uint16_t>(stdout_is_console ? 0x82 : 2)};
    return {dos_error::none, h->device_info};
}

DosError SimDos::set_device_info(Handle handle, std::uint16_t info) {
    DosCall::Facts facts = facts_of(Service::set_device_info, handle);
    facts.offset.reset();
    if (auto f = enter(facts)) return failed(*f);
    OpenHandle* h = lookup(handle);
    if (h == nullptr) return error(dos_error::invalid_handle);
    if ((h->device_info & device_info::is_character_device) == 0)
        return error(dos_error::invalid_function);
    // Bit 7 is forced on, so a caller can't turn a device into a file by leaving it out.
    h->device_info = static_cast<std::uint16_t>(info | device_info::is_character_device);
    return dos_error::none;
}

DosError SimDos::find_first(ByteView wanted, std::uint8_t attributes) {
    const std::string spec = path_of(wanted);
    // Kept before the plan is asked, so later find_next calls carry this pattern in their facts
    // even if this call fails.
    find_spec_ = spec;
    if (auto f = enter({Service::find_first, spec, std::nullopt, 0, 0})) return failed(*f);
    found_.clear();
    next_found_ = 0;
    const std::string parent = parent_of(spec);
    if (!parent_exists(spec)) return error(dos_error::path_not_found);
    const std::size_t cut = spec.rfind('\\');
    const FcbName pattern = fcb_form(bytes_of(spec.substr(cut + 1)));
    const std::uint8_t hidden_kinds = attribute::hidden | attribute::system | attribute::directory;
    for (const auto& [path, entry] : entries_) {
        // The root is its own parent by parent_of, so without the length test it would be listed
        // inside itself.
        if (path.size() <= 3 || parent_of(path) != parent || entry.device) continue;
        // Hidden, system and directory entries show up only if the caller asked for that kind; a
        // directory is skipped when attributes is 0. Read-only files aren't held back by this.
        if ((entry.attributes & hidden_kinds & ~attributes) != 0) continue;
        const std::string name = path.substr(path.rfind('\\') + 1);
        // Names are gathered up front, in the map's sorted order, so deleting files between
        // find_next calls doesn't disturb the walk.
        if (fcb_match(pattern, fcb_form(bytes_of(name)))) found_.push_back(name);
    }
    if (found_.empty()) return error(dos_error::no_more_files);
    return report_found();
}

DosError SimDos::find_next() {
    if (auto f = enter({Service::find_next, find_spec_, std::nullopt, 0, 0})) return failed(*f);
    if (next_found_ >= found_.size()) return error(dos_error::no_more_files);
    return report_found();
}

// Callers must make sure next_found_ is below found_.size(); there is no check here.
DosError SimDos::report_found() {
    const std::string& name = found_[next_found_];
    ++next_found_;
    if (transfer_area_ != nullptr) transfer_area_->set_found_name(bytes_of(name));
    return dos_error::none;
}

DosError SimDos::delete_file(ByteView path_bytes) {
    const std::string path = path_of(path_bytes);
    if (auto f = enter({Service::delete_file, path, std::nullopt, 0, 0})) return failed(*f);
    if (!parent_exists(path)) return error(dos_error::path_not_found);
    const auto it = entries_.find(path);
    if (it == entries_.end()) return error(dos_error::file_not_found);
    // Unlike in create_file, the hidden and system attributes don't block the call.
    if ((it->second.attributes & (attribute::directory | attribute::read_only)) != 0)
        return error(dos_error::access_denied);
    entries_.erase(it);
    return dos_error::none;
}

}  // namespace gfx::test
