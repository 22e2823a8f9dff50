/*
 * Checks how bytes handed to the line buffer are grouped into writes to its sink, and which call
 * reports a failed write. The fixture joins a 16-byte room, the buffer that uses it and a sink
 * that records each write as its own string, so the tests compare the boundaries between writes as
 * well as the bytes.
 */
#include "console_line_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {
namespace {

// Keeps every write apart, and fails the ones whose numbers are listed (1 is the first).
class RecordingSink final : public ConsoleSink {
public:
    SystemError write_all(ByteView bytes) override {
        // Recorded before the failure is decided, so a failed write shows in the list too and the
        // list's size is the number of the current write.
        writes.emplace_back(bytes.begin(), bytes.end());
        for (const std::size_t n : failing)
            if (n == writes.size()) return EIO;
        return 0;
    }
    std::vector<std::string> writes;
    std::vector<std::size_t> failing;
};

class ConsoleLineBufferTest : public testing::Test {
protected:
    // Goes on after an error, so the rest of the text is still handed over, and returns the first
    // error met.
    SystemError add_one_at_a_time(std::string_view text) {
        SystemError first = 0;
        for (const char c : text) {
            const auto b = static_cast<std::uint8_t>(c);
            const SystemError e = lines.add({&b, 1});
            if (first == 0) first = e;
        }
        return first;
    }

    // The sink and the room must be declared before the buffer, which is constructed from both.
    RecordingSink sink;
    std::array<std::uint8_t, 16> room{};
    ConsoleLineBuffer lines{sink, room};
};

TEST_F(ConsoleLineBufferTest, LineHandedOverByteByByteIsOneWrite) {
    EXPECT_EQ(add_one_at_a_time("\r\nGFXVEIL\r\n"), 0);
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"\r\n", "GFXVEIL\r\n"}));
    EXPECT_TRUE(lines.empty());
}

TEST_F(ConsoleLineBufferTest, EachLineOfOneHandOverIsAWriteOfItsOwn) {
    EXPECT_EQ(lines.add(bytes_of("one\ntwo\n\nthree")), 0);
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"one\n", "two\n", "\n"}));
    EXPECT_FALSE(lines.empty());
}

TEST_F(ConsoleLineBufferTest, UnfinishedLineWaitsForAFlushAndACarriageReturnDoesNotEndIt) {
    EXPECT_EQ(add_one_at_a_time("Hit any key\r"), 0);
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_EQ(lines.flush(), 0);
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"Hit any key\r"}));
    EXPECT_EQ(lines.flush(), 0);
    EXPECT_EQ(sink.writes.size(), 1u) << "nothing held, nothing written";
}

TEST_F(ConsoleLineBufferTest, LineLongerThanTheRoomGoesOutInPiecesOfIt) {
    // 21 bytes meet a room of 16: the first 16 go out without a newline, the other five with it.
    EXPECT_EQ(lines.add(bytes_of("0123456789abcdefGHIJ\n")), 0);
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"0123456789abcdef", "GHIJ\n"}));
}

TEST_F(ConsoleLineBufferTest, FailedWriteLosesItsLineAndLaterLinesStillGoOut) {
    // Write 1 is the first line, write 2 the second, and write 3 the tail that the flush sends.
    // The first add therefore reports an error although its second line went out.
    sink.failing = {1, 3};
    EXPECT_EQ(lines.add(bytes_of("lost\nkept\n")), EIO);
    EXPECT_EQ(lines.add(bytes_of("tail")), 0);
    EXPECT_EQ(lines.flush(), EIO);
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"lost\n", "kept\n", "tail"}));
    EXPECT_TRUE(lines.empty()) << "a failed line is not written again";
    EXPECT_EQ(lines.add(bytes_of("next\n")), 0);
    EXPECT_EQ(sink.writes.back(), "next\n");
}

}  // namespace
}  // namespace gfx
