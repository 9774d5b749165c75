// The video player's clock, its preparation on a worker thread and the decoding of the frame the
// clock points at.
#include "platform/media/video_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/in_flight.h"
#include "platform/core/object.h"
#include "platform/core/runtime.h"
#include "platform/core/thread_name.h"

namespace sk::media {

namespace {

InFlight inFlight;

// Clock and frame times meet within this, so sums of frame steps land on their frame.
constexpr double kTimeSlack = 1e-6;
// How far a frame's stored time may stray from n / rate for the stream to count as steady.
constexpr double kSteadySlack = 0.002;

}  // namespace

struct VideoPlayer::Job {
    std::unique_ptr<VideoDecoder> decoder;
    std::string file;                 // for the reasons
    std::vector<std::uint8_t> first;  // frame 0 as RGBA
    std::vector<std::int16_t> sound;
    std::string error;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::thread worker;
    std::int64_t startFrame = 0;  // the outcome shows from the next frame on, never within this one
    bool keepAll = false;         // a looping video: every picture decoded and kept ahead

    // Decodes and keeps every picture now, so that playing the video decodes nothing; fails only
    // when cancelled.
    bool keepAhead(std::string& why) {
        decoder->keepDecodedFrames(kLoopKeepBytes);
        decoder->keepAhead(why);
        why.clear();
        if (!cancel.load(std::memory_order_relaxed)) return true;
        why = file + ": preparing it was cancelled";
        return false;
    }

    void run() {
        std::string why;
        decoder->setCancelFlag(&cancel);
        const VideoInfo& info = decoder->info();
        std::int64_t number = -1;
        first.resize(size_t(info.width) * size_t(info.height) * 4);
        if (!decoder->index(why)) {
            error = why;
        } else if (keepAll && !keepAhead(why)) {
            error = why;
        } else if (!decoder->seek(0, why) ||
                   decoder->next(first.data(), number, why) != VideoDecoder::Result::Frame) {
            error = why.empty() ? file + ": the first frame cannot be decoded" : why;
        } else if (!decoder->readAudio(sound, kMaxSoundSeconds, why)) {
            error = why;
        }
        done.store(true, std::memory_order_release);
        inFlight.end();
    }
};

void VideoPlayer::describe(scene::ClassBuilder<VideoPlayer>& c) {
    c.field("source", &VideoPlayer::source)
        .field("loop", &VideoPlayer::loop)
        .field("playOnAwake", &VideoPlayer::playOnAwake)
        .field("playbackSpeed", &VideoPlayer::speed_)
        .field("rawImage", &VideoPlayer::rawImage)
        .field("renderer", &VideoPlayer::renderer)
        .field("volume", &VideoPlayer::volume);
}

std::string VideoPlayer::describe() const {
    const std::string name = std::filesystem::path(source).filename().string();
    if (!prepared_) return "video " + name + (job_ ? " preparing" : " not prepared");
    return "video " + name + " frame " + std::to_string(current_) + " of " + std::to_string(frameCount_) +
           (playing_ ? " playing" : " stopped");
}

VideoPlayer::~VideoPlayer() {
    if (job_ && job_->worker.joinable()) {
        job_->cancel.store(true, std::memory_order_relaxed);
        job_->worker.join();
    }
}

bool VideoPlayer::settleAll(std::chrono::milliseconds timeout) {
    return inFlight.settle(timeout);
}

void VideoPlayer::loaded() {
    setPlaybackSpeed(speed_);
    if (playOnAwake) play();
}

void VideoPlayer::fail(const std::string& reason) {
    runtime().log().error("VideoPlayer on '" + object().path() + "': " + reason);
    prepared_ = false;
    playing_ = playWhenPrepared_ = false;
    frameCount_ = 0;
    current_ = 0;
    clock_ = 0;
    decoder_.reset();
}

void VideoPlayer::prepare() {
    if (prepared_ || job_) return;
    std::filesystem::path file;
    if (source.empty()) return fail("no source video set");
    if (std::filesystem::path(source).is_absolute()) {
        file = source;
    } else {
        std::string why;
        auto resolved = runtime().assets().resolve(source, why);
        if (!resolved) return fail("video '" + source + "': " + why);
        file = *resolved;
    }
    file_ = file.string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return fail(file_ + (std::filesystem::exists(file, ec) ? ": not a regular file" : ": no such video file"));
    std::string why;
    auto decoder = openVideo(file, runtime().log(), why);
    if (!decoder) return fail(why);
    const VideoInfo& info = decoder->info();
    frameCount_ = std::uint64_t(std::max<std::int64_t>(0, info.frameCount));
    frameRate_ = info.frameRate;
    if (info.frameCountEstimated)
        runtime().log().info("VideoPlayer on '" + object().path() + "': " + file_ + " states no frame count; " +
                             std::to_string(frameCount_) + " estimated from duration x frame rate");
    codeRows_ = info.codeRows;
    frame_.assign(size_t(info.width) * size_t(info.height) * 4, 0);
    texture_ = std::make_shared<Texture>(info.width, info.height - codeRows_);
    texture_->name = file.filename().string();
    texture_->live = true;
    attachTexture();

    job_ = std::make_unique<Job>();
    job_->decoder = std::move(decoder);
    job_->file = file_;
    job_->startFrame = runtime().time().frameCount;
    job_->keepAll = loop;
    inFlight.begin();
    try {
        job_->worker = std::thread([job = job_.get()] {
            nameThisThread("sk-video");
            job->run();
        });
    } catch (const std::system_error& e) {
        inFlight.end();
        job_.reset();
        fail(file_ + ": cannot start a thread to prepare it (" + e.what() + ")");
    }
}

void VideoPlayer::attachTexture() {
    if (rawImage != nullptr) rawImage->texture = texture_.get();
    if (renderer != nullptr) {
        // The picture goes on this renderer's own copy of its material, never on a shared one.
        Material own = renderer->material();
        own.mainTexture = texture_.get();
        renderer->ownMaterial() = own;
        renderer->setMaterial(nullptr);
    }
}

void VideoPlayer::poll() {
    // Not within the frame that asked: with the host settling between frames, the outcome then
    // appears in the same frame on every run.
    if (job_ && runtime().time().frameCount > job_->startFrame && job_->done.load(std::memory_order_acquire))
        finishPreparing();
}

void VideoPlayer::finishPreparing() {
    job_->worker.join();
    std::unique_ptr<Job> job = std::move(job_);
    if (!job->error.empty()) return fail(job->error);
    decoder_ = std::move(job->decoder);
    decoder_->setCancelFlag(nullptr);  // the flag goes with the job
    // A looping video shows its pictures again and again: decoded once, kept within a budget.
    if (loop) decoder_->keepDecodedFrames(kLoopKeepBytes);
    const std::uint64_t exact = std::uint64_t(decoder_->info().frameCount);
    if (exact != frameCount_)
        runtime().log().info("VideoPlayer on '" + object().path() + "': " + file_ + " has " + std::to_string(exact) +
                             " frames (" + std::to_string(frameCount_) + " were estimated)");
    frameCount_ = exact;
    times_.resize(size_t(frameCount_));
    bool steady = frameRate_ > 0;
    for (size_t i = 0; i < times_.size(); ++i) {
        times_[i] = decoder_->frameTime(std::int64_t(i));
        steady = steady && std::fabs(times_[i] - double(i) / frameRate_) <= kSteadySlack;
    }
    // Containers round times (Matroska to milliseconds); a steady stream's clock runs on the exact
    // frame grid instead, so frame n starts at n / rate.
    if (steady)
        for (size_t i = 0; i < times_.size(); ++i) times_[i] = double(i) / frameRate_;
    std::memcpy(frame_.data(), job->first.data(), std::min(job->first.size(), frame_.size()));
    showDecoded();
    shown_ = 0;
    const VideoInfo& info = decoder_->info();
    if (info.hasAudio && !job->sound.empty()) {
        sound_ = std::make_shared<const std::vector<std::int16_t>>(std::move(job->sound));
        soundRate_ = info.audioRate;
        soundChannels_ = info.audioChannels;
    }
    prepared_ = true;
    // A frame asked for while preparing stands.
    current_ = std::clamp<std::int64_t>(current_, 0, std::int64_t(frameCount_) - 1);
    clock_ = frameTime(current_);
    if (playWhenPrepared_) {
        playWhenPrepared_ = false;
        playing_ = true;
        held_ = true;
        ++soundEpoch_;
    }
}

bool VideoPlayer::isPrepared() {
    poll();
    return prepared_;
}

void VideoPlayer::play() {
    poll();
    if (!prepared_) {
        playWhenPrepared_ = true;
        prepare();
        return;
    }
    if (playing_) return;
    playing_ = true;
    held_ = true;
    ++soundEpoch_;
}

void VideoPlayer::pause() {
    poll();
    playing_ = playWhenPrepared_ = false;
}

void VideoPlayer::stop() {
    poll();
    playing_ = playWhenPrepared_ = false;
    current_ = 0;
    clock_ = 0;
    ++soundEpoch_;
}

void VideoPlayer::setPlaybackSpeed(float speed) { speed_ = std::isfinite(speed) ? std::max(0.0f, speed) : 0.0f; }

void VideoPlayer::setFrame(std::int64_t n) {
    poll();
    held_ = true;
    if (frameCount_ == 0) {
        current_ = 0;
        return;
    }
    const std::int64_t target = std::clamp<std::int64_t>(n, 0, std::int64_t(frameCount_) - 1);
    const double at = frameTime(target);
    if (target != current_ || std::fabs(clock_ - at) > kTimeSlack) ++soundEpoch_;
    current_ = target;
    clock_ = at;
}

double VideoPlayer::frameTime(std::int64_t n) const {
    if (n >= 0 && size_t(n) < times_.size()) return times_[size_t(n)];
    return frameRate_ > 0 ? double(n) / frameRate_ : 0.0;
}

double VideoPlayer::endTime() const {
    if (times_.empty()) return 0.0;
    return times_.back() + (frameRate_ > 0 ? 1.0 / frameRate_ : 0.0);
}

std::int64_t VideoPlayer::frameAt(double seconds) const {
    const auto it = std::upper_bound(times_.begin(), times_.end(), seconds + kTimeSlack);
    return std::max<std::int64_t>(0, std::int64_t(it - times_.begin()) - 1);
}

void VideoPlayer::advance(double, double unscaledDelta) {
    poll();
    moved_ = false;
    if (!prepared_) return;
    if (playing_ && !held_ && speed_ > 0) {
        clock_ += unscaledDelta * double(speed_);
        moved_ = true;
        const double end = endTime();
        if (clock_ + kTimeSlack >= end) {
            if (loop && end > 0) {
                clock_ = std::fmod(clock_ + kTimeSlack, end);
                ++soundEpoch_;
            } else {
                clock_ = times_.back();
                playing_ = moved_ = false;
            }
        }
        current_ = frameAt(clock_);
    }
    held_ = false;
    present(current_);
}

void VideoPlayer::showDecoded() {
    // The learner's picture starts below the frame code's rows.
    const size_t skip = size_t(codeRows_) * size_t(texture_->width()) * 4;
    auto& shown = texture_->pixels();
    if (frame_.size() >= skip + shown.size()) std::memcpy(shown.data(), frame_.data() + skip, shown.size());
    ++texture_->version;
}

void VideoPlayer::present(std::int64_t n) {
    if (n == shown_ || !decoder_) return;
    std::string why;
    std::int64_t got = -1;
    VideoDecoder::Result r = VideoDecoder::Result::Error;
    if (decoder_->seek(n, why)) r = decoder_->next(frame_.data(), got, why);
    if (r == VideoDecoder::Result::Frame) {
        shown_ = got;
        showDecoded();
        return;
    }
    // A damaged frame keeps the last good picture; the first failure is reported, once.
    if (!decodeErrorLogged_)
        runtime().log().error("VideoPlayer on '" + object().path() + "': frame " + std::to_string(n) + ": " +
                              (why.empty() ? file_ + ": ends before it" : why));
    decodeErrorLogged_ = true;
    shown_ = n;
}

std::optional<double> VideoPlayer::soundPosition() const {
    if (!prepared_ || !playing_ || !moved_ || speed_ != 1.0f || !sound_) return std::nullopt;
    return clock_;
}

void registerVideo(scene::Registry& registry) { scene::registerClass<VideoPlayer>(registry); }

}  // namespace sk::media
