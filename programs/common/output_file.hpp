// An output file that appears whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/result.hpp"

namespace programs {

// The program writes into a temporary file of its own in the destination's folder, and commit()
// renames that onto the destination once the program is done with it: an existing file is
// replaced only then, and a run that fails or is stopped leaves it as it was. Two programs writing
// the same output each write their own temporary file; the last commit wins. The only file ever
// removed is the temporary one.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile() { discard(); }

    // Creates the temporary file for the output name, open for reading and writing at offset 0.
    // The destination is name itself or, when name is a symbolic link, the file it leads to (the
    // link stays and then leads to the new file). Fails with cannot_write when the destination
    // exists and is not a regular file (a FIFO, a device or a folder is never replaced), or when
    // the temporary file cannot be made in its folder. The file gets the permission bits of the
    // file it is to replace, else those of a new file: 0666 less the umask. The temporary file is
    // hidden: "." + temporary_prefix (the program's own name, say) + "-" and six random characters.
    static turbotape::Result<OutputFile> create(const std::string& name, std::string_view temporary_prefix);

    int descriptor() const { return file_.get(); }

    // Closes the file and puts it in place of the destination. On failure the temporary file is
    // removed and the destination is left as it was.
    turbotape::Result<void> commit();

    // Closes and removes the temporary file; does nothing once committed.
    void discard();

private:
    std::string destination_;
    std::string temporary_name_;
    turbotape::io::Descriptor file_;
};

}  // namespace programs
