// Reads the bytes behind a URL on a background thread so the main loop never waits on storage, into
// memory or streamed into a file. Knows
// plain files (file:///abs/path, file:/abs/path) and entries inside zip archives
// (jar:file:///abs/archive.obb!/entry/path), which is how packaged assets are addressed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/files.h"

namespace sk::services {

class UrlFetch {
  public:
    // Never returns null; a URL that cannot be fetched finishes with an error.
    static std::unique_ptr<UrlFetch> start(std::string url);
    // Streams the bytes into a temp file beside `target` (creating its folder once the source is
    // found) instead of memory, and refuses a source of more than `maxBytes`. The target is only
    // replaced by commit(); a fetch dropped without it leaves no file behind.
    static std::unique_ptr<UrlFetch> startToFile(std::string url, std::string target, std::uint64_t maxBytes);
    // Asks the worker to stop between chunks and joins it, so it returns quickly even mid-read.
    ~UrlFetch();
    UrlFetch(const UrlFetch&) = delete;
    UrlFetch& operator=(const UrlFetch&) = delete;

    bool isDone() const { return done_.load(std::memory_order_acquire); }
    // Both valid only once isDone() is true. error() is empty on success.
    const std::string& error() const { return error_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::string& url() const { return url_; }
    // For startToFile, once done without error: puts the whole file at the target. Empty on
    // success, otherwise why it could not.
    std::string commit();

    // Waits until no fetch is in flight, or the timeout passes (false then). A fixed-step host
    // calls it between frames so that a fetch takes the same frames on every run.
    static bool settleAll(std::chrono::milliseconds timeout);

  private:
    explicit UrlFetch(std::string url) : url_(std::move(url)) {}
    static std::unique_ptr<UrlFetch> launch(std::unique_ptr<UrlFetch> fetch);
    void run();
    // Called once the source's size is known (0 when it is not); throws when it is too large or the
    // target cannot be opened.
    void begin(std::uint64_t size);
    void take(const std::uint8_t* data, std::size_t n);

    const std::string url_;
    std::string target_;  // startToFile only
    std::uint64_t maxBytes_ = UINT64_MAX;
    std::uint64_t received_ = 0;
    std::unique_ptr<files::PendingFile> file_;
    std::string error_;
    std::vector<std::uint8_t> bytes_;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancel_{false};
    std::thread worker_;
};

}  // namespace sk::services
