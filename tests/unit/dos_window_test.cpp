// The MS-DOS host's window, built natively: its one way to DOS (DosWindow::interrupt_21) is a
// fake DOS here that holds one file, keeps DOS's pointer, logs every call and fails the ones a
// test picks.
#include "dos_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_files.h"

namespace gfx {
namespace {

constexpr Handle kHandle = 7;
constexpr std::uint32_t kWindow = DosWindow::size;

// One file on one handle, as DOS functions 3Fh, 40h and 42h see it. Bytes never written are
// zeros, so that a file may be as long as DOS allows.
class FakeDos {
public:
    std::uint32_t length = 0;
    std::uint32_t pointer = 0;        // DOS's own file pointer of the handle
    bool read_only = false;           // the handle was opened for reading only
    std::uint32_t room = UINT32_MAX;  // the longest the full disk lets the file grow
    std::vector<std::string> log;     // "read 8192 at 0", "write 2 at 5", "cut at 3", ...
    DosWindow* window = nullptr;      // checked to be in a call at each call
    // Called during the call that fails for good, as a critical error would end it.
    void (*critical)(DosWindow&) = nullptr;
    std::string critical_at;  // the log entry of that call

    void hold(const std::string& bytes) {
        bytes_.clear();
        for (std::uint32_t i = 0; i < bytes.size(); ++i)
            set(i, static_cast<std::uint8_t>(bytes[i]));
        length = static_cast<std::uint32_t>(bytes.size());
    }
    std::string bytes() const {
        std::string s;
        for (std::uint32_t i = 0; i < length; ++i) s.push_back(static_cast<char>(get(i)));
        return s;
    }
    // The next call of function `ax` (AH and AL) fails with `error`; with no error, it moves
    // only `moved` bytes.
    void fail_next(std::uint16_t ax, DosError error, std::uint16_t moved = 0) {
        faults_.push_back({ax, error, moved});
    }

    msdos::Answer call(std::uint16_t ax, Handle bx, std::uint16_t cx, std::uintptr_t dx) {
        EXPECT_EQ(bx, kHandle);
        if (window != nullptr) {
            EXPECT_TRUE(window->in_call());
        }
        const std::string entry = describe(ax, cx, dx);
        log.push_back(entry);
        if (critical != nullptr && entry == critical_at) {
            critical(*window);
            throw std::runtime_error("critical error");
        }
        std::uint16_t most = cx;
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (it->ax != ax) continue;
            const Fault fault = *it;
            faults_.erase(it);
            if (fault.error != dos_error::none) return {fault.error, 0, 1};
            most = fault.moved;
            break;
        }
        switch (ax) {
            case 0x3F00: {
                auto* to = reinterpret_cast<std::uint8_t*>(dx);
                std::uint16_t n = 0;
                for (; n < cx && pointer < length; ++n) to[n] = get(pointer++);
                return {n, 0, 0};
            }
            case 0x4000: {
                if (read_only) return {dos_error::access_denied, 0, 1};
                if (cx == 0) {
                    length = pointer;
                    return {0, 0, 0};
                }
                const auto* from = reinterpret_cast<const std::uint8_t*>(dx);
                std::uint16_t n = 0;
                for (; n < most && (pointer < length || pointer < room); ++n) {
                    set(pointer++, from[n]);
                    if (pointer > length) length = pointer;
                }
                return {n, 0, 0};
            }
            case 0x4200:
            case 0x4202: {
                const std::uint32_t offset =
                    std::uint32_t{cx} << 16 | static_cast<std::uint16_t>(dx);
                pointer = (ax == 0x4202 ? length : 0) + offset;
                return {static_cast<std::uint16_t>(pointer),
                        static_cast<std::uint16_t>(pointer >> 16), 0};
            }
            default:
                ADD_FAILURE() << "function " << std::hex << ax;
                return {dos_error::invalid_function, 0, 1};
        }
    }

private:
    struct Fault {
        std::uint16_t ax;
        DosError error;
        std::uint16_t moved;
    };

    std::string describe(std::uint16_t ax, std::uint16_t cx, std::uintptr_t dx) const {
        const std::uint32_t offset = std::uint32_t{cx} << 16 | static_cast<std::uint16_t>(dx);
        switch (ax) {
            case 0x3F00: return "read " + std::to_string(cx) + " at " + std::to_string(pointer);
            case 0x4000:
                if (cx == 0) return "cut at " + std::to_string(pointer);
                return "write " + std::to_string(cx) + " at " + std::to_string(pointer);
            case 0x4200: return "move to " + std::to_string(offset);
            case 0x4202: return offset == 0 ? "move to end" : "move past end";
            default: return "function " + std::to_string(ax);
        }
    }
    std::uint8_t get(std::uint32_t at) const {
        const auto it = bytes_.find(at);
        return it == bytes_.end() ? 0 : it->second;
    }
    void set(std::uint32_t at, std::uint8_t b) { bytes_[at] = b; }

    std::map<std::uint32_t, std::uint8_t> bytes_;
    std::vector<Fault> faults_;
};

FakeDos* fake_dos = nullptr;

}  // namespace

msdos::Answer DosWindow::interrupt_21(std::uint16_t ax, Handle bx, std::uint16_t cx,
                                      std::uintptr_t dx) {
    return fake_dos->call(ax, bx, cx, dx);
}

namespace {

using Log = std::vector<std::string>;
using support::varied_letters;

class DosWindowTest : public testing::Test {
public:
    DosWindowTest() {
        fake_dos = &dos;
        dos.window = &window;
    }
    ~DosWindowTest() override { fake_dos = nullptr; }

    // The handle of a file holding `bytes`, just opened, in the window.
    void open(const std::string& bytes, bool writable = true) {
        dos.hold(bytes);
        dos.read_only = !writable;
        window.take(kHandle, writable);
    }
    std::string read(std::uint16_t count) {
        std::string got(count, '\0');
        const DosResult<std::uint16_t> r =
            window.read(reinterpret_cast<std::uint8_t*>(got.data()), count);
        EXPECT_TRUE(r.ok()) << r.error;
        got.resize(r.value);
        return got;
    }
    DosResult<std::uint16_t> write(const std::string& bytes) {
        return window.write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            static_cast<std::uint16_t>(bytes.size()));
    }
    void seek(std::uint32_t to) {
        ASSERT_EQ(window.move(static_cast<std::int32_t>(to), SeekOrigin::start).value, to);
    }
    // The log from here on.
    Log fresh() {
        Log since;
        since.swap(dos.log);
        return since;
    }
    bool dirty() const {
        const TransferView& v = *const_cast<DosWindow&>(window).view();
        return v.dirty_begin < v.dirty_end;
    }
    // Bytes 5 and 6 of a loaded window of a file of three and a bit windows, written in memory
    // only; DOS's pointer then at the end of the file.
    void dirty_first_window() {
        open(varied_letters(3 * kWindow + 100));
        read(1);
        seek(5);
        ASSERT_EQ(write("XY").value, 2);
        ASSERT_EQ(fresh(), (Log{"read 8192 at 0", "move to end"}));
        ASSERT_TRUE(dirty());
    }

    FakeDos dos;
    DosWindow window;
};

TEST_F(DosWindowTest, ReadsInsideTheWindowCostNoCall) {
    open(varied_letters(100));
    EXPECT_EQ(read(10), varied_letters(10));
    EXPECT_EQ(read(50), varied_letters(60).substr(10));
    EXPECT_EQ(read(50), varied_letters(100).substr(60));  // fewer at the end of the file
    EXPECT_EQ(read(5), "");
    seek(3);
    EXPECT_EQ(read(2), "de");
    // Just opened, DOS's pointer is at the start already.
    EXPECT_EQ(fresh(), (Log{"read 8192 at 0"}));
}

TEST_F(DosWindowTest, WritesOverTheFilesBytesWaitInTheWindow) {
    open(varied_letters(100));
    read(1);
    seek(2);
    EXPECT_EQ(write("XY").value, 2);
    EXPECT_EQ(read(1), "e");  // the pointer moved past them
    seek(2);
    EXPECT_EQ(read(2), "XY");
    EXPECT_EQ(fresh(), (Log{"read 8192 at 0"}));  // a window short of full shows the length
    EXPECT_EQ(dos.bytes(), varied_letters(100));

    EXPECT_EQ(window.write_back(), dos_error::none);
    EXPECT_EQ(fresh(), (Log{"move to 2", "write 2 at 2"}));
    EXPECT_EQ(dos.bytes(), "abXY" + varied_letters(100).substr(4));
    EXPECT_FALSE(dirty());
    EXPECT_EQ(window.write_back(), dos_error::none);  // nothing left to write
    EXPECT_EQ(fresh(), Log{});
}

// Writes that go to DOS at once, each at the call that makes it: no byte of them waits.
TEST_F(DosWindowTest, WritesThatGoToDosAtOnce) {
    struct Case {
        const char* what;
        bool writable;
        std::int32_t at;
        SeekOrigin origin;
        const char* data;
        DosResult<std::uint16_t> result;
        Log log;
        const char* after;
    };
    const Case cases[] = {
        {"a write past the end",
         true,
         4,
         SeekOrigin::start,
         "XYZ",
         {0, 3},
         {"move to end", "move to 4", "write 3 at 4"},
         "abcdXYZ"},
        {"a write at the end",
         true,
         0,
         SeekOrigin::end,
         "XY",
         {0, 2},
         {"move to end", "write 2 at 6"},
         "abcdefXY"},
        {"a cut", true, 3, SeekOrigin::start, "", {0, 0}, {"move to 3", "cut at 3"}, "abc"},
        {"a read-only handle's write inside the file",
         false,
         1,
         SeekOrigin::start,
         "X",
         {dos_error::access_denied, 0},
         {"move to end", "move to 1", "write 1 at 1"},
         "abcdef"},
        {"a read-only handle's cut",
         false,
         3,
         SeekOrigin::start,
         "",
         {dos_error::access_denied, 0},
         {"move to 3", "cut at 3"},
         "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dos.log.clear();
        open("abcdef", c.writable);
        window.move(c.at, c.origin);
        const DosResult<std::uint16_t> r = write(c.data);
        EXPECT_EQ(r.error, c.result.error);
        EXPECT_EQ(r.value, c.result.value);
        EXPECT_EQ(dos.log, c.log);
        EXPECT_EQ(dos.bytes(), c.after);
        EXPECT_FALSE(dirty());
        EXPECT_EQ(window.release(), dos_error::none);
    }
}

TEST_F(DosWindowTest, AWriteThatLengthensTheFileAfterAReadGoesWholeToDos) {
    open("abcdef");
    EXPECT_EQ(read(4), "abcd");
    EXPECT_EQ(write("XYZ").value, 3);  // two bytes the file holds and one beyond
    EXPECT_EQ(fresh(), (Log{"read 8192 at 0", "move to 4", "write 3 at 4"}));
    EXPECT_EQ(dos.bytes(), "abcdXYZ");
    // The window is dropped, as it no longer shows where the file ends.
    EXPECT_EQ(window.view()->readable, 0u);
    EXPECT_EQ(read(1), "");
    seek(5);
    EXPECT_EQ(read(2), "YZ");
    EXPECT_EQ(fresh(), (Log{"move to 0", "read 8192 at 0"}));
}

TEST_F(DosWindowTest, AFullDiskTakesPartOfALengtheningWriteWithoutAnError) {
    open("abcdef");
    dos.room = 8;
    window.move(0, SeekOrigin::end);
    const DosResult<std::uint16_t> r = write("XYZ");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, 2);
    EXPECT_EQ(dos.bytes(), "abcdefXY");
    EXPECT_EQ(window.move(0, SeekOrigin::current).value, 8u);
    EXPECT_EQ(window.move(0, SeekOrigin::end).value, 8u);  // known without asking
    EXPECT_EQ(fresh(), (Log{"move to end", "write 3 at 6"}));
}

TEST_F(DosWindowTest, AFailedWriteLeavesTheLengthToBeAskedAgain) {
    open("abcdef");
    window.move(0, SeekOrigin::end);
    dos.fail_next(0x4000, dos_error::general_failure);
    EXPECT_EQ(write("XY").error, dos_error::general_failure);
    EXPECT_EQ(window.move(0, SeekOrigin::current).value, 6u);  // the pointer stays
    EXPECT_EQ(window.move(0, SeekOrigin::end).value, 6u);
    EXPECT_EQ(fresh(), (Log{"move to end", "write 2 at 6", "move to end"}));
}

TEST_F(DosWindowTest, TheWindowIsWrittenBackBeforeItMoves) {
    dirty_first_window();
    seek(kWindow + 3);
    EXPECT_EQ(read(1), std::string(1, static_cast<char>('a' + (kWindow + 3) % 26)));
    EXPECT_EQ(fresh(), (Log{"move to 5", "write 2 at 5", "move to 8192", "read 8192 at 8192"}));
    EXPECT_EQ(dos.bytes().substr(0, 8), "abcdeXYh");
}

TEST_F(DosWindowTest, TheWindowIsWrittenBackBeforeTheFileIsCut) {
    dirty_first_window();
    seek(50);
    EXPECT_EQ(write("").value, 0);
    EXPECT_EQ(fresh(), (Log{"move to 5", "write 2 at 5", "move to 50", "cut at 50"}));
    EXPECT_EQ(dos.bytes(), "abcdeXY" + varied_letters(50).substr(7));
    EXPECT_EQ(window.move(0, SeekOrigin::end).value, 50u);
    EXPECT_EQ(fresh(), Log{});
}

TEST_F(DosWindowTest, TheWindowIsWrittenBackAtRelease) {
    dirty_first_window();
    EXPECT_EQ(window.release(), dos_error::none);
    EXPECT_EQ(fresh(), (Log{"move to 5", "write 2 at 5"}));
    EXPECT_EQ(dos.bytes().substr(0, 8), "abcdeXYh");
    EXPECT_EQ(window.handle(), DosWindow::no_handle);
    EXPECT_EQ(window.view()->handle, TransferView::no_handle);
    EXPECT_EQ(window.view()->readable, 0u);
}

// A write-back that fails is the failure of the call that made it, and only of that one: the
// window goes with it.
TEST_F(DosWindowTest, AFailedWriteBackIsTheFailureOfTheCallThatCausedIt) {
    struct Failure {
        const char* what;
        std::uint16_t ax;
        DosError error;
        std::uint16_t moved;
        DosError reported;
        const char* left;  // bytes 5 and 6 of the file after it
    };
    const Failure failures[] = {
        {"its move", 0x4200, dos_error::invalid_handle, 0, dos_error::invalid_handle, "fg"},
        {"its write", 0x4000, dos_error::general_failure, 0, dos_error::general_failure, "fg"},
        {"a part of it", 0x4000, dos_error::none, 1, dos_error::access_denied, "Xg"},
    };
    struct Cause {
        const char* what;
        DosError (*call)(DosWindowTest&);
        Handle handle_after;
    };
    const Cause causes[] = {
        {"a read of another window",
         [](DosWindowTest& t) {
             t.seek(kWindow);
             std::uint8_t b = 0;
             return t.window.read(&b, 1).error;
         },
         kHandle},
        {"a write past the end",
         [](DosWindowTest& t) {
             t.window.move(0, SeekOrigin::end);
             return t.write("Z").error;
         },
         kHandle},
        {"a cut", [](DosWindowTest& t) { return t.write("").error; }, kHandle},
        {"the host's write-back", [](DosWindowTest& t) { return t.window.write_back(); }, kHandle},
        {"the release", [](DosWindowTest& t) { return t.window.release(); }, DosWindow::no_handle},
    };
    for (const Failure& f : failures) {
        for (const Cause& c : causes) {
            SCOPED_TRACE(std::string(c.what) + ", failing at " + f.what);
            dos = FakeDos{};
            dos.window = &window;
            dirty_first_window();
            dos.fail_next(f.ax, f.error, f.moved);
            EXPECT_EQ(c.call(*this), f.reported);
            EXPECT_EQ(dos.bytes().substr(5, 2), f.left);
            EXPECT_EQ(window.handle(), c.handle_after);
            EXPECT_FALSE(dirty());
            EXPECT_EQ(window.view()->readable, 0u);
            EXPECT_FALSE(window.in_call());
            fresh();
            // Reported once: nothing is left to fail again.
            EXPECT_EQ(window.write_back(), dos_error::none);
            EXPECT_EQ(window.release(), dos_error::none);
            EXPECT_EQ(fresh(), Log{});
        }
    }
}

// As after a critical error that ended a call of the window part-way.
TEST_F(DosWindowTest, AnAbandonedWindowIsNeitherWrittenBackNorTrusted) {
    dirty_first_window();
    window.abandon();
    EXPECT_FALSE(dirty());
    EXPECT_EQ(window.view()->readable, 0u);
    EXPECT_EQ(window.view()->write_to, 0u);
    EXPECT_EQ(window.write_back(), dos_error::none);
    // The length and DOS's pointer are asked anew.
    EXPECT_EQ(window.move(0, SeekOrigin::end).value, 3 * kWindow + 100);
    seek(5);
    EXPECT_EQ(read(2), "fg");
    EXPECT_EQ(fresh(), (Log{"move to end", "move to 0", "read 8192 at 0"}));
}

TEST_F(DosWindowTest, AbandonedInsideACall) {
    dirty_first_window();
    dos.critical = [](DosWindow& w) { w.abandon(); };
    dos.critical_at = "write 2 at 5";
    EXPECT_THROW(window.write_back(), std::runtime_error);
    EXPECT_FALSE(window.in_call());
    EXPECT_FALSE(dirty());
    dos.critical = nullptr;
    fresh();
    EXPECT_EQ(window.release(), dos_error::none);
    EXPECT_EQ(fresh(), Log{});
    EXPECT_EQ(dos.bytes().substr(5, 2), "fg");
}

// What the core sees: its own transfers and moves in the view, written back as the window's.
TEST_F(DosWindowTest, TheViewIsTheWindow) {
    open(varied_letters(kWindow + 100));
    TransferView& v = *window.view();
    EXPECT_EQ(v.handle, kHandle);
    EXPECT_EQ(v.readable, 0u);  // nothing loaded yet
    EXPECT_EQ(v.write_to, 0u);
    EXPECT_EQ(*v.pointer, 0u);

    read(1);
    EXPECT_EQ(v.base, 0u);
    EXPECT_EQ(v.readable, kWindow);
    EXPECT_EQ(v.write_to, kWindow);
    EXPECT_EQ(*v.pointer, 1u);
    EXPECT_EQ(std::memcmp(v.bytes, varied_letters(kWindow).data(), kWindow), 0);

    // A transfer and a move the core makes itself.
    v.bytes[3] = 'Q';
    v.mark_written(3, 4);
    *v.pointer = 4;
    EXPECT_EQ(read(1), "e");
    EXPECT_EQ(window.move(0, SeekOrigin::current).value, 5u);
    EXPECT_EQ(window.write_back(), dos_error::none);
    EXPECT_EQ(dos.bytes().substr(0, 5), "abcQe");

    seek(kWindow + 1);
    read(1);
    EXPECT_EQ(v.base, kWindow);
    EXPECT_EQ(v.readable, 100u);  // the end of the file
    EXPECT_EQ(fresh(), (Log{"read 8192 at 0", "move to 3", "write 1 at 3", "move to 8192",
                            "read 8192 at 8192"}));
}

TEST_F(DosWindowTest, AReadOnlyHandlesViewTakesNoWrite) {
    open("abcdef", false);
    read(1);
    EXPECT_EQ(window.view()->readable, 6u);
    EXPECT_EQ(window.view()->write_to, 0u);
}

// Every position in the view and the one after it are 32-bit signed positions.
TEST_F(DosWindowTest, NoViewOfAWindowAtTheLastSignedPositions) {
    struct Case {
        std::uint32_t at;
        std::uint32_t readable;
    };
    for (const Case c : {Case{0x7FFFC000, kWindow}, Case{0x7FFFE000, 0}, Case{0x7FFFFFF0, 0},
                         Case{0x80000000, 0}}) {
        SCOPED_TRACE(c.at);
        dos = FakeDos{};
        dos.window = &window;
        dos.length = 0x80001000;
        window.take(kHandle, true);
        seek(c.at);
        EXPECT_EQ(read(2), std::string(2, '\0'));  // read through the window all the same
        EXPECT_EQ(window.view()->base, c.at & ~(kWindow - 1));
        EXPECT_EQ(window.view()->readable, c.readable);
        EXPECT_EQ(window.view()->write_to, c.readable);
    }
}

TEST_F(DosWindowTest, DosMovesItsPointerOnlyWhereItIsNotAlready) {
    open(varied_letters(3 * kWindow + 100));
    std::string all;
    for (std::string got; !(got = read(1000)).empty();) all += got;
    EXPECT_EQ(all, varied_letters(3 * kWindow + 100));
    EXPECT_EQ(fresh(), (Log{"read 8192 at 0", "read 8192 at 8192", "read 8192 at 16384",
                            "read 8192 at 24576"}));

    // Appends follow one another; the end is asked once.
    EXPECT_EQ(window.move(0, SeekOrigin::end).value, 3 * kWindow + 100);
    EXPECT_EQ(write("ab").value, 2);
    EXPECT_EQ(write("cd").value, 2);
    EXPECT_EQ(window.move(0, SeekOrigin::end).value, 3 * kWindow + 104);
    EXPECT_EQ(fresh(), (Log{"write 2 at 24676", "write 2 at 24678"}));
}

TEST_F(DosWindowTest, MovesCostNoCallAndWrapAsDosPointersDo) {
    open("abcdef");
    EXPECT_EQ(window.move(4, SeekOrigin::start).value, 4u);
    EXPECT_EQ(window.move(-3, SeekOrigin::current).value, 1u);
    EXPECT_EQ(window.move(-2, SeekOrigin::current).value, 0xFFFFFFFFu);
    EXPECT_EQ(window.move(-1, SeekOrigin::start).value, 0xFFFFFFFFu);
    EXPECT_EQ(fresh(), Log{});
    EXPECT_EQ(window.move(-2, SeekOrigin::end).value, 4u);
    EXPECT_EQ(fresh(), (Log{"move to end"}));
}

TEST_F(DosWindowTest, AFailedLoadReadsNothing) {
    open("abcdef");
    dos.fail_next(0x3F00, dos_error::general_failure);
    std::uint8_t b = 0;
    EXPECT_EQ(window.read(&b, 1).error, dos_error::general_failure);
    EXPECT_EQ(window.move(0, SeekOrigin::current).value, 0u);
    EXPECT_EQ(window.view()->readable, 0u);
    EXPECT_EQ(read(3), "abc");  // DOS's pointer is no longer known
    EXPECT_EQ(fresh(), (Log{"read 8192 at 0", "move to 0", "read 8192 at 0"}));
}

}  // namespace
}  // namespace gfx
