// Careful file access for the cartridge, its save file and every output of
// the front ends: only regular files are read, and a file is replaced only
// by a complete new one, never left half written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace volarion {

// Opens path for binary reading when it is a regular file (a link is
// followed). A FIFO is opened without waiting for a writer and refused, as
// is a directory or a device. On failure returns null with the reason in
// `why` ("is a directory", "is not a regular file" or the system's reason)
// and sets `missing` when nothing exists under that name.
std::FILE* open_regular_file(const std::string& path, std::string& why, bool& missing);

// Reads a whole regular file (refused as open_regular_file refuses) into
// out; false with the reason in error.
bool read_regular_file(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// The file a path names once symbolic links in its last part are followed;
// the path itself when it is no link.
std::string follow_links(const std::string& path);

// Replaces a file with new contents. The contents go to a temporary file
// beside the real one (beside a link's target, for a link), created
// exclusively under a name with a random suffix (".NAME.XXXXXXXXXX.tmp"),
// which is renamed over it only once written, flushed and closed without
// error, so a full disk or a crash leaves the old file whole and no partial
// one behind, two writers of one file at once leave one of their two
// complete files, and nothing lying under a temporary's name is touched. An
// existing file keeps its permission bits; one with no write permission at
// all (made read-only by its owner) is not replaced, nor is anything but a
// regular file, except a character device such as /dev/null, a named pipe
// and the process's own streams (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N: a pipe, a terminal or the file the shell opened), which
// are written directly. Errors name the file and the system's reason.
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();  // removes the temporary file unless committed

    // Starts the replacement of path; false with the reason in error. With
    // regular_only (the app's own files: settings, state slots), a stream,
    // device or named pipe is refused too, never opened: only a regular
    // file is written, also through a link.
    bool open(const std::string& path, std::string& error, bool regular_only = false);
    std::FILE* file() const { return file_; }
    // Writes bytes; false with the reason in error.
    bool write(const void* data, size_t size, std::string& error);
    // Finishes the new file and renames it over the old one.
    bool commit(std::string& error);
    // The file that is replaced (the link's target for a link).
    const std::string& target() const { return target_; }

private:
    bool fail(const std::string& what, int err, std::string& error);
    // Takes an open descriptor (or the failure of opening one, fd < 0) as
    // the file written; closes it when no stream can be made of it.
    bool adopt(int fd, std::string& error);

    std::string path_;
    std::string target_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// Whether a FileReplacement could write `path`, checked without writing
// anything: the process's own streams (/dev/stdout, ...), devices and named
// pipes are written directly; any other name must not be a folder, a file
// of that name must be regular and not read-only, and the folder it is
// written in must exist, be a folder and be writable. False with
// "PATH: reason" in error.
bool can_replace(const std::string& path, std::string& error);

// Writes a whole file through a FileReplacement.
bool replace_file(const std::string& path, const std::string& contents, std::string& error);

// The same file under two names: compares the resolved paths and, for files
// that exist, device and inode (hard links).
bool same_file(const std::string& a, const std::string& b);

}  // namespace volarion
