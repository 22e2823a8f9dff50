#include "disk_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_files.h"

namespace gfx {
namespace {

using support::varied_letters;

constexpr std::size_t kWindow = 16;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The bytes of one file on a pretend disk, shared by every handle open on it. A write that
// needs room, past the end or in a hole, finds it only up to the capacity.
struct FakeDisk {
    std::string bytes;
    std::uint64_t capacity = kNoLimit;  // bytes the file may take up on the disk
    // May be shorter than `bytes`: a position past its end counts as stored, so a plain file needs
    // no entries here.
    std::vector<bool> hole{};           // per byte: a hole of a sparse file, which takes none

    bool is_hole(std::uint64_t at) const { return at < hole.size() && hole[at]; }
    // The size less the holes: 100 bytes with a hole from 40 up to 60 take 80.
    std::uint64_t taken() const {
        return bytes.size() -
               static_cast<std::uint64_t>(std::count(hole.begin(), hole.end(), true));
    }
    // Without a hole at or after `from` the answer is the file's length, which can lie below
    // `from` when `from` is past the end.
    std::uint64_t next_hole(std::uint64_t from) const {
        while (from < hole.size() && !hole[from]) ++from;
        return from < hole.size() ? from : bytes.size();
    }
    // `to` is exclusive and must not pass the end of `bytes`, which is indexed here without being
    // grown; write_at lengthens `bytes` first for that reason. The max keeps marks already set
    // beyond `to`.
    void make_hole(std::uint64_t from, std::uint64_t to) {
        hole.resize(std::max<std::size_t>(hole.size(), to), false);
        for (std::uint64_t at = from; at < to; ++at) {
            hole[at] = true;
            bytes[at] = '\0';
        }
    }
};

enum class Op { read, write, length, set_length, rewritable_range, make_room };

struct Call {
    Op op;
    std::uint64_t offset;  // the new length for set_length
    std::size_t size;
};

// One handle on a FakeDisk. It records every call and fails the ones a test picks.
class FakeFile final : public RawFile {
public:
    explicit FakeFile(FakeDisk& disk) : disk_(disk) {}

    // The `nth` next call of `op` fails with `error`, after moving `moved` bytes.
    void fail(Op op, SystemError error, int nth = 1, std::size_t moved = 0) {
        // Stored as an absolute call number. After three reads, nth = 1 gives 4, and the next read
        // matches because record() raises the count to 4 before due() looks.
        faults_.push_back({op, made(op) + nth, error, moved});
    }
    int count(Op op) const {
        int n = 0;
        for (const Call& c : calls) n += c.op == op ? 1 : 0;
        return n;
    }
    // The reads, writes and cuts, without the questions asked on the way.
    std::vector<Call> transfers() const {
        // Lets a test state the exact order of transfers without depending on how often the buffer
        // asks for the length or the rewritable end.
        std::vector<Call> found;
        for (const Call& c : calls)
            if (c.op == Op::read || c.op == Op::write || c.op == Op::set_length) found.push_back(c);
        return found;
    }
    std::vector<Call> of(Op op) const {
        std::vector<Call> found;
        for (const Call& c : calls)
            if (c.op == op) found.push_back(c);
        return found;
    }

    RawTransfer read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        record(Op::read, offset, buffer.size());
        const std::optional<Fault> fault = due(Op::read);
        std::size_t n = 0;
        // A read reaching past the end is short, with error 0; one that starts there brings
        // nothing.
        if (offset < disk_.bytes.size())
            n = std::min<std::size_t>(buffer.size(), disk_.bytes.size() - offset);
        // An injected failure can still deliver bytes, but no more than the file had to give.
        if (fault) n = std::min(n, fault->moved);
        std::copy_n(disk_.bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
        return {n, fault ? fault->error : 0};
    }

    RawTransfer write_at(std::uint64_t offset, ByteView data) override {
        record(Op::write, offset, data.size());
        std::size_t n = 0;
        SystemError error = 0;
        // Carried along by the loop below as bytes gain room, since taken() goes over the whole
        // hole vector at each call.
        std::uint64_t taken = disk_.taken();
        // The gap becomes a hole, so it lengthens the file without using capacity: a write at 110
        // to a file of 104 bytes marks 104 to 109.
        if (offset > disk_.bytes.size()) {
            const std::uint64_t old_end = disk_.bytes.size();
            disk_.bytes.resize(offset, '\0');
            disk_.make_hole(old_end, offset);
        }
        const std::optional<Fault> fault = due(Op::write);
        const std::size_t most = fault ? std::min(data.size(), fault->moved) : data.size();
        // Goes byte by byte so that a write can stop in the middle, with `n` telling how many
        // bytes were stored before the limit or the full disk.
        for (; n < most; ++n) {
            const std::uint64_t at = offset + n;
            if (at >= limit) {
                error = EFBIG;
                break;
            }
            // Overwriting a stored byte uses no new room and so succeeds even on a full disk.
            const bool needs_room = at >= disk_.bytes.size() || disk_.is_hole(at);
            if (needs_room && taken >= disk_.capacity) {
                error = ENOSPC;
                break;
            }
            if (at >= disk_.bytes.size()) disk_.bytes.resize(at + 1, '\0');
            // Once written, the byte counts as stored, and a later write to it needs no room.
            if (disk_.is_hole(at)) disk_.hole[at] = false;
            taken += needs_room ? 1 : 0;
            disk_.bytes[at] = static_cast<char>(data[n]);
        }
        // A limit or full disk met on the way takes precedence over the injected error.
        if (fault && error == 0) error = fault->error;
        return {n, error};
    }

    RawLength length() override {
        record(Op::length, 0, 0);
        if (const std::optional<Fault> fault = due(Op::length)) return {0, fault->error};
        return {disk_.bytes.size(), 0};
    }

    SystemError set_length(std::uint64_t length) override {
        record(Op::set_length, length, 0);
        if (const std::optional<Fault> fault = due(Op::set_length)) return fault->error;
        disk_.bytes.resize(length, '\0');
        return 0;
    }

    RawRange rewritable_range(std::uint64_t from, std::uint64_t offset) override {
        record(Op::rewritable_range, offset, 0);
        std::uint64_t begin = offset;
        while (begin > from && begin <= disk_.bytes.size() && !disk_.is_hole(begin - 1)) --begin;
        return {begin, std::min(std::max(offset, disk_.next_hole(offset)), limit)};
    }

    // Room for the holes among the bytes, all or none, as the capacity allows; only where the
    // test lets it, as a system that cannot gives none.
    RawRange make_room(std::uint64_t begin, std::uint64_t end) override {
        record(Op::make_room, begin, static_cast<std::size_t>(end - begin));
        if (!gives_room) return {begin, begin};
        end = std::min({end, limit, static_cast<std::uint64_t>(disk_.bytes.size())});
        std::uint64_t needed = 0;
        for (std::uint64_t at = begin; at < end; ++at) needed += disk_.is_hole(at) ? 1 : 0;
        if (begin >= end || disk_.taken() + needed > disk_.capacity) return {begin, begin};
        for (std::uint64_t at = begin; at < end; ++at)
            if (disk_.is_hole(at)) disk_.hole[at] = false;
        return {begin, end};
    }

    std::vector<Call> calls;
    std::uint64_t limit = kNoLimit;  // as a file-size limit would set it
    bool gives_room = false;

private:
    struct Fault {
        Op op;
        int at;  // the call's number among the calls of op
        SystemError error;
        std::size_t moved;
    };
    int& made(Op op) { return made_[static_cast<std::size_t>(op)]; }
    // Must run before due() in the same call, as due() compares with the count raised here. That
    // count is separate from `calls`, so a test may clear the log without shifting the faults it
    // has armed.
    void record(Op op, std::uint64_t offset, std::size_t size) {
        calls.push_back({op, offset, size});
        ++made(op);
    }
    std::optional<Fault> due(Op op) {
        const int now = made(op);
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (it->op == op && it->at == now) {
                const Fault fault = *it;
                // A fault is used up when it fires, so repeating the failed call succeeds unless
                // another is armed.
                faults_.erase(it);
                return fault;
            }
        }
        return std::nullopt;
    }

    FakeDisk& disk_;
    std::vector<Fault> faults_;
    std::array<int, 6> made_{};  // calls of each kind so far, whatever the log keeps
};

class DiskBufferTest : public testing::Test {
protected:
    std::string read(FakeFile& file, std::uint64_t offset, std::size_t n,
                     SystemError expected_error = 0) {
        std::vector<std::uint8_t> got(n);
        const RawTransfer r = buffer.read(file, offset, got);
        EXPECT_EQ(r.error, expected_error) << "read at " << offset;
        // Cut to the count reported, so comparing the string also checks how many bytes came.
        return std::string(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(r.count));
    }
    RawTransfer write(FakeFile& file, std::uint64_t offset, std::string_view data) {
        return buffer.write(file, offset, bytes_of(data));
    }

    std::array<std::uint8_t, kWindow> memory{};
    DiskBuffer buffer{memory};
    FakeDisk disk{varied_letters(100)};
    FakeFile file{disk};
};

// The windows start at 0, 16 and so on to 96. The last holds 4 bytes of the file, yet a full 16
// are asked for, which is why the size check has no exception.
TEST_F(DiskBufferTest, OneByteReadsCostOneSystemReadPerWindow) {
    std::string seen;
    for (std::uint64_t at = 0; at < 100; ++at) seen += read(file, at, 1);
    EXPECT_EQ(seen, disk.bytes);
    const std::vector<Call> reads = file.of(Op::read);
    ASSERT_EQ(reads.size(), 7u);  // 100 bytes in windows of 16
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].offset, i * kWindow) << "windows are aligned to their size";
        EXPECT_EQ(reads[i].size, kWindow) << "never more than the window";
    }
}

TEST_F(DiskBufferTest, ReadsGoBackwardsAndAcrossWindowsWithTheFileBytes) {
    for (std::uint64_t at = 99;; --at) {
        EXPECT_EQ(read(file, at, 1), disk.bytes.substr(at, 1)) << at;
        // The loop ends here and not in its condition because `at` is unsigned: it could not fall
        // below 0 and would wrap round.
        if (at == 0) break;
    }
    EXPECT_EQ(file.count(Op::read), 7);
    EXPECT_EQ(read(file, 5, 40), disk.bytes.substr(5, 40));
    // Two bytes on either side of an edge: 15 ends the first window and 16 begins the second.
    EXPECT_EQ(read(file, 15, 2), disk.bytes.substr(15, 2));
}

TEST_F(DiskBufferTest, ReadsAreShortAtTheEndOfTheFileAndEmptyBeyondIt) {
    EXPECT_EQ(read(file, 98, 5), disk.bytes.substr(98));
    EXPECT_EQ(read(file, 100, 1), "");
    EXPECT_EQ(read(file, 250, 3), "");
    disk.bytes.resize(32);  // ends on a window's edge
    // The disk was shortened behind the buffer's back, so a new handle is used, about which the
    // buffer has learned no length or contents.
    FakeFile other(disk);
    EXPECT_EQ(read(other, 31, 4), disk.bytes.substr(31));
    EXPECT_EQ(read(other, 32, 1), "");
}

TEST_F(DiskBufferTest, WritesInsideTheFileWaitInTheWindowAndReadsSeeThem) {
    const std::string before = disk.bytes;
    // Brings in the window from 16 to 31, where the writes that follow all fall. This is the
    // single read counted at the end.
    ASSERT_EQ(read(file, 20, 1), before.substr(20, 1));
    const RawTransfer put = write(file, 21, "XY");
    EXPECT_EQ(put.count, 2u);
    EXPECT_EQ(put.error, 0);
    EXPECT_EQ(write(file, 25, "Z").count, 1u);
    EXPECT_EQ(file.count(Op::write), 0);
    EXPECT_EQ(disk.bytes, before);
    EXPECT_TRUE(buffer.holds_unwritten_bytes());
    EXPECT_EQ(read(file, 20, 7),
              before.substr(20, 1) + "XY" + before.substr(23, 2) + "Z" + before.substr(26, 1));

    EXPECT_EQ(buffer.write_back(), 0);
    ASSERT_EQ(file.count(Op::write), 1);
    EXPECT_EQ(file.calls.back().offset, 21u) << "one write from the first to the last byte";
    // From 21 to 25, so the untouched bytes at 23 and 24 are written along with the three changed
    // ones.
    EXPECT_EQ(file.calls.back().size, 5u);
    std::string expected = before;
    expected.replace(21, 2, "XY");
    expected[25] = 'Z';
    EXPECT_EQ(disk.bytes, expected);
    EXPECT_FALSE(buffer.holds_unwritten_bytes());
    EXPECT_EQ(buffer.write_back(), 0);
    EXPECT_EQ(file.count(Op::write), 1) << "nothing is written twice";
    EXPECT_EQ(file.count(Op::read), 1) << "the window stays after a write-back";
}

TEST_F(DiskBufferTest, LeavingTheWindowWritesItBackBeforeTheNextWindowIsRead) {
    const struct {
        const char* name;
        bool leave_by_write;
        std::uint64_t at;
    } cases[] = {{"read forwards", false, 40},
                 {"read backwards", false, 3},
                 {"write forwards", true, 40},
                 {"write backwards", true, 3}};
    for (const auto& c : cases) {
        FakeDisk d{varied_letters(100)};
        FakeFile f(d);
        std::array<std::uint8_t, kWindow> m{};
        DiskBuffer b(m);
        ASSERT_EQ(b.write(f, 20, bytes_of("Q")).error, 0);
        f.calls.clear();
        if (c.leave_by_write) {
            EXPECT_EQ(b.write(f, c.at, bytes_of("R")).error, 0) << c.name;
        } else {
            std::uint8_t byte = 0;
            EXPECT_EQ(b.read(f, c.at, {&byte, 1}).count, 1u) << c.name;
        }
        const std::vector<Call> transfers = f.transfers();
        ASSERT_EQ(transfers.size(), 2u) << c.name;
        EXPECT_EQ(transfers[0].op, Op::write) << c.name;
        EXPECT_EQ(transfers[0].offset, 20u) << c.name;
        EXPECT_EQ(transfers[1].op, Op::read) << c.name;
        EXPECT_EQ(d.bytes[20], 'Q') << c.name;
    }
}

TEST_F(DiskBufferTest, WriteThatMakesTheFileLongerGoesToTheFileAtOnce) {
    ASSERT_EQ(write(file, 10, "k").error, 0);  // waits in the window
    const RawTransfer put = write(file, 98, "LONGER");
    EXPECT_EQ(put.count, 6u);
    EXPECT_EQ(put.error, 0);
    ASSERT_EQ(file.count(Op::write), 2);
    EXPECT_EQ(file.of(Op::write)[0].offset, 10u) << "the window goes first";
    EXPECT_EQ(disk.bytes.size(), 104u);
    EXPECT_EQ(disk.bytes.substr(98), "LONGER");
    EXPECT_EQ(disk.bytes[10], 'k');
    EXPECT_EQ(read(file, 96, 10), varied_letters(100).substr(96, 2) + "LONGER");
    EXPECT_EQ(buffer.length(file).length, 104u);
    // Past the end, leaving a gap the file then holds as zero bytes.
    EXPECT_EQ(write(file, 110, "END").count, 3u);
    EXPECT_EQ(read(file, 102, 20), std::string("ER") + std::string(6, '\0') + "END");
}

TEST_F(DiskBufferTest, FullDiskStopsTheLengtheningWriteAtThatCall) {
    // Room for two bytes more. Position 99 is an overwrite, 100 and 101 take the room, and "Z" at
    // 102 finds none, so three bytes are counted.
    disk.capacity = 102;
    ASSERT_EQ(write(file, 50, "m").error, 0);
    const RawTransfer put = write(file, 99, "WXYZ");
    EXPECT_EQ(put.count, 3u);
    EXPECT_EQ(put.error, ENOSPC);
    EXPECT_EQ(disk.bytes.substr(99), "WXY");
    EXPECT_EQ(disk.bytes[50], 'm') << "bytes written earlier are on the disk";
    EXPECT_EQ(buffer.release(file), 0);
}

TEST_F(DiskBufferTest, WriteReachingPastTheFileSizeLimitGoesToTheFileAtOnce) {
    // The limit cuts a write even inside the file, as RLIMIT_FSIZE does.
    file.limit = 60;
    for (std::uint64_t at = 50; at < 60; ++at) ASSERT_EQ(write(file, at, "-").error, 0);
    EXPECT_EQ(file.count(Op::write), 0);
    const RawTransfer put = write(file, 59, "+=");
    EXPECT_EQ(put.count, 1u);
    EXPECT_EQ(put.error, EFBIG);
    EXPECT_EQ(disk.bytes.substr(48, 14), varied_letters(100).substr(48, 2) + std::string(9, '-') +
                                             "+" + varied_letters(100).substr(60, 2));
}

TEST_F(DiskBufferTest, WriteIntoAHoleGoesToTheFileAtOnceAndAFullDiskStopsIt) {
    disk.make_hole(40, 60);  // a sparse file: these bytes take no room yet
    disk.capacity = disk.taken() + 2;
    ASSERT_EQ(write(file, 36, "ab").error, 0);  // stored bytes before the hole wait
    EXPECT_EQ(file.count(Op::write), 0);
    const RawTransfer put = write(file, 38, "cdef");
    EXPECT_EQ(put.count, 4u);
    EXPECT_EQ(put.error, 0);
    ASSERT_EQ(file.count(Op::write), 2) << "the window, then the write";
    EXPECT_EQ(disk.bytes.substr(36, 6), "abcdef");
    const RawTransfer full = write(file, 50, "gh");
    EXPECT_EQ(full.count, 0u);
    EXPECT_EQ(full.error, ENOSPC);
    EXPECT_EQ(disk.bytes.substr(50, 2), std::string(2, '\0'));
    // Past the hole the file holds its bytes again, and they wait, in the window of the hole
    // as in a window without one: the file is asked for the stored run around a write, not
    // for the next hole after the window's start, so a hole costs a look, not a write a byte.
    const int looks = file.count(Op::rewritable_range);
    EXPECT_EQ(write(file, 62, "i").error, 0);
    EXPECT_EQ(write(file, 63, "k").error, 0);
    EXPECT_EQ(file.count(Op::rewritable_range), looks + 1);
    EXPECT_EQ(disk.bytes[62], varied_letters(100)[62]);
    EXPECT_EQ(write(file, 70, "j").error, 0);
    EXPECT_EQ(disk.bytes[70], varied_letters(100)[70]);
    EXPECT_EQ(buffer.write_back(), 0);
    EXPECT_EQ(disk.bytes.substr(62, 2), "ik");
    EXPECT_EQ(disk.bytes[70], 'j');
}

// Where the system can give the holes room, the first write into one gives it to the whole
// window at that call: the write then waits like any other, and a full disk refuses the room,
// so that the write goes to the file at once and fails there, as without the room.
TEST_F(DiskBufferTest, WriteIntoAHoleGivesTheWindowRoomOrGoesAtOnceWhenThereIsNone) {
    file.gives_room = true;
    disk.make_hole(40, 60);
    const std::uint64_t stored = disk.taken();
    ASSERT_EQ(write(file, 50, "ab").error, 0);
    EXPECT_EQ(file.count(Op::write), 0) << "the bytes wait";
    ASSERT_EQ(file.count(Op::make_room), 1);
    EXPECT_EQ(file.of(Op::make_room)[0].offset, 48u) << "the window's start";
    EXPECT_EQ(disk.taken(), stored + 12) << "the hole's bytes of the window have room";
    EXPECT_EQ(disk.bytes.substr(48, 4), std::string(4, '\0')) << "no byte changed";
    ASSERT_EQ(write(file, 52, "cd").error, 0);
    EXPECT_EQ(file.count(Op::make_room), 1) << "once a window";
    EXPECT_EQ(buffer.write_back(), 0);
    EXPECT_EQ(disk.bytes.substr(50, 4), "abcd");

    disk.capacity = disk.taken() + 1;  // less than the next window's hole
    const RawTransfer put = write(file, 37, "e");
    EXPECT_EQ(put.error, 0) << "stored bytes before the hole still wait";
    EXPECT_EQ(write(file, 40, "fg").count, 1u);
    EXPECT_EQ(disk.bytes.substr(40, 2), std::string("f\0", 2)) << "at once, up to the room";
}

// The rewrites going down through a hole, as the restoring program's pass does: each write
// into the hole goes to the file at once and is stored there; the window stays, with the byte,
// and the writes below it in the bytes that write stored wait in it.
TEST_F(DiskBufferTest, WritesGoingDownThroughAHoleKeepTheWindow) {
    disk.make_hole(16, 32);  // the second window is all hole
    for (std::uint64_t at = 31; at >= 16; --at) {
        ASSERT_EQ(write(file, at, std::string(1, static_cast<char>('A' + at - 16))).error, 0);
        // The fake disk stores a byte at a time: every byte of the hole is a write of its own.
        ASSERT_EQ(disk.bytes[at], static_cast<char>('A' + at - 16));
    }
    EXPECT_EQ(file.count(Op::read), 1) << "the window is read once";
    EXPECT_EQ(file.count(Op::write), 16);
    EXPECT_EQ(read(file, 16, 16), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(file.count(Op::read), 1);
}

// The offsets all lie in the window from 16 to 31, so what changes between the calls is the handle
// and not the window. Both handles go through the one buffer.
TEST_F(DiskBufferTest, AnotherHandleSeesWhatOneWroteAndTheFirstSeesItsReply) {
    const std::string before = disk.bytes;
    FakeFile second(disk);
    ASSERT_EQ(write(file, 30, "AB").error, 0);
    EXPECT_EQ(read(second, 30, 3), "AB" + before.substr(32, 1));
    ASSERT_EQ(write(second, 33, "C").error, 0);
    EXPECT_EQ(read(file, 30, 4), "AB" + before.substr(32, 1) + "C");
    EXPECT_EQ(buffer.release(second), 0);
    EXPECT_EQ(buffer.release(file), 0);
    EXPECT_EQ(disk.bytes.substr(30, 4), "AB" + before.substr(32, 1) + "C");
}

// Every way a write-back can be caused; the failure belongs to that call and to no later one.
TEST(DiskBufferWriteBack, FailureIsReportedOnceOnTheCallThatCausedIt) {
    enum class Cause {
        read_elsewhere,
        write_elsewhere,
        lengthening_write,
        another_handle,
        write_back,
        set_length,
        release
    };
    const struct {
        const char* name;
        Cause cause;
    } cases[] = {{"a read that leaves the window", Cause::read_elsewhere},
                 {"a write that leaves the window", Cause::write_elsewhere},
                 {"a write that makes the file longer", Cause::lengthening_write},
                 {"another handle's read", Cause::another_handle},
                 {"a write-back asked for", Cause::write_back},
                 {"cutting the file", Cause::set_length},
                 {"the release at close", Cause::release}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = varied_letters(100);
        FakeDisk disk{before};
        FakeFile file(disk);
        FakeFile second(disk);
        std::array<std::uint8_t, kWindow> memory{};
        DiskBuffer buffer(memory);
        ASSERT_EQ(buffer.write(file, 20, bytes_of("QQ")).error, 0);
        file.fail(Op::write, EIO, 1, 1);  // one byte gets there, then the disk fails

        std::uint8_t byte = 0;
        RawTransfer caused{};
        switch (c.cause) {
            case Cause::read_elsewhere: caused = buffer.read(file, 70, {&byte, 1}); break;
            case Cause::write_elsewhere: caused = buffer.write(file, 70, bytes_of("R")); break;
            case Cause::lengthening_write: caused = buffer.write(file, 99, bytes_of("RS")); break;
            case Cause::another_handle: caused = buffer.read(second, 70, {&byte, 1}); break;
            case Cause::write_back: caused.error = buffer.write_back(); break;
            case Cause::set_length: caused.error = buffer.set_length(file, 50); break;
            case Cause::release: caused.error = buffer.release(file); break;
        }
        EXPECT_EQ(caused.error, EIO);
        EXPECT_EQ(caused.count, 0u);
        EXPECT_EQ(disk.bytes[20], 'Q');
        EXPECT_EQ(disk.bytes[21], before[21]);
        EXPECT_EQ(disk.bytes.size(), 100u) << "the call itself went no further";
        EXPECT_FALSE(buffer.holds_unwritten_bytes());

        const int writes = file.count(Op::write);
        EXPECT_EQ(buffer.write_back(), 0);
        EXPECT_EQ(buffer.release(file), 0);
        EXPECT_EQ(buffer.release(second), 0);
        EXPECT_EQ(file.count(Op::write), writes) << "the lost bytes are not tried again";
        FakeFile third(disk);
        std::uint8_t got[2] = {};
        EXPECT_EQ(buffer.read(third, 20, got).count, 2u);
        EXPECT_EQ(got[1], static_cast<std::uint8_t>(before[21])) << "what the disk holds";
    }
}

TEST_F(DiskBufferTest, FailedWindowReadIsTheReadsFailureAndTheNextReadTriesAgain) {
    file.fail(Op::read, EIO);
    EXPECT_EQ(read(file, 40, 2, EIO), "");
    EXPECT_EQ(read(file, 40, 2), disk.bytes.substr(40, 2));
    // The failed attempt and the repeat: a window whose read failed is not taken as loaded.
    EXPECT_EQ(file.count(Op::read), 2);
    // A failure in the second window keeps the bytes already read from the first.
    file.fail(Op::read, EIO);
    // Positions 45 to 47 come from the window already held; the failure hits the read of the
    // window at 48, so three of the six bytes are returned.
    EXPECT_EQ(read(file, 45, 6, EIO), disk.bytes.substr(45, 3));
}

TEST_F(DiskBufferTest, FailedLengthQueryFailsTheWriteThatNeededIt) {
    file.fail(Op::length, EIO);
    const RawTransfer put = write(file, 5, "x");
    EXPECT_EQ(put.error, EIO);
    EXPECT_EQ(put.count, 0u);
    EXPECT_FALSE(buffer.holds_unwritten_bytes());
    // The same write goes through, so the failed query has left nothing behind that blocks it.
    EXPECT_EQ(write(file, 5, "x").error, 0);
}

TEST_F(DiskBufferTest, LengthComesFromAWindowTheFileEndsInOrIsAskedOnce) {
    EXPECT_EQ(buffer.length(file).length, 100u);
    EXPECT_EQ(buffer.length(file).length, 100u);
    EXPECT_EQ(file.count(Op::length), 1);
    for (std::uint64_t at = 0; at < 16; ++at) ASSERT_EQ(write(file, at, "w").error, 0);
    EXPECT_EQ(file.count(Op::length), 1);

    FakeDisk small{varied_letters(10)};
    FakeFile short_file(small);
    EXPECT_EQ(read(short_file, 0, 1), "a");
    EXPECT_EQ(buffer.length(short_file).length, 10u);
    EXPECT_EQ(write(short_file, 9, "z").error, 0);
    EXPECT_EQ(short_file.count(Op::length), 0);
    EXPECT_EQ(short_file.count(Op::write), 0) << "the last byte is inside the file";
    EXPECT_EQ(buffer.release(short_file), 0);
    EXPECT_EQ(small.bytes, varied_letters(9) + "z");
}

TEST_F(DiskBufferTest, CuttingWritesTheWindowBackFirstAndForgetsWhatWasCut) {
    ASSERT_EQ(write(file, 3, "c").error, 0);
    ASSERT_EQ(write(file, 70, "d").error, 0);
    EXPECT_EQ(buffer.set_length(file, 50), 0);
    const std::vector<Call> transfers = file.transfers();
    ASSERT_EQ(transfers.size(), 5u);  // two windows, two write-backs, the cut
    EXPECT_EQ(transfers[3].op, Op::write);
    EXPECT_EQ(transfers[3].offset, 70u);
    EXPECT_EQ(transfers[4].op, Op::set_length);
    EXPECT_EQ(disk.bytes, varied_letters(3) + "c" + varied_letters(100).substr(4, 46));
    EXPECT_EQ(read(file, 48, 10), disk.bytes.substr(48));
    EXPECT_EQ(buffer.length(file).length, 50u);
    const int writes = file.count(Op::write);
    EXPECT_EQ(write(file, 50, "e").error, 0);
    EXPECT_EQ(file.count(Op::write), writes + 1) << "the file is longer now: at once";
}

TEST_F(DiskBufferTest, FileCutByAnotherProgramTakesTheRestAtOnce) {
    ASSERT_EQ(buffer.length(file).length, 100u);
    disk.bytes.resize(40);
    const RawTransfer put = write(file, 50, "late");
    EXPECT_EQ(put.count, 4u);
    EXPECT_EQ(put.error, 0);
    EXPECT_EQ(disk.bytes, varied_letters(40) + std::string(10, '\0') + "late");
}

TEST_F(DiskBufferTest, EmptyWriteAndReleaseOfAnotherFileDoNothing) {
    FakeFile other(disk);
    ASSERT_EQ(write(file, 1, "1").error, 0);
    // From here on an empty log means that none of the calls below reached either file, and the
    // byte at 1 goes on waiting.
    file.calls.clear();
    EXPECT_EQ(write(file, 2, "").count, 0u);
    EXPECT_EQ(buffer.write(other, 2, ByteView{}).error, 0);
    EXPECT_EQ(buffer.release(other), 0);
    EXPECT_TRUE(file.calls.empty());
    EXPECT_TRUE(other.calls.empty());
    EXPECT_TRUE(buffer.holds_unwritten_bytes());
}

// The hide program's pass: two bytes read where the last write ended, the second written back
// one place earlier. Whatever the length, the cost is a few transfers of a window per window:
// one to read it and one to write it back, and at each edge a read of each window once more,
// as the pass reaches back into the window it has just left.
TEST(DiskBufferPass, ShiftingAFileByOneCostsAFewTransfersPerWindow) {
    constexpr std::size_t kLength = 64 * 1024 + 5;
    const std::string before = varied_letters(kLength);
    FakeDisk disk{before};
    FakeFile file(disk);
    std::array<std::uint8_t, kWindow> memory{};
    DiskBuffer buffer(memory);
    for (std::uint64_t at = 0; at + 1 < kLength; ++at) {
        std::uint8_t two[2] = {};
        ASSERT_EQ(buffer.read(file, at, two).count, 2u);
        ASSERT_EQ(buffer.write(file, at, {&two[1], 1}).error, 0);
    }
    ASSERT_EQ(buffer.release(file), 0);
    EXPECT_EQ(disk.bytes, before.substr(1) + before.back());
    const int windows = static_cast<int>((kLength + kWindow - 1) / kWindow);
    EXPECT_LE(file.count(Op::read), 3 * windows);
    EXPECT_LE(file.count(Op::write), 2 * windows);
    EXPECT_LE(file.count(Op::length), 1);
    for (const Call& c : file.calls) EXPECT_LE(c.size, kWindow);
}

}  // namespace
}  // namespace gfx
