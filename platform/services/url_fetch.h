// Reads the bytes behind a URL on a background thread so the main loop never waits on storage. Knows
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

namespace sk::services {

class UrlFetch {
  public:
    // Never returns null; a URL that cannot be fetched finishes with an error.
    static std::unique_ptr<UrlFetch> start(std::string url);
    // Asks the worker to stop between chunks and joins it, so it returns quickly even mid-read.
    ~UrlFetch();
    UrlFetch(const UrlFetch&) = delete;
    UrlFetch& operator=(const UrlFetch&) = delete;

    bool isDone() const { return done_.load(std::memory_order_acquire); }
    // Both valid only once isDone() is true. error() is empty on success.
    const std::string& error() const { return error_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::string& url() const { return url_; }

    // Waits until no fetch is in flight, or the timeout passes (false then). A fixed-step host
    // calls it between frames so that a fetch takes the same frames on every run.
    static bool settleAll(std::chrono::milliseconds timeout);

  private:
    explicit UrlFetch(std::string url) : url_(std::move(url)) {}
    void run();

    const std::string url_;
    std::string error_;
    std::vector<std::uint8_t> bytes_;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancel_{false};
    std::thread worker_;
};

}  // namespace sk::services
