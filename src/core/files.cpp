#include "volarion/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace volarion {

namespace fs = std::filesystem;

std::FILE* open_regular_file(const std::string& path, std::string& why, bool& missing) {
    missing = false;
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        missing = errno == ENOENT;
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        why = std::strerror(errno);
        ::close(fd);
    }
    return f;
}

bool read_regular_file(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    bool missing = false;
    std::FILE* f = open_regular_file(path, error, missing);
    if (!f) return false;
    out.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        error = std::string("cannot read: ") + std::strerror(err);
        return false;
    }
    return true;
}

std::string follow_links(const std::string& path) {
    fs::path p = path;
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) break;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) break;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p.string();
}

namespace {

// The descriptor a name of one of the process's own open streams stands
// for (/dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N, /proc/self/fd/N,
// /proc/PID/fd/N for this process), also through links to one; -1 for any
// other name. These names are links the kernel resolves to whatever the
// descriptor holds (a pipe shows as "pipe:[...]"), so they are recognised
// by name before anything follows them.
int stream_descriptor(const std::string& path) {
    fs::path p = path;
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (int hops = 0; hops < 40; ++hops) {
        const std::string s = p.lexically_normal().string();
        if (s == "/dev/stdin") return 0;
        if (s == "/dev/stdout") return 1;
        if (s == "/dev/stderr") return 2;
        for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                          std::string("/proc/thread-self/fd/"), own}) {
            if (s.size() <= prefix.size() || s.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string digits = s.substr(prefix.size());
            if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
            return std::stoi(digits);
        }
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return -1;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) return -1;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return -1;
}

// Creates a new file beside `target` under a name no other file has: the
// target's name with a random suffix, made exclusively (O_EXCL, never
// through a link), so that another writer of the same target, or a file or
// folder already lying under some temporary's name, changes nothing. The
// descriptor, or -1 with errno set; the name in `temp`.
int create_temporary(const std::string& target, mode_t mode, std::string& temp) {
    const fs::path t(target);
    const std::string folder = t.has_parent_path() ? t.parent_path().string() + "/" : std::string();
    const std::string base = "." + t.filename().string() + ".";
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t bits = 0;
        if (::getentropy(&bits, sizeof bits) != 0) bits = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(attempt) ^ reinterpret_cast<uintptr_t>(&bits);
        std::string suffix;
        for (int i = 0; i < 10; ++i, bits /= 36) suffix += kDigits[bits % 36];
        temp = folder + base + suffix + ".tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

FileReplacement::~FileReplacement() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool FileReplacement::fail(const std::string& what, int err, std::string& error) {
    failed_ = true;
    error = path_ + ": " + what + ": " + std::strerror(err);
    return false;
}

bool FileReplacement::open(const std::string& path, std::string& error, bool regular_only) {
    path_ = path;
    if (path.empty()) {
        error = "an empty file name";
        return false;
    }
    const int stream = stream_descriptor(path);
    if (regular_only && stream >= 0) {
        error = path + ": is not a regular file; not written";
        failed_ = true;
        return false;
    }
    if (stream >= 0) {
        // The caller's own stream (a pipe, a terminal or the file the shell
        // opened for it): the bytes go to it where it stands, after what
        // this process has already written there; there is no file to
        // replace.
        if (stream == 1) std::fflush(stdout);
        if (stream == 2) std::fflush(stderr);
        target_ = path;
        return adopt(::fcntl(stream, F_DUPFD_CLOEXEC, 3), error);
    }
    target_ = follow_links(path);
    mode_t mode = 0666;  // less the umask, for a new file
    bool keep_mode = false;
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail("cannot write", EISDIR, error);
        if (regular_only && !S_ISREG(st.st_mode)) {
            error = path + ": is not a regular file; not written";
            failed_ = true;
            return false;
        }
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            // A character device (/dev/null) or a named pipe takes the bytes
            // as they come: there is no file to keep whole.
            return adopt(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY), error);
        }
        if (!S_ISREG(st.st_mode)) {
            error = path + ": is not a regular file; not replaced";
            failed_ = true;
            return false;
        }
        if ((st.st_mode & 0222) == 0) {
            error = path + ": is read-only; not replaced";
            failed_ = true;
            return false;
        }
        mode = st.st_mode & 07777;
        keep_mode = true;
    }
    const int fd = create_temporary(target_, mode, temp_);
    if (fd < 0) {
        const int err = errno;
        temp_.clear();  // none was made: nothing of ours to remove
        return fail("cannot write", err, error);
    }
    if (keep_mode && ::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        return fail("cannot write", err, error);
    }
    return adopt(fd, error);
}

bool FileReplacement::adopt(int fd, std::string& error) {
    if (fd < 0) return fail("cannot write", errno, error);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        return fail("cannot write", err, error);
    }
    return true;
}

bool FileReplacement::write(const void* data, size_t size, std::string& error) {
    if (failed_ || !file_) {
        error = path_ + ": cannot write";
        return false;
    }
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) return fail("cannot write", errno, error);
    return true;
}

bool FileReplacement::commit(std::string& error) {
    if (failed_ || !file_) {
        if (error.empty()) error = path_ + ": cannot write";
        return false;
    }
    // Each step reports its own errno, taken before anything else can
    // change it, so a failure is never reported as "Success".
    if (std::fflush(file_) != 0) return fail("cannot write", errno, error);
    if (::fsync(fileno(file_)) != 0 && errno != EINVAL) return fail("cannot write", errno, error);
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) return fail("cannot write", errno, error);
    if (temp_.empty()) return true;  // written straight to a device
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("cannot replace the file", errno, error);
    temp_.clear();
    return true;
}

bool can_replace(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "an empty file name";
        return false;
    }
    if (stream_descriptor(path) >= 0) return true;
    const std::string target = follow_links(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = path + ": cannot write: " + std::strerror(EISDIR);
            return false;
        }
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return true;
        if (!S_ISREG(st.st_mode)) {
            error = path + ": is not a regular file; not replaced";
            return false;
        }
        if ((st.st_mode & 0222) == 0) {
            error = path + ": is read-only; not replaced";
            return false;
        }
    }
    // The new file is made beside the one it replaces.
    fs::path folder = fs::path(target).parent_path();
    if (folder.empty()) folder = ".";
    const std::string where = path + ": cannot write: the folder " + folder.string();
    if (::stat(folder.c_str(), &st) != 0) {
        error = where + (errno == ENOENT ? " does not exist" : std::string(": ") + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = where + " is not a folder";
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = where + " is not writable: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool replace_file(const std::string& path, const std::string& contents, std::string& error) {
    FileReplacement out;
    return out.open(path, error) && out.write(contents.data(), contents.size(), error) && out.commit(error);
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec1, ec2;
    // Links in the last part first (a link to a file not yet written is
    // the name of that file), then absolute: of a relative name none of
    // whose parts exist, weakly_canonical would give the name unchanged.
    const fs::path ca = fs::weakly_canonical(fs::absolute(follow_links(a), ec1), ec1);
    const fs::path cb = fs::weakly_canonical(fs::absolute(follow_links(b), ec2), ec2);
    if (!ec1 && !ec2 && ca == cb) return true;
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace volarion
