// The core over a host that shows it a window (core/dos.h, TransferView): the scan for line 20
// and both rewrites give the same positions, failures and file bytes as over a host without
// one, whatever the size of the window and wherever its edges fall.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door_sys_fixture.h"
#include "drop_file.h"
#include "forwarding_dos.h"
#include "sim_dos.h"
#include "test_files.h"

namespace gfx {
namespace {

using support::varied_letters;
using test::Bytes;
using test::kDoorSysPath;
using test::RecordingRaiser;
using test::repeated;
using test::to_text;

// A host with a window of a few bytes over the simulated DOS, shown to the core as a view. It
// holds the window of the handle last read or written, loaded and written back through the
// simulated DOS's own calls. The handle's pointer is its own while the view names it, as the
// core moves it by assignment then.
class WindowedDos final : public test::ForwardingDos {
public:
    WindowedDos(Dos& inner, std::uint32_t size, bool writable)
        : ForwardingDos(inner), inner_(inner), size_(size), writable_(writable), bytes_(size) {}

    TransferView* transfer_view() override { return &view_; }

    DosResult<std::uint16_t> read(Handle handle, std::uint8_t* bytes,
                                  std::uint16_t count) override {
        leave_window();
        const DosResult<std::uint16_t> got = inner_.read(handle, bytes, count);
        after_transfer(handle, got);
        return got;
    }
    DosResult<std::uint16_t> write(Handle handle, const std::uint8_t* bytes,
                                   std::uint16_t count) override {
        leave_window();
        const DosResult<std::uint16_t> put = inner_.write(handle, bytes, count);
        if (count != 0) after_transfer(handle, put);
        return put;
    }
    DosResult<std::uint32_t> move_pointer(Handle handle, std::int32_t offset,
                                          SeekOrigin origin) override {
        leave_window();
        return inner_.move_pointer(handle, offset, origin);
    }
    DosError close_handle(Handle handle) override {
        leave_window();
        return inner_.close_handle(handle);
    }
    DosResult<Handle> open_file(ByteView path, AccessCode access) override {
        leave_window();
        return inner_.open_file(path, access);
    }
    DosResult<Handle> create_file(ByteView path) override {
        leave_window();
        return inner_.create_file(path);
    }

private:
    // Before any call of the host's own: the window is written back and the handle's pointer
    // given back to the simulated DOS; the view names no handle until the next load.
    void leave_window() {
        if (view_.handle == TransferView::no_handle) return;
        const Handle handle = view_.handle;
        if (view_.dirty_begin < view_.dirty_end) {
            inner_.move_pointer(handle, static_cast<std::int32_t>(view_.base + view_.dirty_begin),
                                SeekOrigin::start);
            inner_.write(handle, bytes_.data() + view_.dirty_begin,
                         static_cast<std::uint16_t>(view_.dirty_end - view_.dirty_begin));
        }
        inner_.move_pointer(handle, static_cast<std::int32_t>(pointer_), SeekOrigin::start);
        view_ = TransferView{};
    }
    // The window that holds the pointer after a transfer, read through the simulated DOS.
    void after_transfer(Handle handle, const DosResult<std::uint16_t>& result) {
        if (!result.ok()) return;
        const DosResult<std::uint32_t> here = inner_.move_pointer(handle, 0, SeekOrigin::current);
        if (!here.ok()) return;
        const std::uint32_t base = here.value - here.value % size_;
        inner_.move_pointer(handle, static_cast<std::int32_t>(base), SeekOrigin::start);
        const DosResult<std::uint16_t> got =
            inner_.read(handle, bytes_.data(), static_cast<std::uint16_t>(size_));
        inner_.move_pointer(handle, static_cast<std::int32_t>(here.value), SeekOrigin::start);
        if (!got.ok()) return;
        pointer_ = here.value;
        view_.handle = handle;
        view_.bytes = bytes_.data();
        view_.base = base;
        view_.readable = got.value;
        view_.write_from = 0;
        view_.write_to = writable_ ? got.value : 0;
        view_.pointer = &pointer_;
    }

    Dos& inner_;
    std::uint32_t size_;
    bool writable_;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t pointer_ = 0;
    TransferView view_{};
};

// What a program's steps give: the graphics line's position, or the failure, and the bytes.
struct Outcome {
    std::int16_t position = 0;
    std::uint16_t error = 0;
    Bytes bytes;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "position " << o.position << ", error " << o.error << ", " << o.bytes.size()
               << " bytes";
}

enum class Steps { veil, lift };

// The steps of a program on DOOR.SYS: find the graphics line, test it, rewrite it.
Outcome run_steps(Dos& dos, test::SimDos& sim, Steps steps) {
    RecordingRaiser raiser;
    FileLayer files{dos, raiser};
    Outcome outcome;
    outcome.error = test::run_error_of([&] {
        files.open_binary(kDoorSysName, 1);
        outcome.position = find_graphics_line(files, 1);
        const bool veil = steps == Steps::veil;
        if (graphics_line_starts_with(files, 1, outcome.position, veil ? kRip : kGr)) {
            if (veil)
                veil_rip(files, 1, outcome.position);
            else
                lift_rip(files, 1, outcome.position);
        }
        files.close_all();
    });
    outcome.bytes = sim.contents(kDoorSysPath);
    return outcome;
}

Outcome without_view(const std::string& door, Steps steps) {
    test::SimDos sim;
    sim.add_file(kDoorSysPath, door);
    return run_steps(sim, sim, steps);
}

TEST(TransferView, StepsInTheWindowGiveWhatTheCallsGive) {
    const std::string tail = "\r\nLINE 21\r\n" + varied_letters(90, 23);
    const struct {
        const char* name;
        std::string door;
    } cases[] = {
        {"plain lines", repeated("L\r\n", 19) + "RIP" + tail},
        {"CR CR LF", repeated("\r\r\n", 19) + repeated("\r\n", 19) + "RIP" + tail},
        {"CR not followed by LF", repeated("\rX\r\n", 19) + "RIP" + tail},
        {"CR LF LF", repeated("\r\n\n", 19) + "GR" + tail},
        {"a CR at the very end", repeated("ab\r\n", 18) + "\r"},
        {"nothing but CRs", std::string(40, '\r')},
        {"too few lines", repeated("line\r\n", 12)},
        {"empty", ""},
        {"graphics line last", repeated("\r\n", 19) + "RIP"},
        {"beyond the scan's positions", std::string(32766, 'x') + repeated("\r\n", 19) + "RIP"},
    };
    for (const auto& c : cases) {
        for (const Steps steps : {Steps::veil, Steps::lift}) {
            const Outcome expected = without_view(c.door, steps);
            for (std::uint32_t size : {1u, 2u, 3u, 4u, 5u, 7u, 16u, 64u}) {
                for (const bool writable : {true, false}) {
                    SCOPED_TRACE(std::string(c.name) +
                                 (steps == Steps::veil ? ", veil" : ", lift") + ", window " +
                                 std::to_string(size) + (writable ? "" : ", read only"));
                    test::SimDos sim;
                    sim.add_file(kDoorSysPath, c.door);
                    WindowedDos windowed(sim, size, writable);
                    EXPECT_EQ(run_steps(windowed, sim, steps), expected);
                }
            }
        }
    }
}

// The view takes the steps off the host: a long rewrite makes a few calls a window, not a
// few calls a byte.
TEST(TransferView, RewriteInTheWindowMakesCallsPerWindow) {
    const std::string door = repeated("L\r\n", 19) + "RIP\r\n" + varied_letters(5000, 23);
    for (const Steps steps : {Steps::veil, Steps::lift}) {
        test::SimDos sim;
        sim.add_file(kDoorSysPath,
                     steps == Steps::veil
                         ? door
                         : std::string(to_text(without_view(door, Steps::veil).bytes)));
        WindowedDos windowed(sim, 512, true);
        const Outcome outcome = run_steps(windowed, sim, steps);
        EXPECT_EQ(outcome.error, 0);
        EXPECT_EQ(to_text(outcome.bytes),
                  steps == Steps::veil ? to_text(without_view(door, Steps::veil).bytes) : door);
        // Loading a window and writing it back are seven calls of this host; at each edge the
        // core's transfers go through the calls, each of which leaves and loads a window.
        const int windows = static_cast<int>(door.size() / 512) + 1;
        EXPECT_LE(sim.total_calls(), 20 * windows) << sim.total_calls() << " calls";
    }
}

}  // namespace
}  // namespace gfx
