// Whole-file helpers. Reads and writes use POSIX calls because the atomic write needs fsync, which
// iostreams cannot do; everything else uses std::filesystem with error codes so nothing throws.
#include "platform/services/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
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

std::string writeAllBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (path.empty()) return "cannot write file: the path is empty";
    const fs::path target(path);
    if (!target.has_filename()) return "cannot write '" + path + "': the path names a folder";

    // Unique per process and per call, so concurrent writers never share a temp file.
    static std::atomic<unsigned> counter{0};
    const fs::path temp =
        target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                                "-" + std::to_string(counter.fetch_add(1)));
    auto fail = [&](const std::string& what, int err) {
        ::unlink(temp.c_str());
        return "cannot write '" + path + "': " + what + ": " + errnoText(err);
    };

    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        const int err = errno;
        return "cannot write '" + path + "': cannot create temp file '" + temp.string() +
               "': " + errnoText(err);
    }
    // Keep the permissions of a file being replaced rather than falling back to the umask default.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd.get(), old.st_mode & 07777);

    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write failed", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return fail("sync failed", errno);
    if (const int err = fd.reset(); err != 0) return fail("close failed", err);

    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) return fail("cannot replace it", ec.value());

    // Make the rename itself durable; a failure here leaves a correct file, so it is not reported.
    Fd dir(::open(target.has_parent_path() ? target.parent_path().c_str() : ".",
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

std::optional<std::vector<std::uint8_t>> readAllBytes(const std::string& path) {
    if (path.empty()) return std::nullopt;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    // Sized from the file, with one spare byte so that the end shows without growing, so that a regular
    // file arrives in one read; a file that grows meanwhile, or a pipe without a size, still reads to
    // its end.
    std::vector<std::uint8_t> out(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 0);
    std::size_t done = 0;
    for (;;) {
        if (done == out.size()) out.resize(out.size() + 64 * 1024);
        const ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

}  // namespace sk::services::files
