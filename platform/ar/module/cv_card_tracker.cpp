// The card tracker module (libsk_tracker.so): ORB features and a RANSAC homography find a card,
// pyramidal Lucas-Kanade flow follows it, solvePnP turns its corners into a pose.
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ar/card_tracker.h"

namespace sk::ar {
namespace {

namespace fs = std::filesystem;

// Bumped whenever the features a picture yields would change: old cache files are then ignored.
constexpr std::uint32_t kFeatureVersion = 8;
constexpr int kRefFeatures = 900;
constexpr int kViewFeatures = 300;
constexpr int kSmallRefFeatures = 400;
// The reference pyramid goes down to about 90 pixels, so that a small card in the frame meets a
// level of its own size.
constexpr int kRefLevels = 12;
// A frame's strongest corners are found, then spread over a grid: a checkerboard or a page of
// codes in view would otherwise take every feature and leave none for the card.
constexpr int kFrameCandidates = 5000;
constexpr int kFrameFeatures = 2000;
constexpr int kGridCols = 8, kGridRows = 6;
constexpr int kTileCols = 4, kTileRows = 3, kTileMargin = 40;
constexpr int kSmallFrame = 800 * 600;
constexpr int kMinRefFeatures = 40;      // fewer and a card cannot be told apart reliably
constexpr int kMinInliers = 14;
constexpr double kMinInlierRatio = 0.22;
constexpr double kRatioTest = 0.8;
constexpr int kMinFlowPoints = 14;
constexpr int kMaxFlowPoints = 120;
constexpr double kConfirmedShare = 0.55;  // of the points found at detection, still followed
constexpr int kSearchEvery = 2;           // frames between looks for further cards (in the background)
constexpr double kSteepDegrees = 55.0;
constexpr int kRefineEvery = 15;          // frames of flow between two line-ups with the picture

std::uint64_t fnv1a(const void* data, size_t size, std::uint64_t h = 14695981039346656037ull) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

cv::Mat toGray(const std::uint8_t* rgba, int w, int h) {
    cv::Mat src(h, w, CV_8UC4, const_cast<std::uint8_t*>(rgba));
    cv::Mat gray;
    cv::cvtColor(src, gray, cv::COLOR_RGBA2GRAY);
    return gray;
}

// Nearest neighbours among 256-bit ORB descriptors by locality-sensitive hashing: each table
// keys the descriptors by a fixed random choice of their bits, so a query is compared only with
// those that agree with it on every bit of some table. A brute-force search over every card's
// descriptors would cost several times the rest of a detection.
class HammingIndex {
public:
    static constexpr int kTables = 16;
    static constexpr int kBits = 12;

    void build(const cv::Mat& descriptors) {
        CV_Assert(descriptors.empty() || (descriptors.type() == CV_8U && descriptors.cols == 32));
        const int n = descriptors.rows;
        rows_.assign(size_t(n) * 4, 0);
        for (int i = 0; i < n; ++i) std::memcpy(&rows_[size_t(i) * 4], descriptors.ptr(i), 32);
        std::uint64_t seed = 0x5eed5eedull;
        auto next = [&] {
            std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        };
        for (auto& t : tables_) {
            for (auto& b : t.bits) b = std::uint8_t(next() % 256);
            std::vector<std::uint32_t> keys(static_cast<size_t>(n));
            t.offsets.assign((1u << kBits) + 1, 0);
            for (int i = 0; i < n; ++i) {
                keys[size_t(i)] = key(t, &rows_[size_t(i) * 4]);
                ++t.offsets[keys[size_t(i)] + 1];
            }
            for (size_t k = 1; k < t.offsets.size(); ++k) t.offsets[k] += t.offsets[k - 1];
            t.ids.assign(size_t(n), 0);
            std::vector<std::uint32_t> fill(t.offsets.begin(), t.offsets.end() - 1);
            for (int i = 0; i < n; ++i) t.ids[fill[keys[size_t(i)]]++] = std::uint32_t(i);
        }
    }

    // Up to three nearest of each query row, nearest first, for the rows [begin, end) of
    // `queries` into the same rows of `out`. Table by table the queries are taken in the order
    // of their keys, so a bucket's rows are read once for all queries that fall into it (the
    // common buckets hold hundreds); each query still meets its candidates in the same order as
    // one by one, so the result is the same. Touches nothing but its arguments: several threads
    // may each take a share of the queries. Built twice, with the processor's popcount
    // instruction and without, chosen when the module loads.
    __attribute__((target_clones("popcnt", "default"))) void knn(const cv::Mat& queries, int begin, int end,
                                                                 std::vector<std::vector<cv::DMatch>>& out) const {
        CV_Assert(queries.empty() || (queries.type() == CV_8U && queries.cols == 32));
        const int n = end - begin;
        if (n <= 0) return;
        struct Best {
            std::uint64_t bits[4];
            int dist[3];
            std::uint32_t id[3];
            int found = 0;
        };
        std::vector<Best> best(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) std::memcpy(best[size_t(i)].bits, queries.ptr(begin + i), 32);
        std::vector<std::uint64_t> order(static_cast<size_t>(n));
        std::vector<std::uint64_t> bucket;
        for (const auto& t : tables_) {
            for (int i = 0; i < n; ++i) order[size_t(i)] = (std::uint64_t(key(t, best[size_t(i)].bits)) << 32) | std::uint32_t(i);
            std::sort(order.begin(), order.end());
            for (size_t a = 0; a < order.size();) {
                const std::uint32_t k = std::uint32_t(order[a] >> 32);
                size_t b = a + 1;
                while (b < order.size() && std::uint32_t(order[b] >> 32) == k) ++b;
                const std::uint32_t lo = t.offsets[k], hi = t.offsets[k + 1];
                // Several queries in one bucket: its rows copied together once.
                const std::uint64_t* rows = nullptr;
                if (b - a > 1) {
                    bucket.resize(size_t(hi - lo) * 4);
                    for (std::uint32_t j = lo; j < hi; ++j) std::memcpy(&bucket[size_t(j - lo) * 4], &rows_[size_t(t.ids[j]) * 4], 32);
                    rows = bucket.data();
                }
                for (size_t o = a; o < b; ++o) {
                    Best& q = best[size_t(std::uint32_t(order[o]))];
                    for (std::uint32_t j = lo; j < hi; ++j) {
                        const std::uint64_t* r = rows != nullptr ? rows + size_t(j - lo) * 4 : &rows_[size_t(t.ids[j]) * 4];
                        const int d = __builtin_popcountll(r[0] ^ q.bits[0]) + __builtin_popcountll(r[1] ^ q.bits[1]) +
                                      __builtin_popcountll(r[2] ^ q.bits[2]) + __builtin_popcountll(r[3] ^ q.bits[3]);
                        if (q.found == 3 && d >= q.dist[2]) continue;
                        const std::uint32_t id = t.ids[j];
                        // Met in an earlier table: kept already, or beaten by three others since.
                        if ((q.found > 0 && q.id[0] == id) || (q.found > 1 && q.id[1] == id) || (q.found > 2 && q.id[2] == id))
                            continue;
                        int at = std::min(q.found, 2);
                        while (at > 0 && q.dist[at - 1] > d) {
                            q.dist[at] = q.dist[at - 1];
                            q.id[at] = q.id[at - 1];
                            --at;
                        }
                        q.dist[at] = d;
                        q.id[at] = id;
                        q.found = std::min(q.found + 1, 3);
                    }
                }
                a = b;
            }
        }
        for (int i = 0; i < n; ++i) {
            const Best& q = best[size_t(i)];
            auto& m = out[size_t(begin + i)];
            m.clear();
            for (int k = 0; k < q.found; ++k) m.emplace_back(begin + i, int(q.id[k]), float(q.dist[k]));
        }
    }

    std::vector<std::vector<cv::DMatch>> knn(const cv::Mat& queries) const {
        std::vector<std::vector<cv::DMatch>> out(size_t(queries.rows));
        knn(queries, 0, queries.rows, out);
        return out;
    }

private:
    struct Table {
        std::array<std::uint8_t, kBits> bits{};
        std::vector<std::uint32_t> offsets;
        std::vector<std::uint32_t> ids;
    };
    static std::uint32_t key(const Table& t, const std::uint64_t* row) {
        std::uint32_t k = 0;
        for (int i = 0; i < kBits; ++i) k |= std::uint32_t((row[t.bits[size_t(i)] >> 6] >> (t.bits[size_t(i)] & 63)) & 1u) << i;
        return k;
    }
    std::array<Table, kTables> tables_;
    std::vector<std::uint64_t> rows_;
};

// A few threads of the tracker's own that share out one search: its picture tiles, its
// queries and its cards. Started on first use.
class Workers {
public:
    explicit Workers(int slots) : slots_(std::max(1, slots)) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // As many as the process may use cores, but at most four with the caller; SK_TRACKER_THREADS
    // sets another number (1: the caller does it all).
    static int chosenSlots() {
        if (const char* env = std::getenv("SK_TRACKER_THREADS"); env != nullptr && *env != 0) {
            char* end = nullptr;
            const long n = std::strtol(env, &end, 10);
            if (end != env && *end == 0 && n >= 1 && n <= 16) return int(n);
            std::fprintf(stderr, "SK_TRACKER_THREADS=%s is not a number from 1 to 16; ignored\n", env);
        }
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        return std::clamp(cores, 1, 4);
    }

    // The caller and the threads; a job is told its slot, to use scratch of its own.
    int slots() const { return slots_; }

    // Runs job(item, slot) for every item in [0, count) on the first `use` slots and returns when
    // all have run. Only one run at a time.
    void run(int count, const std::function<void(int, int)>& job, int use = 1 << 30) {
        if (count <= 0) return;
        use = std::clamp(use, 1, slots_);
        if (use == 1 || count == 1) {
            for (int i = 0; i < count; ++i) job(i, 0);
            return;
        }
        std::unique_lock lock(mutex_);
        while (int(threads_.size()) < slots_ - 1) {
            const int slot = int(threads_.size()) + 1;
            threads_.emplace_back([this, slot] { loop(slot); });
        }
        job_ = &job;
        use_ = use;
        count_ = count;
        next_ = 0;
        running_ = 0;
        failure_ = nullptr;
        const std::uint64_t round = ++round_;
        lock.unlock();
        wake_.notify_all();
        take(0, round);
        lock.lock();
        done_.wait(lock, [this] { return next_ >= count_ && running_ == 0; });
        job_ = nullptr;
        // What went wrong in a thread goes to the caller, as if the caller had done it all.
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void loop(int slot) {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (round_ != seen && job_ != nullptr); });
            if (stop_) return;
            seen = round_;
            if (slot >= use_) continue;
            lock.unlock();
            take(slot, seen);
            lock.lock();
        }
    }

    void take(int slot, std::uint64_t round) {
        std::unique_lock lock(mutex_);
        while (round == round_ && job_ != nullptr && next_ < count_) {
            const int item = next_++;
            ++running_;
            const auto* job = job_;
            lock.unlock();
            std::exception_ptr failed;
            try {
                (*job)(item, slot);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed && !failure_) failure_ = failed;
            --running_;
        }
        if (next_ >= count_ && running_ == 0) done_.notify_all();
    }

    const int slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* job_ = nullptr;
    int use_ = 1, count_ = 0, next_ = 0, running_ = 0;
    std::exception_ptr failure_;
    std::uint64_t round_ = 0;
    bool stop_ = false;
};

struct Reference {
    std::string name;
    cv::Size size;
    double printedWidth = 0;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    int baseFeatures = 0;                // keypoints from the picture as it is (the rest from tilted views)
    std::vector<cv::Mat> levels;         // the picture halved step by step, for drawing it in a frame
    std::vector<cv::Point2f> corners;    // well-placed corners of the picture for the flow
};

// The feature cache: one file per picture, named by the picture's hash. Everything in it is
// checked before use (a cache is a file anyone could have changed): the header against the
// picture, each keypoint's values, a checksum over the rest, and a sample of the picture's own
// descriptors computed again. Anything off and the features are computed afresh.
constexpr std::uint32_t kCacheMagic = 0x43464b53;  // "SKFC"
constexpr std::uint32_t kCacheMaxFeatures = 20000;

struct CacheHeader {
    std::uint32_t magic = kCacheMagic;
    std::uint32_t version = kFeatureVersion;
    std::uint64_t picture = 0;   // hash of the grey picture and its size
    std::int32_t width = 0, height = 0;
    std::uint32_t count = 0;     // keypoints, and descriptor rows
    std::uint32_t base = 0;      // the first `base` come from the picture as it is, not a tilted view
    std::uint32_t cols = 32;
    std::uint32_t reserved = 0;
    std::uint64_t checksum = 0;  // over the keypoint records and the descriptors
};
static_assert(sizeof(CacheHeader) == 48);

struct CachedKeypoint {
    float x, y, size, angle, response;
    std::int32_t octave;
};
static_assert(sizeof(CachedKeypoint) == 24);

// Reads at most `limit` bytes of a regular file, never following a link and never blocking on
// a FIFO or device. Empty on any doubt.
std::vector<std::uint8_t> readRegularFile(const fs::path& file, size_t limit) {
    std::vector<std::uint8_t> data;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && size_t(st.st_size) <= limit) {
        data.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got != data.size()) data.clear();
    }
    ::close(fd);
    return data;
}

bool validKeypoint(const CachedKeypoint& k, cv::Size picture) {
    const float margin = 2.0f;
    return std::isfinite(k.x) && std::isfinite(k.y) && std::isfinite(k.size) && std::isfinite(k.angle) &&
           std::isfinite(k.response) && k.x >= -margin && k.y >= -margin && k.x <= float(picture.width) + margin &&
           k.y <= float(picture.height) + margin && k.size > 0 && k.size <= 1000 && k.angle >= 0 && k.angle < 360.5f &&
           k.octave >= 0 && k.octave < 32;
}

// `expected` holds the descriptors of the base keypoints computed again for a sample (the rows
// listed in `sample`); the cache must agree with them bit for bit, or nearly.
bool readCache(const fs::path& file, std::uint64_t pictureHash, cv::Size picture, Reference& ref, cv::ORB& orb,
               const cv::Mat& gray) {
    const auto data = readRegularFile(file, sizeof(CacheHeader) + size_t(kCacheMaxFeatures) * (24 + 32));
    if (data.size() < sizeof(CacheHeader)) return false;
    CacheHeader h;
    std::memcpy(&h, data.data(), sizeof h);
    if (h.magic != kCacheMagic || h.version != kFeatureVersion || h.picture != pictureHash ||
        h.width != picture.width || h.height != picture.height || h.cols != 32 || h.count > kCacheMaxFeatures ||
        h.base > h.count || h.count < std::uint32_t(kMinRefFeatures))
        return false;
    const size_t body = size_t(h.count) * (sizeof(CachedKeypoint) + 32);
    if (data.size() != sizeof h + body) return false;
    if (fnv1a(data.data() + sizeof h, body) != h.checksum) return false;
    std::vector<cv::KeyPoint> keypoints(h.count);
    const std::uint8_t* p = data.data() + sizeof h;
    for (auto& k : keypoints) {
        CachedKeypoint c;
        std::memcpy(&c, p, sizeof c);
        p += sizeof c;
        if (!validKeypoint(c, picture)) return false;
        k = cv::KeyPoint(c.x, c.y, c.size, std::fmod(c.angle, 360.0f), c.response, c.octave);
    }
    cv::Mat descriptors(int(h.count), 32, CV_8U);
    std::memcpy(descriptors.data, p, size_t(h.count) * 32);
    // Descriptors that are all alike say nothing; a sample of the picture's own must match.
    if (h.base < 8) return false;
    std::vector<cv::KeyPoint> sample;
    std::vector<int> rows;
    const int step = std::max(1, int(h.base) / 16);
    for (int i = 0; i < int(h.base); i += step) {
        sample.push_back(keypoints[size_t(i)]);
        rows.push_back(i);
    }
    cv::Mat again;
    std::vector<cv::KeyPoint> kept = sample;
    orb.compute(gray, kept, again);
    if (kept.size() != sample.size()) return false;
    for (size_t i = 0; i < rows.size(); ++i)
        if (cv::norm(again.row(int(i)), descriptors.row(rows[i]), cv::NORM_HAMMING) > 12) return false;
    ref.keypoints = std::move(keypoints);
    ref.descriptors = descriptors;
    ref.baseFeatures = int(h.base);
    return true;
}

// Removes temp files that a process which has ended left behind (killed, or the disk full).
void removeStaleTemps(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto at = name.find(".tmp-");
        if (at == std::string::npos) continue;
        const long pid = std::strtol(name.c_str() + at + 5, nullptr, 10);
        if (pid > 0 && pid != long(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            std::error_code rm;
            fs::remove(it->path(), rm);  // a link is removed itself, never what it points at
        }
    }
}

void writeCache(const fs::path& file, std::uint64_t pictureHash, cv::Size picture, const Reference& ref) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::vector<std::uint8_t> body(ref.keypoints.size() * (sizeof(CachedKeypoint) + 32));
    std::uint8_t* p = body.data();
    for (const auto& k : ref.keypoints) {
        const CachedKeypoint c{k.pt.x, k.pt.y, k.size, k.angle, k.response, k.octave};
        std::memcpy(p, &c, sizeof c);
        p += sizeof c;
    }
    CV_Assert(ref.descriptors.isContinuous() && ref.descriptors.total() == ref.keypoints.size() * 32);
    std::memcpy(p, ref.descriptors.data, ref.descriptors.total());
    CacheHeader h;
    h.picture = pictureHash;
    h.width = picture.width;
    h.height = picture.height;
    h.count = std::uint32_t(ref.keypoints.size());
    h.base = std::uint32_t(ref.baseFeatures);
    h.checksum = fnv1a(body.data(), body.size());
    // Created new and exclusively in the same folder, so no planted link or file is written through.
    std::string name = file.string() + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return;  // a read-only library simply goes without a cache
    bool ok = true;
    for (const auto& [ptr, len] : {std::pair{reinterpret_cast<const std::uint8_t*>(&h), sizeof h},
                                   std::pair{static_cast<const std::uint8_t*>(body.data()), body.size()}}) {
        size_t done = 0;
        while (ok && done < len) {
            const ssize_t n = ::write(fd, ptr + done, len - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else done += size_t(n);
        }
    }
    if (::fchmod(fd, 0644) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (!ok || ::rename(name.c_str(), file.c_str()) != 0) ::unlink(name.c_str());
}

double cross(const cv::Point2f& o, const cv::Point2f& a, const cv::Point2f& b) {
    return double(a.x - o.x) * (b.y - o.y) - double(a.y - o.y) * (b.x - o.x);
}

// A card's outline must be a convex quadrilateral with the reference's winding, of a size a
// camera can see, with no edge collapsed.
bool saneQuad(const std::array<cv::Point2f, 4>& q, cv::Size frame) {
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(q[i].x) || !std::isfinite(q[i].y)) return false;
        if (cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]) <= 0) return false;  // y down: clockwise is positive
        if (cv::norm(q[i] - q[(i + 1) % 4]) < 12.0) return false;
    }
    const double area = 0.5 * (cross(q[0], q[1], q[2]) + cross(q[0], q[2], q[3]));
    const double frameArea = double(frame.width) * frame.height;
    if (area < 0.002 * frameArea || area > 25.0 * frameArea) return false;
    // Opposite edges of a card seen at up to a steep angle differ by a bounded factor.
    for (int i = 0; i < 2; ++i) {
        const double a = cv::norm(q[i] - q[i + 1]), b = cv::norm(q[i + 2] - q[(i + 3) % 4]);
        if (std::max(a, b) > 6.0 * std::min(a, b)) return false;
    }
    return true;
}

struct Track {
    int ref = -1;
    std::vector<cv::Point2f> refPoints;    // in reference pixels
    std::vector<cv::Point2f> framePoints;  // where they were in the last frame
    size_t pointsAtDetection = 0;
    int framesSinceRefine = 0;
    cv::Matx33d homography;
    std::array<cv::Point2f, 4> corners;
    CardPose pose;
    bool followed = false;  // seen (detected or followed) in the last frame
    double lastSeen = 0;
    std::optional<TrackingState> state = TrackingState::None;
};

class CvCardTracker final : public CardTracker {
public:
    CvCardTracker()
        : refOrb_(cv::ORB::create(kRefFeatures, 1.2f, kRefLevels, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10)),
          viewOrb_(cv::ORB::create(kViewFeatures, 1.2f, kRefLevels, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10)),
          smallRefOrb_(cv::ORB::create(kSmallRefFeatures, 1.2f, 3, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10)) {
        cv::setNumThreads(1);
        // Each tile of a frame has its share of the corner budget.
        const int perTile = std::max(50, kFrameCandidates / (kTileCols * kTileRows));
        for (int i = 0; i < workers_.slots(); ++i) {
            frameOrbs_.push_back(cv::ORB::create(perTile, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10));
            smallFrameOrbs_.push_back(cv::ORB::create(perTile, 1.2f, 10, 31, 2, 2, cv::ORB::HARRIS_SCORE, 31, 10));
        }
    }
    ~CvCardTracker() override { stopSearch(); }

    void configure(const TrackerSettings& s) override { settings_ = s; }

    std::vector<std::string> load(const std::vector<ReferenceCard>& cards, const fs::path& cacheDir) override {
        std::vector<std::string> problems;
        dropSearch();
        refs_.clear();
        tracks_.clear();
        if (!cacheDir.empty()) removeStaleTemps(cacheDir);
        for (const auto& c : cards) {
            if (int(refs_.size()) == kMaxCards) {
                problems.push_back("card " + c.name + " (" + c.file + "): no more than " + std::to_string(kMaxCards) +
                                   " cards are tracked at once; left out");
                continue;
            }
            if (c.width < 16 || c.height < 16 || c.rgba.size() != size_t(c.width) * c.height * 4) {
                problems.push_back("card " + c.name + " (" + c.file + "): picture too small to track");
                continue;
            }
            Reference ref;
            ref.name = c.name;
            ref.size = {c.width, c.height};
            ref.printedWidth = c.printedWidth;
            cv::Mat gray = toGray(c.rgba.data(), c.width, c.height);
            ref.levels.push_back(gray);
            while (ref.levels.back().cols > 40) {
                cv::Mat half;
                cv::pyrDown(ref.levels.back(), half);
                ref.levels.push_back(half);
            }
            cv::goodFeaturesToTrack(gray, ref.corners, kMaxFlowPoints, 0.02, std::max(8.0, gray.cols / 40.0));
            if (!ref.corners.empty())
                cv::cornerSubPix(gray, ref.corners, {5, 5}, {-1, -1},
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01));
            std::uint64_t key = fnv1a(gray.data, gray.total());
            key = fnv1a(&ref.size, sizeof ref.size, key);
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
            const fs::path cache = cacheDir.empty() ? fs::path() : cacheDir / (c.name + "-" + hex + ".orb");
            if (cache.empty() || !readCache(cache, key, ref.size, ref, *refOrb_, gray)) {
                describeReference(gray, ref);
                if (!cache.empty() && int(ref.keypoints.size()) >= kMinRefFeatures) writeCache(cache, key, ref.size, ref);
            }
            if (int(ref.keypoints.size()) < kMinRefFeatures) {
                problems.push_back("card " + c.name + " (" + c.file + "): too few features to track");
                continue;
            }
            refs_.push_back(std::move(ref));
        }
        buildIndex();
        return problems;
    }

    std::vector<std::string> cards() const override {
        std::vector<std::string> out;
        for (const auto& r : refs_) out.push_back(r.name);
        return out;
    }

    void reset() override {
        dropSearch();
        tracks_.clear();
        prevPyramid_.clear();
        framesSinceSearch_ = kSearchEvery;
    }

    std::vector<CardResult> process(const FrameView& frame, double time) override {
        std::vector<CardResult> out;
        if (frame.rgba == nullptr || frame.width < 32 || frame.height < 32 || refs_.empty()) return out;
        // The grey picture and its pyramid go into the buffers of the picture before last, so
        // that following a card allocates nothing once the size is settled.
        std::swap(gray_, prevGray_);
        std::swap(pyramid_, prevPyramid_);
        cv::cvtColor(cv::Mat(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.rgba)), gray_,
                     cv::COLOR_RGBA2GRAY);
        const cv::Mat& gray = gray_;
        const cv::Size size = gray.size();
        if (size != prevSize_) {
            // Another picture size (the camera changed): nothing can be followed into it.
            for (auto& t : tracks_) t.followed = false;
            prevPyramid_.clear();
        }
        std::vector<cv::Mat>& pyramid = pyramid_;
        cv::buildOpticalFlowPyramid(gray, pyramid, cv::Size(21, 21), 3);

        ++framesSinceSearch_;
        bool uncertain = false;
        for (auto& t : tracks_) {
            if (!t.followed) continue;
            if (!prevPyramid_.empty()) follow(t, prevPyramid_, pyramid, gray);
            else t.followed = false;
            if (!t.followed || t.state != TrackingState::Tracking) uncertain = true;
        }
        takeSearch(pyramid, gray, time);
        const size_t followedCount =
            size_t(std::count_if(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.followed; }));
        // Detection is the costly part. With nothing followed, or a followed card lost, it runs
        // here at once (nothing steady waits for it); while cards are followed, the look for
        // the others runs beside them.
        if (followedCount == 0 || uncertain) {
            dropSearch();
            detect(gray, time);
            framesSinceSearch_ = 0;
        } else if (followedCount < refs_.size() && framesSinceSearch_ >= kSearchEvery) {
            startSearch(gray);
            framesSinceSearch_ = 0;
        }
        for (auto& t : tracks_) {
            if (t.followed) {
                t.lastSeen = time;
                t.pose = poseOf(t, size);
                if (t.state == TrackingState::Tracking && (steep(t) || outside(t, size))) t.state = TrackingState::Limited;
            } else if (t.state) {
                const double gone = time - t.lastSeen;
                if (gone >= settings_.removedAfter) t.state.reset();
                else if (gone >= settings_.noneAfter) t.state = TrackingState::None;
                else t.state = TrackingState::Limited;
            }
        }
        for (const auto& t : tracks_) {
            CardResult r;
            r.name = refs_[size_t(t.ref)].name;
            r.state = t.state;
            for (int i = 0; i < 4; ++i) r.corners[size_t(i)] = {t.corners[size_t(i)].x, t.corners[size_t(i)].y};
            r.pose = t.pose;
            out.push_back(std::move(r));
        }
        tracks_.erase(std::remove_if(tracks_.begin(), tracks_.end(), [](const Track& t) { return !t.state; }),
                      tracks_.end());
        prevSize_ = size;
        return out;
    }

private:
    void describeReference(const cv::Mat& gray, Reference& ref) {
        // The picture as it is, and as seen tilted in a few directions: ORB copes with some tilt,
        // these views with the rest. Each view's points are mapped back into the picture.
        refOrb_->detectAndCompute(gray, cv::noArray(), ref.keypoints, ref.descriptors);
        ref.baseFeatures = int(ref.keypoints.size());
        std::vector<cv::Mat> descriptors{ref.descriptors};
        const double tilt = viewTilt();
        for (int v = 0; v < viewCount(); ++v) {
            const double phi = CV_PI * v / viewCount();
            const double c = std::cos(phi), s = std::sin(phi);
            // Shrink by `tilt` along direction phi.
            const cv::Matx22d rot(c, -s, s, c);
            const cv::Matx22d a = rot * cv::Matx22d(1.0 / tilt, 0, 0, 1) * rot.t();
            std::vector<cv::Point2f> corners = {{0, 0}, {float(gray.cols), 0}, {float(gray.cols), float(gray.rows)},
                                                {0, float(gray.rows)}};
            cv::Point2f lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
            for (auto& p : corners) {
                const cv::Vec2d q = a * cv::Vec2d(p.x, p.y);
                p = {float(q[0]), float(q[1])};
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
            }
            cv::Matx23d warp(a(0, 0), a(0, 1), -lo.x, a(1, 0), a(1, 1), -lo.y);
            const cv::Size size(int(std::ceil(hi.x - lo.x)), int(std::ceil(hi.y - lo.y)));
            cv::Mat blurred, view, mask(size, CV_8U, cv::Scalar(0));
            cv::GaussianBlur(gray, blurred, {0, 0}, 0.5 * std::sqrt(tilt * tilt - 1));
            cv::warpAffine(blurred, view, warp, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
            std::vector<cv::Point> poly;
            for (const auto& p : corners) poly.emplace_back(int(p.x - lo.x), int(p.y - lo.y));
            cv::fillConvexPoly(mask, poly, cv::Scalar(255));
            cv::erode(mask, mask, cv::Mat(), {-1, -1}, 3);
            std::vector<cv::KeyPoint> kps;
            cv::Mat desc;
            viewOrb_->detectAndCompute(view, mask, kps, desc);
            cv::Matx23d back;
            cv::invertAffineTransform(warp, back);
            for (auto& k : kps) {
                const cv::Vec3d p(k.pt.x, k.pt.y, 1);
                k.pt = {float(back.row(0).dot(p.t())), float(back.row(1).dot(p.t()))};
            }
            ref.keypoints.insert(ref.keypoints.end(), kps.begin(), kps.end());
            descriptors.push_back(desc);
        }
        // Blurred views: a card moved while the camera's shutter is open, or out of focus, shows
        // other corners than the sharp print.
        for (int v = 0; v <= 8; ++v) {
            cv::Mat blurred;
            if (v == 8) {
                cv::Mat disk(13, 13, CV_32F, cv::Scalar(0));
                cv::circle(disk, {6, 6}, 6, cv::Scalar(1), cv::FILLED, cv::LINE_AA);
                cv::filter2D(gray, blurred, -1, disk / cv::sum(disk)[0], {-1, -1}, 0, cv::BORDER_REPLICATE);
            } else {
                // Two lengths in four directions.
                const double phi = CV_PI * (v % 4) / 4, len = v < 4 ? 12 : 24;
                cv::Mat line(49, 49, CV_32F, cv::Scalar(0));
                cv::line(line, cv::Point(cvRound(24 - len * std::cos(phi)), cvRound(24 - len * std::sin(phi))),
                         cv::Point(cvRound(24 + len * std::cos(phi)), cvRound(24 + len * std::sin(phi))), cv::Scalar(1), 1,
                         cv::LINE_AA);
                cv::filter2D(gray, blurred, -1, line / cv::sum(line)[0], {-1, -1}, 0, cv::BORDER_REPLICATE);
            }
            std::vector<cv::KeyPoint> kps;
            cv::Mat desc;
            viewOrb_->detectAndCompute(blurred, cv::noArray(), kps, desc);
            ref.keypoints.insert(ref.keypoints.end(), kps.begin(), kps.end());
            descriptors.push_back(desc);
        }
        // Smaller copies of the picture, each with a budget of its own: one ORB pyramid spends
        // its budget by area, which leaves the levels that meet a card a hundred or two pixels
        // wide in the frame with a few dozen features.
        for (double scale = 0.5; scale * gray.cols >= 90; scale *= 0.6) {
            cv::Mat small;
            cv::resize(gray, small, {}, scale, scale, cv::INTER_AREA);
            std::vector<cv::KeyPoint> kps;
            cv::Mat desc;
            smallRefOrb_->detectAndCompute(small, cv::noArray(), kps, desc);
            for (auto& k : kps) {
                k.pt = {float(k.pt.x / scale), float(k.pt.y / scale)};
                k.size = float(k.size / scale);
            }
            ref.keypoints.insert(ref.keypoints.end(), kps.begin(), kps.end());
            descriptors.push_back(desc);
        }
        cv::vconcat(descriptors, ref.descriptors);
    }

    static constexpr int viewCount() { return 4; }
    static constexpr double viewTilt() { return 1.6; }  // about 51 degrees

    void buildIndex() {
        owner_.clear();
        stackedPoints_.clear();
        stackedAngles_.clear();
        stackedSizes_.clear();
        std::vector<cv::Mat> all;
        for (size_t i = 0; i < refs_.size(); ++i) {
            all.push_back(refs_[i].descriptors);
            owner_.insert(owner_.end(), size_t(refs_[i].descriptors.rows), int(i));
            for (const auto& k : refs_[i].keypoints) {
                stackedPoints_.push_back(k.pt);
                stackedAngles_.push_back(k.angle);
                stackedSizes_.push_back(k.size);
            }
        }
        cv::Mat stacked;
        if (!all.empty()) cv::vconcat(all, stacked);
        index_.build(stacked);
        framesSinceSearch_ = kSearchEvery;
    }

    // Keeps the strongest features of each grid cell, up to an equal share each; the shares of
    // cells with fewer features go to the others. Their descriptor rows go with them.
    void spread(std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors, cv::Size size) {
        if (int(keypoints.size()) <= kFrameFeatures) return;
        constexpr int kCells = kGridCols * kGridRows;
        for (auto& c : cells_) c.clear();
        for (size_t i = 0; i < keypoints.size(); ++i) {
            const auto& k = keypoints[i];
            const int cx = std::clamp(int(k.pt.x * kGridCols / float(size.width)), 0, kGridCols - 1);
            const int cy = std::clamp(int(k.pt.y * kGridRows / float(size.height)), 0, kGridRows - 1);
            cells_[size_t(cy * kGridCols + cx)].push_back(int(i));
        }
        for (auto& c : cells_)
            std::sort(c.begin(), c.end(), [&](int a, int b) {
                return keypoints[size_t(a)].response > keypoints[size_t(b)].response ||
                       (keypoints[size_t(a)].response == keypoints[size_t(b)].response && a < b);
            });
        // The share per cell that the budget allows, found by raising it until the budget is spent.
        int share = kFrameFeatures / kCells;
        for (;;) {
            int total = 0;
            for (const auto& c : cells_) total += std::min(int(c.size()), share);
            if (total >= kFrameFeatures || share > int(keypoints.size())) break;
            share += std::max(1, (kFrameFeatures - total) / kCells);
        }
        std::vector<cv::KeyPoint> kept;
        for (const auto& c : cells_)
            for (int j = 0; j < std::min(int(c.size()), share); ++j) kept.push_back(keypoints[size_t(c[size_t(j)])]);
        cv::Mat rows(int(kept.size()), descriptors.cols, descriptors.type());
        int at = 0;
        for (const auto& c : cells_)
            for (int j = 0; j < std::min(int(c.size()), share); ++j) descriptors.row(c[size_t(j)]).copyTo(rows.row(at++));
        keypoints = std::move(kept);
        descriptors = rows;
    }

    // Corners are looked for tile by tile, each tile with its share of the budget: one look
    // over the whole picture keeps the strongest corners, and a checkerboard or a page of codes
    // in view has stronger corners than a card's picture, so the card would get none at all.
    // Tiles overlap so that corners near their edges are found at the coarser levels too. Each
    // tile describes its corners from its own pyramid (no second pyramid of the whole picture),
    // and the tiles are shared out to the workers.
    void detectTiled(bool small, const cv::Mat& gray, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors, int slots) {
        keypoints.clear();
        constexpr int kTiles = kTileCols * kTileRows;
        const int margin = std::max(kTileMargin, gray.cols / 16);
        workers_.run(kTiles, [&](int i, int slot) {
            const int tx = i % kTileCols, ty = i / kTileCols;
            const cv::Rect core(tx * gray.cols / kTileCols, ty * gray.rows / kTileRows,
                                (tx + 1) * gray.cols / kTileCols - tx * gray.cols / kTileCols,
                                (ty + 1) * gray.rows / kTileRows - ty * gray.rows / kTileRows);
            const cv::Rect tile = cv::Rect(core.x - margin, core.y - margin, core.width + 2 * margin,
                                           core.height + 2 * margin) & cv::Rect(0, 0, gray.cols, gray.rows);
            auto& found = tileKeypoints_[size_t(i)];
            cv::Mat& desc = tileDescriptors_[size_t(i)];
            found.clear();
            cv::ORB& orb = *(small ? smallFrameOrbs_ : frameOrbs_)[size_t(slot)];
            orb.detectAndCompute(gray(tile), cv::noArray(), found, desc);
            size_t kept = 0;
            for (size_t k = 0; k < found.size(); ++k) {
                cv::KeyPoint p = found[k];
                p.pt += cv::Point2f(float(tile.x), float(tile.y));
                if (!core.contains(cv::Point(int(p.pt.x), int(p.pt.y)))) continue;
                if (kept != k) desc.row(int(k)).copyTo(desc.row(int(kept)));
                found[kept++] = p;
            }
            found.resize(kept);
            if (kept == 0) desc.release();
            else desc = desc.rowRange(0, int(kept));
        }, slots);
        std::vector<cv::Mat> parts;
        for (int i = 0; i < kTiles; ++i) {
            keypoints.insert(keypoints.end(), tileKeypoints_[size_t(i)].begin(), tileKeypoints_[size_t(i)].end());
            if (!tileKeypoints_[size_t(i)].empty()) parts.push_back(tileDescriptors_[size_t(i)]);
        }
        if (parts.empty()) descriptors.release();
        else cv::vconcat(parts, descriptors);
    }

    Track* trackOf(int ref) {
        for (auto& t : tracks_)
            if (t.ref == ref) return &t;
        return nullptr;
    }

    void setCorners(Track& t) const {
        const cv::Size s = refs_[size_t(t.ref)].size;
        const cv::Point2f src[4] = {{0, 0}, {float(s.width), 0}, {float(s.width), float(s.height)}, {0, float(s.height)}};
        for (int i = 0; i < 4; ++i) {
            const cv::Vec3d p = t.homography * cv::Vec3d(src[i].x, src[i].y, 1);
            t.corners[size_t(i)] = {float(p[0] / p[2]), float(p[1] / p[2])};
        }
    }

    // Looks for every card in the picture in this thread and takes what it finds.
    void detect(const cv::Mat& gray, double time) {
        std::vector<char> skip(refs_.size(), 0);
        for (const auto& t : tracks_)
            if (t.followed && t.state == TrackingState::Tracking) skip[size_t(t.ref)] = 1;
        for (auto& c : search(gray, skip, workers_.slots())) adopt(std::move(c), time);
    }

    void adopt(Track&& candidate, double time) {
        candidate.followed = true;
        candidate.lastSeen = time;
        candidate.state = TrackingState::Tracking;
        Track* existing = trackOf(candidate.ref);
        if (existing != nullptr) *existing = std::move(candidate);
        else tracks_.push_back(std::move(candidate));
    }

    // The cards found in a picture, but those marked in `skip`. Uses only what load() set up,
    // the workers and the search's own scratch (one search runs at a time), so that it can run
    // beside the flow in another thread. `slots`: how many of the workers' slots it may use.
    std::vector<Track> search(const cv::Mat& gray, const std::vector<char>& skip, int slots) {
        std::vector<Track> out;
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        // In a small picture a card of a few percent is only some 100 pixels wide: its features
        // are looked for in the picture enlarged as well.
        detectTiled(gray.cols * gray.rows <= kSmallFrame, gray, keypoints, descriptors, slots);
        spread(keypoints, descriptors, gray.size());
        if (keypoints.size() < size_t(kMinInliers) || descriptors.empty()) return out;
        std::vector<std::vector<cv::DMatch>> knn(size_t(descriptors.rows));
        const int chunks = std::clamp(slots, 1, workers_.slots());
        workers_.run(chunks, [&](int i, int) {
            index_.knn(descriptors, descriptors.rows * i / chunks, descriptors.rows * (i + 1) / chunks, knn);
        }, slots);
        std::vector<std::vector<cv::Point2f>> refPts(refs_.size()), framePts(refs_.size());
        std::vector<std::vector<float>> turns(refs_.size()), scales(refs_.size());
        for (const auto& m : knn) {
            if (m.empty() || m[0].distance > 80 || skip[size_t(owner_[size_t(m[0].trainIdx)])] != 0) continue;
            // The ratio test against the nearest other place: the same point seen in another
            // view of the card is no rival.
            const cv::DMatch* rival = nullptr;
            for (size_t k = 1; k < m.size() && rival == nullptr; ++k)
                if (owner_[size_t(m[k].trainIdx)] != owner_[size_t(m[0].trainIdx)] ||
                    cv::norm(stackedPoint(m[k].trainIdx) - stackedPoint(m[0].trainIdx)) > 6.0)
                    rival = &m[k];
            if (rival != nullptr && m[0].distance > kRatioTest * rival->distance) continue;
            const int r = owner_[size_t(m[0].trainIdx)];
            refPts[size_t(r)].push_back(stackedPoint(m[0].trainIdx));
            framePts[size_t(r)].push_back(keypoints[size_t(m[0].queryIdx)].pt);
            float turn = std::fmod(keypoints[size_t(m[0].queryIdx)].angle - stackedAngles_[size_t(m[0].trainIdx)], 360.0f);
            if (!(turn >= 0)) turn = std::isfinite(turn) ? turn + 360.0f : 0.0f;
            if (turn >= 360.0f) turn = 0.0f;
            turns[size_t(r)].push_back(turn);
            scales[size_t(r)].push_back(std::log2(std::max(1e-3f, keypoints[size_t(m[0].queryIdx)].size) /
                                                  std::max(1e-3f, stackedSizes_[size_t(m[0].trainIdx)])));
        }
        // A card turns and scales all its points alike: matches whose turn or scale disagrees
        // with the most common one are chance, and dropping them keeps RANSAC short. Scales are
        // let differ by most of an octave, as a steep card is smaller along one direction.
        for (size_t r = 0; r < refs_.size(); ++r) {
            if (int(refPts[r].size()) < kMinInliers) continue;
            constexpr int kBins = 18;
            int hist[kBins] = {};
            for (float a : turns[r]) ++hist[int(a / (360.0f / kBins)) % kBins];
            const int peak = int(std::max_element(hist, hist + kBins) - hist);
            constexpr int kScaleBins = 32;  // quarter octaves from 1/16 to 16 times
            auto scaleBin = [](float l) { return std::clamp(int(std::floor(l * 4)) + kScaleBins / 2, 0, kScaleBins - 1); };
            int scaleHist[kScaleBins] = {};
            for (size_t i = 0; i < turns[r].size(); ++i) {
                const int bin = int(turns[r][i] / (360.0f / kBins)) % kBins;
                if (std::min((bin - peak + kBins) % kBins, (peak - bin + kBins) % kBins) <= 1) ++scaleHist[scaleBin(scales[r][i])];
            }
            const int scalePeak = int(std::max_element(scaleHist, scaleHist + kScaleBins) - scaleHist);
            size_t kept = 0;
            for (size_t i = 0; i < turns[r].size(); ++i) {
                const int bin = int(turns[r][i] / (360.0f / kBins)) % kBins;
                const int off = std::min((bin - peak + kBins) % kBins, (peak - bin + kBins) % kBins);
                if (off > 1 || std::abs(scaleBin(scales[r][i]) - scalePeak) > 3) continue;
                refPts[r][kept] = refPts[r][i];
                framePts[r][kept] = framePts[r][i];
                ++kept;
            }
            refPts[r].resize(kept);
            framePts[r].resize(kept);
        }
        // Each card with enough matches is fitted and lined up with the picture by a worker.
        std::vector<int> tried;
        for (size_t r = 0; r < refs_.size(); ++r)
            if (skip[r] == 0 && int(refPts[r].size()) >= kMinInliers) tried.push_back(int(r));
        std::vector<std::optional<Track>> fits(tried.size());
        workers_.run(int(tried.size()), [&](int i, int) {
            const size_t r = size_t(tried[size_t(i)]);
            std::vector<unsigned char> mask;
            cv::Mat h = cv::findHomography(refPts[r], framePts[r], cv::RANSAC, 4.0, mask, 2000, 0.995);
            if (h.empty()) return;
            int inliers = cv::countNonZero(mask);
            if (inliers < kMinInliers || inliers < kMinInlierRatio * double(refPts[r].size())) return;
            Track candidate;
            candidate.ref = int(r);
            candidate.homography = cv::Matx33d(h);
            setCorners(candidate);
            if (!saneQuad(candidate.corners, gray.size())) return;
            if (!refine(candidate, gray) || !saneQuad(candidate.corners, gray.size())) return;
            fits[size_t(i)] = std::move(candidate);
        }, slots);
        for (auto& f : fits)
            if (f) out.push_back(std::move(*f));
        return out;
    }

    // The search for further cards while others are followed runs in a thread of its own, so
    // that the followed cards never wait for it; what it finds is carried by flow from its
    // picture to the newest one.
    void startSearch(const cv::Mat& gray) {
        std::unique_lock lock(mutex_);
        if (busy_) return;
        if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
        resultReady_ = false;  // a result not taken yet is older than this picture
        gray.copyTo(jobGray_);
        jobSkip_.assign(refs_.size(), 0);
        for (const auto& t : tracks_)
            if (t.followed && t.state == TrackingState::Tracking) jobSkip_[size_t(t.ref)] = 1;
        busy_ = true;
        wake_.notify_all();
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || (busy_ && !resultReady_); });
            if (stop_) return;
            lock.unlock();
            // One core fewer than a search of its own: the followed cards' flow keeps one.
            auto found = search(jobGray_, jobSkip_, workers_.slots() - 1);
            std::vector<cv::Mat> pyramid;
            if (!found.empty()) cv::buildOpticalFlowPyramid(jobGray_, pyramid, cv::Size(21, 21), 3);
            lock.lock();
            resultTracks_ = std::move(found);
            resultPyramid_ = std::move(pyramid);
            resultReady_ = true;
            busy_ = false;
            done_.notify_all();
        }
    }

    // Waits for a search in the background to end (before the main thread searches itself or
    // changes what the search reads).
    void dropSearch() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
        resultReady_ = false;
        resultTracks_.clear();
        resultPyramid_.clear();
    }

    void takeSearch(const std::vector<cv::Mat>& pyramid, const cv::Mat& gray, double time) {
        std::vector<Track> found;
        std::vector<cv::Mat> from;
        {
            std::unique_lock lock(mutex_);
            if (!resultReady_) return;
            found = std::move(resultTracks_);
            from = std::move(resultPyramid_);
            resultReady_ = false;
        }
        if (from.empty() || from[0].size() != gray.size()) return;
        for (auto& c : found) {
            const Track* now = trackOf(c.ref);
            if (now != nullptr && now->followed && now->state == TrackingState::Tracking) continue;
            c.pointsAtDetection = c.refPoints.size();
            follow(c, from, pyramid, gray);
            if (c.followed) adopt(std::move(c), time);
        }
    }

    void stopSearch() {
        {
            std::unique_lock lock(mutex_);
            stop_ = true;
            wake_.notify_all();
        }
        if (worker_.joinable()) worker_.join();
    }

    // Places the flow's points precisely: the feature points alone put the outline only to a
    // few pixels. The reference picture is drawn where the estimate puts it, with the frame's
    // brightness, and each of its corners is found again in the frame by Lucas-Kanade; corners
    // hidden by a hand or outside the picture drop out in the RANSAC fit. Again from the better
    // estimate when the first moved the outline. False when too few corners agree.
    bool refine(Track& t, const cv::Mat& frame) const {
        const Reference& ref = refs_[size_t(t.ref)];
        for (int pass = 0; pass < 2; ++pass) {
            setCorners(t);
            const cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(t.corners.begin(), t.corners.end())) &
                                 cv::Rect(0, 0, frame.cols, frame.rows);
            if (box.width < 16 || box.height < 16) return false;
            // The reference level nearest above the card's size in the frame, so that drawing it
            // smaller does not alias.
            const double side = std::sqrt(0.5 * std::abs(cross(t.corners[0], t.corners[1], t.corners[2]) +
                                                         cross(t.corners[0], t.corners[2], t.corners[3])));
            const double scale = side / std::sqrt(double(ref.size.area()));
            size_t level = 0;
            while (level + 1 < ref.levels.size() && scale < std::pow(0.5, double(level + 1)) * 1.2) ++level;
            const double f = std::pow(0.5, double(level));
            const cv::Matx33d fromLevel(1 / f, 0, 0, 0, 1 / f, 0, 0, 0, 1);
            const cv::Matx33d shift(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
            cv::Mat drawn;
            cv::warpPerspective(ref.levels[level], drawn, cv::Mat(shift * t.homography * fromLevel), box.size(),
                                cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            const cv::Mat seen = frame(box);
            cv::Mat mask(box.size(), CV_8U, cv::Scalar(0));
            std::vector<cv::Point> quad;
            for (const auto& c : t.corners) quad.emplace_back(int(c.x) - box.x, int(c.y) - box.y);
            cv::fillConvexPoly(mask, quad, cv::Scalar(255));
            cv::Scalar md, sd, mf, sf;
            cv::meanStdDev(drawn, md, sd, mask);
            cv::meanStdDev(seen, mf, sf, mask);
            if (sd[0] < 1 || sf[0] < 1) return false;
            drawn.convertTo(drawn, CV_8U, sf[0] / sd[0], mf[0] - md[0] * sf[0] / sd[0]);
            std::vector<cv::Point2f> projected, found;
            cv::perspectiveTransform(ref.corners, projected, cv::Mat(shift * t.homography));
            std::vector<cv::Point2f> refIn, drawnIn;
            for (size_t i = 0; i < projected.size(); ++i) {
                const auto& p = projected[i];
                if (p.x < 6 || p.y < 6 || p.x > box.width - 7 || p.y > box.height - 7) continue;
                refIn.push_back(ref.corners[i]);
                drawnIn.push_back(p);
            }
            if (int(refIn.size()) < kMinFlowPoints) return false;
            std::vector<unsigned char> status;
            std::vector<float> err;
            found = drawnIn;
            cv::calcOpticalFlowPyrLK(drawn, seen, drawnIn, found, status, err, cv::Size(15, 15), 2,
                                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01),
                                     cv::OPTFLOW_USE_INITIAL_FLOW);
            std::vector<cv::Point2f> refOk, frameOk;
            for (size_t i = 0; i < found.size(); ++i) {
                if (status[i] == 0 || cv::norm(found[i] - drawnIn[i]) > 8.0) continue;
                refOk.push_back(refIn[i]);
                frameOk.push_back(found[i] + cv::Point2f(float(box.x), float(box.y)));
            }
            if (int(refOk.size()) < kMinFlowPoints) return false;
            std::vector<unsigned char> inl;
            cv::Mat h = cv::findHomography(refOk, frameOk, cv::RANSAC, 1.5, inl, 1000, 0.995);
            if (h.empty() || cv::countNonZero(inl) < std::max(kMinFlowPoints, int(0.3 * double(refIn.size())))) return false;
            const std::array<cv::Point2f, 4> before = t.corners;
            t.homography = cv::Matx33d(h);
            setCorners(t);
            double moved = 0;
            for (size_t i = 0; i < 4; ++i) moved = std::max(moved, double(cv::norm(t.corners[i] - before[i])));
            t.refPoints.clear();
            t.framePoints.clear();
            for (size_t i = 0; i < inl.size(); ++i)
                if (inl[i] != 0) {
                    t.refPoints.push_back(refOk[i]);
                    t.framePoints.push_back(frameOk[i]);
                }
            if (moved < 0.5) break;  // the estimate was already good: no second pass needed
        }
        setCorners(t);
        t.pointsAtDetection = t.refPoints.size();
        return true;
    }

    cv::Point2f stackedPoint(int row) const { return stackedPoints_[size_t(row)]; }

    void follow(Track& t, const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& pyramid, const cv::Mat& gray) {
        const cv::Size size = gray.size();
        // Scratch kept from frame to frame: following allocates little once it has run a while.
        auto& [next, back, refKept, frameKept] = flowPoints_;
        auto& [status, backStatus, mask] = flowFlags_;
        auto& err = flowErrors_;
        refKept.clear();
        frameKept.clear();
        const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
        cv::calcOpticalFlowPyrLK(from, pyramid, t.framePoints, next, status, err, cv::Size(21, 21), 3, term);
        cv::calcOpticalFlowPyrLK(pyramid, from, next, back, backStatus, err, cv::Size(21, 21), 3, term);
        for (size_t i = 0; i < next.size(); ++i) {
            if (status[i] == 0 || backStatus[i] == 0) continue;
            if (cv::norm(back[i] - t.framePoints[i]) > 1.0) continue;
            refKept.push_back(t.refPoints[i]);
            frameKept.push_back(next[i]);
        }
        t.followed = false;
        if (int(refKept.size()) < kMinFlowPoints) return;
        cv::Mat h = cv::findHomography(refKept, frameKept, cv::RANSAC, 3.0, mask, 500, 0.995);
        if (h.empty()) return;
        const int inliers = cv::countNonZero(mask);
        if (inliers < kMinFlowPoints || double(inliers) < 0.6 * double(refKept.size())) return;
        const cv::Matx33d before = t.homography;
        const std::array<cv::Point2f, 4> corners = t.corners;
        t.homography = cv::Matx33d(h);
        setCorners(t);
        if (!saneQuad(t.corners, size)) {
            t.homography = before;
            t.corners = corners;
            return;
        }
        t.refPoints.clear();
        t.framePoints.clear();
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i] != 0) {
                t.refPoints.push_back(refKept[i]);
                t.framePoints.push_back(frameKept[i]);
            }
        t.followed = true;
        // Confirmed while most of the points placed on it are still there, or when the picture
        // lines up with it again. Lining up now and then also stops the points drifting.
        bool weak = double(t.refPoints.size()) < kConfirmedShare * double(t.pointsAtDetection);
        if (weak || ++t.framesSinceRefine >= kRefineEvery) {
            Track again = t;
            if (refine(again, gray) && saneQuad(again.corners, size)) {
                t = std::move(again);
                weak = false;
            }
            t.framesSinceRefine = 0;
        }
        // Few points left and the picture does not line up: the flow may be anywhere (a fast
        // sweep, a blur, a hand). Better looked for afresh than reported where it may not be.
        if (weak) {
            t.followed = false;
            return;
        }
        t.state = TrackingState::Tracking;
    }

    cv::Matx33d intrinsics(cv::Size size) const {
        if (settings_.fx > 0 && settings_.fy > 0)
            return {settings_.fx, 0, settings_.cx, 0, settings_.fy, settings_.cy, 0, 0, 1};
        const double f = 0.5 * size.height / std::tan(settings_.fieldOfView * CV_PI / 360.0);
        return {f, 0, 0.5 * size.width, 0, f, 0.5 * size.height, 0, 0, 1};
    }

    CardPose poseOf(const Track& t, cv::Size size) const {
        const Reference& ref = refs_[size_t(t.ref)];
        const double s = ref.printedWidth / ref.size.width;  // metres per reference pixel
        const double hw = 0.5 * ref.size.width * s, hh = 0.5 * ref.size.height * s;
        // Card plane: x to the right, y down the card, z into it (OpenCV's camera convention).
        std::vector<cv::Point3d> object = {{-hw, -hh, 0}, {hw, -hh, 0}, {hw, hh, 0}, {-hw, hh, 0}};
        std::vector<cv::Point2d> image(t.corners.begin(), t.corners.end());
        cv::Vec3d rvec, tvec;
        CardPose pose;
        if (!cv::solvePnP(object, image, cv::Mat(intrinsics(size)), cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE))
            return pose;
        cv::Matx33d r;
        cv::Rodrigues(rvec, r);
        // To the runtime's camera space (y up): flip y. The card's own axes there: x to its right,
        // y out of its face (towards the camera), z towards its top edge.
        const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, 1);
        const cv::Matx33d axes(1, 0, 0, 0, 0, -1, 0, -1, 0);
        const cv::Matx33d m = flip * r * axes;
        glm::mat3 g;
        for (int c = 0; c < 3; ++c)
            for (int rr = 0; rr < 3; ++rr) g[c][rr] = float(m(rr, c));
        pose.position = glm::vec3(float(tvec[0]), float(-tvec[1]), float(tvec[2]));
        pose.rotation = glm::normalize(glm::quat_cast(g));
        return pose;
    }

    // The angle between the card's face and the line of sight to it.
    static bool steep(const Track& t) {
        const glm::vec3 normal = t.pose.rotation * glm::vec3(0, 1, 0);
        const glm::vec3 toCamera = -glm::normalize(t.pose.position);
        if (!std::isfinite(toCamera.x)) return false;
        return glm::dot(normal, toCamera) < std::cos(glm::radians(kSteepDegrees));
    }

    static bool outside(const Track& t, cv::Size size) {
        for (const auto& c : t.corners)
            if (c.x < -2 || c.y < -2 || c.x > size.width + 2 || c.y > size.height + 2) return true;
        return false;
    }

    TrackerSettings settings_;
    cv::Ptr<cv::ORB> refOrb_;
    cv::Ptr<cv::ORB> viewOrb_;
    cv::Ptr<cv::ORB> smallRefOrb_;
    // One of each per worker slot: an ORB is not to be used by two threads at once.
    std::vector<cv::Ptr<cv::ORB>> frameOrbs_, smallFrameOrbs_;
    std::array<std::vector<int>, size_t(kGridCols * kGridRows)> cells_;
    std::array<std::vector<cv::KeyPoint>, size_t(kTileCols * kTileRows)> tileKeypoints_;
    std::array<cv::Mat, size_t(kTileCols * kTileRows)> tileDescriptors_;
    Workers workers_{Workers::chosenSlots()};
    HammingIndex index_;
    std::vector<Reference> refs_;
    std::vector<int> owner_;
    std::vector<cv::Point2f> stackedPoints_;
    std::vector<float> stackedAngles_;
    std::vector<float> stackedSizes_;
    std::vector<Track> tracks_;
    cv::Mat gray_, prevGray_;
    std::tuple<std::vector<cv::Point2f>, std::vector<cv::Point2f>, std::vector<cv::Point2f>, std::vector<cv::Point2f>> flowPoints_;
    std::tuple<std::vector<unsigned char>, std::vector<unsigned char>, std::vector<unsigned char>> flowFlags_;
    std::vector<float> flowErrors_;
    std::vector<cv::Mat> pyramid_, prevPyramid_;
    cv::Size prevSize_;
    int framesSinceSearch_ = kSearchEvery;
    // The search in the background: its picture and cards to leave out, what it found.
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool busy_ = false, stop_ = false, resultReady_ = false;
    cv::Mat jobGray_;
    std::vector<char> jobSkip_;
    std::vector<Track> resultTracks_;
    std::vector<cv::Mat> resultPyramid_;
};

}  // namespace
}  // namespace sk::ar

extern "C" __attribute__((visibility("default"))) sk::ar::CardTracker* sk_create_card_tracker() {
    return new sk::ar::CvCardTracker();
}
