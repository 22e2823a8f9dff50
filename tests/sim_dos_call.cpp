/*
 * Describes DOS calls by narrowing: each factory starts from a service and sets only the criteria
 * it needs, while nth and after return altered copies and leave the original as it was. matches
 * then tests a call's facts against the criteria that are set. The ordinal and the earlier call
 * play no part in matches; whoever follows the calls reads them through which() and earlier().
 */
#include "sim_dos_call.h"

namespace gfx::test {

const char* service_name(Service service) {
    // The enumerator's value is the index, so the names must keep the order of Service; count has
    // no name here.
    static constexpr const char* kNames[] = {"current_directory",
                                             "open",
                                             "create",
                                             "close",
                                             "read",
                                             "write",
                                             "move_pointer",
                                             "get_device_info",
                                             "set_device_info",
                                             "find_first",
                                             "find_next",
                                             "delete_file"};
    return kNames[static_cast<int>(service)];
}

DosCall DosCall::of(Service service) {
    DosCall call;
    call.service_ = service;
    return call;
}

DosCall DosCall::on(Service service, const std::string& path) {
    DosCall call = of(service);
    call.path_ = path;
    return call;
}

DosCall DosCall::read_at(const std::string& path, std::int32_t position) {
    DosCall call = on(Service::read, path);
    // Positions count from 1 and the facts from 0, so position 1 is matched as offset 0.
    call.offset_ = static_cast<std::uint32_t>(position - 1);
    return call;
}

DosCall DosCall::write_at(const std::string& path, std::int32_t position) {
    DosCall call = on(Service::write, path);
    call.offset_ = static_cast<std::uint32_t>(position - 1);
    return call;
}

DosCall DosCall::move_to(const std::string& path, std::int32_t position) {
    DosCall call = on(Service::move_pointer, path);
    call.offset_ = static_cast<std::uint32_t>(position - 1);
    return call;
}

DosCall DosCall::stdout_byte(std::size_t k) {
    DosCall call = on(Service::write, kStandardOutput);
    call.stdout_byte_ = k - 1;
    return call;
}

DosCall DosCall::nth(int k) const {
    DosCall call = *this;
    call.nth_ = k;
    return call;
}

DosCall DosCall::after(const DosCall& earlier) const {
    DosCall call = *this;
    call.after_ = std::make_shared<const DosCall>(earlier);
    return call;
}

bool DosCall::matches(const Facts& call) const {
    if (service_ && *service_ != call.service) return false;
    if (path_ && *path_ != call.path) return false;
    // A call that shows no offset compares unequal to any set one, so it cannot meet a positional
    // description.
    if (offset_ && call.offset != offset_) return false;
    // The range is half open: with first 10 and count 5, bytes 10 to 14 match and 15 does not.
    if (stdout_byte_ && (*stdout_byte_ < call.stdout_first ||
                         *stdout_byte_ >= call.stdout_first + call.stdout_count))
        return false;
    return true;
}

}  // namespace gfx::test
