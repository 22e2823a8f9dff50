// A device failure while the report itself is written: nothing is left to catch it, and
// reporting it would only write to the failing device again.
#include <gtest/gtest.h>

#include "forwarding_dos.h"
#include "frame.h"
#include "gfxveil.h"
#include "program_run.h"
#include "sim_dos.h"
#include "transcripts.h"

namespace gfx {
namespace {

using test::SimDos;

// The simulated DOS with standard output on a printer that goes off once the report begins:
// every character that DOS is asked to put out calls the critical-error hook.
class PrinterOffDos final : public test::ForwardingDos {
public:
    explicit PrinterOffDos(SimDos& sim) : ForwardingDos(sim), sim_(sim) {}
    int failed_characters = 0;

    void console_output(std::uint8_t byte) override {
        if (CriticalErrorHandler* handler = sim_.critical_handler()) {
            ++failed_characters;
            handler->on_critical_error(critical_code::not_ready, false);
        }
        sim_.console_output(byte);
    }

private:
    SimDos& sim_;
};

// Never called: the program must put it back as it found it.
class OutsideHandler final : public CriticalErrorHandler {
public:
    void on_critical_error(std::uint8_t, bool) override { ADD_FAILURE() << "outside hook called"; }
};

TEST(frame_abandon, AFailingReportEndsTheRunAndPutsBackWhatStartUpChanged) {
    SimDos sim;  // no DOOR.SYS: GFXVEIL reports at step 5
    OutsideHandler outside;
    sim.set_critical_error_handler(&outside);
    sim.break_state = true;
    PrinterOffDos dos(sim);
    EXPECT_EQ(test::exit_code_of(run_gfxveil, dos), 0);
    EXPECT_EQ(dos.failed_characters, 1);  // the report stops at its first character
    EXPECT_EQ(sim.output_text(), support::kVeilBanner);
    EXPECT_TRUE(sim.break_state);
    EXPECT_EQ(sim.critical_handler(), &outside);
    EXPECT_EQ(sim.key_waits, 0);
}

}  // namespace
}  // namespace gfx
