// Which DOS calls a fault plan means, said the way a failure table says it, and what a call of
// the simulated DOS shows of itself to be matched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gfx::test {

enum class Service : std::uint8_t {
    current_directory,
    open,
    create,
    close,
    read,
    write,
    move_pointer,
    get_device_info,
    set_device_info,
    find_first,
    find_next,
    delete_file,
    count
};

const char* service_name(Service service);

// The standard handles as a fault plan names them, beside the full paths of files. No DOS path
// can hold a '<'.
inline const std::string kStandardInput = "<standard input>";
inline const std::string kStandardOutput = "<standard output>";

// A DOS call as a fault plan means it, said the way a failure table says it: "the write to
// DOOR.SYS at position n", "the close of the marker", "the write of the k-th byte to standard
// output". Calls are counted from the moment the fault is planned, so a plan made before a
// run counts from its start.
class DosCall {
public:
    // Any call of the service.
    static DosCall of(Service service);
    // A call of the service on the file with that full path, or on a standard handle: the
    // handle's file for close, read, write, pointer moves and device information; the name
    // given for open, create, delete and find first, and find first's for the find next after.
    static DosCall on(Service service, const std::string& path);
    // A read or a write of the file that begins at the 1-based position; a move of the file's
    // pointer to that position, from wherever the move counts.
    static DosCall read_at(const std::string& path, std::int32_t position);
    static DosCall write_at(const std::string& path, std::int32_t position);
    static DosCall move_to(const std::string& path, std::int32_t position);
    // The write that carries the k-th byte (from 1) that the program sends to standard output
    // through the write service, whether earlier bytes arrived or not.
    static DosCall stdout_byte(std::size_t k);

    // The k-th of the matching calls instead of the first.
    DosCall nth(int k) const;
    // Only the calls after the one that `earlier` means count.
    DosCall after(const DosCall& earlier) const;

    // What a call of the simulated DOS shows of itself.
    struct Facts {
        Service service;
        std::string_view path;                // empty where the call names no file
        std::optional<std::uint32_t> offset;  // 0-based: of a transfer, or a move's target
        std::size_t stdout_first = 0;         // a write to standard output: its bytes' numbers
        std::size_t stdout_count = 0;         // (0-based first, how many)
    };
    bool matches(const Facts& call) const;
    int which() const { return nth_; }
    const DosCall* earlier() const { return after_.get(); }

private:
    std::optional<Service> service_;
    std::optional<std::string> path_;
    std::optional<std::uint32_t> offset_;
    std::optional<std::size_t> stdout_byte_;  // 0-based
    int nth_ = 1;
    std::shared_ptr<const DosCall> after_;
};

}  // namespace gfx::test
