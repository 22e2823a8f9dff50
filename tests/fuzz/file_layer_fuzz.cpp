// Runs the file layer through arbitrary programs of operations on a simulated DOS with a few
// files, a directory, a read-only and a hidden file and a character device. Names, file
// numbers, positions and counts take any value, and DOS may fail a chosen call, so that every
// argument check and every DOS error path is reached. Each operation must complete or raise
// one of the layer's own error numbers, every resolved path must be a well-formed full DOS
// path, and the layer must never lose track of a handle.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "fuzz_require.h"
#include "run_error.h"
#include "sim_dos.h"

namespace {

using gfx::ByteView;
using gfx::FileLayer;
using gfx::FileNumber;
using gfx::FilePosition;
using gfx::ResolvedPath;
using gfx::RunError;
using gfx::test::Fault;
using gfx::test::RecordingRaiser;
using gfx::test::Service;
using gfx::test::SimDos;
namespace en = gfx::error_number;

#define REQUIRE(holds) GFX_FUZZ_REQUIRE("file layer", holds)

// Every number the layer raises; the harness's critical-error handler raises 57 as well.
constexpr std::uint16_t kLayerErrors[] = {5,  7,  14, 52, 53, 54, 55, 57, 61,
                                          62, 63, 64, 67, 68, 70, 75, 76};

bool is_layer_error(std::uint16_t code) {
    return std::find(std::begin(kLayerErrors), std::end(kLayerErrors), code) !=
           std::end(kLayerErrors);
}

// The simulated disk keeps a file in memory, so a write 2 GB into a file would allocate 2 GB,
// and so would the cut at the close of an output file that a seek has moved. Positive positions
// on disk files are folded below this; devices take any position.
constexpr FilePosition kDiskPositionLimit = 1 << 20;

FilePosition fold_for_disk(const gfx::BinaryFile* file, FilePosition position) {
    if (file == nullptr || file->is_device || position <= kDiskPositionLimit) return position;
    return 1 + position % kDiskPositionLimit;
}

// Keeps each run short; a longer program reaches nothing that a few shorter ones do not.
constexpr std::size_t kMaxOperations = 64;

// Reads the program; past its end every byte is 0.
class Program {
public:
    Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | byte() << 8);
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | static_cast<std::uint32_t>(u16()) << 16;
    }
    ByteView bytes(std::size_t n) {
        n = std::min(n, size_ - std::min(at_, size_));
        const ByteView view{data_ + at_, n};
        at_ += n;
        return view;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Names that reach the interesting parts of resolve_path and of the drive; raw bytes of the
// program reach everything else.
constexpr std::string_view kNames[] = {
    "DOOR.SYS",
    "door.sys",
    "VGLX4817",
    "C:\\DOOR.SYS",
    "C:DOOR.SYS",
    "c:/door.sys",
    "\\DOOR.SYS",
    ".\\DOOR.SYS",
    "..\\DOOR.SYS",
    "SUB\\NOTES.TXT",
    "\\SUB\\NOTES.TXT",
    "SUB\\..\\DOOR.SYS",
    "SUB\\DEEP\\..\\..\\DOOR.SYS",
    "NOTES.TXT",
    "READONLY.TXT",
    "HIDDEN.SYS",
    "\\COM1",
    "C:\\COM1",
    "*.*",
    "*",
    "VGLX????",
    "SUB\\*.TXT",
    "\\SUB\\DEEP\\*.*",
    "D:\\X",
    "D:X",
    "A:X",
    "1:X",
    "NEWFILE",
    "LONGNAMEXYZ.TEXT",
    "C:\\NOWHERE\\X",
    "",
    ".",
    "..",
    "\\",
    "C:",
    "C:\\",
    "SUB\\",
    "A.B.C",
    ".PROFILE",
    "BAD+NAME",
    "SUB\\DEEP",
};

constexpr std::string_view kDirectories[] = {"", "SUB", "SUB\\DEEP"};

// A name from the list, raw bytes of any length, or a name from the list with raw bytes after it.
std::vector<std::uint8_t> next_name(Program& program) {
    const std::uint8_t choice = program.byte();
    std::vector<std::uint8_t> name;
    if (choice % 4 != 1) {
        const std::string_view known = kNames[program.byte() % std::size(kNames)];
        name.assign(known.begin(), known.end());
    }
    if (choice % 4 >= 1) {
        // Up to 4 KB, so that names far longer than the longest path are tried too.
        const std::size_t length = program.byte() | (choice >> 4) << 8;
        const ByteView raw = program.bytes(length);
        name.insert(name.end(), raw.begin(), raw.end());
    }
    return name;
}

FileNumber next_number(Program& program) {
    const std::uint8_t choice = program.byte();
    switch (choice % 8) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 3: return 255;
        case 4: return 256;
        case 5: return -1;
        case 6: return static_cast<FileNumber>(choice >> 3);
        default: return static_cast<FileNumber>(program.u16());
    }
}

FilePosition next_position(Program& program) {
    constexpr FilePosition kEdges[] = {
        32766, 32767, 32768, 32769,
        65535, 65536, 65537, std::numeric_limits<FilePosition>::max() - 1};
    const std::uint8_t choice = program.byte();
    switch (choice % 8) {
        case 0: return 0;
        case 1: return -1;
        case 2: return 1;
        case 3: return 1 + program.byte();
        case 4: return std::numeric_limits<FilePosition>::max();
        case 5: return std::numeric_limits<FilePosition>::min();
        case 6: return static_cast<FilePosition>(program.u32());
        default: return kEdges[(choice >> 3) % std::size(kEdges)];
    }
}

std::int16_t next_count(Program& program) {
    const std::uint8_t choice = program.byte();
    switch (choice % 8) {
        case 0: return 0;
        case 1: return -1;
        case 2: return 1;
        case 3: return 2;
        case 4: return 255;
        case 5: return 256;
        case 6: return static_cast<std::int16_t>(program.u16());
        default:
            return (choice & 8) != 0 ? std::numeric_limits<std::int16_t>::max()
                                     : std::numeric_limits<std::int16_t>::min();
    }
}

Fault next_fault(Program& program) {
    // Error 0 would be a success that hands back no handle, which no DOS does.
    constexpr gfx::DosError kErrors[] = {2, 3, 4, 5, 6, 15, 18, 31, 32, 33, 82, 83};
    constexpr std::uint16_t kExtended[] = {0, 32, 33, 82};
    const std::uint8_t choice = program.byte();
    const std::uint8_t detail = program.byte();
    switch (choice % 3) {
        case 0:
            return Fault::error_of(kErrors[detail % std::size(kErrors)],
                                   kExtended[(detail >> 4) % std::size(kExtended)]);
        case 1: return Fault::short_write(detail % 4);
        default: return Fault::critical(detail % 16, (choice & 8) != 0);
    }
}

// Stands in for the frame's critical-error rule: the open or close in progress lets go of its
// handle, and the DOS call is left by raising.
class RaisingHandler final : public gfx::CriticalErrorHandler {
public:
    explicit RaisingHandler(FileLayer& files) : files_(files) {}
    void on_critical_error(std::uint8_t, bool) override {
        files_.release_interrupted();
        files_.fail(en::device_io_error);
    }

private:
    FileLayer& files_;
};

bool is_forbidden(std::uint8_t b) {
    return b < 32 ||
           std::string_view("\"+,:;<=>[]|/").find(static_cast<char>(b)) != std::string_view::npos;
}

bool has_wildcard(ByteView bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](std::uint8_t b) { return b == '*' || b == '?'; });
}

// A full path: drive letter, ':', '\', then components in DOS's eight-plus-three form, upper
// case, with no "." or ".." left and wildcards only in the last one. The name is a pattern when
// its own last component holds one, even where shortening the component has cut it off.
void check_resolved(ByteView name, const ResolvedPath& resolved) {
    const ByteView path = resolved.path.view();
    REQUIRE(path.size() >= 3 && path.size() <= gfx::kMaxPathBytes);
    REQUIRE(path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':' && path[2] == '\\');
    for (std::uint8_t b : path) REQUIRE(b < 'a' || b > 'z');
    for (std::uint8_t b : path.subspan(3)) REQUIRE(b == '\\' || !is_forbidden(b));

    REQUIRE(resolved.last_component >= 3 && resolved.last_component <= path.size());
    REQUIRE(path[resolved.last_component - 1] == '\\');
    bool wildcard_in_last = false;
    std::size_t start = 3;
    while (path.size() > 3 && start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && path[end] != '\\') ++end;
        const ByteView component = path.subspan(start, end - start);
        const bool last = end == path.size();
        REQUIRE(!component.empty());
        REQUIRE(component[0] != '.');  // which also rules out "." and ".."
        const std::size_t dots = std::count(component.begin(), component.end(), '.');
        REQUIRE(dots <= 1);
        const auto dot = std::find(component.begin(), component.end(), '.');
        REQUIRE(dot - component.begin() <= 8);
        REQUIRE(dots == 0 || component.end() - dot - 1 <= 3);
        const bool wildcard = has_wildcard(component);
        REQUIRE(last || !wildcard);
        if (last) {
            REQUIRE(start == resolved.last_component);
            wildcard_in_last = wildcard;
        }
        start = end + 1;
    }
    REQUIRE(!wildcard_in_last || resolved.is_pattern);
    std::size_t last_of_name = name.size();
    while (last_of_name > 0 && name[last_of_name - 1] != '\\' && name[last_of_name - 1] != '/')
        --last_of_name;
    REQUIRE(resolved.is_pattern == has_wildcard(name.subspan(last_of_name)));
}

std::size_t open_records(const FileLayer& files) {
    std::size_t n = 0;
    for (int number = 1; number <= 255; ++number)
        if (files.find_open(static_cast<FileNumber>(number)) != nullptr) ++n;
    return n;
}

class Harness {
public:
    Harness() : files_(dos_, raiser_), critical_(files_) {
        dos_.add_directory("C:\\SUB");
        dos_.add_directory("C:\\SUB\\DEEP");
        dos_.add_file("C:\\DOOR.SYS", std::string("COM1:\r\n38400\r\n8\r\n1\r\nRIP\r\n"));
        dos_.add_file("C:\\VGLX4817", std::string());
        dos_.add_file("C:\\NOTES.TXT", std::string("notes in the root\r\n"));
        dos_.add_file("C:\\SUB\\NOTES.TXT", std::string("notes below\r\n"));
        dos_.add_file("C:\\SUB\\DEEP\\DATA.BIN", std::string("\0\1\2\3", 4));
        dos_.add_file("C:\\READONLY.TXT", std::string("keep"), gfx::attribute::read_only);
        dos_.add_file("C:\\HIDDEN.SYS", std::string("hide"), gfx::attribute::hidden);
        dos_.add_device("C:\\COM1");
        dos_.set_critical_error_handler(&critical_);
    }

    void run(Program& program) {
        const std::string_view directory = kDirectories[program.byte() % std::size(kDirectories)];
        dos_.set_current_directory(std::string(directory));
        for (std::size_t n = 0; n < kMaxOperations && !program.done(); ++n) step(program);
        finish();
    }

private:
    // One operation; the expected error is the one its argument checks must give, which no DOS
    // call can come before.
    void step(Program& program) {
        const std::uint8_t operation = program.byte();
        std::optional<std::uint16_t> expected;
        const auto attempt = [&](auto&& body) {
            raiser_.last = 0;
            try {
                body();
                REQUIRE(!expected);
            } catch (const RunError& error) {
                if (!is_layer_error(error.code))
                    std::fprintf(stderr, "file layer: operation %u raised %u\n", operation % 12,
                                 error.code);
                REQUIRE(is_layer_error(error.code));
                REQUIRE(error.code == raiser_.last);
                if (expected && error.code != *expected)
                    std::fprintf(stderr, "file layer: operation %u raised %u, not %u\n",
                                 operation % 12, error.code, *expected);
                REQUIRE(!expected || error.code == *expected);
            } catch (...) {
                std::fprintf(stderr, "file layer: operation %u threw something else\n",
                             operation % 12);
                __builtin_trap();
            }
            if (dos_.open_handles() != open_records(files_))
                std::fprintf(stderr, "file layer: %zu handles open, %zu records\n",
                             dos_.open_handles(), open_records(files_));
            REQUIRE(dos_.open_handles() == open_records(files_));
        };

        switch (operation % 12) {
            case 0: {
                const std::vector<std::uint8_t> name = next_name(program);
                attempt([&] { resolve_and_check(name); });
                break;
            }
            case 1:
            case 2: {
                const std::vector<std::uint8_t> name = next_name(program);
                const FileNumber number = next_number(program);
                if (name.empty()) expected = en::bad_file_name_or_number;
                attempt([&] {
                    if (operation % 12 == 1)
                        files_.open_binary(name, number);
                    else
                        files_.open_output(name, number);
                });
                break;
            }
            case 3: {
                const FileNumber number = next_number(program);
                attempt([&] { files_.close_file(number); });
                break;
            }
            case 4: attempt([&] { files_.close_all(); }); break;
            case 5: {
                const FileNumber number = next_number(program);
                const gfx::BinaryFile* file = files_.find_open(number);
                const FilePosition position = fold_for_disk(file, next_position(program));
                if (file == nullptr)
                    expected = en::bad_file_name_or_number;
                else if (!file->is_device && position <= 0)
                    expected = en::bad_record_number;
                attempt([&] { files_.seek(number, position); });
                break;
            }
            case 6: {
                const FileNumber number = next_number(program);
                const std::int16_t count = next_count(program);
                const gfx::BinaryFile* file = files_.find_open(number);
                if (file == nullptr)
                    expected = en::bad_file_name_or_number;
                else if (file->kind == gfx::FileKind::output)
                    expected = en::input_past_end;
                else if (count < 0)
                    expected = en::illegal_function_call;
                else if (count > static_cast<int>(gfx::kStringSpace))
                    expected = en::out_of_string_space;
                attempt([&] { read_and_check(number, count); });
                break;
            }
            case 7: {
                const FileNumber number = next_number(program);
                const gfx::BinaryFile* file = files_.find_open(number);
                const FilePosition position = fold_for_disk(file, next_position(program));
                const ByteView data = program.bytes(program.byte() % 16);
                if (position <= 0)
                    expected = en::bad_record_number;
                else if (file == nullptr)
                    expected = en::bad_file_name_or_number;
                else if (file->kind == gfx::FileKind::output)
                    expected = en::bad_file_mode;
                attempt([&] { write_and_check(number, position, data); });
                break;
            }
            case 8: {
                const FileNumber number = next_number(program);
                if (files_.find_open(number) == nullptr) expected = en::bad_file_name_or_number;
                attempt([&] { length_and_check(number); });
                break;
            }
            case 9: {
                const std::vector<std::uint8_t> pattern = next_name(program);
                attempt([&] { files_.delete_matching(pattern); });
                break;
            }
            case 10: {
                const auto service =
                    static_cast<Service>(program.byte() % static_cast<int>(Service::count));
                const int nth = dos_.calls(service) + 1 + program.byte() % 3;
                dos_.fail_call(service, nth, next_fault(program));
                break;
            }
            default: {
                constexpr std::uint8_t kMajors[] = {2, 3, 5};
                files_.set_dos_major(kMajors[program.byte() % std::size(kMajors)]);
                break;
            }
        }
    }

    void resolve_and_check(ByteView name) {
        const ResolvedPath resolved = files_.resolve_path(name);
        check_resolved(name, resolved);
        // A resolved path names the same file: resolving it again changes nothing.
        if (resolved.path.size() > 3) {
            const ResolvedPath again = files_.resolve_path(resolved.path);
            check_resolved(resolved.path, again);
            REQUIRE(gfx::same_bytes(again.path, resolved.path));
        }
    }

    // While DOS behaves, a read gives exactly the bytes on disk at the record's position.
    void read_and_check(FileNumber number, std::int16_t count) {
        const bool sound = !dos_.fault_hit();
        const gfx::BinaryFile* file = files_.find_open(number);
        const std::int32_t before = file != nullptr ? file->position : 0;
        const gfx::ReadResult got = files_.read_bytes(number, count);
        REQUIRE(file != nullptr);  // it completed, so the number was open
        REQUIRE(static_cast<int>(got.size()) <= std::max<int>(count, 0));
        if (!sound || dos_.fault_hit() || file->is_device) return;
        const SimDos::Bytes& disk = dos_.contents(gfx::test::as_string(file->path));
        const std::size_t from =
            std::min<std::size_t>(static_cast<std::size_t>(before), disk.size());
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(count), disk.size() - from);
        REQUIRE(got.size() == n);
        REQUIRE(std::equal(got.view().begin(), got.view().end(), disk.begin() + from));
        REQUIRE(std::int64_t{file->position} ==
                std::int64_t{before} + static_cast<std::int64_t>(n));
    }

    void write_and_check(FileNumber number, FilePosition position, ByteView data) {
        const bool sound = !dos_.fault_hit();
        const gfx::BinaryFile* file = files_.find_open(number);
        const std::int32_t before = file != nullptr ? file->position : 0;
        files_.write_at(number, position, data);
        REQUIRE(file != nullptr);  // it completed, so the number was open
        if (data.empty()) {
            REQUIRE(file->position == before);
            return;
        }
        // Where the end of the data lies beyond the 32-bit range the position cannot show it;
        // how the layer deals with that is its own affair, as long as it stays defined.
        const std::int64_t end =
            std::int64_t{position} - 1 + static_cast<std::int64_t>(data.size());
        if (end <= std::numeric_limits<std::int32_t>::max()) REQUIRE(file->position == end);
        if (!sound || dos_.fault_hit() || file->is_device) return;
        const SimDos::Bytes& disk = dos_.contents(gfx::test::as_string(file->path));
        const std::size_t from = static_cast<std::size_t>(position - 1);
        REQUIRE(disk.size() >= from + data.size());
        REQUIRE(std::equal(data.begin(), data.end(), disk.begin() + from));
    }

    void length_and_check(FileNumber number) {
        const bool sound = !dos_.fault_hit();
        const gfx::BinaryFile* file = files_.find_open(number);
        const std::int32_t before = file != nullptr ? file->position : 0;
        const std::int32_t length = files_.file_length(number);
        REQUIRE(file != nullptr);  // it completed, so the number was open
        REQUIRE(file->position == before);
        if (!sound || dos_.fault_hit() || file->is_device) return;
        REQUIRE(static_cast<std::size_t>(length) ==
                dos_.contents(gfx::test::as_string(file->path)).size());
    }

    // As the end of a program does: close_all until it gets through, then nothing may be open.
    void finish() {
        for (int attempt = 0; attempt < 16; ++attempt) {
            try {
                files_.close_all();
                break;
            } catch (const RunError& error) {
                REQUIRE(is_layer_error(error.code));
            }
        }
        REQUIRE(open_records(files_) == 0);
        if (dos_.open_handles() != 0)
            std::fprintf(stderr, "file layer: %zu handles open at the end\n", dos_.open_handles());
        REQUIRE(dos_.open_handles() == 0);
    }

    SimDos dos_;
    RecordingRaiser raiser_;
    FileLayer files_;
    RaisingHandler critical_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Program program(data, size);
    Harness harness;
    harness.run(program);
    return 0;
}
