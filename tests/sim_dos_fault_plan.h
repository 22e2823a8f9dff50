// A fault plan: which calls of the simulated DOS fail, and how. It counts the calls and says
// which fault, if any, strikes each; the simulated DOS acts on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dos.h"
#include "sim_dos_call.h"

namespace gfx::test {

struct Fault {
    // cut: another program cuts the file the call is on to `length` bytes just before the
    // call, which then goes on as usual.
    enum class Kind : std::uint8_t { dos_error, short_write, critical_error, cut };
    Kind kind = Kind::dos_error;
    DosError error = dos_error::access_denied;  // dos_error: what the call returns
    std::uint16_t extended = 0;                 // and the extended error after it (0: same)
    std::uint16_t written = 0;                  // short_write: bytes taken before the disk fills
    std::uint8_t critical_code = 0;             // critical_error: the failure code
    bool is_disk = true;                        // and whether the device is a disk
    std::uint32_t length = 0;                   // cut: the file's length afterwards

    static Fault error_of(DosError e, std::uint16_t ext = 0) {
        return {Kind::dos_error, e, ext, 0, 0, true, 0};
    }
    static Fault short_write(std::uint16_t bytes_taken) {
        return {Kind::short_write, 0, 0, bytes_taken, 0, true, 0};
    }
    static Fault critical(std::uint8_t code, bool disk = true, std::uint16_t ext = 0) {
        return {Kind::critical_error, 0, ext, 0, code, disk, 0};
    }
    static Fault cut_to(std::uint32_t length) { return {Kind::cut, 0, 0, 0, 0, true, length}; }
};

class FaultPlan {
public:
    // Fails the call meant, once; or every call meant, from the one that `nth` names on.
    void fail(const DosCall& call, const Fault& fault);
    void fail_every(const DosCall& call, const Fault& fault);
    // Fails the nth call (1-based) of a service, or the nth faultable call of any service,
    // counted from the start of the run: for a test of a few calls on one file, and for the
    // sweep that fails every call in turn.
    void fail_call(Service service, int nth, const Fault& fault);
    void fail_any_call(int nth, const Fault& fault);
    int calls(Service service) const { return calls_[static_cast<int>(service)]; }
    int total_calls() const { return total_calls_; }
    // Whether a planned fault was met.
    bool fault_hit() const { return fault_hit_; }
    // Whether a call is meant by what it is (a DosCall), so that its facts must be known.
    bool matches_calls() const { return !meant_.empty(); }

    // Counts the call and gives the first fault due that fits it: a short write fits only a
    // write, a cut only a call on a file of the drive (`on_drive_file`).
    std::optional<Fault> enter(const DosCall::Facts& facts, bool on_drive_file);

private:
    struct PlannedFault {
        std::optional<Service> service;
        int nth;
        Fault fault;
    };
    // Follows the calls for one DosCall of the plan: whether its anchor has come, and how many
    // matching calls there were since.
    struct Watch {
        explicit Watch(const DosCall& c);
        bool meets(const DosCall::Facts& facts, bool every);
        DosCall call;
        std::unique_ptr<Watch> anchor;
        bool anchor_met = false;
        int seen = 0;
    };
    struct MeantFault {
        Watch watch;
        Fault fault;
        bool every;
    };

    std::vector<PlannedFault> plan_;
    std::vector<MeantFault> meant_;
    std::array<int, static_cast<int>(Service::count)> calls_{};
    int total_calls_ = 0;
    bool fault_hit_ = false;
};

}  // namespace gfx::test
