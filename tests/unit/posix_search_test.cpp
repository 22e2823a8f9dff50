// The POSIX layer's look at a directory: find first and next over more matches than it gathers
// at once, in a directory of a few names and in one of more than its listing keeps; a create
// that meets a name which another program made after the listing; and a create over a name
// that shares its file with another.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "posix_dos.h"
#include "scratch_working_directory.h"

namespace gfx {
namespace {

namespace fs = std::filesystem;

class PosixSearch : public testing::TestWithParam<int> {
protected:
    // The layer works on the working directory, so each test runs in a scratch one: twenty
    // names that match M*.LOG, one of them with a second spelling, a directory and a link that
    // match but are no files, a file that does not match, and GetParam() fillers.
    void SetUp() override {
        for (int i = 0; i < 20; ++i) touch(numbered("M%02d.LOG", i));
        touch("m05.log");
        touch("OTHER.TXT");
        fs::create_directory("M20.LOG");
        fs::create_symlink("OTHER.TXT", "M21.LOG");
        for (int i = 0; i < GetParam(); ++i) touch(numbered("F%04d.DAT", i));
    }
    static std::string numbered(const char* format, int i) {
        char name[16];
        std::snprintf(name, sizeof name, format, i);
        return name;
    }
    static void touch(const std::string& name) { std::ofstream(name, std::ios::binary) << ""; }

    // Every name the search reports, calling `each` with it before asking for the next.
    template <class Each>
    std::vector<std::string> search(const char* pattern, Each each) {
        FindRecord record;
        dos.set_transfer_area(record);
        std::vector<std::string> found;
        for (DosError e = dos.find_first(bytes_of(pattern), 0); e == dos_error::none;
             e = dos.find_next()) {
            const ByteView name = record.found_name();
            found.emplace_back(name.begin(), name.end());
            each(found.back());
        }
        return found;
    }

    static std::vector<std::string> expected_logs() {
        std::vector<std::string> names;
        for (int i = 0; i < 20; ++i) names.push_back(numbered("M%02d.LOG", i));
        names.insert(names.begin() + 6, "M05.LOG");  // once for each spelling
        return names;
    }

    ScratchWorkingDirectory working_{"posix_search"};
    PosixDos dos;
};

TEST_P(PosixSearch, ReportsEveryMatchInOrderOnceForEachSpelling) {
    EXPECT_EQ(search("C:\\M*.LOG", [](const std::string&) {}), expected_logs());
    EXPECT_EQ(dos.find_next(), dos_error::no_more_files);
}

TEST_P(PosixSearch, DeletingWhatIsFoundDeletesEveryMatchAndNothingElse) {
    const std::vector<std::string> found = search("C:\\M*.LOG", [&](const std::string& name) {
        EXPECT_EQ(dos.delete_file(bytes_of("C:\\" + name)), dos_error::none) << name;
    });
    EXPECT_EQ(found, expected_logs());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().filename().string()[0] != 'F') left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"M20.LOG", "M21.LOG", "OTHER.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Directories, PosixSearch, testing::Values(0, 300),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? "OfAFewNames"
                                                    : "OfMoreNamesThanAListingKeeps";
                         });

// A create after the listing found no such name: another program made the file in between,
// as a BBS writes DOOR.SYS or an earlier run's marker appears. The layer does not see it, so
// its create must refuse the name rather than empty a file that it never saw.
TEST(PosixListing, ACreateRefusesANameMadeSinceTheListing) {
    const std::string theirs = "made by another program\r\n";
    for (const std::string name : {"DOOR.SYS", "VGLX4817"}) {
        SCOPED_TRACE(name);
        ScratchWorkingDirectory working{"posix_listing"};
        PosixDos dos;
        const std::string path = "C:\\" + name;
        ASSERT_EQ(dos.open_file(bytes_of(path), AccessCode::read_write).error,
                  dos_error::file_not_found);
        std::ofstream(name, std::ios::binary) << theirs;

        EXPECT_EQ(dos.create_file(bytes_of(path)).error, dos_error::access_denied);
        std::ifstream in(name, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
    }
}

// A create over an existing file empties it, as DOS's does, but only under the name created:
// a hard link to another file is made anew, and the other name keeps its bytes.
TEST(PosixCreate, EmptiesAnExistingFileUnderItsOwnNameOnly) {
    const std::string theirs = "someone else's file\r\n";
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a hard link" : "a file of its own");
        ScratchWorkingDirectory working{"posix_create"};
        std::ofstream("OTHER.TXT", std::ios::binary) << theirs;
        if (linked)
            ASSERT_EQ(::link("OTHER.TXT", "VGLX4817"), 0);
        else
            std::ofstream("VGLX4817", std::ios::binary) << "left over\r\n";
        PosixDos dos;

        const DosResult<Handle> created = dos.create_file(bytes_of("C:\\VGLX4817"));
        ASSERT_TRUE(created.ok());
        EXPECT_EQ(dos.close_handle(created.value), dos_error::none);
        struct stat st {};
        ASSERT_EQ(::lstat("VGLX4817", &st), 0);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_nlink, 1u);
        std::ifstream in("OTHER.TXT", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
    }
}

}  // namespace
}  // namespace gfx
