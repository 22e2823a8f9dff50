/*
 * Exercises the file layer against a simulated DOS, checking the run-time error codes it raises,
 * the positions it keeps, the records and handles left behind, and the bytes on the simulated
 * disk. A test stocks the disk, may plan faults for chosen DOS calls, acts through the layer, and
 * then looks at both sides: the layer's record of a file number and the DOS's own handles and call
 * counts. Most tests are tables of cases, and where state could leak between rows each row builds
 * a bench of its own. Faults have to be planned before the call they are meant to hit. Positions
 * are counted from 1 here, while the layer's records count from 0.
 */
#include "files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim_dos.h"

namespace gfx {
namespace {

using test::as_string;
using test::Fault;
using test::RecordingRaiser;
using test::run_error_of;
using test::Service;
using test::SimDos;
namespace en = error_number;

// Fails the test unless the action raises a RunError with the code (0: raises nothing). The
// failure names the caller's line; std::source_location is not there yet in every toolchain.
template <class Action>
void expect_run_error(std::uint16_t code, Action&& action, const char* file = __builtin_FILE(),
                      int line = __builtin_LINE()) {
    // The trace has to stay alive while the expectation below runs, since gtest adds the location
    // to a failure only for as long as the trace object exists.
    const testing::ScopedTrace trace(file, line, "");
    EXPECT_EQ(run_error_of(std::forward<Action>(action)), code);
}

// A fault to plan on the simulated DOS before the calls under test.
struct PlannedFault {
    Service service;
    // Counts calls of the one service, from 1: {open, 2} lets the first open through and fails the
    // second.
    int nth;
    Fault fault;
};

// Shorthand for a DOS call that fails with an error code. The extended code is the finer reason
// that DOS 3 and later can give; tests that turn on sharing or lock refusals set it to 32 or 33.
Fault refused(DosError error, std::uint16_t extended = 0) {
    return Fault::error_of(error, extended);
}

// A simulated DOS with a file layer on it, and short spellings of the calls the tests make.
struct Bench {
    SimDos dos;
    RecordingRaiser raiser;
    // Built from the two members above, so it has to stay declared after them: members are
    // initialised in order of declaration.
    FileLayer files{dos, raiser};

    // Sets the version in two places, the simulated DOS and the layer, because the layer is told
    // the major version separately. Changing only one would let the layer judge errors by a
    // different DOS than the one answering it.
    void use_dos(std::uint8_t major) {
        dos.dos_version = {major, 0};
        files.set_dos_major(major);
    }
    void plan(const std::vector<PlannedFault>& faults) {
        for (const PlannedFault& f : faults) dos.fail_call(f.service, f.nth, f.fault);
    }

    void open_binary(std::string_view name, FileNumber number) {
        files.open_binary(bytes_of(name), number);
    }
    void open_output(std::string_view name, FileNumber number) {
        files.open_output(bytes_of(name), number);
    }
    std::string read(FileNumber number, std::int16_t count) {
        return as_string(files.read_bytes(number, count));
    }
    void write_at(FileNumber number, FilePosition position, std::string_view data) {
        files.write_at(number, position, bytes_of(data));
    }
    void delete_matching(std::string_view pattern) { files.delete_matching(bytes_of(pattern)); }
    // Returns only the path; tests that need the pattern flag or the start of the last component
    // call resolve_path themselves.
    std::string resolved(std::string_view name) {
        return as_string(files.resolve_path(bytes_of(name)).path);
    }

    // The record's position as the interface counts it, from 1; 0 when the number is free.
    FilePosition position(FileNumber number) const {
        // The record counts from 0, so a freshly opened file with a stored 0 reads as 1 here. That
        // leaves 0 free to mean that the number has no record.
        const BinaryFile* file = files.find_open(number);
        return file == nullptr ? 0 : file->position + 1;
    }
    bool is_open(FileNumber number) const { return files.find_open(number) != nullptr; }
    std::string text(const std::string& path) const { return as_string(dos.contents(path)); }

    // Makes the current directory differ from the root, so that a relative name and a rooted one
    // resolve to different paths.
    void work_in_bbs_directory() {
        dos.add_directory("C:\\BBS");
        dos.set_current_directory("BBS");
    }
};

// Inheriting from the bench lets a test body use dos, files and the short calls directly. gtest
// builds a new fixture object for each test, so no files, faults or call counts carry over from
// one test to the next.
class FileLayerTest : public testing::Test, protected Bench {};

// The suite carries the name of the test program, as the other unit tests do.
using files_test = FileLayerTest;

// --- resolve_path -------------------------------------------------------------------------

TEST_F(files_test, ResolvePathGivesTheFullUpperCasePath) {
    work_in_bbs_directory();
    // Covers drive prefixes, both kinds of slash, dot components, unusual but legal characters,
    // and names that are too long. Long parts are cut, not refused: "longfilename.text" keeps
    // eight characters and three of the extension, giving LONGFILE.TEX, and directories are cut
    // the same way. Bytes from 0x7F up pass through without a change of case.
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"door.sys", "C:\\BBS\\DOOR.SYS"},
        {"c:door.sys", "C:\\BBS\\DOOR.SYS"},
        {"c:\\door.sys", "C:\\DOOR.SYS"},
        {"\\Door.Sys", "C:\\DOOR.SYS"},
        {"/door.sys", "C:\\DOOR.SYS"},
        {"sub\\file", "C:\\BBS\\SUB\\FILE"},
        {"sub/file", "C:\\BBS\\SUB\\FILE"},
        {".\\door.sys", "C:\\BBS\\DOOR.SYS"},
        {"..\\door.sys", "C:\\DOOR.SYS"},
        {"a\\..\\b\\.\\c", "C:\\BBS\\B\\C"},
        {"\\bbs\\..\\x", "C:\\X"},
        {"a b", "C:\\BBS\\A B"},
        {"!#$%&'()", "C:\\BBS\\!#$%&'()"},
        {"-@^_`{}~", "C:\\BBS\\-@^_`{}~"},
        {"\x7f\x80\xe4\xff.\x84", "C:\\BBS\\\x7f\x80\xe4\xff.\x84"},
        {"longfilename.text", "C:\\BBS\\LONGFILE.TEX"},
        {"\\directory.long\\x", "C:\\DIRECTOR.LON\\X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        EXPECT_EQ(run_error_of([&] { path = resolved(c.name); }), 0);
        EXPECT_EQ(path, c.path);
    }
}

TEST_F(files_test, ResolvePathMarksAPatternInTheLastComponentAndWhereThatBegins) {
    work_in_bbs_directory();
    // The last component is an offset from 0 into the resolved path, not into the name given.
    // "C:\BBS\" is 7 bytes long, so door.sys begins at 7; "\x" becomes "C:\X" and begins at 3;
    // "a\b?" becomes "C:\BBS\A\B?" and begins at 9.
    const struct {
        const char* name;
        bool pattern;
        std::size_t last_component;
    } cases[] = {
        {"door.sys", false, 7}, {"*.sys", true, 7}, {"door.sy?", true, 7},
        {"\\*.*", true, 3},     {"\\x", false, 3},  {"a\\b?", true, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ResolvedPath r = files.resolve_path(bytes_of(c.name));
        EXPECT_EQ(r.is_pattern, c.pattern);
        EXPECT_EQ(r.last_component, c.last_component);
    }
}

TEST_F(files_test, ResolvePathRejectsBadNamesWith64) {
    work_in_bbs_directory();
    // Three kinds of bad name: climbing above the root, misplaced or repeated dots, and wildcards
    // before the last component. From C:\BBS the name "..\.." fails because the first step already
    // reaches the root and the second has nowhere to go.
    const char* const cases[] = {
        "..\\..",      "..\\..\\x",  "\\..",        "\\a\\..\\..\\b", ".profile",
        "...",         ".hidden\\x", "a.b.c",       "a..b",           "sub.d.x\\file",
        "*\\door.sys", "a?\\b",      "\\bbs*\\*.*",
    };
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        expect_run_error(en::bad_file_name, [&] { files.resolve_path(bytes_of(name)); });
    }
}

TEST_F(files_test, ResolvePathRejectsEveryForbiddenByteWith64) {
    work_in_bbs_directory();
    // Holds the printable forbidden characters; the loop below adds the control bytes 0 to 31.
    // Wildcards and separators are left out because they have a meaning of their own in a name.
    std::string forbidden = "\"+,:;<=>[]|";
    for (int b = 0; b < 32; ++b) forbidden.push_back(static_cast<char>(b));
    for (char b : forbidden) {
        // Puts the byte once in the last component and once in a directory, since both have to be
        // checked. Building with std::string(1, b) keeps a zero byte inside the name, where a C
        // string would end at it.
        for (const std::string& name :
             {"XY" + std::string(1, b) + "Z", "XY" + std::string(1, b) + "Z\\FILE"}) {
            // The plain name is 4 bytes long and the one with a directory is 9, so a size above 4
            // tells the two apart in the failure message.
            SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(b))
                                            << (name.size() > 4 ? " in a directory" : ""));
            expect_run_error(en::bad_file_name, [&] { files.resolve_path(bytes_of(name)); });
        }
    }
}

TEST_F(files_test, ResolvePathAcceptsAPathOfUpTo129Bytes) {
    work_in_bbs_directory();
    std::string name = "\\";
    // One backslash and 13 components of 9 bytes make 118, and the drive adds 2. The 9 bytes of
    // ABCDEFG.X then reach exactly 129, while the 10 bytes of ABCDEFGH.X make 130 and are refused.
    for (int i = 0; i < 13; ++i) name += "ABCDEFGH\\";  // "C:" and this make 120 bytes
    EXPECT_EQ(resolved(name + "ABCDEFG.X").size(), 129u);
    expect_run_error(en::bad_file_name, [&] { files.resolve_path(bytes_of(name + "ABCDEFGH.X")); });
}

TEST_F(files_test, ResolvePathRaisesNoSuchDrive68ForARelativeNameBeforeCheckingIt) {
    work_in_bbs_directory();
    // The last two names are also malformed, one by a forbidden character and one by climbing
    // above the root. They still give the drive error and not 64, which fixes the order of the two
    // checks.
    for (const char* name : {"D:door.sys", "z:x", "D:a|b", "D:..\\..\\x"}) {
        SCOPED_TRACE(name);
        expect_run_error(en::device_unavailable, [&] { files.resolve_path(bytes_of(name)); });
    }
}

// --- Opening: caller errors ---------------------------------------------------------------

TEST_F(files_test, OpensTestTheirArgumentsInOrderBeforeAskingDos) {
    // Rows with two faults at once pin the order of the checks. "D:X" as number 0 gives 68 and
    // "X|Y" as number 0 gives 64, so the drive and the name are judged before the number; "X" as
    // number 0 gives 52. A number in use gives 55. Opening a file a second time is allowed for
    // binary but gives 55 for output, and the path is compared without regard to case.
    const struct {
        const char* name;
        FileNumber number;
        std::uint16_t binary;  // 0: the open succeeds
        std::uint16_t output;
    } cases[] = {
        {"", 0, 52, 52},        {"", 300, 52, 52},        {"D:X", 0, 68, 68},
        {"D:*.SYS", 0, 68, 68}, {"X|Y", 0, 64, 64},       {"*.SYS", 0, 64, 64},
        {"\\..\\X", 0, 64, 64}, {"X", 0, 52, 52},         {"X", 256, 52, 52},
        {"X", 1, 55, 55},       {"OPEN.DAT", 1, 55, 55},  {"OPEN.DAT", 2, 0, 55},
        {"open.dat", 2, 0, 55}, {"\\Open.Dat", 2, 0, 55},
    };
    for (const bool output : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (output ? "open_output " : "open_binary ") << '"'
                                            << c.name << "\" as " << c.number);
            // A new bench for each row, because a successful open would otherwise leave number 2
            // taken for the rows after it.
            Bench t;
            t.dos.add_file("C:\\OPEN.DAT", "0123456789");
            t.open_binary("OPEN.DAT", 1);
            t.files.seek(1, 5);
            // Counted after OPEN.DAT has been opened, so that an unchanged count later shows that
            // the refused open never reached the DOS open call.
            const int opens = t.dos.calls(Service::open);
            const std::uint16_t expected = output ? c.output : c.binary;
            expect_run_error(expected, [&] {
                if (output)
                    t.open_output(c.name, c.number);
                else
                    t.open_binary(c.name, c.number);
            });
            EXPECT_EQ(t.position(1), 5);  // the file already open is untouched
            if (expected != 0) {
                EXPECT_EQ(t.dos.calls(Service::open), opens);
                EXPECT_FALSE(t.dos.exists("C:\\X"));
                EXPECT_FALSE(t.is_open(2));
                EXPECT_EQ(t.dos.open_handles(), 1u);
            } else {
                ASSERT_TRUE(t.is_open(2));
                EXPECT_EQ(t.position(2), 1);  // its own position
            }
        }
    }
}

// --- Opening: DOS conditions --------------------------------------------------------------

TEST_F(files_test, OpensTurnDosConditionsIntoTheirErrors) {
    using S = Service;
    // Binary opening tries up to three kinds of access, so three refusals are needed to make it
    // fail. Output opening gives up after the first. Extended code 33 turns the result into 70 for
    // both.
    const std::vector<PlannedFault> every_open_refused{
        {S::open, 1, refused(5, 33)}, {S::open, 2, refused(5, 33)}, {S::open, 3, refused(5, 33)}};
    // A missing file takes an open that finds nothing, a create, and then a second open, so
    // "reopen" rows fail open number 2. A create refused with 5 gives 67 when the extended code is
    // 82 and 75 when it is 0 or 32; DOS 2 has no extended code to tell these apart and gives 67.
    // Error 5 on a reopen only moves binary opening on to its next access.
    const struct {
        const char* what;
        bool exists;
        std::vector<PlannedFault> faults;
        std::uint8_t dos_major;
        std::uint16_t binary;  // 0: the open succeeds
        std::uint16_t output;
        // True for the failed reopen rows as well: the file was created before the reopen failed,
        // and the layer does not delete it again.
        bool file_after;  // whether C:\DOOR.SYS is there afterwards
        // Only the missing directory row overrides this name.
        const char* name = "DOOR.SYS";
    } cases[] = {
        {"missing directory", false, {}, 5, 76, 76, false, "\\NODIR\\DOOR.SYS"},
        {"open: path not found", true, {{S::open, 1, refused(3)}}, 5, 76, 76, true},
        {"open: too many files", true, {{S::open, 1, refused(4)}}, 5, 75, 67, true},
        {"open: other error", true, {{S::open, 1, refused(31)}}, 5, 75, 67, true},
        {"missing file", false, {}, 5, 0, 0, true},
        {"create: 5, no entry", false, {{S::create, 1, refused(5, 82)}}, 5, 67, 67, false},
        {"create: 5", false, {{S::create, 1, refused(5)}}, 5, 75, 75, false},
        {"create: 5, sharing", false, {{S::create, 1, refused(5, 32)}}, 5, 75, 75, false},
        {"create: 5 on DOS 2", false, {{S::create, 1, refused(5)}}, 2, 67, 67, false},
        {"create: 2", false, {{S::create, 1, refused(2)}}, 5, 53, 53, false},
        {"create: 3", false, {{S::create, 1, refused(3)}}, 5, 75, 67, false},
        {"create: 4", false, {{S::create, 1, refused(4)}}, 5, 75, 67, false},
        {"reopen: 2", false, {{S::open, 2, refused(2)}}, 5, 53, 53, true},
        {"reopen: 3", false, {{S::open, 2, refused(3)}}, 5, 75, 67, true},
        {"reopen: 4", false, {{S::open, 2, refused(4)}}, 5, 75, 67, true},
        {"reopen: 5", false, {{S::open, 2, refused(5, 32)}}, 5, 0, 70, true},
        {"open: 5", true, {{S::open, 1, refused(5)}}, 5, 0, 75, true},
        {"open: 5 for every access", true, every_open_refused, 5, 70, 70, true},
    };
    for (const bool output : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (output ? "open_output: " : "open_binary: ") << c.what);
            Bench t;
            t.use_dos(c.dos_major);
            if (c.exists) t.dos.add_file("C:\\DOOR.SYS", "0123456789");
            t.plan(c.faults);
            const std::uint16_t expected = output ? c.output : c.binary;
            expect_run_error(expected, [&] {
                if (output)
                    t.open_output(c.name, 1);
                else
                    t.open_binary(c.name, 1);
            });
            EXPECT_EQ(t.is_open(1), expected == 0);
            EXPECT_EQ(t.dos.open_handles(), expected == 0 ? 1u : 0u);
            EXPECT_EQ(t.dos.exists("C:\\DOOR.SYS"), c.file_after);
            // Looks only at files the open itself created, which have to be empty; a file that was
            // there before keeps its ten bytes.
            if (!c.exists && c.file_after) {
                EXPECT_EQ(t.text("C:\\DOOR.SYS"), "");
            }
        }
    }
}

// What the file is opened for shows in what it then allows; the file a missing name gets is
// empty, and every handle but the one recorded is given back.
TEST_F(files_test, OpenBinaryTriesReadWriteThenWriteThenRead) {
    const struct {
        const char* what;
        bool exists;
        std::uint8_t attributes;
        // Refusals are planned from the first open on, so 1 rules out read and write together and
        // 2 rules out write alone as well. The read-only row plans none, because there the
        // simulated DOS refuses writing from the attribute. In the missing file row the second
        // open finds no file, and the file is created and reopened with that same write access.
        int refused_opens;  // the first opens refused with DOS error 5
        bool reads;
        bool writes;
    } cases[] = {
        {"normal file", true, 0, 0, true, true},
        {"read-only file", true, attribute::read_only, 0, true, false},
        {"read and write refused", true, 0, 1, false, true},
        {"writing refused too", true, 0, 2, true, false},
        {"missing file, read and write refused", false, 0, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        if (c.exists) t.dos.add_file("C:\\DOOR.SYS", "0123456789", c.attributes);
        for (int n = 1; n <= c.refused_opens; ++n) t.dos.fail_call(Service::open, n, refused(5));
        t.open_binary("DOOR.SYS", 1);
        EXPECT_TRUE(t.is_open(1));
        EXPECT_EQ(t.dos.open_handles(), 1u);
        // Has to come before the write below, which changes the first byte wherever writing is
        // allowed.
        EXPECT_EQ(t.text("C:\\DOOR.SYS"), c.exists ? "0123456789" : "");
        EXPECT_EQ(run_error_of([&] { t.read(1, 2); }), c.reads ? 0 : 75);
        EXPECT_EQ(run_error_of([&] { t.write_at(1, 1, "X"); }), c.writes ? 0 : 75);
    }
}

TEST_F(files_test, OpenOutputTriesNoWeakerAccess) {
    // Binary opening would fall back to reading this file; output opening has to write, so it
    // reports the refusal at once.
    dos.add_file("C:\\VGLX4817", "", attribute::read_only);
    expect_run_error(en::path_file_access_error, [&] { open_output("VGLX4817", 1); });
    EXPECT_EQ(raiser.last, en::path_file_access_error);  // raised through the frame
    EXPECT_FALSE(is_open(1));
    EXPECT_EQ(dos.open_handles(), 0u);
}

TEST_F(files_test, OpenWithNoRoomForTheRecordRaises7AndKeepsTheFileItCreated) {
    // Fills the table with files named by single letters, B for number 1, C for number 2 and so
    // on. The names have to differ, since opening a file that is already open for output gives 55.
    // The loop leaves n at the first number past the filled ones.
    FileNumber n = 1;
    for (; n <= static_cast<FileNumber>(FileLayer::table_size); ++n)
        open_output(std::string(1, static_cast<char>('A' + n)), n);
    expect_run_error(en::out_of_memory, [&] { open_binary("NEW.DAT", n); });
    EXPECT_FALSE(is_open(n));
    EXPECT_EQ(text("C:\\NEW.DAT"), "");
    // The handles of the filled table only: the one DOS gave out for NEW.DAT has been closed
    // again, though the new file itself stays on the disk.
    EXPECT_EQ(dos.open_handles(), FileLayer::table_size);
}

// --- access_error and devices --------------------------------------------------------------

struct Refusal {
    const char* what;
    // False only for the row whose close happens inside the open: a missing file is created,
    // closed and opened again, while opening an existing file closes nothing.
    bool file_exists;
    Service service;
    int refused_calls;  // the first calls of the service that are refused
    // Does its own opening, after the faults are planned, so the refusal lands on the service
    // named in the row and the calls before it succeed. A captureless lambda converts to this
    // plain function pointer.
    void (*action)(Bench&);
    // Failed reads and writes leave the file open. Failed opens record nothing, and a failed close
    // gives the number up in spite of its error.
    bool keeps_record;
};

// One row for each way a refused call can come about, the cut of an output file included. That cut
// is a DOS write of no bytes, which is why the close_all row fails the write service.
const Refusal kRefusals[] = {
    {"open_binary, every access", true, Service::open, 3,
     [](Bench& t) { t.open_binary("DOOR.SYS", 1); }, false},
    {"open_output", true, Service::open, 1, [](Bench& t) { t.open_output("DOOR.SYS", 1); }, false},
    {"closing the file open_binary created", false, Service::close, 1,
     [](Bench& t) { t.open_binary("DOOR.SYS", 1); }, false},
    {"read_bytes", true, Service::read, 1,
     [](Bench& t) {
         t.open_binary("DOOR.SYS", 1);
         t.read(1, 2);
     },
     true},
    {"write_at", true, Service::write, 1,
     [](Bench& t) {
         t.open_binary("DOOR.SYS", 1);
         t.write_at(1, 4, "GR");
     },
     true},
    {"close_file", true, Service::close, 1,
     [](Bench& t) {
         t.open_binary("DOOR.SYS", 1);
         t.files.close_file(1);
     },
     false},
    {"cutting an output file at close_all", true, Service::write, 1,
     [](Bench& t) {
         t.open_output("DOOR.SYS", 1);
         t.files.close_all();
     },
     false},
};

TEST_F(files_test, RefusedCallsRaise70ForSharingOrLockAndOtherwise75) {
    // Extended codes 32 and 33 give 70 from DOS 3 on. DOS 2 has no extended codes, so the same
    // planned values give 75 there. Code 82 counts only when a create is refused, and no row here
    // refuses one.
    const struct {
        std::uint8_t dos_major;
        std::uint16_t extended;
        std::uint16_t expected;
    } kinds[] = {
        {5, 32, 70}, {5, 33, 70}, {3, 32, 70}, {5, 5, 75}, {5, 82, 75}, {2, 32, 75}, {2, 33, 75},
    };
    for (const Refusal& r : kRefusals) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(testing::Message() << r.what << ", DOS " << int(k.dos_major)
                                            << ", extended error " << k.extended);
            Bench t;
            t.use_dos(k.dos_major);
            if (r.file_exists) t.dos.add_file("C:\\DOOR.SYS", "0123456789");
            for (int n = 1; n <= r.refused_calls; ++n)
                t.dos.fail_call(r.service, n, refused(5, k.extended));
            expect_run_error(k.expected, [&] { r.action(t); });
            // Guards against a row that passes without its refused call ever being made.
            EXPECT_TRUE(t.dos.fault_hit());
            EXPECT_EQ(t.is_open(1), r.keeps_record);
            EXPECT_EQ(t.dos.open_handles(), r.keeps_record ? 1u : 0u);
        }
    }
}

TEST_F(files_test, FailedReadAndWriteLeaveThePositionAsTheyFoundIt) {
    dos.add_file("C:\\DOOR.SYS", "0123456789");
    open_binary("DOOR.SYS", 1);
    files.seek(1, 3);
    // Both faults can be planned at once because calls are counted for each service separately.
    dos.fail_call(Service::read, 1, refused(5));
    dos.fail_call(Service::write, 1, refused(5));
    expect_run_error(en::path_file_access_error, [&] { read(1, 2); });
    EXPECT_EQ(position(1), 3);
    expect_run_error(en::path_file_access_error, [&] { write_at(1, 6, "GR"); });
    // The write moves to its own position before DOS is asked to transfer anything, so after the
    // refusal the file stands at 6, where the write would have begun, and not at 3.
    EXPECT_EQ(position(1), 6);
    EXPECT_EQ(text("C:\\DOOR.SYS"), "0123456789");
}

TEST_F(files_test, DeviceFailuresRaise57) {
    // The refusals carry extended code 32, which on a disk file would give 70; on a device the
    // result is 57 whatever the reason. A short write gives 57 too, not the disk full error, and
    // like that error it closes the file.
    const struct {
        const char* what;
        PlannedFault fault;
        void (*action)(Bench&);
        bool keeps_record;
    } cases[] = {
        {"read refused",
         {Service::read, 1, refused(5, 32)},
         [](Bench& t) {
             t.open_binary("COM1", 1);
             t.read(1, 1);
         },
         true},
        {"write refused",
         {Service::write, 1, refused(5, 32)},
         [](Bench& t) {
             t.open_binary("COM1", 1);
             t.write_at(1, 1, "ATZ");
         },
         true},
        {"short write",
         {Service::write, 1, Fault::short_write(1)},
         [](Bench& t) {
             t.open_binary("COM1", 1);
             t.write_at(1, 1, "ATZ");
         },
         false},
        {"close refused",
         {Service::close, 1, refused(5, 32)},
         [](Bench& t) {
             t.open_output("COM1", 1);
             t.files.close_file(1);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        t.dos.add_device("C:\\COM1");
        t.plan({c.fault});
        expect_run_error(en::device_io_error, [&] { c.action(t); });
        EXPECT_EQ(t.is_open(1), c.keeps_record);
        EXPECT_EQ(t.dos.open_handles(), c.keeps_record ? 1u : 0u);
    }
}

// A failed open records nothing, although DOS has already handed over the handle here.
TEST_F(files_test, RefusedRawModeRaises57AndRecordsNothing) {
    for (const bool output : {false, true}) {
        SCOPED_TRACE(output ? "open_output" : "open_binary");
        Bench t;
        t.dos.add_device("C:\\COM1");
        t.dos.fail_call(Service::set_device_info, 1, refused(5));
        expect_run_error(en::device_io_error, [&] {
            if (output)
                t.open_output("COM1", 1);
            else
                t.open_binary("COM1", 1);
        });
        EXPECT_FALSE(t.is_open(1));
        // The handle DOS gave out before the raw mode call failed has to be closed again, or it
        // would stay in use with no number to close it by.
        EXPECT_EQ(t.dos.open_handles(), 0u);
    }
}

TEST_F(files_test, DevicesAreSwitchedToRawModeAndCountTheBytesHandedOver) {
    dos.add_device("C:\\COM1");
    open_binary("COM1", 1);
    ASSERT_TRUE(is_open(1));
    EXPECT_TRUE(files.find_open(1)->is_device);
    // Asks the simulated DOS itself, so the test sees that the mode was really switched and not
    // merely noted in the record.
    const DosResult<std::uint16_t> info = dos.get_device_info(files.find_open(1)->handle);
    EXPECT_NE(info.value & device_info::raw_mode, 0);
    files.seek(1, 7);
    write_at(1, 3, "ATZ");
    write_at(1, 1, "\r");
    // The length of a device is the number of bytes written to it so far, 3 for ATZ and 1 for the
    // carriage return. Neither the seek to 7 nor the positions given to the writes count towards
    // it.
    EXPECT_EQ(files.file_length(1), 4);
    EXPECT_EQ(read(1, 5), "");
    files.close_all();

    open_output("COM1", 1);
    EXPECT_FALSE(files.find_open(1)->truncate_pending);
    files.close_all();
    // The two writes are the ones made above. An output file on disk would add one more at close,
    // to cut it.
    EXPECT_EQ(dos.calls(Service::write), 2);  // no cut at close
    EXPECT_EQ(dos.open_handles(), 0u);
}

// --- Positions and transfers ----------------------------------------------------------------

// Positions are 32-bit signed: a write that would end past the last one is refused with 63
// before DOS is asked, on a device as on a disk, and the position stays as it was. (A read
// there reads what there is; files_limits_test has it.)
TEST_F(files_test, WritesEndingPastTheLastPositionRaise63) {
    dos.add_device("C:\\COM1");
    dos.add_file("C:\\DATA", "0123456789");
    open_binary("COM1", 1);
    open_binary("DATA", 2);
    const int writes = dos.calls(Service::write);
    for (const FileNumber number : {1, 2}) {
        SCOPED_TRACE(number);
        // The first byte would go to the last position and the second to one past it, which a
        // 32-bit signed position cannot hold.
        expect_run_error(63, [&] { write_at(number, INT32_MAX, "AB"); });
    }
    write_at(1, INT32_MAX, "A");  // the last position itself takes a byte
    EXPECT_EQ(dos.calls(Service::write), writes + 1);
    // Reads the record directly, because the bench's position() adds 1 and would overflow at this
    // value. The byte went to offset INT32_MAX - 1, which leaves the stored position at INT32_MAX.
    EXPECT_EQ(files.find_open(1)->position, INT32_MAX);

    files.close_all();
}

// A count the layer has no room for.
constexpr auto kTooLong = static_cast<std::int16_t>(ReadResult::capacity + 1);

TEST_F(files_test, TransfersTestTheirArgumentsInOrderBeforeAskingDos) {
    // Number 1 is open for binary, 2 for output, and 3 is free. Calls with several faults show
    // which check comes first: reading tests the number, then the mode, then a negative count,
    // then a count that is too large. Writing tests the position before the number, whereas seek
    // tests the number first, so position 0 on number 3 gives 63 from write_at and 52 from seek.
    // Empty data or a count of 0 does not skip these checks.
    const struct {
        const char* what;
        std::uint16_t expected;
        void (*action)(Bench&);
    } cases[] = {
        {"seek not open", 52, [](Bench& t) { t.files.seek(3, 0); }},
        {"seek to 0", 63, [](Bench& t) { t.files.seek(1, 0); }},
        {"seek to -1", 63, [](Bench& t) { t.files.seek(1, -1); }},
        {"seek far below", 63,
         [](Bench& t) { t.files.seek(1, std::numeric_limits<FilePosition>::min()); }},
        {"read not open", 52, [](Bench& t) { t.read(3, -1); }},
        {"read output file", 62, [](Bench& t) { t.read(2, -1); }},
        {"read output file, 0 bytes", 62, [](Bench& t) { t.read(2, 0); }},
        {"read output file, too many", 62, [](Bench& t) { t.read(2, kTooLong); }},
        {"read -1", 5, [](Bench& t) { t.read(1, -1); }},
        {"read far below", 5,
         [](Bench& t) { t.read(1, std::numeric_limits<std::int16_t>::min()); }},
        {"read beyond string space", 14, [](Bench& t) { t.read(1, kTooLong); }},
        {"write at 0, not open", 63, [](Bench& t) { t.write_at(3, 0, ""); }},
        {"write not open", 52, [](Bench& t) { t.write_at(3, 1, ""); }},
        {"write at -1 on output file", 63, [](Bench& t) { t.write_at(2, -1, "GR"); }},
        {"write output file, empty", 54, [](Bench& t) { t.write_at(2, 1, ""); }},
        {"write output file", 54, [](Bench& t) { t.write_at(2, 1, "GR"); }},
        {"write at 0, empty", 63, [](Bench& t) { t.write_at(1, 0, ""); }},
        {"length not open", 52, [](Bench& t) { t.files.file_length(3); }},
        {"length of number 0", 52, [](Bench& t) { t.files.file_length(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        t.dos.add_file("C:\\DOOR.SYS", "0123456789");
        t.open_binary("DOOR.SYS", 1);
        t.open_output("VGLX4817", 2);
        // Taken after both opens, so the comparison below covers only the call under test.
        const int calls = t.dos.total_calls();
        expect_run_error(c.expected, [&] { c.action(t); });
        EXPECT_EQ(t.dos.total_calls(), calls);
        EXPECT_EQ(t.position(1), 1);
        EXPECT_TRUE(t.is_open(2));
    }
}

TEST_F(files_test, RefusedPointerMovesRaise63AndLeaveTheFileOpen) {
    const struct {
        const char* what;
        // file_length makes three moves: one to learn where the pointer is, one to the end for the
        // length, and one back. Failing each in turn shows that a refusal at any of them raises 63
        // and keeps the file open.
        int nth;  // the refused move
        void (*action)(Bench&);
    } cases[] = {
        {"seek", 1, [](Bench& t) { t.files.seek(1, 5); }},
        {"read_bytes", 1, [](Bench& t) { t.read(1, 2); }},
        {"write_at", 1, [](Bench& t) { t.write_at(1, 2, "GR"); }},
        {"file_length, current", 1, [](Bench& t) { t.files.file_length(1); }},
        {"file_length, end", 2, [](Bench& t) { t.files.file_length(1); }},
        {"file_length, back", 3, [](Bench& t) { t.files.file_length(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        t.dos.add_file("C:\\DOOR.SYS", "0123456789");
        t.open_binary("DOOR.SYS", 1);
        t.dos.fail_call(Service::move_pointer, c.nth, refused(dos_error::invalid_function));
        expect_run_error(en::bad_record_number, [&] { c.action(t); });
        // A refused move has to stop the operation; a transfer made after it would touch the wrong
        // place in the file.
        EXPECT_EQ(t.dos.calls(Service::read) + t.dos.calls(Service::write), 0);
        EXPECT_TRUE(t.is_open(1));
        EXPECT_EQ(t.dos.open_handles(), 1u);
        EXPECT_EQ(t.text("C:\\DOOR.SYS"), "0123456789");
    }
}

TEST_F(files_test, ReadsStopAtTheEndOfTheFileWithoutAnError) {
    dos.add_file("C:\\DOOR.SYS", "0123456789");
    open_binary("DOOR.SYS", 1);
    EXPECT_EQ(read(1, 3), "012");
    EXPECT_EQ(position(1), 4);
    files.seek(1, 10);
    // Position 10 holds the last byte, so only one of the two bytes wanted comes back, and the
    // position advances by what was read, to 11, not by what was asked for.
    EXPECT_EQ(read(1, 2), "9");
    EXPECT_EQ(position(1), 11);
    EXPECT_EQ(read(1, 2), "");
    EXPECT_EQ(position(1), 11);
    // Seeking past the end is allowed. The read there returns nothing and the position stays at
    // 100 instead of falling back to the end.
    files.seek(1, 100);
    EXPECT_EQ(read(1, 2), "");
    EXPECT_EQ(position(1), 100);
}

TEST_F(files_test, ReadingNoBytesTouchesNothing) {
    dos.add_file("C:\\DOOR.SYS", "0123456789");
    open_binary("DOOR.SYS", 1);
    files.seek(1, 4);
    const int calls = dos.total_calls();
    EXPECT_EQ(read(1, 0), "");
    EXPECT_EQ(position(1), 4);
    EXPECT_EQ(dos.total_calls(), calls);
}

TEST_F(files_test, ReadsSeeEarlierWritesAndGoOnAfterThem) {
    dos.add_file("C:\\DOOR.SYS", "ABCDEFGHIJ");
    open_binary("DOOR.SYS", 1);
    write_at(1, 3, "GR");
    EXPECT_EQ(position(1), 5);
    // The write covered positions 3 and 4, so the read goes on at 5 without a seek in between.
    EXPECT_EQ(read(1, 2), "EF");
    files.seek(1, 2);
    EXPECT_EQ(read(1, 3), "BGR");
    EXPECT_EQ(text("C:\\DOOR.SYS"), "ABGREFGHIJ");
}

TEST_F(files_test, WritingNoBytesTouchesNothing) {
    dos.add_file("C:\\DOOR.SYS", "0123456789");
    open_binary("DOOR.SYS", 1);
    files.seek(1, 4);
    const int calls = dos.total_calls();
    write_at(1, 8, "");
    // The position stays at 4: with no data the write does not even move to the 8 it was given.
    EXPECT_EQ(position(1), 4);
    EXPECT_EQ(dos.total_calls(), calls);
    EXPECT_EQ(text("C:\\DOOR.SYS"), "0123456789");
}

TEST_F(files_test, FileLengthLeavesThePositionAlone) {
    dos.add_file("C:\\DOOR.SYS", "0123456789");
    open_binary("DOOR.SYS", 1);
    EXPECT_EQ(read(1, 2), "01");
    EXPECT_EQ(files.file_length(1), 10);
    EXPECT_EQ(position(1), 3);
    EXPECT_EQ(read(1, 2), "23");
    // Writes two past the last byte, so the file grows over the gap to 12 bytes and the position
    // ends at 13.
    write_at(1, 12, "X");
    EXPECT_EQ(files.file_length(1), 12);
    EXPECT_EQ(position(1), 13);
}

TEST_F(files_test, AFullDiskClosesTheFileAndFreesItsNumber) {
    dos.add_file("C:\\DOOR.SYS", "0123456789");
    open_binary("DOOR.SYS", 1);
    // DOS reports success but only one of the two bytes written, which is how a full disk shows
    // itself.
    dos.fail_call(Service::write, 1, Fault::short_write(1));
    expect_run_error(en::disk_full, [&] { write_at(1, 3, "GR"); });
    EXPECT_EQ(dos.open_handles(), 0u);
    // The number no longer has a record, so a read through it fails as it would on a number never
    // opened, and the open below can take it again.
    expect_run_error(en::bad_file_name_or_number, [&] { read(1, 1); });
    open_binary("DOOR.SYS", 1);
    EXPECT_EQ(position(1), 1);
}

TEST_F(files_test, ReadOnlyFileOpensForReadingAndRefusesWrites) {
    dos.add_file("C:\\DOOR.SYS", "0123456789", attribute::read_only);
    open_binary("DOOR.SYS", 1);
    EXPECT_EQ(read(1, 2), "01");
    expect_run_error(en::path_file_access_error, [&] { write_at(1, 4, "GR"); });
    // Reading two bytes had left the position at 3. The refused write moved it to 4 before it
    // failed, so the next read begins at the byte '3'.
    EXPECT_EQ(position(1), 4);
    EXPECT_EQ(read(1, 2), "34");
    write_at(1, 4, "");  // empty data asks DOS nothing, so nothing refuses it
    EXPECT_EQ(text("C:\\DOOR.SYS"), "0123456789");
}

TEST_F(files_test, TheSameFileOpenTwiceHasTwoPositions) {
    dos.add_file("C:\\DOOR.SYS", "0123456789");
    open_binary("DOOR.SYS", 1);
    // A different spelling of the same path, to show that the second open gets a handle and a
    // position of its own; the reads below take turns without disturbing each other.
    open_binary("door.sys", 2);
    EXPECT_EQ(read(1, 3), "012");
    EXPECT_EQ(read(2, 2), "01");
    EXPECT_EQ(read(1, 2), "34");
    EXPECT_EQ(dos.open_handles(), 2u);
}

// --- Closing ---------------------------------------------------------------------------------

TEST_F(files_test, OutputFilesAreEmptiedWhenClosed) {
    dos.add_file("C:\\VGLX4817", std::string(100, 'x'));
    open_output("VGLX4817", 1);
    open_output("NEW.DAT", 2);
    EXPECT_TRUE(files.find_open(1)->truncate_pending);
    // Opening for output does not cut the file. The old 100 bytes stay until the close, and the
    // pending flag on the record is what makes the close cut them.
    EXPECT_EQ(dos.contents("C:\\VGLX4817").size(), 100u);
    EXPECT_TRUE(dos.exists("C:\\NEW.DAT"));
    files.close_all();
    EXPECT_EQ(text("C:\\VGLX4817"), "");
    EXPECT_EQ(text("C:\\NEW.DAT"), "");
    EXPECT_FALSE(is_open(1));
    EXPECT_FALSE(is_open(2));
    EXPECT_EQ(dos.open_handles(), 0u);
}

TEST_F(files_test, BinaryFilesAreClosedUnchanged) {
    open_binary("NEW.DAT", 1);
    files.close_file(1);
    EXPECT_EQ(text("C:\\NEW.DAT"), "");
    // A cut at close would show as a write, so a count of zero proves that none is made for a
    // binary file.
    EXPECT_EQ(dos.calls(Service::write), 0);
    EXPECT_EQ(dos.open_handles(), 0u);
}

TEST_F(files_test, ClosingWhatIsNotOpenDoesNothing) {
    dos.add_file("C:\\DOOR.SYS", "0123456789");
    files.close_all();
    EXPECT_EQ(dos.total_calls(), 0);
    open_binary("DOOR.SYS", 1);
    const int calls = dos.total_calls();
    files.close_file(2);
    // Closing number 0 is silently ignored, although other calls answer the same number with 52.
    files.close_file(0);
    EXPECT_EQ(dos.total_calls(), calls);
    files.close_file(1);
    files.close_file(1);
    files.close_all();
    // Only the first close of number 1 reaches DOS; the repeated close and the close_all after it
    // find no record and ask nothing.
    EXPECT_EQ(dos.calls(Service::close), 1);
    EXPECT_EQ(dos.open_handles(), 0u);
}

// The critical-error rule of the frame, reduced to what it asks of the file layer.
class ReleasingHandler final : public CriticalErrorHandler {
public:
    explicit ReleasingHandler(FileLayer& files) : files_(files) {}
    void on_critical_error(std::uint8_t, bool) override {
        // Has to come before fail, which raises the error and so abandons the interrupted
        // operation. Releasing first is what lets the layer give up the file it was in the middle
        // of closing.
        files_.release_interrupted();
        files_.fail(en::disk_not_ready);
    }

private:
    FileLayer& files_;
};

TEST_F(files_test, ADeviceFailureWhileClosingStillClosesTheFile) {
    const struct {
        const char* what;
        bool output;
        Service service;
    } cases[] = {
        {"cutting an output file", true, Service::write},
        {"closing an output file", true, Service::close},
        {"closing a binary file", false, Service::close},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        ReleasingHandler handler(t.files);
        t.dos.set_critical_error_handler(&handler);
        t.dos.add_file("C:\\DOOR.SYS", "0123456789");
        if (c.output)
            t.open_output("DOOR.SYS", 1);
        else
            t.open_binary("DOOR.SYS", 1);
        // Planned after the open, so the fault strikes during close_file: at the cut, at the close
        // that follows a cut, or at a plain close. Unlike a refused call, it reaches the layer
        // through the handler and not as a returned error code.
        t.dos.fail_call(c.service, 1, Fault::critical(critical_code::not_ready));
        expect_run_error(en::disk_not_ready, [&] { t.files.close_file(1); });
        EXPECT_FALSE(t.is_open(1));
        EXPECT_EQ(t.dos.open_handles(), 0u);
    }
}

// --- delete_matching -------------------------------------------------------------------------

TEST_F(files_test, DeleteMatchingDeletesNormalFilesUntilOneFails) {
    using S = Service;
    using Files = std::vector<std::pair<std::string, std::uint8_t>>;
    constexpr std::uint8_t ro = attribute::read_only, hid = attribute::hidden,
                           sys = attribute::system, dir = attribute::directory;
    // Error 3 from the search gives 53, as if nothing had matched. Error 3 from a delete also
    // gives 53, while a delete refused with 5 gives 75 even when the extended code says sharing,
    // where other refused calls would give 70.
    const std::vector<PlannedFault> find_first_fails{{S::find_first, 1, refused(3)}};
    const std::vector<PlannedFault> delete_shared{{S::delete_file, 1, refused(5, 32)}};
    const std::vector<PlannedFault> second_delete_fails{{S::delete_file, 2, refused(3)}};
    const struct {
        const char* what;
        Files files;  // in C:\, with their attributes
        const char* pattern;
        std::uint16_t expected;
        // The files that must still be there afterwards. Deleting stops at the first failure and
        // does not undo what went before: with B.T read-only among A.T, B.T and C.T, A.T is gone
        // and both B.T and C.T remain.
        std::vector<std::string> left;
        std::vector<PlannedFault> faults = {};
        // Shows that a match that is open stops the deletion with 55, whatever the case of the
        // name it was opened under. Files deleted before it stay deleted.
        const char* open = nullptr;  // a name opened as number 1 first
    } cases[] = {
        {"no match", {{"A.T", 0}}, "*.D", 53, {"A.T"}},
        {"two matches", {{"A.T", 0}, {"B.T", 0}, {"C.D", 0}}, "*.T", 0, {"C.D"}},
        {"a name in lower case", {{"VGLX4817", 0}}, "vglx4817", 0, {}},
        {"hidden file only", {{"H.T", hid}}, "*.T", 53, {"H.T"}},
        {"system file only", {{"S.T", sys}}, "*.T", 53, {"S.T"}},
        {"directory only", {{"SUB", dir}}, "SUB", 53, {"SUB"}},
        {"hidden file beside a normal one", {{"A.T", 0}, {"H.T", hid}}, "*.T", 0, {"H.T"}},
        {"read-only match", {{"A.T", 0}, {"B.T", ro}, {"C.T", 0}}, "*.T", 75, {"B.T", "C.T"}},
        {"match open", {{"A.T", 0}, {"B.T", 0}, {"C.T", 0}}, "*.T", 55, {"B.T", "C.T"}, {}, "B.T"},
        {"match open in lower case", {{"A.T", 0}}, "*.T", 55, {"A.T"}, {}, "a.t"},
        {"no such directory", {{"A.T", 0}}, "\\NODIR\\*.T", 53, {"A.T"}},
        {"find first fails", {{"A.T", 0}}, "*.T", 53, {"A.T"}, find_first_fails},
        {"delete refused, sharing", {{"A.T", 0}}, "*.T", 75, {"A.T"}, delete_shared},
        {"delete fails: 3", {{"A.T", 0}, {"B.T", 0}}, "*.T", 53, {"B.T"}, second_delete_fails},
        {"bad name", {{"A.T", 0}}, "A|B", 64, {"A.T"}},
        {"pattern in a directory", {{"A.T", 0}}, "*\\A.T", 64, {"A.T"}},
        {"no such drive", {{"A.T", 0}}, "D:*.T", 68, {"A.T"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        for (const auto& [name, attributes] : c.files) {
            if ((attributes & attribute::directory) != 0)
                t.dos.add_directory("C:\\" + name);
            else
                t.dos.add_file("C:\\" + name, "data", attributes);
        }
        // Comes before the faults are planned and before the deletion, so that the open itself
        // succeeds and the record is there when the matches are checked.
        if (c.open != nullptr) t.open_binary(c.open, 1);
        t.plan(c.faults);
        expect_run_error(c.expected, [&] { t.delete_matching(c.pattern); });
        for (const auto& file : c.files) {
            const bool kept = std::find(c.left.begin(), c.left.end(), file.first) != c.left.end();
            EXPECT_EQ(t.dos.exists("C:\\" + file.first), kept) << file.first;
        }
        // The file that stopped the deletion has to stay open under its number; a failed delete
        // closes nothing.
        EXPECT_EQ(t.is_open(1), c.open != nullptr);
    }
}

TEST_F(files_test, DeleteMatchingWorksInTheCurrentDirectory) {
    work_in_bbs_directory();
    // The same name in the root and in the current directory, so a pattern resolved against the
    // wrong one would delete this file.
    dos.add_file("C:\\A.TMP", "");
    dos.add_file("C:\\BBS\\A.TMP", "");
    dos.add_file("C:\\BBS\\B.TMP", "");
    delete_matching("*.tmp");
    EXPECT_TRUE(dos.exists("C:\\A.TMP"));
    EXPECT_FALSE(dos.exists("C:\\BBS\\A.TMP"));
    EXPECT_FALSE(dos.exists("C:\\BBS\\B.TMP"));
}

}  // namespace
}  // namespace gfx
