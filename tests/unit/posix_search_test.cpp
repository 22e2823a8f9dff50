// The POSIX layer's find first and next over more matches than it gathers at once, in a
// directory of a few names and in one of more than its listing keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace gfx
