// A DOS that passes every call on to another one. A test that watches or changes a few calls
// derives from it and overrides only those.
#pragma once

#include "dos.h"

namespace gfx::test {

// Holds no state besides the reference to the inner DOS. An override in a derived class sees the
// calls made through this object, not those the inner DOS makes on itself.
class ForwardingDos : public Dos {
public:
    // The inner DOS is borrowed, not owned, and must outlive this object.
    explicit ForwardingDos(Dos& inner) : inner_(inner) {}

    DosVersion version() override { return inner_.version(); }
    CriticalErrorHandler* critical_error_handler() override {
        return inner_.critical_error_handler();
    }
    void set_critical_error_handler(CriticalErrorHandler* handler) override {
        // The handler is stored and read back through the inner DOS, so there is no second copy
        // here to keep in step.
        inner_.set_critical_error_handler(handler);
    }
    bool break_checking() override { return inner_.break_checking(); }
    void set_break_checking(bool on) override { inner_.set_break_checking(on); }
    void disk_reset() override { inner_.disk_reset(); }
    void console_output(std::uint8_t byte) override { inner_.console_output(byte); }
    void screen_write(ByteView text) override { inner_.screen_write(text); }
    void screen_newline() override { inner_.screen_newline(); }
    std::uint16_t screen_columns() override { return inner_.screen_columns(); }
    std::uint16_t screen_column() override { return inner_.screen_column(); }
    void wait_for_key() override { inner_.wait_for_key(); }
    void end_process(std::uint8_t exit_code) override { inner_.end_process(exit_code); }

    std::uint8_t current_drive() override { return inner_.current_drive(); }
    DosError current_directory(std::uint8_t drive, DirectoryName& directory) override {
        return inner_.current_directory(drive, directory);
    }

    DosResult<Handle> open_file(ByteView path, AccessCode access) override {
        // Handles are the inner DOS's own, passed back unchanged. A derived class that makes up a
        // handle must also override the calls that take one, or the inner DOS will be given a
        // number it did not issue.
        return inner_.open_file(path, access);
    }
    DosResult<Handle> create_file(ByteView path) override { return inner_.create_file(path); }
    DosError close_handle(Handle handle) override { return inner_.close_handle(handle); }
    DosResult<std::uint16_t> read(Handle handle, std::uint8_t* bytes,
                                  std::uint16_t count) override {
        return inner_.read(handle, bytes, count);
    }
    DosResult<std::uint16_t> write(Handle handle, const std::uint8_t* bytes,
                                   std::uint16_t count) override {
        return inner_.write(handle, bytes, count);
    }
    DosResult<std::uint32_t> move_pointer(Handle handle, std::int32_t offset,
                                          SeekOrigin origin) override {
        return inner_.move_pointer(handle, offset, origin);
    }
    DosResult<std::uint16_t> get_device_info(Handle handle) override {
        return inner_.get_device_info(handle);
    }
    DosError set_device_info(Handle handle, std::uint16_t info) override {
        return inner_.set_device_info(handle, info);
    }

    // The caller's record itself is passed on, by reference. A derived class that answers searches
    // on its own has to override this as well to learn which record to fill.
    void set_transfer_area(FindRecord& record) override { inner_.set_transfer_area(record); }
    DosError find_first(ByteView pattern, std::uint8_t attributes) override {
        return inner_.find_first(pattern, attributes);
    }
    DosError find_next() override { return inner_.find_next(); }
    DosError delete_file(ByteView path) override { return inner_.delete_file(path); }

    // Asks the inner DOS, which knows nothing of an error that a derived class invents; such a
    // class must override this too if its callers look at the extended error.
    std::uint16_t extended_error() override { return inner_.extended_error(); }

private:
    Dos& inner_;
};

}  // namespace gfx::test
