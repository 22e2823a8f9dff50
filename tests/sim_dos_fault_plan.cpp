/*
 * Counts the simulated DOS calls and picks the planned fault that strikes each. Faults planned by
 * number are compared with the running counts in enter, while each fault planned by a DosCall
 * carries a Watch with its own count. Both kinds of count advance in enter, so it has to be called
 * once per call, in the order of the calls.
 */
#include "sim_dos_fault_plan.h"

namespace gfx::test {

// An earlier call gets a watch of its own, so a chain of after becomes a chain of nested watches.
FaultPlan::Watch::Watch(const DosCall& c)
    : call(c), anchor(c.earlier() != nullptr ? std::make_unique<Watch>(*c.earlier()) : nullptr) {}

bool FaultPlan::Watch::meets(const DosCall::Facts& facts, bool every) {
    if (anchor && !anchor_met) {
        anchor_met = anchor->meets(facts, false);
        return false;  // the call that meets the anchor is not yet after it
    }
    if (!call.matches(facts)) return false;
    ++seen;
    // With which() at 2, only the second match is due; with every, the third and later ones are
    // too.
    return every ? seen >= call.which() : seen == call.which();
}

void FaultPlan::fail_call(Service service, int nth, const Fault& fault) {
    plan_.push_back({service, nth, fault});
}

void FaultPlan::fail_any_call(int nth, const Fault& fault) {
    plan_.push_back({std::nullopt, nth, fault});
}

void FaultPlan::fail(const DosCall& call, const Fault& fault) {
    meant_.push_back({Watch(call), fault, false});
}

void FaultPlan::fail_every(const DosCall& call, const Fault& fault) {
    meant_.push_back({Watch(call), fault, true});
}

std::optional<Fault> FaultPlan::enter(const DosCall::Facts& facts, bool on_drive_file) {
    const int nth = ++calls_[static_cast<int>(facts.service)];
    const int total = ++total_calls_;
    // The first fault due that fits the call strikes.
    const Fault* strikes = nullptr;
    const auto offer = [&](const Fault& fault) {
        // Set as soon as a fault is due, even if its kind does not fit the call and nothing
        // strikes.
        fault_hit_ = true;
        const bool fits = fault.kind == Fault::Kind::short_write ? facts.service == Service::write
                          : fault.kind == Fault::Kind::cut       ? on_drive_file
                                                                 : true;
        if (strikes == nullptr && fits) strikes = &fault;
    };
    for (const PlannedFault& planned : plan_) {
        const bool due = planned.service ? (*planned.service == facts.service && planned.nth == nth)
                                         : planned.nth == total;
        if (due) offer(planned.fault);
    }
    // Every watch sees every call, so that each counts its own.
    for (MeantFault& meant : meant_)
        if (meant.watch.meets(facts, meant.every)) offer(meant.fault);
    if (strikes == nullptr) return std::nullopt;
    return *strikes;
}

}  // namespace gfx::test
