#include "descriptor_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace gfx {
namespace {

// A scratch file holding `bytes`, opened with the flags given; removed with the object.
class ScratchFile {
public:
    // mkstemp fills in the X's of the name in place, so the path is copied after the call. Its
    // descriptor is open for both reading and writing, so the file is opened again by name to get
    // just the access that the test asks for.
    ScratchFile(const std::string& bytes, int flags) {
        char name[] = "/tmp/descriptor_io_testXXXXXX";
        const int fd = ::mkstemp(name);
        path_ = name;
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        fd_ = ::open(name, flags);
    }
    ~ScratchFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    int fd() const { return fd_; }
    // Reads from offset 0 without moving the descriptor's own offset. At most 4096 bytes come
    // back, and a failed read gives an empty string.
    std::string contents() const {
        std::string bytes(4096, '\0');
        const ssize_t n = ::pread(fd_, bytes.data(), bytes.size(), 0);
        bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return bytes;
    }

private:
    std::string path_;
    int fd_ = -1;
};

std::string read_string(DescriptorFile& file, std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> buffer(n);
    const RawTransfer got = file.read_at(offset, buffer);
    EXPECT_EQ(got.error, 0);
    // Only the bytes that arrived are kept, so a short read gives a shorter string instead of one
    // padded with zeros.
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count));
}

TEST(DescriptorFile, ReadsAreShortOnlyAtTheEndAndWritesGoWhereAsked) {
    ScratchFile scratch("0123456789", O_RDWR);
    DescriptorFile file(scratch.fd(), 1000);
    EXPECT_EQ(read_string(file, 2, 3), "234");
    EXPECT_EQ(read_string(file, 8, 5), "89");
    EXPECT_EQ(read_string(file, 20, 5), "");
    EXPECT_EQ(file.write_at(4, bytes_of("ab")).count, 2u);
    const RawTransfer longer = file.write_at(12, bytes_of("end"));
    EXPECT_EQ(longer.count, 3u);
    EXPECT_EQ(longer.error, 0);
    // The write at 12 began two bytes past the end at 10, and the gap reads as zeros. The explicit
    // length of 15 keeps those zeros from ending the literal early.
    EXPECT_EQ(scratch.contents(), std::string("0123ab6789\0\0end", 15));
    EXPECT_EQ(file.length().length, 15u);
    EXPECT_EQ(file.set_length(3), 0);
    EXPECT_EQ(file.length().length, 3u);
}

// The run is asked with the start of the window that the disk buffer holds (`from`), and holds
// `offset`; where none does, it ends at `offset` itself.
TEST(DescriptorFile, RewritableRunEndsAtTheNextHoleTheSizeLimitOrIsNoneForReading) {
    ScratchFile scratch("0123456789", O_RDWR);
    ASSERT_EQ(::ftruncate(scratch.fd(), 1 << 20), 0);  // a hole from the first block's end
    EXPECT_EQ(DescriptorFile(scratch.fd(), 5).rewritable_range(0, 0).end, 5u);
    EXPECT_EQ(DescriptorFile(scratch.fd(), 0).rewritable_range(0, 0).end, 0u) << "open for reading";
    const RawRange run = DescriptorFile(scratch.fd(), 1 << 30).rewritable_range(0, 2);
    EXPECT_EQ(run.begin, 0u);
    EXPECT_GE(run.end, 10u);
    struct stat st {};
    ASSERT_EQ(::fstat(scratch.fd(), &st), 0);
    if (st.st_blocks * 512 < st.st_size) {
        EXPECT_LT(run.end, 1u << 20) << "the hole is not stored";
    }
    EXPECT_EQ(DescriptorFile(scratch.fd(), 1 << 30).rewritable_range(0, 2 << 20).end, 2u << 20)
        << "nothing is stored past the end";
}

// A write into a hole stores the bytes around it, as the file system allocates them: the run
// that holds an offset then begins where they begin, however far the window's start lies
// before it, so that the writes below it in that run wait in the window too.
TEST(DescriptorFile, RewritableRunBeginsWhereTheStoredBytesAroundTheOffsetBegin) {
    ScratchFile scratch("0123456789", O_RDWR);
    ASSERT_EQ(::ftruncate(scratch.fd(), 4 << 20), 0);
    DescriptorFile file(scratch.fd(), 1 << 30);
    const std::uint64_t at = (2 << 20) + 100;
    EXPECT_EQ(file.rewritable_range(2 << 20, at).end, at) << "in the hole";
    ASSERT_EQ(file.write_at(at, bytes_of("x")).error, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(scratch.fd(), &st), 0);
    if (st.st_blocks * 512 >= st.st_size) GTEST_SKIP() << "this file system stores no holes";
    const RawRange run = file.rewritable_range(0, at - 1);
    EXPECT_LE(run.begin, at - 1);
    EXPECT_GT(run.begin, 10u) << "the hole before the run is not part of it";
    EXPECT_GT(run.end, at);
    EXPECT_LT(run.end, 4u << 20);
}

// A file known at the open to hold every byte is not asked for holes below its end; bytes
// written past a gap, or a length cut and extended, are a hole the system is asked about again.
TEST(DescriptorFile, StoredEndKnownAtTheOpenGivesWayToHolesMadeLater) {
    ScratchFile scratch("0123456789", O_RDWR);
    struct stat st {};
    ASSERT_EQ(::fstat(scratch.fd(), &st), 0);
    ASSERT_EQ(stored_end_of(st), 10u) << "a file of ten bytes in a block has no hole";
    DescriptorFile file(scratch.fd(), 1 << 30, stored_end_of(st));
    EXPECT_EQ(file.rewritable_range(0, 0).end, 10u);
    ASSERT_EQ(file.write_at(10, bytes_of("ab")).error, 0);
    EXPECT_EQ(file.rewritable_range(0, 0).end, 12u) << "bytes joining the stored ones are stored";
    ASSERT_EQ(file.write_at(2 << 20, bytes_of("x")).error, 0);
    ASSERT_EQ(::fstat(scratch.fd(), &st), 0);
    if (st.st_blocks * 512 >= st.st_size) GTEST_SKIP() << "this file system stores no holes";
    EXPECT_EQ(stored_end_of(st), 0u) << "a file with a hole";
    EXPECT_EQ(file.rewritable_range(1 << 20, 1 << 20).end, 1u << 20)
        << "in the hole the write left behind";
    ASSERT_EQ(file.set_length(5), 0);
    ASSERT_EQ(file.set_length(4 << 20), 0);
    EXPECT_EQ(file.rewritable_range(3 << 20, 3 << 20).end, 3u << 20)
        << "in the hole the extension made";
    EXPECT_EQ(file.rewritable_range(0, 0).end, 5u);
}

// Bytes in a hole read as zeros without being read, up to the end of the file; room made for
// a hole changes neither a byte nor the length, and stops at the file-size limit.
TEST(DescriptorFile, HolesReadAsZerosAndTakeRoomWithoutChangingTheFile) {
    ScratchFile scratch("0123456789", O_RDWR);
    ASSERT_EQ(::ftruncate(scratch.fd(), (1 << 20) + 5), 0);
    DescriptorFile file(scratch.fd(), 1 << 30);
    std::vector<std::uint8_t> got(64, 'x');
    RawTransfer read = file.read_at(1 << 19, got);
    EXPECT_EQ(read.count, 64u);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), 64);
    std::fill(got.begin(), got.end(), 'x');
    read = file.read_at((1 << 20) - 3, got);
    EXPECT_EQ(read.count, 8u) << "the end of the file";
    EXPECT_EQ(std::count(got.begin(), got.begin() + 8, 0), 8);
    EXPECT_EQ(file.read_at(2 << 20, got).count, 0u);
    EXPECT_EQ(read_string(file, 0, 12), std::string("0123456789\0\0", 12));

    EXPECT_EQ(DescriptorFile(scratch.fd(), 0).make_room(0, 10).end, 0u) << "open for reading";
    const RawRange room = file.make_room(4096, 3 << 20);
    if (room.end <= room.begin) GTEST_SKIP() << "this file system gives a hole no room";
    EXPECT_EQ(room.begin, 4096u);
    EXPECT_EQ(room.end, 3u << 20) << "as far as asked";
    EXPECT_EQ(file.length().length, (1u << 20) + 5) << "the length stays";
    EXPECT_EQ(read_string(file, (1 << 20) - 2, 8), std::string(7, '\0'));
    EXPECT_EQ(DescriptorFile(scratch.fd(), 8192).make_room(4096, 1 << 20).end, 8192u)
        << "up to the limit";
}

TEST(DescriptorFile, WriteOnADescriptorForReadingOnlyFailsWithItsError) {
    ScratchFile scratch("0123456789", O_RDONLY);
    DescriptorFile file(scratch.fd(), 0);
    const RawTransfer put = file.write_at(0, bytes_of("x"));
    EXPECT_EQ(put.count, 0u);
    EXPECT_EQ(put.error, EBADF);
    EXPECT_NE(file.set_length(0), 0);
    EXPECT_EQ(scratch.contents(), "0123456789");
}

TEST(DescriptorFile, ClosedDescriptorReportsItsError) {
    // No open file can have descriptor -1, so each call on it fails with EBADF.
    DescriptorFile file(-1, 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(file.read_at(0, {&byte, 1}).error, EBADF);
    EXPECT_EQ(file.length().error, EBADF);
}

TEST(DescriptorSink, WritesEverythingOrGivesTheErrorOfThePipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    DescriptorSink sink(ends[1]);
    // The few bytes fit in the pipe's own buffer, so the write returns before anything reads them.
    EXPECT_EQ(sink.write_all(bytes_of("line\r\n")), 0);
    // The array starts zeroed and is longer than the six bytes read, which leaves a terminator for
    // the string built from it.
    char got[16] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got), 6);
    EXPECT_EQ(std::string(got), "line\r\n");
    ::close(ends[0]);
    // With the read end closed, a write raises SIGPIPE, which by default ends the process.
    // Ignoring the signal lets the write return EPIPE instead, and the previous handler is put
    // back for later tests.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(sink.write_all(bytes_of("lost\n")), EPIPE);
    std::signal(SIGPIPE, previous);
    ::close(ends[1]);
}

}  // namespace
}  // namespace gfx
