// URL fetching: parse the URL, then read a file or a zip entry in chunks so that cancelling from the
// destructor takes effect within one chunk.
#include "platform/core/in_flight.h"
#include "platform/core/shared_library.h"
#include "platform/core/thread_name.h"
#include "platform/services/text.h"
#include "platform/services/url_fetch.h"
#include "platform/services/files.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace sk::services {

namespace fs = std::filesystem;

namespace {

// Bytes asked for in one read, 262144. A cancel has to wait for the read in progress, so a larger
// value means fewer calls but a longer wait in the destructor.
constexpr std::size_t kChunk = 256 * 1024;

// libzip is loaded on the first archive read, not at every start: only the Android layout reads
// archives, and with libzip come libcrypto and libbz2 (about 2.5 ms and 1.7 MB of each start).
struct Zip {
    // decltype takes each signature from zip.h without referring to the function itself, so the
    // pointers keep the header's types and these members need no libzip at link time.
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_error_init_with_code) errorInitWithCode = nullptr;
    decltype(&::zip_error_strerror) errorStrerror = nullptr;
    decltype(&::zip_error_fini) errorFini = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_name_locate) nameLocate = nullptr;
    decltype(&::zip_stat_init) statInit = nullptr;
    decltype(&::zip_stat_index) statIndex = nullptr;
    decltype(&::zip_fopen_index) fopenIndex = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_file_strerror) fileStrerror = nullptr;
    std::string missing;  // why it cannot be used; empty when it can

    static const Zip& get() {
        // Several workers may arrive here together: C++ lets one of them run load() while the
        // others wait, and later calls reuse the result.
        static const Zip zip = load();
        return zip;
    }

private:
    static Zip load() {
        SharedLibrary lib("libzip.so.4");  // the soname of Debian's libzip4
        Zip z;
        lib.bind(z.open, "zip_open");
        lib.bind(z.errorInitWithCode, "zip_error_init_with_code");
        lib.bind(z.errorStrerror, "zip_error_strerror");
        lib.bind(z.errorFini, "zip_error_fini");
        lib.bind(z.discard, "zip_discard");
        lib.bind(z.nameLocate, "zip_name_locate");
        lib.bind(z.statInit, "zip_stat_init");
        lib.bind(z.statIndex, "zip_stat_index");
        lib.bind(z.fopenIndex, "zip_fopen_index");
        lib.bind(z.strerror, "zip_strerror");
        lib.bind(z.fclose, "zip_fclose");
        lib.bind(z.fread, "zip_fread");
        lib.bind(z.fileStrerror, "zip_file_strerror");
        // Kept for the life of the process, so a failed load is not tried again. Callers test this
        // before using a pointer.
        z.missing = lib.missing();
        return z;
    }
};

// Thrown to leave a read loop from any depth of run(). It does not derive from std::exception, so
// the general handler there cannot take it for a failure with a message.
struct Cancelled {};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes. A '%' not followed by two hex digits is kept as is, so unescaped names with a
// literal percent sign still work. Fails only on %00, which would cut the path short.
std::optional<std::string> percentDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The bound keeps both digit reads inside the string: in "50%" the sign is at index 2, 4 <
        // 3 fails, and the sign is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a slash.
            const char c = static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            if (c == '\0') return std::nullopt;
            out += c;
            // Steps over the two digits; the loop adds the third step. Decoded text is not scanned
            // again, so "%2541" becomes "%41" and not "A".
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The absolute local path of a file: URL ("file:///p", "file://localhost/p" or "file:/p").
std::string filePath(const std::string& url, const std::string& whole) {
    // Callers have already matched "file:", so at least five characters exist. `whole` serves only
    // the messages: for a jar URL it is the full URL, while `url` is the part before "!/".
    std::string rest = url.substr(5);  // after "file:"
    if (rest.rfind("//", 0) == 0) {
        rest.erase(0, 2);
        // Splits host from path. "//localhost/a%20b" has become "localhost/a%20b"; the slash at 9
        // gives the host "localhost" and the path "/a%20b". With three slashes the host is empty,
        // which also means this machine.
        const auto slash = rest.find('/');
        const std::string host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            throw std::runtime_error("file URL names a remote host '" + host + "': '" + whole + "'");
        rest = slash == std::string::npos ? "" : rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/')
        throw std::runtime_error("file URL has no absolute path: '" + whole + "'");
    // Decoding comes after the split, so an encoded slash or host character cannot move the border
    // between host and path.
    const auto decoded = percentDecode(rest);
    if (!decoded) throw std::runtime_error("file URL contains an encoded NUL: '" + whole + "'");
    return *decoded;
}

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Throws "<what> '<path>' not found" or the reason it cannot be looked at; returns its status otherwise.
fs::file_status statusOrThrow(const std::string& path, const std::string& what) {
    std::error_code ec;
    // The overload with an error code does not throw. A missing path may set `ec` as well, so the
    // not_found test has to come first to give the plainer message.
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found)
        throw std::runtime_error(what + " '" + path + "' not found");
    if (ec) throw std::runtime_error("cannot access " + what + " '" + path + "': " + ec.message());
    return status;
}

// Shared by all fetches. Each begin() in launch() is matched by one end(), from run() or, when no
// thread started, from launch() itself; a missed end() would leave settleAll() waiting until its
// timeout.
InFlight inFlight;

}  // namespace

std::unique_ptr<UrlFetch> UrlFetch::start(std::string url) {
    return launch(std::unique_ptr<UrlFetch>(new UrlFetch(std::move(url))));
}

std::unique_ptr<UrlFetch> UrlFetch::startToFile(std::string url, std::string target, std::uint64_t maxBytes) {
    std::unique_ptr<UrlFetch> fetch(new UrlFetch(std::move(url)));
    // Both fields must be set before launch(): the worker reads them without a lock and relies on
    // the thread's start to make them visible.
    fetch->target_ = std::move(target);
    fetch->maxBytes_ = maxBytes;
    return launch(std::move(fetch));
}

std::string UrlFetch::commit() {
    // Until isDone() is true the worker owns error_ and file_, so nothing else may be looked at
    // first.
    if (!isDone()) return "the fetch of '" + url_ + "' has not finished";
    // run() drops file_ when it fails, so the error is tested before the null file; otherwise a
    // failed download to a file would be reported as one made into memory.
    if (!error_.empty()) return error_;
    if (file_ == nullptr) return "the fetch of '" + url_ + "' was not made into a file";
    file_->commit();
    return file_->error();
}

void UrlFetch::begin(std::uint64_t size) {
    // Refuses early, before a folder or temp file is made. An unknown size arrives as 0 and
    // passes, which leaves the limit to take().
    if (size > maxBytes_)
        throw std::runtime_error("'" + url_ + "' holds " + std::to_string(size) + " bytes, more than the " +
                                 std::to_string(maxBytes_) + " allowed");
    // No target means a memory fetch. The stated size only saves regrowth; the vector still grows
    // if more arrives.
    if (target_.empty()) {
        if (size > 0) bytes_.reserve(static_cast<std::size_t>(size));
        return;
    }
    const std::string folder = files::directoryName(target_);
    if (!files::directoryExists(folder))
        if (auto error = files::createDirectories(folder); !error.empty()) throw std::runtime_error(error);
    // Must happen before the first take(), which picks file or memory by whether file_ is set. It
    // also happens for an empty source, so that commit() has a file to put in place.
    file_ = std::make_unique<files::PendingFile>(target_);
    if (!file_->error().empty()) throw std::runtime_error(file_->error());
}

void UrlFetch::take(const std::uint8_t* data, std::size_t n) {
    // Counted before storing, so bytes beyond the limit are not kept. With a limit of 300000,
    // chunks of 262144 and 37856 pass and one more byte throws.
    received_ += n;
    // The size a source states may be wrong; what arrives counts.
    if (received_ > maxBytes_)
        throw std::runtime_error("'" + url_ + "' holds more than the " + std::to_string(maxBytes_) + " bytes allowed");
    if (file_ == nullptr) {
        bytes_.insert(bytes_.end(), data, data + n);
    } else if (!file_->write({data, n})) {
        throw std::runtime_error(file_->error());
    }
}

std::unique_ptr<UrlFetch> UrlFetch::launch(std::unique_ptr<UrlFetch> fetch) {
    // Counted before the thread exists, so settleAll() called right after start() already waits
    // for it and the worker's end() cannot come first.
    inFlight.begin();
    try {
        // The worker holds a plain pointer. Moving the unique_ptr leaves the object where it is,
        // and the destructor joins before the members go away.
        fetch->worker_ = std::thread([f = fetch.get()] {
            nameThisThread("sk-fetch");
            f->run();
        });
    } catch (const std::system_error& e) {
        // No worker exists, so this thread finishes the fetch in its place: error first, then
        // done_, then the count, the same order as in run().
        fetch->error_ = "cannot start a thread to fetch '" + fetch->url_ + "': " + e.what();
        fetch->done_.store(true, std::memory_order_release);
        inFlight.end();
    }
    return fetch;
}

bool UrlFetch::settleAll(std::chrono::milliseconds timeout) {
    return inFlight.settle(timeout);
}

UrlFetch::~UrlFetch() {
    // Relaxed is enough because the flag carries no other data; join() orders everything the
    // worker wrote.
    cancel_.store(true, std::memory_order_relaxed);
    // Not joinable when the thread could not be started, and join() would then throw.
    if (worker_.joinable()) worker_.join();
}

void UrlFetch::run() {
    // Everything below reports failure by throwing a message; the catch turns it into error_.
    auto checkCancel = [this] {
        if (cancel_.load(std::memory_order_relaxed)) throw Cancelled{};
    };
    try {
        if (startsWithNoCase(url_, "file:")) {
            const std::string path = filePath(url_, url_);
            const auto status = statusOrThrow(path, "file");
            if (fs::is_directory(status)) throw std::runtime_error("'" + path + "' is a folder, not a file");

            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) throw std::runtime_error("cannot open '" + path + "': " + errnoText(errno));
            // Closes the descriptor on each way out, including throws from begin(), take() and
            // checkCancel().
            struct Closer {
                int fd;
                ~Closer() { ::close(fd); }
            } closer{fd};
            struct stat st {};
            // Asks the open descriptor, so the size belongs to the file being read. Anything but a
            // regular file counts as size unknown.
            begin(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0);
            std::vector<std::uint8_t> chunk(kChunk);
            for (;;) {
                checkCancel();
                const ssize_t n = ::read(fd, chunk.data(), chunk.size());
                if (n == 0) break;
                if (n < 0) {
                    // A signal interrupted the read before any data came; going round again also
                    // checks for a cancel.
                    if (errno == EINTR) continue;
                    throw std::runtime_error("cannot read '" + path + "': " + errnoText(errno));
                }
                take(chunk.data(), static_cast<std::size_t>(n));
            }
        } else if (startsWithNoCase(url_, "jar:")) {
            const std::string inner = url_.substr(4);
            const auto bang = inner.find("!/");
            if (bang == std::string::npos)
                throw std::runtime_error("jar URL has no '!/' before the entry name: '" + url_ + "'");
            if (!startsWithNoCase(inner, "file:"))
                throw std::runtime_error("jar URL must wrap a file: URL: '" + url_ + "'");
            const std::string archive = filePath(inner.substr(0, bang), url_);
            const auto entryDecoded = percentDecode(inner.substr(bang + 2));
            if (!entryDecoded) throw std::runtime_error("jar URL contains an encoded NUL: '" + url_ + "'");
            const std::string& entry = *entryDecoded;
            if (entry.empty()) throw std::runtime_error("jar URL names no entry: '" + url_ + "'");

            const auto status = statusOrThrow(archive, "archive");
            if (!fs::is_regular_file(status))
                throw std::runtime_error("archive '" + archive + "' is not a file");

            const Zip& zip = Zip::get();
            if (!zip.missing.empty())
                throw std::runtime_error("cannot read archive '" + archive + "': " + zip.missing);
            int code = 0;
            zip_t* za = zip.open(archive.c_str(), ZIP_RDONLY, &code);
            if (za == nullptr) {
                if (code == ZIP_ER_NOZIP) throw std::runtime_error("'" + archive + "' is not a zip archive");
                zip_error_t err;
                zip.errorInitWithCode(&err, code);
                // Copied into a string because the text belongs to `err`, which the next line
                // releases.
                const std::string why = zip.errorStrerror(&err);
                zip.errorFini(&err);
                throw std::runtime_error("cannot open archive '" + archive + "': " + why);
            }
            // A local struct cannot use the local `zip`, hence Zip::get(). Declared before
            // FileCloser, it is destroyed after it, so the entry closes before its archive.
            struct ArchiveCloser {
                zip_t* za;
                ~ArchiveCloser() { Zip::get().discard(za); }  // read-only: nothing to write back
            } archiveCloser{za};

            const zip_int64_t index = zip.nameLocate(za, entry.c_str(), 0);
            // Names ending in a slash are folders and hold no bytes to fetch. back() needs the
            // empty name to have been refused above.
            if (index < 0 || entry.back() == '/')
                throw std::runtime_error("entry '" + entry + "' not found in archive '" + archive + "'");
            zip_stat_t st;
            zip.statInit(&st);
            // The size counts only if the call worked and the valid mask says the field was filled
            // in.
            const bool sized = zip.statIndex(za, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
                               (st.valid & ZIP_STAT_SIZE) != 0;

            zip_file_t* zf = zip.fopenIndex(za, static_cast<zip_uint64_t>(index), 0);
            if (zf == nullptr)
                throw std::runtime_error("cannot read entry '" + entry + "' in archive '" + archive +
                                         "': " + zip.strerror(za));
            struct FileCloser {
                zip_file_t* zf;
                ~FileCloser() { Zip::get().fclose(zf); }
            } fileCloser{zf};
            begin(sized ? st.size : 0);
            std::vector<std::uint8_t> chunk(kChunk);
            for (;;) {
                checkCancel();
                const zip_int64_t n = zip.fread(zf, chunk.data(), chunk.size());
                if (n == 0) break;
                if (n < 0)
                    throw std::runtime_error("cannot read entry '" + entry + "' in archive '" + archive +
                                             "': " + zip.fileStrerror(zf));
                take(chunk.data(), static_cast<std::size_t>(n));
            }
            // Reading can end early without an error, so the total is compared with the stated
            // size. Without a stated size, the end of reading is taken as the end of the entry.
            if (sized && received_ != st.size)
                throw std::runtime_error("entry '" + entry + "' in archive '" + archive + "' is truncated");
        } else {
            const auto colon = url_.find(':');
            throw std::runtime_error(colon == std::string::npos || colon == 0
                                         ? "not a URL (no scheme): '" + url_ + "'"
                                         : "unsupported URL scheme '" + url_.substr(0, colon) + "' in '" +
                                               url_ + "'");
        }
        // Done inside the try and on the worker, so a failed sync becomes the fetch's error before
        // commit() can be called.
        if (file_ != nullptr && !file_->sync()) throw std::runtime_error(file_->error());
    } catch (const Cancelled&) {
        bytes_.clear();
        error_ = "cancelled";
    } catch (const std::bad_alloc&) {
        // Has to stand before std::exception, its base class, which would otherwise catch it.
        // Partial bytes are dropped in each handler, so a failed fetch shows none.
        bytes_ = {};
        error_ = "out of memory fetching '" + url_ + "'";
    } catch (const std::exception& e) {
        bytes_ = {};
        error_ = e.what();
    }
    // A failed or cancelled fetch leaves no temp file behind.
    if (!error_.empty()) file_.reset();
    // Pairs with the acquire in isDone(): whoever sees true also sees the final error_, bytes_ and
    // file_. Nothing in the object may be written after this.
    done_.store(true, std::memory_order_release);
    // Comes after done_, so once settleAll() returns true the fetches it waited for also report
    // isDone().
    inFlight.end();
}

}  // namespace sk::services
