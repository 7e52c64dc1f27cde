/*
 * Keeps one temporary folder for the process and the file helpers built on it. Its path lives in a
 * single static string that scratch_dir() fills on first use; the other helpers reach the folder
 * through that call, so they need no setup beforehand. Errors in creating, writing or listing end
 * in fail(), which does not return.
 */
#include "fuzz/scratch.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "turbotape/io/descriptor.hpp"

namespace fuzz {

namespace {

std::string folder;

// Runs at a normal exit; after a crash the folder stays for inspection.
void remove_scratch()
{
    if (folder.empty()) return;
    clear_scratch();
    ::rmdir(folder.c_str());
}

}  // namespace

const std::string& scratch_dir()
{
    if (!folder.empty()) return folder;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : P_tmpdir) + "/turbotape-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a scratch folder from " + pattern);
    // mkdtemp() has replaced the X's in place, so pattern now names the real folder; setting it
    // only after success keeps a non-empty folder meaning one that was created.
    folder = pattern;
    std::atexit(remove_scratch);
    return folder;
}

std::string scratch_path(const std::string& name) { return scratch_dir() + "/" + name; }

void write_scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    std::string path = scratch_path(name);
    turbotape::io::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // With size 0 write_all is skipped and the file is left empty.
    if (!fd.is_open() || (size > 0 && !turbotape::io::write_all(fd.get(), data, size)) || !fd.reset())
        fail("cannot write " + path);
}

std::vector<std::string> scratch_files()
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(scratch_dir().c_str());
    if (dir == nullptr) fail("cannot read " + scratch_dir());
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void clear_scratch()
{
    // The names are collected before the first unlink, so the folder does not change while it is
    // being read.
    for (const std::string& name : scratch_files()) ::unlink(scratch_path(name).c_str());
}

void silence_standard_streams()
{
    int null_in = ::open("/dev/null", O_RDONLY);
    int null_out = ::open("/dev/null", O_WRONLY);
    if (null_in < 0 || null_out < 0 || ::dup2(null_in, 0) < 0 || ::dup2(null_out, 1) < 0)
        fail("cannot redirect the standard streams to /dev/null");
    ::close(null_in);
    ::close(null_out);
}

void fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    std::fflush(stderr);
    // abort() runs no atexit handlers, so remove_scratch is skipped.
    std::abort();
}

}  // namespace fuzz
