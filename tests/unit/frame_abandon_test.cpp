// A device failure while the report itself is written: nothing is left to catch it, and
// reporting it would only write to the failing device again.
#include <gtest/gtest.h>

#include "frame.h"
#include "gfxveil.h"
#include "sim_dos.h"
#include "version.h"

namespace gfx {
namespace {

using test::SimDos;

// The simulated DOS with standard output on a printer that goes off once the report begins:
// every character that DOS is asked to put out calls the critical-error hook.
class PrinterOffDos final : public Dos {
public:
    explicit PrinterOffDos(SimDos& sim) : sim_(sim) {}
    int failed_characters = 0;

    void console_output(std::uint8_t byte) override {
        if (CriticalErrorHandler* handler = sim_.critical_handler()) {
            ++failed_characters;
            handler->on_critical_error(critical_code::not_ready, false);
        }
        sim_.console_output(byte);
    }

    DosVersion version() override { return sim_.version(); }
    CriticalErrorHandler* critical_error_handler() override {
        return sim_.critical_error_handler();
    }
    void set_critical_error_handler(CriticalErrorHandler* handler) override {
        sim_.set_critical_error_handler(handler);
    }
    bool break_checking() override { return sim_.break_checking(); }
    void set_break_checking(bool on) override { sim_.set_break_checking(on); }
    void disk_reset() override { sim_.disk_reset(); }
    void screen_write(ByteView text) override { sim_.screen_write(text); }
    void screen_newline() override { sim_.screen_newline(); }
    std::uint16_t screen_columns() override { return sim_.screen_columns(); }
    void wait_for_key() override { sim_.wait_for_key(); }
    void end_process(std::uint8_t exit_code) override { sim_.end_process(exit_code); }
    std::uint8_t current_drive() override { return sim_.current_drive(); }
    DosError current_directory(std::uint8_t drive, DirectoryName& directory) override {
        return sim_.current_directory(drive, directory);
    }
    DosResult<Handle> open_file(ByteView path, AccessCode access) override {
        return sim_.open_file(path, access);
    }
    DosResult<Handle> create_file(ByteView path) override { return sim_.create_file(path); }
    DosError close_handle(Handle handle) override { return sim_.close_handle(handle); }
    DosResult<std::uint16_t> read(Handle handle, std::span<std::uint8_t> buffer) override {
        return sim_.read(handle, buffer);
    }
    DosResult<std::uint16_t> write(Handle handle, ByteView data) override {
        return sim_.write(handle, data);
    }
    DosResult<std::uint32_t> move_pointer(Handle handle, std::int32_t offset,
                                          SeekOrigin origin) override {
        return sim_.move_pointer(handle, offset, origin);
    }
    DosResult<std::uint16_t> get_device_info(Handle handle) override {
        return sim_.get_device_info(handle);
    }
    DosError set_device_info(Handle handle, std::uint16_t info) override {
        return sim_.set_device_info(handle, info);
    }
    void set_transfer_area(FindRecord& record) override { sim_.set_transfer_area(record); }
    DosError find_first(ByteView pattern, std::uint8_t attributes) override {
        return sim_.find_first(pattern, attributes);
    }
    DosError find_next() override { return sim_.find_next(); }
    DosError delete_file(ByteView path) override { return sim_.delete_file(path); }
    std::uint16_t extended_error() override { return sim_.extended_error(); }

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
    int exit_code = -1;
    try {
        run_gfxveil(dos);
    } catch (const test::ProcessEnded& ended) {
        exit_code = ended.exit_code;
    }
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(dos.failed_characters, 1);  // the report stops at its first character
    EXPECT_EQ(sim.output_text(), "\r\nGFXVEIL " GFX_VERSION
                                 " - hides RIP graphics in DOOR.SYS before a door runs\r\n");
    EXPECT_TRUE(sim.break_state);
    EXPECT_EQ(sim.critical_handler(), &outside);
    EXPECT_EQ(sim.key_waits, 0);
}

}  // namespace
}  // namespace gfx
