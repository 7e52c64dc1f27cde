// A decoded file on its way to its name: its bytes go into a temporary file in the folder of the
// name, which takes the name when tapegrab is done with the file, so that the name never holds a
// half-written file of tapegrab's.
#pragma once

#include <string>
#include <sys/types.h>

#include "common/output_file.hpp"
#include "turbotape/result.hpp"

namespace tapegrab {

class StagedFile {
public:
    StagedFile() = default;
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    ~StagedFile() { discard(); }

    // A file under a name that no file has: the name is taken at once by an empty file (created
    // exclusively, mode 0644 less the umask), so that nothing else can take it while the bytes are
    // written elsewhere, and commit() puts the bytes in its place. Fails when the name exists
    // (name_taken is then set) or cannot be created; the detail is the system's reason.
    static turbotape::Result<StagedFile> create_new(const std::string& name, bool& name_taken);

    // A file that replaces whatever name leads to when it is committed (the file a symbolic link
    // leads to); a FIFO, a device or a folder is refused.
    static turbotape::Result<StagedFile> create_replacing(const std::string& name);

    int descriptor() const { return output_.descriptor(); }

    // Closes the file and puts it in place. On failure nothing of it is left.
    turbotape::Result<void> commit();

    // Removes the temporary file, and the empty file that held a new name; nothing once committed.
    void discard();

private:
    // The empty file that holds the name of a new file: removed only while it is still the one
    // created.
    struct Reservation {
        std::string name;  // empty: none
        dev_t device = 0;
        ino_t inode = 0;
    };
    bool reservation_is_in_place() const;
    void remove_reservation();

    programs::OutputFile output_;
    Reservation reservation_;  // a plain member: as an optional, GCC 12 warns falsely of it
    bool open_ = false;
};

}  // namespace tapegrab
