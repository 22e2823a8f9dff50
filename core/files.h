// The file layer: the few file operations the programs perform, each of which completes or
// raises a numbered RunError. Files are unbuffered: every read and write goes to DOS at once.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "bytes.h"
#include "dos.h"
#include "run_error.h"

namespace gfx {

using FileNumber = std::int16_t;
using FilePosition = std::int32_t;  // 1-based at the interface

inline constexpr std::size_t kMaxPathBytes = 129;
using DosPath = FixedBytes<kMaxPathBytes>;

struct ResolvedPath {
    DosPath path;                    // full, upper case, e.g. "C:\DOOR.SYS"
    std::size_t last_component = 0;  // where the last component begins in path
    bool is_pattern = false;         // the last component holds * or ?
};

enum class FileKind : std::uint8_t { binary, output };

struct BinaryFile {
    std::uint8_t number = 0;  // 0 marks a free slot of the table
    FileKind kind = FileKind::binary;
    Handle handle = 0;
    bool is_device = false;
    bool truncate_pending = false;
    std::uint32_t device_bytes = 0;
    std::int32_t position = 0;  // 0-based offset of the next transfer
    DosPath path;
};

// The room a read result may take; a larger count is "Out of string space".
inline constexpr std::size_t kStringSpace = 255;
using ReadResult = FixedBytes<kStringSpace>;

// What of an open file its host holds in memory, in 1-based positions: the bytes at
// [first, readable_end) are the file's, and those at [write_first, write_end), which lie among
// them, may be written over in memory. A caller that makes many one-byte transfers may make
// those that lie wholly inside as copies here, then tell the layer with made_in_window where
// the last of them left the file; the outcome is that of the same transfers through the
// layer. Empty when the host holds none of the file.
struct FileWindow {
    std::uint8_t* bytes = nullptr;  // the byte at `first`
    FilePosition first = 0;
    FilePosition readable_end = 0;
    FilePosition write_first = 0;
    FilePosition write_end = 0;
    std::uint8_t& at(FilePosition position) const { return bytes[position - first]; }
};

class FileLayer {
public:
    // Room for a few open files; the programs themselves never hold more than one.
    static constexpr std::size_t table_size = 4;

    FileLayer(Dos& dos, ErrorRaiser& raiser) : dos_(dos), raiser_(raiser) {
        view_ = dos.transfer_view();
    }

    // The DOS major version recorded at start-up decides how access errors are told apart.
    void set_dos_major(std::uint8_t major) { dos_major_ = major; }
    std::uint8_t dos_major() const { return dos_major_; }

    ResolvedPath resolve_path(ByteView name);

    void open_binary(ByteView name, FileNumber number);
    void open_output(ByteView name, FileNumber number);
    void close_file(FileNumber number);
    void close_all();
    void seek(FileNumber number, FilePosition position);
    ReadResult read_bytes(FileNumber number, std::int16_t count);
    void write_at(FileNumber number, FilePosition position, ByteView data);
    std::int32_t file_length(FileNumber number);

    // The window of a file open for binary transfers; empty for any other.
    FileWindow window_of(FileNumber number);
    // Transfers made in the file's window: the bytes at [written_first, written_end) were
    // written, and the file's next transfer is at `next`.
    void made_in_window(FileNumber number, FilePosition next, FilePosition written_first,
                        FilePosition written_end);
    void delete_matching(ByteView pattern);

    // For the critical-error rule: a device failed inside an open or a close, so the handle
    // that operation held is closed and its record dropped before the failure is raised.
    void release_interrupted();

    // Raises through the frame; the drop-file operations use it for their own error.
    [[noreturn]] void fail(std::uint16_t code) {
        raiser_.raise(code);
        __builtin_unreachable();  // g++ does not carry noreturn through a virtual call
    }

    const BinaryFile* find_open(FileNumber number) const;

private:
    BinaryFile* record_of(FileNumber number);
    BinaryFile* record_with_path(ByteView path);
    ResolvedPath resolve_for_open(ByteView name, FileNumber number);
    Handle open_binary_handle(const ResolvedPath& resolved);
    Handle open_output_handle(const ResolvedPath& resolved);
    Handle create_then_reopen(const ResolvedPath& resolved, AccessCode access,
                              std::uint16_t other_create_error, DosError& reopen_error);
    void add_record(FileKind kind, std::uint8_t number, Handle handle, const DosPath& path);
    void close_record(BinaryFile& file);
    void remove_record(BinaryFile& file);
    void move_to(const BinaryFile& file, std::int32_t offset);
    static bool ends_in_range(std::int32_t offset, std::size_t count);
    // Where the view holds the file's bytes [offset, offset + count): their place in it.
    bool in_view(const BinaryFile& file, std::int32_t offset, std::size_t count,
                 std::uint32_t& from) const;
    bool writable_in_view(const BinaryFile& file, std::int32_t offset, std::size_t count,
                          std::uint32_t& from) const;
    bool view_holds(const BinaryFile& file) const {
        return view_ != nullptr && view_->handle == file.handle;
    }
    void set_view_pointer(const BinaryFile& file) const {
        *view_->pointer = static_cast<std::uint32_t>(file.position);
    }
    std::uint16_t access_error(bool is_device);
    [[noreturn]] void raise_access_error(bool is_device) { fail(access_error(is_device)); }

    // The small members before the tables, which would push them to long offsets.
    Dos& dos_;
    ErrorRaiser& raiser_;
    std::uint8_t dos_major_ = 5;

    // What an open or close in progress holds, for release_interrupted.
    bool handle_in_flight_ = false;
    Handle in_flight_handle_ = 0;
    BinaryFile* closing_ = nullptr;

    std::array<BinaryFile, table_size> open_files_{};
    FindRecord find_record_{};
    // The host's window, null when it has none.
    TransferView* view_;
};

// A raise skips the frames of the file operations and runs no destructor on their way.
static_assert(std::is_trivially_destructible_v<FileLayer>);
static_assert(std::is_trivially_destructible_v<ResolvedPath>);
static_assert(std::is_trivially_destructible_v<ReadResult>);
static_assert(std::is_trivially_destructible_v<DosResult<std::uint32_t>>);

}  // namespace gfx
