// Whole-file helpers. Reads and writes use POSIX calls because the atomic write needs fsync, which
// iostreams cannot do; everything else uses std::filesystem with error codes so nothing throws.
#include "platform/services/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace sk::services::files {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Closes the descriptor on every path out of a function.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close can be reported; returns 0 or the errno.
    int reset() {
        int err = 0;
        if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
        fd_ = -1;
        return err;
    }

  private:
    int fd_;
};

}  // namespace

bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool directoryExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string createDirectories(const std::string& path) {
    if (path.empty()) return "cannot create folder: the path is empty";
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories reports success for some existing non-folders, so check the outcome itself.
    if (!ec && fs::is_directory(path, ec)) return {};
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return "cannot create folder '" + path + "': " + ec.message();
}

std::string directoryName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    p.resize(slash);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p.empty() ? "/" : p;
}

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {
    if (path_.empty()) {
        error_ = "cannot write file: the path is empty";
        return;
    }
    const fs::path target(path_);
    if (!target.has_filename()) {
        error_ = "cannot write '" + path_ + "': the path names a folder";
        return;
    }
    // Created exclusively and never through a link: a file or link planted at the name makes the
    // open fail, and another unpredictable name is tried. The number is random so that names
    // cannot be planted ahead.
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    int err = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const unsigned n = (seed ^ (counter.fetch_add(1) * 2654435761u)) % 1000000000u;
        temp_ = (target.parent_path() /
                 ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n)))
                    .string();
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        err = errno;
        if (err != EEXIST) break;
    }
    if (fd_ < 0) {
        error_ = "cannot write '" + path_ + "': cannot create temp file '" + temp_ + "': " + errnoText(err);
        temp_.clear();
        return;
    }
    // Keep the permissions of a file being replaced rather than falling back to the umask default.
    struct stat old {};
    if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd_, old.st_mode & 07777);
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool PendingFile::fail(const std::string& what, int err) {
    if (error_.empty()) error_ = "cannot write '" + path_ + "': " + what + ": " + errnoText(err);
    return false;
}

bool PendingFile::write(std::span<const std::uint8_t> bytes) {
    if (!error_.empty() || fd_ < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write failed", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool PendingFile::sync() {
    if (synced_) return error_.empty();
    if (!error_.empty() || fd_ < 0) return false;
    if (::fsync(fd_) != 0) return fail("sync failed", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("close failed", errno);
    synced_ = true;
    return true;
}

bool PendingFile::commit() {
    if (!sync()) return false;
    if (committed_) return true;
    std::error_code ec;
    fs::rename(temp_, path_, ec);
    if (ec) return fail("cannot replace it", ec.value());
    committed_ = true;
    // Make the rename itself durable; a failure here leaves a correct file, so it is not reported.
    const fs::path target(path_);
    Fd dir(::open(target.has_parent_path() ? target.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

std::string writeAllBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    PendingFile file(path);
    file.write(bytes) && file.commit();
    return file.error();
}

std::vector<std::string> removeStaleTemps(const std::string& folder) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // ".<name>.tmp-<pid>-<n>"
        const auto tmp = name.rfind(".tmp-");
        if (name.size() < 2 || name[0] != '.' || tmp == std::string::npos || tmp == 0) continue;
        const auto dash = name.find('-', tmp + 5);
        if (dash == std::string::npos || dash == tmp + 5 || dash + 1 == name.size()) continue;
        const std::string pidText = name.substr(tmp + 5, dash - tmp - 5), nText = name.substr(dash + 1);
        if (pidText.find_first_not_of("0123456789") != std::string::npos ||
            nText.find_first_not_of("0123456789") != std::string::npos || pidText.size() > 9)
            continue;
        const auto pid = static_cast<pid_t>(std::stol(pidText));
        // Another process still writing keeps its file; ESRCH means the writer is gone.
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code removeError;
        if (it->is_regular_file(removeError) && fs::remove(it->path(), removeError)) removed.push_back(it->path().string());
    }
    return removed;
}

std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t limit,
                                                         std::string& error) {
    if (path.empty()) {
        error = "cannot read a file: the path is empty";
        return std::nullopt;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer; on a regular file
    // it changes nothing.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        error = "cannot open '" + path + "': " + errnoText(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = "cannot read '" + path + "': " + errnoText(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                           : S_ISFIFO(st.st_mode) ? "a pipe (FIFO)"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                           : S_ISSOCK(st.st_mode)                      ? "a socket"
                                                                       : "not a regular file";
        error = "'" + path + "' is " + kind + ", not a regular file";
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > limit) {
        error = "'" + path + "' is " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
                " accepted";
        return std::nullopt;
    }
    // One spare byte shows the end without a second read; a file that grows meanwhile still reads
    // to its end, up to the limit.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == out.size()) {
            if (out.size() > limit) {
                error = "'" + path + "' grew past the " + std::to_string(limit) + " bytes accepted while being read";
                return std::nullopt;
            }
            out.resize(std::min(out.size() + 64 * 1024, limit + 1));
        }
        const ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot read '" + path + "': " + errnoText(errno);
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

std::optional<std::vector<std::uint8_t>> readAllBytes(const std::string& path) {
    std::string ignored;
    return readRegularFile(path, kDefaultReadLimit, ignored);
}

}  // namespace sk::services::files
