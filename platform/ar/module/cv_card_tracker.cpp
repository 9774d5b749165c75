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
#include "platform/ar/module/orb_features.h"
#include "platform/core/thread_name.h"

namespace sk::ar {
namespace {

namespace fs = std::filesystem;

// Bumped whenever the features a picture yields would change: old cache files are then ignored.
constexpr std::uint32_t kFeatureVersion = 10;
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
// The feature extractor's settings: the picture as it is, its tilted and blurred views, its
// smaller copies; a frame's tiles, and the tiles of a small frame, enlarged twice by 1.2 first.
constexpr OrbSettings kRefSettings{kRefFeatures, kRefLevels, 0};
constexpr OrbSettings kViewSettings{kViewFeatures, kRefLevels, 0};
constexpr OrbSettings kSmallRefSettings{kSmallRefFeatures, 3, 0};
constexpr int kTileFeatures = std::max(50, kFrameCandidates / (kTileCols * kTileRows));  // each tile's share
constexpr OrbSettings kTileSettings{kTileFeatures, 8, 0};
constexpr OrbSettings kSmallTileSettings{kTileFeatures, 10, 2};
constexpr int kMaxQueries = kTileCols * kTileRows * kTileFeatures;  // a picture's features, at most
constexpr int kRefineEvery = 15;          // frames of flow between two line-ups with the picture
constexpr double kRoughShare = 0.9;       // of the points followed, still there after a calm frame
constexpr int kRefinePasses = 6;
constexpr double kRelinedShare = 0.5;     // of the last line-up's points, kept by one after a rough frame in dim light
// A line-up whose last pass still moved a corner this far has not settled: its outline is only
// where the passes stopped (in a blur or a fast move, tens of pixels off at corners outside the
// picture), and is not taken.
constexpr double kSettledPixels = 10.0;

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

// A dim classroom through a webcam: the camera's gain leaves strong noise in a dark picture,
// and the detector's corners and the flow's gradients then come from the noise as much as from
// the card. Such a picture is smoothed before anything looks at it; a picture in good light is
// left exactly as it is. (Stretching a dim picture's contrast does not help: the noise grows
// with it, and more of the detector's corners land on it.)
constexpr int kDimBrightEnd = 150;  // a picture whose bright end (99th percentile) is below this is dim
constexpr int kClippedLevel = 250;  // a lamp or window in view: left out of the bright end
constexpr int kLightSampleStep = 4;  // measured on every 4th pixel of every 4th row
constexpr double kNoisy = 1.5;      // noise sigma, grey levels, above which a dim picture is smoothed

class LowLight {
public:
    void condition(cv::Mat& gray) {
        smoothed_ = needsSmoothing(gray);
        if (smoothed_) smooth(gray);
    }
    // Whether the last picture was dim and noisy (and so smoothed).
    bool smoothed() const { return smoothed_; }

private:
    bool needsSmoothing(const cv::Mat& gray) const {
        std::array<int, 256> hist{};
        // Neighbours' differences estimate the noise: in flat parts they are noise alone, and
        // they outnumber edges, so their median holds.
        std::array<int, 256> diff{};
        int n = 0;
        for (int y = kLightSampleStep / 2; y < gray.rows; y += kLightSampleStep) {
            const std::uint8_t* r = gray.ptr<std::uint8_t>(y);
            for (int x = 0; x + 1 < gray.cols; x += kLightSampleStep) {
                ++hist[r[x]];
                ++diff[size_t(std::abs(int(r[x]) - int(r[x + 1])))];
                ++n;
            }
        }
        int unclipped = 0;
        for (int v = 0; v < kClippedLevel; ++v) unclipped += hist[size_t(v)];
        if (unclipped <= n / 2 || percentile(hist, unclipped, 0.99) >= kDimBrightEnd) return false;
        // The median of |a - b| for two samples of Gaussian noise is 0.954 sigma.
        const double noise = percentile(diff, n, 0.5) / 0.954;
        return noise > kNoisy;
    }

    static int percentile(const std::array<int, 256>& hist, int total, double share) {
        const int want = int(share * total);
        int seen = 0;
        for (int v = 0; v < 256; ++v)
            if ((seen += hist[size_t(v)]) > want) return v;
        return 255;
    }

    // A 5 x 5 binomial blur in place (1 4 6 4 1 each way: two 3 x 3 passes in one), the edge
    // repeated. The rows' sums fit 16 bits, and so do the columns' sums of those, so both passes
    // run on 16-bit lanes; the buffer of row sums is sized once.
    void smooth(cv::Mat& g) {
        const int w = g.cols, h = g.rows;
        if (w < 5 || h < 5) return;
        sums_.create(h, w, CV_16U);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* __restrict r = g.ptr<std::uint8_t>(y);
            std::uint16_t* __restrict s = sums_.ptr<std::uint16_t>(y);
            for (int x = 2; x + 2 < w; ++x)
                s[x] = std::uint16_t(r[x - 2] + 4 * r[x - 1] + 6 * r[x] + 4 * r[x + 1] + r[x + 2]);
            for (const int x : {0, 1, w - 2, w - 1}) {
                auto at = [&](int i) { return int(r[std::clamp(i, 0, w - 1)]); };
                s[x] = std::uint16_t(at(x - 2) + 4 * at(x - 1) + 6 * at(x) + 4 * at(x + 1) + at(x + 2));
            }
        }
        for (int y = 0; y < h; ++y) {
            const std::uint16_t* __restrict a2 = sums_.ptr<std::uint16_t>(std::max(y - 2, 0));
            const std::uint16_t* __restrict a1 = sums_.ptr<std::uint16_t>(std::max(y - 1, 0));
            const std::uint16_t* __restrict c = sums_.ptr<std::uint16_t>(y);
            const std::uint16_t* __restrict b1 = sums_.ptr<std::uint16_t>(std::min(y + 1, h - 1));
            const std::uint16_t* __restrict b2 = sums_.ptr<std::uint16_t>(std::min(y + 2, h - 1));
            std::uint8_t* __restrict r = g.ptr<std::uint8_t>(y);
            for (int x = 0; x < w; ++x)
                r[x] = std::uint8_t(std::uint16_t(a2[x] + 4 * a1[x] + 6 * c[x] + 4 * b1[x] + b2[x] + 128) >> 8);
        }
    }

    cv::Mat sums_;
    bool smoothed_ = false;
};

// Nearest neighbours among 256-bit ORB descriptors by locality-sensitive hashing: each table
// keys the descriptors by a fixed random choice of their bits, so a query is compared only with
// those that agree with it on every bit of some table. A brute-force search over every card's
// descriptors would cost several times the rest of a detection.
// Up to three nearest descriptors of a query, nearest first.
struct Neighbours {
    int found = 0;
    int dist[3] = {};
    std::uint32_t id[3] = {};
};

class HammingIndex {
public:
    // What one caller's queries are sorted and compared in, kept from search to search.
    struct Scratch {
        std::vector<std::uint64_t> bits, order, bucket;
    };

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
                                                                 Neighbours* out, Scratch& scratch) const {
        CV_Assert(queries.empty() || (queries.type() == CV_8U && queries.cols == 32));
        const int n = end - begin;
        if (n <= 0) return;
        auto& bits = scratch.bits;
        auto& order = scratch.order;
        auto& bucket = scratch.bucket;
        bits.resize(size_t(n) * 4);
        order.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            std::memcpy(&bits[size_t(i) * 4], queries.ptr(begin + i), 32);
            out[begin + i] = Neighbours();
        }
        for (const auto& t : tables_) {
            for (int i = 0; i < n; ++i) order[size_t(i)] = (std::uint64_t(key(t, &bits[size_t(i) * 4])) << 32) | std::uint32_t(i);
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
                    const size_t qi = size_t(std::uint32_t(order[o]));
                    Neighbours& q = out[size_t(begin) + qi];
                    const std::uint64_t* qb = &bits[qi * 4];
                    for (std::uint32_t j = lo; j < hi; ++j) {
                        const std::uint64_t* r = rows != nullptr ? rows + size_t(j - lo) * 4 : &rows_[size_t(t.ids[j]) * 4];
                        const int d = __builtin_popcountll(r[0] ^ qb[0]) + __builtin_popcountll(r[1] ^ qb[1]) +
                                      __builtin_popcountll(r[2] ^ qb[2]) + __builtin_popcountll(r[3] ^ qb[3]);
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
    }

    // The most descriptors under one key of one table.
    size_t largestBucket() const {
        size_t most = 0;
        for (const auto& t : tables_)
            for (size_t k = 1; k < t.offsets.size(); ++k) most = std::max(most, size_t(t.offsets[k] - t.offsets[k - 1]));
        return most;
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
    // The job is only referred to, never copied: a std::function of a lambda with many captures
    // would allocate on every run.
    template <typename Job>
    void run(int count, const Job& job, int use = 1 << 30) {
        run(count, JobRef{[](const void* f, int item, int slot) { (*static_cast<const Job*>(f))(item, slot); }, &job}, use);
    }

private:
    struct JobRef {
        void (*call)(const void*, int, int) = nullptr;
        const void* job = nullptr;
        void operator()(int item, int slot) const { call(job, item, slot); }
    };

    void run(int count, JobRef job, int use) {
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
        job_ = job;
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
        job_ = JobRef();
        // What went wrong in a thread goes to the caller, as if the caller had done it all.
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

    void loop(int slot) {
        // Named for what they do: a thread inherits its maker's name, which would pass them off
        // as the tracker (or search) thread.
        nameThisThread("sk-detect");
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (round_ != seen && job_.call != nullptr); });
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
        while (round == round_ && job_.call != nullptr && next_ < count_) {
            const int item = next_++;
            ++running_;
            const JobRef job = job_;
            lock.unlock();
            std::exception_ptr failed;
            try {
                job(item, slot);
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
    JobRef job_;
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
bool readCache(const fs::path& file, std::uint64_t pictureHash, cv::Size picture, Reference& ref, OrbExtractor& orb,
               const OrbSettings& settings, const cv::Mat& gray) {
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
    if (!orb.compute(gray, settings, sample)) return false;
    const cv::Mat again = orb.descriptors();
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

// Homographies and poses in fixed-size arithmetic: OpenCV's findHomography and solvePnP allocate
// on every call, and a followed card is fitted every frame.

// The homography taking each of `n` points `from` onto `to`, least squares with h33 = 1, in
// coordinates moved to their centroid and scaled to a unit spread so that the sums stay well
// conditioned. `use` picks the points (nullptr: all). False when they do not fix one.
template <typename Pick>
bool fitHomography(const cv::Point2f* from, const cv::Point2f* to, size_t n, Pick use, cv::Matx33d& out) {
    double fx = 0, fy = 0, tx = 0, ty = 0;
    size_t m = 0;
    for (size_t i = 0; i < n; ++i)
        if (use(i)) {
            fx += from[i].x, fy += from[i].y, tx += to[i].x, ty += to[i].y;
            ++m;
        }
    if (m < 4) return false;
    fx /= double(m), fy /= double(m), tx /= double(m), ty /= double(m);
    double fs = 0, ts = 0;
    for (size_t i = 0; i < n; ++i)
        if (use(i)) {
            fs += std::hypot(from[i].x - fx, from[i].y - fy);
            ts += std::hypot(to[i].x - tx, to[i].y - ty);
        }
    if (fs <= 0 || ts <= 0) return false;
    fs = std::sqrt(2.0) * double(m) / fs, ts = std::sqrt(2.0) * double(m) / ts;
    cv::Matx<double, 8, 8> ata = cv::Matx<double, 8, 8>::zeros();
    cv::Matx<double, 8, 1> atb = cv::Matx<double, 8, 1>::zeros();
    for (size_t i = 0; i < n; ++i) {
        if (!use(i)) continue;
        const double x = (from[i].x - fx) * fs, y = (from[i].y - fy) * fs;
        const double u = (to[i].x - tx) * ts, v = (to[i].y - ty) * ts;
        const double r1[8] = {x, y, 1, 0, 0, 0, -u * x, -u * y};
        const double r2[8] = {0, 0, 0, x, y, 1, -v * x, -v * y};
        for (int a = 0; a < 8; ++a) {
            for (int b = a; b < 8; ++b) ata(a, b) += r1[a] * r1[b] + r2[a] * r2[b];
            atb(a) += r1[a] * u + r2[a] * v;
        }
    }
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < a; ++b) ata(a, b) = ata(b, a);
    const cv::Matx<double, 8, 1> h = ata.solve(atb, cv::DECOMP_LU);
    if (cv::norm(h, cv::NORM_INF) == 0) return false;
    const cv::Matx33d hn(h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), 1);
    const cv::Matx33d nf(fs, 0, -fs * fx, 0, fs, -fs * fy, 0, 0, 1);
    const cv::Matx33d dn(1 / ts, 0, tx, 0, 1 / ts, ty, 0, 0, 1);
    out = dn * hn * nf;
    if (!std::isfinite(out(2, 2)) || std::abs(out(2, 2)) < 1e-12) return false;
    out *= 1.0 / out(2, 2);
    for (int k = 0; k < 9; ++k)
        if (!std::isfinite(out.val[k])) return false;
    return true;
}

double reprojected2(const cv::Matx33d& h, const cv::Point2f& p, const cv::Point2f& q) {
    const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
    if (std::abs(w) < 1e-12) return 1e30;
    const double x = (h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) / w - q.x;
    const double y = (h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) / w - q.y;
    return x * x + y * y;
}

// Gauss-Newton on the distances in the picture (the least-squares fit above weighs points by
// their distance from the centre), over the points `use` picks; h33 stays 1.
template <typename Pick>
void polishHomography(const cv::Point2f* from, const cv::Point2f* to, size_t n, Pick use, cv::Matx33d& h) {
    for (int iter = 0; iter < 8; ++iter) {
        cv::Matx<double, 8, 8> jtj = cv::Matx<double, 8, 8>::zeros();
        cv::Matx<double, 8, 1> jte = cv::Matx<double, 8, 1>::zeros();
        for (size_t i = 0; i < n; ++i) {
            if (!use(i)) continue;
            const double x = from[i].x, y = from[i].y;
            const double w = h(2, 0) * x + h(2, 1) * y + 1.0;
            if (std::abs(w) < 1e-12) return;
            const double u = (h(0, 0) * x + h(0, 1) * y + h(0, 2)) / w, v = (h(1, 0) * x + h(1, 1) * y + h(1, 2)) / w;
            const double ju[8] = {x / w, y / w, 1 / w, 0, 0, 0, -u * x / w, -u * y / w};
            const double jv[8] = {0, 0, 0, x / w, y / w, 1 / w, -v * x / w, -v * y / w};
            const double eu = u - to[i].x, ev = v - to[i].y;
            for (int a = 0; a < 8; ++a) {
                for (int b = a; b < 8; ++b) jtj(a, b) += ju[a] * ju[b] + jv[a] * jv[b];
                jte(a) += ju[a] * eu + jv[a] * ev;
            }
        }
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < a; ++b) jtj(a, b) = jtj(b, a);
        const cv::Matx<double, 8, 1> d = jtj.solve(jte, cv::DECOMP_LU);
        if (cv::norm(d, cv::NORM_INF) == 0 || !std::isfinite(cv::norm(d, cv::NORM_INF))) return;
        const cv::Matx33d next(h(0, 0) - d(0), h(0, 1) - d(1), h(0, 2) - d(2), h(1, 0) - d(3), h(1, 1) - d(4),
                               h(1, 2) - d(5), h(2, 0) - d(6), h(2, 1) - d(7), 1.0);
        h = next;
        double step = 0;
        for (int k = 0; k < 8; ++k) step = std::max(step, std::abs(d(k)) / std::max(1e-9, std::abs(h.val[k]) + 1e-6));
        if (step < 1e-9) return;
    }
}

// RANSAC over four-point fits, then least squares over the inliers, twice, and the picture
// distances made least. `inliers` gets one
// flag a point (its storage kept by the caller). Same samples for the same points every time.
bool ransacHomography(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to, double threshold,
                      int maxIterations, double confidence, std::vector<unsigned char>& inliers, cv::Matx33d& out) {
    const size_t n = from.size();
    inliers.assign(n, 0);
    if (n < 4 || to.size() != n) return false;
    const double t2 = threshold * threshold;
    std::uint64_t state = 0x9e3779b97f4a7c15ull ^ n;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    size_t best = 0;
    cv::Matx33d bestH;
    int iterations = maxIterations;
    for (int it = 0; it < iterations; ++it) {
        size_t pick[4];
        for (int k = 0; k < 4; ++k) {
            bool again = true;
            while (again) {
                pick[k] = size_t(next() % n);
                again = false;
                for (int j = 0; j < k; ++j) again = again || pick[j] == pick[k];
            }
        }
        // Three of the four in a line fix no homography.
        bool degenerate = false;
        for (int a = 0; a < 4 && !degenerate; ++a)
            for (int b = a + 1; b < 4 && !degenerate; ++b)
                for (int c = b + 1; c < 4 && !degenerate; ++c)
                    degenerate = std::abs(cross(from[pick[a]], from[pick[b]], from[pick[c]])) < 1e-3 ||
                                 std::abs(cross(to[pick[a]], to[pick[b]], to[pick[c]])) < 1e-3;
        if (degenerate) continue;
        cv::Point2f f4[4], t4[4];
        for (int k = 0; k < 4; ++k) f4[k] = from[pick[k]], t4[k] = to[pick[k]];
        cv::Matx33d h;
        if (!fitHomography(f4, t4, 4, [](size_t) { return true; }, h)) continue;
        size_t count = 0;
        for (size_t i = 0; i < n; ++i) count += reprojected2(h, from[i], to[i]) < t2 ? 1 : 0;
        if (count > best) {
            best = count;
            bestH = h;
            const double share = double(count) / double(n);
            const double miss = 1.0 - share * share * share * share;
            if (miss <= 0) break;
            const double need = std::log(1.0 - confidence) / std::log(miss);
            if (need < double(iterations)) iterations = std::max(it + 1, int(std::ceil(need)));
        }
    }
    if (best < 4) return false;
    cv::Matx33d h = bestH;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < n; ++i) inliers[i] = reprojected2(h, from[i], to[i]) < t2 ? 1 : 0;
        cv::Matx33d refit;
        if (!fitHomography(from.data(), to.data(), n, [&](size_t i) { return inliers[i] != 0; }, refit)) break;
        h = refit;
    }
    polishHomography(from.data(), to.data(), n, [&](size_t i) { return inliers[i] != 0; }, h);
    for (size_t i = 0; i < n; ++i) inliers[i] = reprojected2(h, from[i], to[i]) < t2 ? 1 : 0;
    out = h;
    return true;
}

cv::Matx33d rodrigues(const cv::Vec3d& w) {
    const double a = cv::norm(w);
    if (a < 1e-12) return cv::Matx33d(1, -w[2], w[1], w[2], 1, -w[0], -w[1], w[0], 1);
    const cv::Vec3d k = w * (1.0 / a);
    const cv::Matx33d kx(0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0);
    return cv::Matx33d::eye() + std::sin(a) * kx + (1 - std::cos(a)) * (kx * kx);
}

cv::Matx33d inverse3(const cv::Matx33d& m) {
    const double d = cv::determinant(m);
    const cv::Matx33d c(m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1), m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2),
                        m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1), m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2),
                        m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0), m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2),
                        m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0), m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1),
                        m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0));
    return c * (1.0 / d);
}

// The pose of a plane (points (X, Y, 0)) from its homography onto the image: the rotation
// nearest to K^-1 H's first two columns, then Gauss-Newton on the corners' reprojection error.
bool planePose(const cv::Matx33d& k, const cv::Matx33d& objectToImage, const cv::Point3d* object,
               const cv::Point2d* image, int n, cv::Matx33d& r, cv::Vec3d& t) {
    const cv::Matx33d m = inverse3(k) * objectToImage;
    cv::Vec3d c1(m(0, 0), m(1, 0), m(2, 0)), c2(m(0, 1), m(1, 1), m(2, 1)), c3(m(0, 2), m(1, 2), m(2, 2));
    double s = 2.0 / (cv::norm(c1) + cv::norm(c2));
    if (!std::isfinite(s)) return false;
    if (c3[2] * s < 0) s = -s;  // in front of the camera
    c1 *= s, c2 *= s, c3 *= s;
    cv::Matx33d q(c1[0], c2[0], 0, c1[1], c2[1], 0, c1[2], c2[2], 0);
    const cv::Vec3d c1c2 = c1.cross(c2);
    q(0, 2) = c1c2[0], q(1, 2) = c1c2[1], q(2, 2) = c1c2[2];
    // Polar iteration to the nearest rotation.
    for (int i = 0; i < 20; ++i) {
        const double d = cv::determinant(q);
        if (!std::isfinite(d) || std::abs(d) < 1e-12) return false;
        const cv::Matx33d next = 0.5 * (q + inverse3(q).t());
        const double change = cv::norm(next - q, cv::NORM_L1);
        q = next;
        if (change < 1e-12) break;
    }
    r = q;
    t = c3;
    auto residuals = [&](const cv::Matx33d& rr, const cv::Vec3d& tt, cv::Matx<double, 8, 1>& out) {
        for (int i = 0; i < n; ++i) {
            const cv::Vec3d p = k * (rr * cv::Vec3d(object[i].x, object[i].y, object[i].z) + tt);
            out(2 * i) = p[0] / p[2] - image[i].x;
            out(2 * i + 1) = p[1] / p[2] - image[i].y;
        }
    };
    for (int iter = 0; iter < 10; ++iter) {
        cv::Matx<double, 8, 1> e;
        residuals(r, t, e);
        cv::Matx<double, 8, 6> j;
        for (int p = 0; p < 6; ++p) {
            const double step = p < 3 ? 1e-6 : 1e-6 * std::max(1e-3, cv::norm(t));
            cv::Vec3d w(0, 0, 0), dt(0, 0, 0);
            (p < 3 ? w[p] : dt[p - 3]) = step;
            cv::Matx<double, 8, 1> ep;
            residuals(rodrigues(w) * r, t + dt, ep);
            for (int i = 0; i < 2 * n; ++i) j(i, p) = (ep(i) - e(i)) / step;
        }
        const cv::Matx<double, 6, 6> jtj = j.t() * j;
        const cv::Matx<double, 6, 1> jte = j.t() * e;
        const cv::Matx<double, 6, 1> d = jtj.solve(-jte, cv::DECOMP_LU);
        if (cv::norm(d, cv::NORM_INF) == 0) break;
        r = rodrigues(cv::Vec3d(d(0), d(1), d(2))) * r;
        t += cv::Vec3d(d(3), d(4), d(5));
        if (cv::norm(d, cv::NORM_INF) < 1e-10) break;
    }
    return std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]) && t[2] > 0;
}
// Pyramidal Lucas-Kanade in kept buffers: OpenCV's calcOpticalFlowPyrLK and pyrDown allocate on
// every call. Levels are the picture halved with a 1-4-6-4-1 filter, as pyrDown does.
constexpr int kFlowLevels = 4;  // the full picture and three halvings
struct FlowPyramid {
    std::array<cv::Mat, kFlowLevels> level;
};

void halve(const cv::Mat& src, cv::Mat& dst, std::vector<int>& rows) {
    const int w = src.cols, h = src.rows, dw = (w + 1) / 2, dh = (h + 1) / 2;
    dst.create(dh, dw, CV_8U);
    rows.resize(size_t(h) * size_t(dw));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src.ptr<std::uint8_t>(y);
        int* o = &rows[size_t(y) * size_t(dw)];
        auto edge = [&](int x) {
            const int c = 2 * x;
            const int a = s[std::max(c - 2, 0)], b = s[std::max(c - 1, 0)], m = s[std::min(c, w - 1)],
                      d = s[std::min(c + 1, w - 1)], e = s[std::min(c + 2, w - 1)];
            o[x] = a + 4 * b + 6 * m + 4 * d + e;
        };
        // Columns whose five taps are all inside, without the clamps, so that the loop vectorises.
        const int first = 1, last = (w - 3) / 2;
        for (int x = 0; x < std::min(first, dw); ++x) edge(x);
        for (int x = first; x <= last; ++x) {
            const std::uint8_t* c = s + 2 * x;
            o[x] = c[-2] + 4 * c[-1] + 6 * c[0] + 4 * c[1] + c[2];
        }
        for (int x = std::max(first, last + 1); x < dw; ++x) edge(x);
    }
    for (int y = 0; y < dh; ++y) {
        const int c = 2 * y;
        const int* r0 = &rows[size_t(std::max(c - 2, 0)) * size_t(dw)];
        const int* r1 = &rows[size_t(std::max(c - 1, 0)) * size_t(dw)];
        const int* r2 = &rows[size_t(std::min(c, h - 1)) * size_t(dw)];
        const int* r3 = &rows[size_t(std::min(c + 1, h - 1)) * size_t(dw)];
        const int* r4 = &rows[size_t(std::min(c + 2, h - 1)) * size_t(dw)];
        std::uint8_t* o = dst.ptr<std::uint8_t>(y);
        for (int x = 0; x < dw; ++x) o[x] = std::uint8_t((r0[x] + 4 * r1[x] + 6 * r2[x] + 4 * r3[x] + r4[x] + 128) >> 8);
    }
}

void buildFlowPyramid(const cv::Mat& gray, FlowPyramid& p, std::vector<int>& rows) {
    p.level[0] = gray;
    for (int l = 1; l < kFlowLevels; ++l) halve(p.level[size_t(l - 1)], p.level[size_t(l)], rows);
}

// Bilinear samples of a (2r+1)-wide square about (x, y); outside the picture its edge repeats.
inline void sampleWindow(const cv::Mat& img, float x, float y, int r, float* out) {
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const float fx = x - float(ix), fy = y - float(iy);
    const float w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy, w11 = fx * fy;
    const int side = 2 * r + 1;
    if (ix - r >= 0 && iy - r >= 0 && ix + r + 1 < img.cols && iy + r + 1 < img.rows) {
        for (int dy = -r; dy <= r; ++dy) {
            const std::uint8_t* a = img.ptr<std::uint8_t>(iy + dy) + ix - r;
            const std::uint8_t* b = img.ptr<std::uint8_t>(iy + dy + 1) + ix - r;
            float* o = out + (dy + r) * side;
            for (int k = 0; k < side; ++k) o[k] = w00 * a[k] + w01 * a[k + 1] + w10 * b[k] + w11 * b[k + 1];
        }
        return;
    }
    for (int dy = -r; dy <= r; ++dy) {
        const std::uint8_t* a = img.ptr<std::uint8_t>(std::clamp(iy + dy, 0, img.rows - 1));
        const std::uint8_t* b = img.ptr<std::uint8_t>(std::clamp(iy + dy + 1, 0, img.rows - 1));
        float* o = out + (dy + r) * side;
        for (int k = 0; k < side; ++k) {
            const int x0 = std::clamp(ix - r + k, 0, img.cols - 1), x1 = std::clamp(ix - r + k + 1, 0, img.cols - 1);
            o[k] = w00 * a[x0] + w01 * a[x1] + w10 * b[x0] + w11 * b[x1];
        }
    }
}

constexpr int kMaxFlowWindow = 21;

// Mean and standard deviation of two pictures of one size over the pixels inside a convex
// quadrilateral (clockwise, y down) given in coordinates `origin` away from theirs.
void quadStats(const cv::Mat& a, const cv::Mat& b, const std::array<cv::Point2f, 4>& quad, cv::Point2f origin,
               double& meanA, double& sdA, double& meanB, double& sdB) {
    double n = 0, sa = 0, saa = 0, sb = 0, sbb = 0;
    for (int y = 0; y < a.rows; ++y) {
        // The row's span inside the quadrilateral: the intersection of its four half-planes.
        const double py = y + origin.y;
        double lo = 0, hi = a.cols - 1;
        for (int i = 0; i < 4 && lo <= hi; ++i) {
            const cv::Point2f p = quad[size_t(i)], q = quad[size_t((i + 1) % 4)];
            // Inside: cross(q - p, x - p) >= 0, linear in x: c0 + c1 * x >= 0.
            const double c1 = -(double(q.y) - p.y), c0 = (double(q.x) - p.x) * (py - p.y) - c1 * (p.x - origin.x);
            if (std::abs(c1) < 1e-12) {
                if (c0 < 0) hi = -1;
            } else if (c1 > 0) {
                lo = std::max(lo, -c0 / c1);
            } else {
                hi = std::min(hi, -c0 / c1);
            }
        }
        if (lo > hi) continue;
        const std::uint8_t* ra = a.ptr<std::uint8_t>(y);
        const std::uint8_t* rb = b.ptr<std::uint8_t>(y);
        for (int x = int(std::ceil(lo)); x <= int(std::floor(hi)); ++x) {
            sa += ra[x], saa += double(ra[x]) * ra[x];
            sb += rb[x], sbb += double(rb[x]) * rb[x];
            n += 1;
        }
    }
    if (n == 0) {
        meanA = meanB = sdA = sdB = 0;
        return;
    }
    meanA = sa / n, meanB = sb / n;
    sdA = std::sqrt(std::max(0.0, saa / n - meanA * meanA));
    sdB = std::sqrt(std::max(0.0, sbb / n - meanB * meanB));
}

// Draws `src` into `dst` through the homography taking dst's pixels to src's (bilinear, the edge
// repeated outside), as warpPerspective with a replicated border does, without its buffers.
void warpInto(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& dstToSrc) {
    const cv::Matx33d& m = dstToSrc;
    const int w = src.cols, h = src.rows;
    for (int y = 0; y < dst.rows; ++y) {
        std::uint8_t* o = dst.ptr<std::uint8_t>(y);
        for (int x = 0; x < dst.cols; ++x) {
            const double z = m(2, 0) * x + m(2, 1) * y + m(2, 2);
            const double inv = std::abs(z) > 1e-12 ? 1.0 / z : 0.0;
            const float sx = std::clamp(float((m(0, 0) * x + m(0, 1) * y + m(0, 2)) * inv), 0.0f, float(w - 1));
            const float sy = std::clamp(float((m(1, 0) * x + m(1, 1) * y + m(1, 2)) * inv), 0.0f, float(h - 1));
            const int ix = std::min(int(sx), w - 2 < 0 ? 0 : w - 2), iy = std::min(int(sy), h - 2 < 0 ? 0 : h - 2);
            const float fx = sx - float(ix), fy = sy - float(iy);
            const std::uint8_t* a = src.ptr<std::uint8_t>(iy) + ix;
            const std::uint8_t* b = src.ptr<std::uint8_t>(std::min(iy + 1, h - 1)) + ix;
            const int dx = ix + 1 < w ? 1 : 0;
            const float v = (1 - fy) * ((1 - fx) * a[0] + fx * a[dx]) + fy * ((1 - fx) * b[0] + fx * b[dx]);
            o[x] = std::uint8_t(v + 0.5f);
        }
    }
}

// Follows each point from one pyramid to the other. `next` holds the first guesses when
// `useGuess`. A point whose window has too little texture, or that ends outside, gets status 0.
void flowPoints(const FlowPyramid& from, const FlowPyramid& to, int levels, const std::vector<cv::Point2f>& points,
                std::vector<cv::Point2f>& next, std::vector<unsigned char>& status, int window, int iterations,
                float epsilon, bool useGuess) {
    const int r = window / 2, side = 2 * r + 1, inner = side * side;
    // The window's values in rows of `side`, padded with zero gradients to whole groups of
    // eight, which the sums below keep in eight lanes so that they vectorise.
    constexpr int kLanes = 8;
    constexpr int kPadded = (kMaxFlowWindow * kMaxFlowWindow + kLanes - 1) / kLanes * kLanes;
    const int padded = (inner + kLanes - 1) / kLanes * kLanes;
    std::array<float, (kMaxFlowWindow + 2) * (kMaxFlowWindow + 2)> t;
    alignas(32) std::array<float, kPadded> tin{}, gx{}, gy{}, j{};
    if (!useGuess) next.assign(points.begin(), points.end());
    status.assign(points.size(), 1);
    for (size_t i = 0; i < points.size(); ++i) {
        cv::Point2f g(0, 0);
        for (int l = levels - 1; l >= 0; --l) {
            const float scale = 1.0f / float(1 << l);
            const cv::Mat& a = from.level[size_t(l)];
            const cv::Mat& b = to.level[size_t(l)];
            const cv::Point2f p = points[i] * scale;
            if (l == levels - 1) g = (next[i] - points[i]) * scale;
            else g *= 2.0f;
            // The template with a one-pixel rim, for its gradients.
            sampleWindow(a, p.x, p.y, r + 1, t.data());
            const int ts = side + 2;
            double gxx = 0, gxy = 0, gyy = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const float dx = 0.5f * (t[size_t((y + 1) * ts + x + 2)] - t[size_t((y + 1) * ts + x)]);
                    const float dy = 0.5f * (t[size_t((y + 2) * ts + x + 1)] - t[size_t(y * ts + x + 1)]);
                    gx[size_t(y * side + x)] = dx;
                    gy[size_t(y * side + x)] = dy;
                    tin[size_t(y * side + x)] = t[size_t((y + 1) * ts + x + 1)];
                    gxx += double(dx) * dx;
                    gxy += double(dx) * dy;
                    gyy += double(dy) * dy;
                }
            const double det = gxx * gyy - gxy * gxy;
            const double minEig = 0.5 * (gxx + gyy - std::sqrt((gxx - gyy) * (gxx - gyy) + 4 * gxy * gxy)) / inner;
            if (minEig < 0.05 || det <= 0) {
                status[i] = 0;
                break;
            }
            for (int it = 0; it < iterations; ++it) {
                const cv::Point2f q = p + g;
                if (q.x < -float(r) || q.y < -float(r) || q.x > float(b.cols + r) || q.y > float(b.rows + r)) {
                    status[i] = 0;
                    break;
                }
                sampleWindow(b, q.x, q.y, r, j.data());
                float ax[kLanes] = {}, ay[kLanes] = {};
                for (int i0 = 0; i0 < padded; i0 += kLanes)
                    for (int l = 0; l < kLanes; ++l) {
                        const float e = tin[size_t(i0 + l)] - j[size_t(i0 + l)];
                        ax[l] += e * gx[size_t(i0 + l)];
                        ay[l] += e * gy[size_t(i0 + l)];
                    }
                double bx = 0, by = 0;
                for (int l = 0; l < kLanes; ++l) bx += ax[l], by += ay[l];
                const float sx = float((gyy * bx - gxy * by) / det), sy = float((gxx * by - gxy * bx) / det);
                g.x += sx;
                g.y += sy;
                if (sx * sx + sy * sy < epsilon * epsilon) break;
            }
            if (status[i] == 0) break;
        }
        next[i] = points[i] + g;
        if (status[i] != 0 && (next[i].x < 0 || next[i].y < 0 || next[i].x > float(to.level[0].cols - 1) ||
                               next[i].y > float(to.level[0].rows - 1)))
            status[i] = 0;
    }
}

// What a line-up with the picture works in, kept by each thread that lines up.
struct RefineScratch {
    cv::Size sizedFor;  // the picture size its pictures and pyramids have grown to
    cv::Mat canvas;
    FlowPyramid drawn, seen;
    std::vector<int> rows;
    std::vector<cv::Point2f> refIn, drawnIn, found, refOk, frameOk;
    std::vector<unsigned char> status, inliers;
};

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

// What a search for cards works in, kept from one search to the next.
struct SearchScratch {
    std::vector<cv::KeyPoint> keypoints, spreadKeypoints;
    cv::Mat tileDescriptors, spreadDescriptors;  // stores of rows that only grow
    std::vector<Neighbours> matches;
    // Per card: its matched points, and their turns and scales against the reference.
    std::vector<std::vector<cv::Point2f>> refPts, framePts;
    std::vector<std::vector<float>> turns, scales;
    std::vector<int> tried;
    std::vector<Track> fits;   // the i-th card tried, lined up
    std::vector<char> fitOk;   // and whether it was found
};

class CvCardTracker final : public CardTracker {
public:
    CvCardTracker() {
        cv::setNumThreads(1);
        // No card has more flow points than this: sized once, the scratch never grows in a frame.
        for (auto* v : {&std::get<0>(flowPoints_), &std::get<1>(flowPoints_), &std::get<2>(flowPoints_),
                        &std::get<3>(flowPoints_), &trackerScratch_.refIn, &trackerScratch_.drawnIn,
                        &trackerScratch_.found, &trackerScratch_.refOk, &trackerScratch_.frameOk})
            v->reserve(kMaxFlowPoints);
        for (auto* v : {&std::get<0>(flowFlags_), &std::get<1>(flowFlags_), &std::get<2>(flowFlags_),
                        &trackerScratch_.status, &trackerScratch_.inliers})
            v->reserve(kMaxFlowPoints);
        reserveFlow(again_);
        // A search's lists are sized once for the most a picture can give, so that none grows
        // in a later frame.
        const size_t slots = size_t(workers_.slots());
        frameOrbs_.resize(slots);
        slotScratch_.resize(slots);
        for (auto& k : slotScratch_) {
            for (auto* v : {&k.refIn, &k.drawnIn, &k.found, &k.refOk, &k.frameOk}) v->reserve(kMaxFlowPoints);
            for (auto* v : {&k.status, &k.inliers}) v->reserve(kMaxFlowPoints);
        }
        knnScratch_.resize(slots);
        for (auto& k : knnScratch_) {
            k.bits.reserve(size_t(kMaxQueries) * 4);
            k.order.reserve(size_t(kMaxQueries));
        }
        slotInliers_.resize(slots);
        for (auto& v : slotInliers_) v.reserve(size_t(kMaxQueries));
        for (auto& v : tileKeypoints_) v.reserve(size_t(kTileFeatures));
        for (auto& v : tileDescriptors_) v.reserve(size_t(kTileFeatures) * 32);
        search_.keypoints.reserve(size_t(kMaxQueries));
        search_.spreadKeypoints.reserve(size_t(kMaxQueries));
        search_.tileDescriptors.create(kMaxQueries, 32, CV_8U);
        search_.spreadDescriptors.create(kMaxQueries, 32, CV_8U);
        search_.matches.reserve(size_t(kMaxQueries));
        search_.tried.reserve(size_t(kMaxCards));
        spreadOrder_.reserve(size_t(kMaxQueries));
        detectSkip_.reserve(size_t(kMaxCards));
        jobSkip_.reserve(size_t(kMaxCards));
        tracks_.reserve(size_t(kMaxCards));
        spare_.reserve(size_t(kMaxCards));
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
            if (cache.empty() || !readCache(cache, key, ref.size, ref, refOrb_, kRefSettings, gray)) {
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
        const size_t n = refs_.size();
        for (auto* v : {&search_.refPts, &search_.framePts}) v->resize(n);
        for (auto* v : {&search_.turns, &search_.scales}) v->resize(n);
        for (auto* v : {&search_.refPts, &search_.framePts})
            for (auto& l : *v) l.reserve(size_t(kMaxQueries));
        for (auto* v : {&search_.turns, &search_.scales})
            for (auto& l : *v) l.reserve(size_t(kMaxQueries));
        for (auto& k : knnScratch_) k.bucket.reserve(index_.largestBucket() * 4);
        search_.fits.resize(n);
        for (auto& t : search_.fits) reserveFlow(t);
        search_.fitOk.assign(n, 0);
        return problems;
    }

    std::vector<std::string> cards() const override {
        std::vector<std::string> out;
        for (const auto& r : refs_) out.push_back(r.name);
        return out;
    }

    void reset() override {
        dropSearch();
        for (auto& t : tracks_) t.state.reset();
        dropGoneTracks();
        prevPyramid_.level[0] = cv::Mat();
        framesSinceSearch_ = kSearchEvery;
    }

    void process(const FrameView& frame, double time, std::vector<CardResult>& out) override {
        if (frame.rgba == nullptr || frame.width < 32 || frame.height < 32 || refs_.empty()) {
            out.clear();
            return;
        }
        // The grey picture and its pyramid go into the buffers of the picture before last, so
        // that following a card allocates nothing once the size is settled.
        std::swap(gray_, prevGray_);
        std::swap(pyramid_, prevPyramid_);
        cv::cvtColor(cv::Mat(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.rgba)), gray_,
                     cv::COLOR_RGBA2GRAY);
        lowLight_.condition(gray_);
        const cv::Mat& gray = gray_;
        const cv::Size size = gray.size();
        if (size != prevSize_) {
            // Another picture size (the camera changed): nothing can be followed into it.
            for (auto& t : tracks_) t.followed = false;
            prevPyramid_.level[0] = cv::Mat();
        }
        const FlowPyramid& pyramid = pyramid_;
        buildFlowPyramid(gray, pyramid_, pyramidRows_);

        ++framesSinceSearch_;
        bool uncertain = false;
        for (auto& t : tracks_) {
            if (!t.followed) continue;
            if (!prevPyramid_.level[0].empty()) follow(t, prevPyramid_, pyramid, gray);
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
        // Filled in place: the caller's results keep their names' storage from frame to frame.
        out.resize(tracks_.size());
        for (size_t k = 0; k < tracks_.size(); ++k) {
            const Track& t = tracks_[k];
            CardResult& r = out[k];
            r.name = refs_[size_t(t.ref)].name;
            r.state = t.state;
            for (int i = 0; i < 4; ++i) r.corners[size_t(i)] = {t.corners[size_t(i)].x, t.corners[size_t(i)].y};
            r.pose = t.pose;
        }
        dropGoneTracks();
        prevSize_ = size;
    }

private:
    void describeReference(const cv::Mat& gray, Reference& ref) {
        // The picture as it is, and as seen tilted in a few directions, at two angles: ORB copes
        // with some tilt, these views with the rest. Each view's points are mapped back into the
        // picture.
        refOrb_.detectAndCompute(gray, kRefSettings);
        ref.keypoints = refOrb_.keypoints();
        ref.descriptors = refOrb_.descriptors().clone();
        ref.baseFeatures = int(ref.keypoints.size());
        std::vector<cv::Mat> descriptors{ref.descriptors};
        for (int v = 0; v < 2 * viewCount(); ++v) {
            const double tilt = v < viewCount() ? viewTilt() : steepViewTilt();
            const double phi = CV_PI * (v % viewCount()) / viewCount();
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
            refOrb_.detectAndCompute(view, kViewSettings, mask);
            std::vector<cv::KeyPoint> kps = refOrb_.keypoints();
            const cv::Mat desc = refOrb_.descriptors().clone();
            cv::Matx23d back;
            cv::invertAffineTransform(warp, back);
            for (auto& k : kps) {
                const cv::Vec3d p(k.pt.x, k.pt.y, 1);
                k.pt = {float(back.row(0).dot(p.t())), float(back.row(1).dot(p.t()))};
            }
            ref.keypoints.insert(ref.keypoints.end(), kps.begin(), kps.end());
            if (!desc.empty()) descriptors.push_back(desc);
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
            refOrb_.detectAndCompute(blurred, kViewSettings);
            std::vector<cv::KeyPoint> kps = refOrb_.keypoints();
            const cv::Mat desc = refOrb_.descriptors().clone();
            ref.keypoints.insert(ref.keypoints.end(), kps.begin(), kps.end());
            if (!desc.empty()) descriptors.push_back(desc);
        }
        // Smaller copies of the picture, each with a budget of its own: one ORB pyramid spends
        // its budget by area, which leaves the levels that meet a card a hundred or two pixels
        // wide in the frame with a few dozen features.
        for (double scale = 0.5; scale * gray.cols >= 90; scale *= 0.6) {
            cv::Mat small;
            cv::resize(gray, small, {}, scale, scale, cv::INTER_AREA);
            refOrb_.detectAndCompute(small, kSmallRefSettings);
            std::vector<cv::KeyPoint> kps = refOrb_.keypoints();
            const cv::Mat desc = refOrb_.descriptors().clone();
            for (auto& k : kps) {
                k.pt = {float(k.pt.x / scale), float(k.pt.y / scale)};
                k.size = float(k.size / scale);
            }
            ref.keypoints.insert(ref.keypoints.end(), kps.begin(), kps.end());
            if (!desc.empty()) descriptors.push_back(desc);
        }
        cv::vconcat(descriptors, ref.descriptors);
    }

    static constexpr int viewCount() { return 4; }
    static constexpr double viewTilt() { return 1.6; }  // about 51 degrees
    // And steeper: a card at 55 to 70 degrees is found from these views far more often.
    static constexpr double steepViewTilt() { return 2.4; }  // about 65 degrees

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
        // The features in one list, cell by cell, strongest first in each.
        auto& order = spreadOrder_;
        order.clear();
        for (size_t i = 0; i < keypoints.size(); ++i) {
            const auto& k = keypoints[i];
            const int cx = std::clamp(int(k.pt.x * kGridCols / float(size.width)), 0, kGridCols - 1);
            const int cy = std::clamp(int(k.pt.y * kGridRows / float(size.height)), 0, kGridRows - 1);
            order.push_back({cy * kGridCols + cx, int(i)});
        }
        std::sort(order.begin(), order.end(), [&](const std::pair<int, int>& a, const std::pair<int, int>& b) {
            if (a.first != b.first) return a.first < b.first;
            const float ra = keypoints[size_t(a.second)].response, rb = keypoints[size_t(b.second)].response;
            return ra > rb || (ra == rb && a.second < b.second);
        });
        std::array<int, size_t(kCells) + 1> start{};
        for (const auto& o : order) ++start[size_t(o.first) + 1];
        for (int c = 0; c < kCells; ++c) start[size_t(c) + 1] += start[size_t(c)];
        auto cellSize = [&](int c) { return start[size_t(c) + 1] - start[size_t(c)]; };
        // The share per cell that the budget allows, found by raising it until the budget is spent.
        int share = kFrameFeatures / kCells;
        for (;;) {
            int total = 0;
            for (int c = 0; c < kCells; ++c) total += std::min(cellSize(c), share);
            if (total >= kFrameFeatures || share > int(keypoints.size())) break;
            share += std::max(1, (kFrameFeatures - total) / kCells);
        }
        auto& kept = search_.spreadKeypoints;
        kept.clear();
        for (int c = 0; c < kCells; ++c)
            for (int j = 0; j < std::min(cellSize(c), share); ++j)
                kept.push_back(keypoints[size_t(order[size_t(start[size_t(c)] + j)].second)]);
        cv::Mat rows = keptRows(search_.spreadDescriptors, int(kept.size()));
        int at = 0;
        for (int c = 0; c < kCells; ++c)
            for (int j = 0; j < std::min(cellSize(c), share); ++j)
                std::memcpy(rows.ptr(at++), descriptors.ptr(order[size_t(start[size_t(c)] + j)].second), 32);
        keypoints.swap(kept);
        descriptors = rows;
    }
    // Another picture size: every buffer a search may use is grown for it now, in whichever
    // slot, so that a card entering later does not find one too small.
    void prepareFor(const cv::Mat& gray, RefineScratch& scratch) {
        const cv::Size size = gray.size();
        if (size != orbSizedFor_) {
            const int margin = std::max(kTileMargin, gray.cols / 16);
            const cv::Size tile(std::min(gray.cols, (gray.cols + kTileCols - 1) / kTileCols + 2 * margin + 1),
                                std::min(gray.rows, (gray.rows + kTileRows - 1) / kTileRows + 2 * margin + 1));
            for (auto& orb : frameOrbs_) {
                orb.reserve(tile, kTileSettings);
                orb.reserve(tile, kSmallTileSettings);
            }
            orbSizedFor_ = size;
        }
        auto grow = [&](RefineScratch& k) {
            if (k.sizedFor == size) return;
            k.canvas.create(size, CV_8U);
            k.canvas.setTo(0);
            buildFlowPyramid(k.canvas, k.drawn, k.rows);
            buildFlowPyramid(gray, k.seen, k.rows);
            k.sizedFor = size;
        };
        grow(scratch);
        for (auto& k : slotScratch_) grow(k);
    }

    // The first `n` rows of a store of descriptor rows that only ever grows.
    static cv::Mat keptRows(cv::Mat& store, int n) {
        if (n <= 0) return cv::Mat();
        if (store.rows < n) store.create(std::max(n, store.rows * 3 / 2), 32, CV_8U);
        return store.rowRange(0, n);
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
            auto& desc = tileDescriptors_[size_t(i)];
            found.clear();
            desc.clear();
            OrbExtractor& orb = frameOrbs_[size_t(slot)];
            orb.detectAndCompute(gray(tile), small ? kSmallTileSettings : kTileSettings);
            const cv::Mat rows = orb.descriptors();
            for (size_t k = 0; k < orb.keypoints().size(); ++k) {
                cv::KeyPoint p = orb.keypoints()[k];
                p.pt += cv::Point2f(float(tile.x), float(tile.y));
                if (!core.contains(cv::Point(int(p.pt.x), int(p.pt.y)))) continue;
                found.push_back(p);
                desc.insert(desc.end(), rows.ptr(int(k)), rows.ptr(int(k)) + 32);
            }
        }, slots);
        size_t total = 0;
        for (const auto& t : tileKeypoints_) total += t.size();
        descriptors = keptRows(search_.tileDescriptors, int(total));
        int at = 0;
        for (int i = 0; i < kTiles; ++i) {
            keypoints.insert(keypoints.end(), tileKeypoints_[size_t(i)].begin(), tileKeypoints_[size_t(i)].end());
            if (tileDescriptors_[size_t(i)].empty()) continue;
            std::memcpy(descriptors.ptr(at), tileDescriptors_[size_t(i)].data(), tileDescriptors_[size_t(i)].size());
            at += int(tileKeypoints_[size_t(i)].size());
        }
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
        detectSkip_.assign(refs_.size(), 0);
        for (const auto& t : tracks_)
            if (t.followed && t.state == TrackingState::Tracking) detectSkip_[size_t(t.ref)] = 1;
        search(gray, detectSkip_, workers_.slots(), trackerScratch_);
        for (size_t i = 0; i < search_.fits.size(); ++i)
            if (search_.fitOk[i] != 0) adopt(search_.fits[i], time);
    }

    static void reserveFlow(Track& t) {
        t.refPoints.reserve(kMaxFlowPoints);
        t.framePoints.reserve(kMaxFlowPoints);
    }

    // The candidate is copied into the card's track, or into a track of the spare ones: their
    // point lists keep their storage, so a card found again allocates nothing.
    void adopt(const Track& candidate, double time) {
        Track* t = trackOf(candidate.ref);
        if (t == nullptr) {
            if (spare_.empty()) {
                tracks_.emplace_back();
                reserveFlow(tracks_.back());
            } else {
                tracks_.push_back(std::move(spare_.back()));
                spare_.pop_back();
            }
            t = &tracks_.back();
        }
        *t = candidate;
        t->followed = true;
        t->lastSeen = time;
        t->state = TrackingState::Tracking;
    }

    // Tracks whose cards are gone go to the spare ones, swapped rather than moved over so that
    // no point list is freed.
    void dropGoneTracks() {
        size_t kept = 0;
        for (size_t i = 0; i < tracks_.size(); ++i) {
            if (!tracks_[i].state) continue;
            if (kept != i) std::swap(tracks_[kept], tracks_[i]);
            ++kept;
        }
        while (tracks_.size() > kept) {
            spare_.push_back(std::move(tracks_.back()));
            tracks_.pop_back();
        }
    }

    // Looks for the cards in a picture, but those marked in `skip`: those found are the fits
    // with fitOk set in search_. Uses only what load() set up, the workers, the slots' scratch,
    // search_ and `scratch` (one search runs at a time), so that it can run beside the flow in
    // another thread. `slots`: how many of the workers' slots it may use. Every list it fills
    // is kept, so that once they have grown a search allocates nothing.
    void search(const cv::Mat& gray, const std::vector<char>& skip, int slots, RefineScratch& scratch) {
        SearchScratch& s = search_;
        std::fill(s.fitOk.begin(), s.fitOk.end(), 0);
        prepareFor(gray, scratch);
        cv::Mat descriptors;
        // In a small picture a card of a few percent is only some 100 pixels wide: its features
        // are looked for in the picture enlarged as well.
        detectTiled(gray.cols * gray.rows <= kSmallFrame, gray, s.keypoints, descriptors, slots);
        spread(s.keypoints, descriptors, gray.size());
        if (s.keypoints.size() < size_t(kMinInliers) || descriptors.empty()) return;
        s.matches.resize(size_t(descriptors.rows));
        const int chunks = std::clamp(slots, 1, workers_.slots());
        workers_.run(chunks, [&](int i, int slot) {
            index_.knn(descriptors, descriptors.rows * i / chunks, descriptors.rows * (i + 1) / chunks, s.matches.data(),
                       knnScratch_[size_t(slot)]);
        }, slots);
        for (size_t r = 0; r < refs_.size(); ++r) {
            s.refPts[r].clear();
            s.framePts[r].clear();
            s.turns[r].clear();
            s.scales[r].clear();
        }
        for (size_t q = 0; q < s.matches.size(); ++q) {
            const Neighbours& m = s.matches[q];
            if (m.found == 0 || m.dist[0] > 80 || skip[size_t(owner_[m.id[0]])] != 0) continue;
            // The ratio test against the nearest other place: the same point seen in another
            // view of the card is no rival.
            int rival = -1;
            for (int k = 1; k < m.found && rival < 0; ++k)
                if (owner_[m.id[k]] != owner_[m.id[0]] ||
                    cv::norm(stackedPoint(int(m.id[k])) - stackedPoint(int(m.id[0]))) > 6.0)
                    rival = k;
            if (rival >= 0 && double(m.dist[0]) > kRatioTest * double(m.dist[rival])) continue;
            const size_t r = size_t(owner_[m.id[0]]);
            const cv::KeyPoint& k = s.keypoints[q];
            s.refPts[r].push_back(stackedPoint(int(m.id[0])));
            s.framePts[r].push_back(k.pt);
            float turn = std::fmod(k.angle - stackedAngles_[m.id[0]], 360.0f);
            if (!(turn >= 0)) turn = std::isfinite(turn) ? turn + 360.0f : 0.0f;
            if (turn >= 360.0f) turn = 0.0f;
            s.turns[r].push_back(turn);
            s.scales[r].push_back(std::log2(std::max(1e-3f, k.size) / std::max(1e-3f, stackedSizes_[m.id[0]])));
        }
        // A card turns and scales all its points alike: matches whose turn or scale disagrees
        // with the most common one are chance, and dropping them keeps RANSAC short. Scales are
        // let differ by most of an octave, as a steep card is smaller along one direction.
        for (size_t r = 0; r < refs_.size(); ++r) {
            auto& refPts = s.refPts[r];
            auto& framePts = s.framePts[r];
            const auto& turns = s.turns[r];
            const auto& scales = s.scales[r];
            if (int(refPts.size()) < kMinInliers) continue;
            constexpr int kBins = 18;
            int hist[kBins] = {};
            for (float a : turns) ++hist[int(a / (360.0f / kBins)) % kBins];
            const int peak = int(std::max_element(hist, hist + kBins) - hist);
            constexpr int kScaleBins = 32;  // quarter octaves from 1/16 to 16 times
            auto scaleBin = [](float l) { return std::clamp(int(std::floor(l * 4)) + kScaleBins / 2, 0, kScaleBins - 1); };
            int scaleHist[kScaleBins] = {};
            for (size_t i = 0; i < turns.size(); ++i) {
                const int bin = int(turns[i] / (360.0f / kBins)) % kBins;
                if (std::min((bin - peak + kBins) % kBins, (peak - bin + kBins) % kBins) <= 1) ++scaleHist[scaleBin(scales[i])];
            }
            const int scalePeak = int(std::max_element(scaleHist, scaleHist + kScaleBins) - scaleHist);
            size_t kept = 0;
            for (size_t i = 0; i < turns.size(); ++i) {
                const int bin = int(turns[i] / (360.0f / kBins)) % kBins;
                const int off = std::min((bin - peak + kBins) % kBins, (peak - bin + kBins) % kBins);
                if (off > 1 || std::abs(scaleBin(scales[i]) - scalePeak) > 3) continue;
                refPts[kept] = refPts[i];
                framePts[kept] = framePts[i];
                ++kept;
            }
            refPts.resize(kept);
            framePts.resize(kept);
        }
        // Each card with enough matches is fitted and lined up with the picture by a worker.
        s.tried.clear();
        for (size_t r = 0; r < refs_.size(); ++r)
            if (skip[r] == 0 && int(s.refPts[r].size()) >= kMinInliers) s.tried.push_back(int(r));
        // The picture's flow pyramid is built once, and only read by the line-ups.
        if (!s.tried.empty()) buildFlowPyramid(gray, scratch.seen, scratch.rows);
        workers_.run(int(s.tried.size()), [&](int i, int slot) {
            const size_t r = size_t(s.tried[size_t(i)]);
            auto& inliers = slotInliers_[size_t(slot)];
            cv::Matx33d h;
            if (!ransacHomography(s.refPts[r], s.framePts[r], 4.0, 2000, 0.995, inliers, h)) return;
            const int count = int(std::count(inliers.begin(), inliers.end(), 1));
            if (count < kMinInliers || count < kMinInlierRatio * double(s.refPts[r].size())) return;
            Track& candidate = s.fits[size_t(i)];
            candidate.ref = int(r);
            candidate.refPoints.clear();
            candidate.framePoints.clear();
            candidate.pointsAtDetection = 0;
            candidate.framesSinceRefine = 0;
            candidate.pose = CardPose();
            candidate.followed = false;
            candidate.lastSeen = 0;
            candidate.state = TrackingState::None;
            candidate.homography = h;
            setCorners(candidate);
            if (!saneQuad(candidate.corners, gray.size())) return;
            if (!refine(candidate, gray, scratch.seen, slotScratch_[size_t(slot)]) ||
                !saneQuad(candidate.corners, gray.size()))
                return;
            s.fitOk[size_t(i)] = 1;
        }, slots);
    }

    // The search for further cards while others are followed runs in a thread of its own, so
    // that the followed cards never wait for it; what it finds is carried by flow from its
    // picture to the newest one.
    void startSearch(const cv::Mat& gray) {
        std::unique_lock lock(mutex_);
        if (busy_) return;
        if (!worker_.joinable())
            worker_ = std::thread([this] {
                nameThisThread("sk-search");
                work();
            });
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
            search(jobGray_, jobSkip_, workers_.slots() - 1, workerScratch_);
            const bool found = std::find(search_.fitOk.begin(), search_.fitOk.end(), 1) != search_.fitOk.end();
            if (found) buildFlowPyramid(jobGray_, resultPyramid_, workerRows_);
            lock.lock();
            resultFound_ = found;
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
        resultFound_ = false;
    }

    void takeSearch(const FlowPyramid& pyramid, const cv::Mat& gray, double time) {
        {
            std::unique_lock lock(mutex_);
            if (!resultReady_) return;
            resultReady_ = false;
            if (!resultFound_) return;
        }
        // The search is idle until the next startSearch(): its fits and picture are read here.
        const FlowPyramid& from = resultPyramid_;
        if (from.level[0].empty() || from.level[0].size() != gray.size()) return;
        for (size_t i = 0; i < search_.fits.size(); ++i) {
            if (search_.fitOk[i] == 0) continue;
            Track& c = search_.fits[i];
            const Track* now = trackOf(c.ref);
            if (now != nullptr && now->followed && now->state == TrackingState::Tracking) continue;
            c.pointsAtDetection = c.refPoints.size();
            follow(c, from, pyramid, gray);
            if (c.followed) adopt(c, time);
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
    // estimate while the last pass moved the outline: in a blurred picture each pass comes only
    // part of the way. False when too few corners agree, or when the passes end still moving it.
    bool refine(Track& t, const cv::Mat& frame, const FlowPyramid& seen, RefineScratch& k) const {
        const Reference& ref = refs_[size_t(t.ref)];
        // The reference is drawn into a picture of the frame's size, at the card's place, so that
        // the buffers and pyramids keep their sizes from one line-up to the next.
        k.canvas.create(frame.size(), CV_8U);
        double moved = 0;
        for (int pass = 0; pass < kRefinePasses; ++pass) {
            setCorners(t);
            cv::Point2f lo = t.corners[0], hi = t.corners[0];
            for (const auto& c : t.corners) {
                lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
                hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
            }
            if (!std::isfinite(lo.x) || !std::isfinite(lo.y) || !std::isfinite(hi.x) || !std::isfinite(hi.y)) return false;
            const cv::Rect whole(0, 0, frame.cols, frame.rows);
            const cv::Rect box = cv::Rect(cv::Point(int(std::floor(std::max(lo.x, -1.0f))), int(std::floor(std::max(lo.y, -1.0f)))),
                                          cv::Point(int(std::ceil(std::min(hi.x, float(frame.cols)))) + 1,
                                                    int(std::ceil(std::min(hi.y, float(frame.rows)))) + 1)) &
                                 whole;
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
            frame.copyTo(k.canvas);
            cv::Mat drawn = k.canvas(box);
            warpInto(ref.levels[level], drawn, inverse3(shift * t.homography * fromLevel));
            // Brightness and contrast of the frame inside the outline, given to the drawing.
            double md, sd, mf, sf;
            quadStats(drawn, frame(box), t.corners, cv::Point2f(float(box.x), float(box.y)), md, sd, mf, sf);
            if (sd < 1 || sf < 1) return false;
            drawn.convertTo(drawn, CV_8U, sf / sd, mf - md * sf / sd);
            buildFlowPyramid(k.canvas, k.drawn, k.rows);
            k.refIn.clear();
            k.drawnIn.clear();
            for (const auto& c : ref.corners) {
                const cv::Vec3d q = t.homography * cv::Vec3d(c.x, c.y, 1);
                const cv::Point2f p(float(q[0] / q[2]), float(q[1] / q[2]));
                if (!(p.x >= float(box.x + 6) && p.y >= float(box.y + 6) && p.x <= float(box.x + box.width - 7) &&
                      p.y <= float(box.y + box.height - 7)))
                    continue;
                k.refIn.push_back(c);
                k.drawnIn.push_back(p);
            }
            if (int(k.refIn.size()) < kMinFlowPoints) return false;
            k.found.assign(k.drawnIn.begin(), k.drawnIn.end());
            flowPoints(k.drawn, seen, 3, k.drawnIn, k.found, k.status, 15, 30, 0.01f, true);
            k.refOk.clear();
            k.frameOk.clear();
            for (size_t i = 0; i < k.found.size(); ++i) {
                if (k.status[i] == 0 || cv::norm(k.found[i] - k.drawnIn[i]) > 8.0) continue;
                k.refOk.push_back(k.refIn[i]);
                k.frameOk.push_back(k.found[i]);
            }
            if (int(k.refOk.size()) < kMinFlowPoints) return false;
            cv::Matx33d h;
            if (!ransacHomography(k.refOk, k.frameOk, 1.5, 1000, 0.995, k.inliers, h) ||
                int(std::count(k.inliers.begin(), k.inliers.end(), 1)) < std::max(kMinFlowPoints, int(0.3 * double(k.refIn.size()))))
                return false;
            const std::array<cv::Point2f, 4> before = t.corners;
            t.homography = h;
            setCorners(t);
            moved = 0;
            for (size_t i = 0; i < 4; ++i) moved = std::max(moved, double(cv::norm(t.corners[i] - before[i])));
            t.refPoints.clear();
            t.framePoints.clear();
            for (size_t i = 0; i < k.inliers.size(); ++i)
                if (k.inliers[i] != 0) {
                    t.refPoints.push_back(k.refOk[i]);
                    t.framePoints.push_back(k.frameOk[i]);
                }
            if (moved < 0.5) break;  // the estimate was already good: no further pass needed
        }
        if (moved >= kSettledPixels) return false;
        setCorners(t);
        t.pointsAtDetection = t.refPoints.size();
        return true;
    }

    cv::Point2f stackedPoint(int row) const { return stackedPoints_[size_t(row)]; }

    void follow(Track& t, const FlowPyramid& from, const FlowPyramid& pyramid, const cv::Mat& gray) {
        const cv::Size size = gray.size();
        // Scratch kept from frame to frame: following allocates little once it has run a while.
        auto& [next, back, refKept, frameKept] = flowPoints_;
        auto& [status, backStatus, mask] = flowFlags_;
        refKept.clear();
        frameKept.clear();
        flowPoints(from, pyramid, kFlowLevels, t.framePoints, next, status, 21, 20, 0.03f, false);
        flowPoints(pyramid, from, kFlowLevels, next, back, backStatus, 21, 20, 0.03f, false);
        for (size_t i = 0; i < next.size(); ++i) {
            if (status[i] == 0 || backStatus[i] == 0) continue;
            if (cv::norm(back[i] - t.framePoints[i]) > 1.0) continue;
            refKept.push_back(t.refPoints[i]);
            frameKept.push_back(next[i]);
        }
        t.followed = false;
        if (int(refKept.size()) < kMinFlowPoints) return;
        cv::Matx33d h;
        if (!ransacHomography(refKept, frameKept, 3.0, 500, 0.995, mask, h)) return;
        const int inliers = cv::countNonZero(mask);
        if (inliers < kMinFlowPoints || double(inliers) < 0.6 * double(refKept.size())) return;
        const cv::Matx33d before = t.homography;
        const std::array<cv::Point2f, 4> corners = t.corners;
        t.homography = h;
        setCorners(t);
        if (!saneQuad(t.corners, size)) {
            t.homography = before;
            t.corners = corners;
            return;
        }
        const size_t followedBefore = t.refPoints.size();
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
        // Points lost in this very frame mean a fast sweep or a blur: those left are the least
        // moved ones, often bunched on one side of the card, and the outline they give is off at
        // the far corners. Such a frame is lined up at once, or the card looked for afresh.
        const bool rough = double(t.refPoints.size()) < kRoughShare * double(followedBefore);
        bool weak = rough || double(t.refPoints.size()) < kConfirmedShare * double(t.pointsAtDetection);
        if (weak || ++t.framesSinceRefine >= kRefineEvery) {
            again_ = t;
            // In a dim, noisy picture, a line-up after a rough frame that keeps few of the points
            // of the last one has lined up with the blur of a fast sweep: not trusted.
            const bool doubtful = weak && lowLight_.smoothed();
            if (refine(again_, gray, pyramid, trackerScratch_) && saneQuad(again_.corners, size) &&
                (!doubtful || double(again_.refPoints.size()) >= kRelinedShare * double(t.pointsAtDetection))) {
                std::swap(t, again_);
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
        const cv::Point3d object[4] = {{-hw, -hh, 0}, {hw, -hh, 0}, {hw, hh, 0}, {-hw, hh, 0}};
        const cv::Point2d image[4] = {t.corners[0], t.corners[1], t.corners[2], t.corners[3]};
        // The card plane in metres onto the picture: the reference's homography after metres to
        // reference pixels.
        const cv::Matx33d toPixels(1 / s, 0, 0.5 * ref.size.width, 0, 1 / s, 0.5 * ref.size.height, 0, 0, 1);
        cv::Vec3d tvec;
        cv::Matx33d r;
        CardPose pose;
        if (!planePose(intrinsics(size), t.homography * toPixels, object, image, 4, r, tvec)) return pose;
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
    OrbExtractor refOrb_;  // the reference cards', at load
    // One per worker slot: an extractor's buffers are its own thread's.
    std::vector<OrbExtractor> frameOrbs_;
    cv::Size orbSizedFor_;
    std::vector<std::pair<int, int>> spreadOrder_;  // (grid cell, feature)
    std::array<std::vector<cv::KeyPoint>, size_t(kTileCols * kTileRows)> tileKeypoints_;
    std::array<std::vector<std::uint8_t>, size_t(kTileCols * kTileRows)> tileDescriptors_;
    SearchScratch search_;                             // one search runs at a time
    std::vector<HammingIndex::Scratch> knnScratch_;    // per worker slot
    std::vector<std::vector<unsigned char>> slotInliers_;
    std::vector<char> detectSkip_;
    std::vector<Track> spare_;  // tracks of cards gone, kept for their storage
    Workers workers_{Workers::chosenSlots()};
    std::vector<RefineScratch> slotScratch_;  // a line-up's scratch for each of the workers' slots
    HammingIndex index_;
    std::vector<Reference> refs_;
    std::vector<int> owner_;
    std::vector<cv::Point2f> stackedPoints_;
    std::vector<float> stackedAngles_;
    std::vector<float> stackedSizes_;
    std::vector<Track> tracks_;
    cv::Mat gray_, prevGray_;
    LowLight lowLight_;
    std::tuple<std::vector<cv::Point2f>, std::vector<cv::Point2f>, std::vector<cv::Point2f>, std::vector<cv::Point2f>> flowPoints_;
    std::tuple<std::vector<unsigned char>, std::vector<unsigned char>, std::vector<unsigned char>> flowFlags_;

    FlowPyramid pyramid_, prevPyramid_;
    RefineScratch trackerScratch_, workerScratch_;  // of the thread calling process(), and of the search
    Track again_;
    std::vector<int> pyramidRows_, workerRows_;
    cv::Size prevSize_;
    int framesSinceSearch_ = kSearchEvery;
    // The search in the background: its picture and cards to leave out, what it found.
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool busy_ = false, stop_ = false, resultReady_ = false;
    cv::Mat jobGray_;
    std::vector<char> jobSkip_;
    bool resultFound_ = false;
    FlowPyramid resultPyramid_;  // the searched picture's, when it found cards
};

}  // namespace
}  // namespace sk::ar

extern "C" __attribute__((visibility("default"))) sk::ar::CardTracker* sk_create_card_tracker() {
    return new sk::ar::CvCardTracker();
}
