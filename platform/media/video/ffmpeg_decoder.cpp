// The video decoder of libsk_video.so: FFmpeg's libavformat demuxes, libavcodec decodes on one
// thread, libswscale turns pictures into RGBA and libswresample sound into 16-bit samples. Every
// FFmpeg call's result is checked and turned into a reason that names the file. Frames are
// numbered by presentation time through a packet index, so a seek lands on exactly frame n.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

#include <sys/stat.h>

#include "platform/media/video_decoder.h"

namespace sk::media {

namespace {

// Sound is resampled to at most this rate: a crafted 384 kHz track must not cost eight times the
// memory of an ordinary one.
constexpr int kMaxAudioRate = 48000;

// Turns an FFmpeg error code into readable text. av_strerror fills the buffer with a generic
// message even for a code it does not know, so its own result needs no check.
std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's closing functions take the address of the pointer so that they can null it. Here that
// nulls only the deleter's own parameter, which is enough because unique_ptr drops its copy
// anyway. The deleters below work the same way.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// Opens the container and reads its stream information; "" or the reason. `interrupt` answers
// non-zero to make a blocking read give up.
std::string openFormat(const std::string& path, Format& out, int (*interrupt)(void*), void* opaque) {
    // The context is allocated by hand rather than by avformat_open_input, because the interrupt
    // callback must be in place before the first read, which can already block.
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) return "out of memory";
    raw->interrupt_callback.callback = interrupt;
    raw->interrupt_callback.opaque = opaque;
    // On failure this call frees the context and nulls raw, so the two error returns below have
    // nothing to release.
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc == AVERROR_EOF) return "ends after its header: it holds no frames";
    if (rc < 0) return "cannot be opened as a video (" + avError(rc) + ")";
    // Ownership passes to the caller's pointer before the streams are probed, so a failure in
    // probing still closes the file when that pointer goes away.
    out.reset(raw);
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0) return "stream information unreadable (" + avError(rc) + ")";
    return {};
}

// Builds and opens a decoder for one stream, for pictures and sound alike. `out` is set only on
// success; on an error the half-built context is freed by its own pointer. A maxPixels of 0 leaves
// FFmpeg's own picture limit in place, which is how the sound path calls it.
std::string openCodec(const AVStream* stream, Codec& out, std::int64_t maxPixels = 0) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr && stream->codecpar->codec_id == AV_CODEC_ID_NONE) return "unsupported codec: one FFmpeg does not know";
    if (codec == nullptr)
        return std::string("unsupported codec '") + avcodec_get_name(stream->codecpar->codec_id) + "': this FFmpeg has no decoder for it";
    Codec ctx(avcodec_alloc_context3(codec));
    if (!ctx) return "out of memory";
    int rc = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (rc < 0) return "codec parameters unusable (" + avError(rc) + ")";
    ctx->thread_count = 1;
    // Packets carry times in the stream's ticks, and the decoder needs that unit to interpret
    // them. Like the thread count, it is set before avcodec_open2.
    ctx->pkt_timebase = stream->time_base;
    // The decoder refuses frames above the budget too, should the size change inside the stream.
    if (maxPixels > 0) ctx->max_pixels = maxPixels;
    rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) return std::string("cannot open the ") + codec->name + " decoder (" + avError(rc) + ")";
    out = std::move(ctx);
    return {};
}

// Presentation time of a packet, or its decoding time where the container gives none. The result
// can still be AV_NOPTS_VALUE when both are absent, so callers have to test for it.
std::int64_t packetTime(const AVPacket& p) { return p.pts != AV_NOPTS_VALUE ? p.pts : p.dts; }

// Works on two separate read positions: format_ feeds the picture decoder, while index() and
// readAudio() open the file again and leave that position alone. open() must succeed before
// anything else is called. index() gives frames their numbers by time; seek() sets target_, and
// next() decodes and discards until it gets there. Pictures kept in memory are served without
// touching the decoder, so the last frame shown (last_) and the last one decoded (decodedLast_)
// can differ.
class FfmpegDecoder final : public VideoDecoder {
public:
    explicit FfmpegDecoder(std::string path) : path_(std::move(path)) {}

    // Header, video stream, decoder; "" or the reason.
    std::string open() {
        // `this` is handed to FFmpeg as the callback's argument and stays in use for as long as
        // format_ is open, so the object must stay at the same address.
        if (std::string why = openFormat(path_, format_, &FfmpegDecoder::interrupted, this); !why.empty()) return why;
        const int vs = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (vs < 0) return "has no video stream";
        stream_ = format_->streams[vs];
        const AVCodecParameters* par = stream_->codecpar;
        // Checked before any decoder is opened: a crafted header must not make the app allocate
        // gigabytes for frames.
        if (par->width <= 0 || par->height <= 0)
            return "picture size " + std::to_string(par->width) + " x " + std::to_string(par->height) + " is not usable";
        // Each side is tested before the product, and the product is taken in 64 bits, so large
        // sides cannot overflow it.
        if (par->width > kMaxVideoSide || par->height > kMaxVideoSide ||
            std::int64_t(par->width) * par->height > kMaxVideoPixels)
            return "picture of " + std::to_string(par->width) + " x " + std::to_string(par->height) +
                   " pixels is too large (accepted: at most " + std::to_string(kMaxVideoSide) + " a side and " +
                   std::to_string(kMaxVideoPixels) + " pixels, such as 3840 x 2160)";
        if (std::string why = openCodec(stream_, codec_, kMaxVideoPixels); !why.empty()) return why;
        info_.width = par->width;
        info_.height = par->height;
        info_.codec = avcodec_get_name(par->codec_id);
        // An optional tag states how many rows of the picture are a code band. Text without a
        // leading number parses as 0 and leaves codeRows as it was.
        if (const AVDictionaryEntry* rows = av_dict_get(stream_->metadata, "SK_FRAME_CODE_ROWS", nullptr, 0)) {
            const long n = std::strtol(rows->value, nullptr, 10);
            // A band as high as the frame would leave nothing to show: then the frame is shown whole.
            if (n > 0 && n < par->height) info_.codeRows = int(n);
        }
        AVRational rate = av_guess_frame_rate(format_.get(), stream_, nullptr);
        if (rate.num <= 0 || rate.den <= 0) return "gives no frame rate";
        info_.frameRate = av_q2d(rate);
        // The stream's own duration is preferred and is in stream ticks; the container's is in
        // units of AV_TIME_BASE, a millionth of a second, so 10500000 means 10.5 s. If neither is
        // known, the duration keeps its default.
        if (stream_->duration > 0 && stream_->duration != AV_NOPTS_VALUE)
            info_.duration = double(stream_->duration) * av_q2d(stream_->time_base);
        else if (format_->duration > 0)
            info_.duration = double(format_->duration) / AV_TIME_BASE;
        // The frame count comes from the best source available: the container's count, then a tag,
        // then duration times rate. The first two are treated as stated by the file, and index()
        // later holds the file to them.
        info_.frameCount = stream_->nb_frames;
        if (info_.frameCount <= 0) {
            // Matroska keeps counts, where it keeps them, as a statistics tag.
            const AVDictionaryEntry* tag = av_dict_get(stream_->metadata, "NUMBER_OF_FRAMES", nullptr, 0);
            info_.frameCount = tag != nullptr ? std::strtoll(tag->value, nullptr, 10) : 0;
        }
        if (info_.frameCount <= 0) {
            // Rounded rather than cut off: 10 s at 29.97 frames a second is 299.7 and gives 300.
            // The estimate is marked as such so that index() does not reject the file when the
            // real count is lower.
            info_.frameCount = std::llround(info_.duration * info_.frameRate);
            info_.frameCountEstimated = true;
        }
        info_.frameCount = std::max<std::int64_t>(0, info_.frameCount);

        // Passing the video stream as the related one makes FFmpeg prefer sound of the same
        // programme. Sound that has no decoder or no sample rate does not fail the open; the video
        // then counts as silent.
        const int as = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, vs, nullptr, 0);
        if (as >= 0 && avcodec_find_decoder(format_->streams[as]->codecpar->codec_id) != nullptr &&
            format_->streams[as]->codecpar->sample_rate > 0) {
            info_.hasAudio = true;
            // The output format of readAudio() is settled here: a 96000 Hz track is announced as
            // 48000 Hz and six channels as two, while a 44100 Hz mono track stays as it is.
            info_.audioRate = std::min(format_->streams[as]->codecpar->sample_rate, kMaxAudioRate);
            info_.audioChannels = format_->streams[as]->codecpar->ch_layout.nb_channels >= 2 ? 2 : 1;
        }
        // The picture's decoding reads only its own stream.
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (int(i) != vs) format_->streams[i]->discard = AVDISCARD_ALL;
        // One packet and one frame are reused for all picture decoding, which is why next()
        // unreferences them after each use.
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_) return "out of memory";
        return {};
    }

    const VideoInfo& info() const override { return info_; }

    // Reads every packet of the video stream once, without decoding, to learn the frame times and
    // the keyframes. This costs a pass over the whole file, so a finished index is kept and later
    // calls return at once. On success the exact count replaces the stated or estimated one.
    bool index(std::string& error) override {
        if (indexed_) return true;
        // A context of its own keeps the scan from moving the position next() reads from.
        Format scan;
        if (std::string why = openFormat(path_, scan, &FfmpegDecoder::interrupted, this); !why.empty()) return fail(error, why);
        const int vs = stream_->index;
        // The file is opened a second time and may have been replaced in between; without this
        // check the stream index could point past the new stream list.
        if (vs >= int(scan->nb_streams)) return fail(error, "streams changed between two reads");
        for (unsigned i = 0; i < scan->nb_streams; ++i)
            if (int(i) != vs) scan->streams[i]->discard = AVDISCARD_ALL;
        Packet p(av_packet_alloc());
        if (!p) return fail(error, "out of memory");
        std::vector<std::pair<std::int64_t, bool>> packets;
        for (;;) {
            if (cancelled()) return fail(error, "cancelled");
            const int rc = av_read_frame(scan.get(), p.get());
            if (rc == AVERROR_EOF) break;
            if (rc < 0) return fail(error, "unreadable after " + std::to_string(packets.size()) + " frames (" + avError(rc) + ")");
            if (p->stream_index == vs) {
                if ((p->flags & AV_PKT_FLAG_CORRUPT) != 0)
                    return fail(error, "frame " + std::to_string(packets.size()) + " is damaged or cut short");
                std::int64_t t = packetTime(*p);
                // A packet without any time is placed after the one before it by that packet's
                // spacing, and by at least one tick so that the two do not merge: after 3000 with
                // duration 0 it gets 3001.
                if (t == AV_NOPTS_VALUE) t = packets.empty() ? 0 : packets.back().first + std::max<std::int64_t>(1, p->duration);
                packets.emplace_back(t, (p->flags & AV_PKT_FLAG_KEY) != 0);
            }
            av_packet_unref(p.get());
        }
        // av_read_frame can report a failed read as the end of the file, so the I/O layer is asked
        // as well. Otherwise a read error would look like a shorter video. Formats that do their
        // own I/O have no pb.
        if (scan->pb != nullptr && scan->pb->error < 0)
            return fail(error, "read error (" + avError(scan->pb->error) + ")");
        // Packets arrive in decoding order, and frame numbers follow presentation order. Times 0,
        // 3000, 1000, 2000 sort to 0, 1000, 2000, 3000, so the second packet read is frame 3.
        // Packets sharing one time count as one frame.
        times_.clear();
        for (const auto& [t, key] : packets) times_.push_back(t);
        std::sort(times_.begin(), times_.end());
        times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
        keyframes_.clear();
        // Frame 0 is entered whether or not it is flagged as a keyframe, so that reposition()
        // finds an entry at or before any valid frame. A flagged first frame adds a second 0,
        // which the unique step below removes.
        keyframes_.push_back(0);
        for (const auto& [t, key] : packets)
            if (key) keyframes_.push_back(std::lower_bound(times_.begin(), times_.end(), t) - times_.begin());
        std::sort(keyframes_.begin(), keyframes_.end());
        keyframes_.erase(std::unique(keyframes_.begin(), keyframes_.end()), keyframes_.end());
        // A count the header states is a promise: fewer frames mean the file was cut or damaged.
        if (!info_.frameCountEstimated && std::int64_t(times_.size()) < info_.frameCount)
            return fail(error, "holds " + std::to_string(times_.size()) + " of the " + std::to_string(info_.frameCount) +
                                   " frames its header names: cut short or damaged");
        if (times_.empty()) return fail(error, "holds no frames");
        info_.frameCount = std::int64_t(times_.size());
        info_.frameCountEstimated = false;
        indexed_ = true;
        return true;
    }

    // Seconds from the first frame to frame n. With the index this is exact even at a varying
    // rate: times 1800 and 5400 in ticks of 1/90000 put frame 1 at 3600 / 90000 = 0.04 s. Before
    // it, the time is n divided by the frame rate. Negative numbers give 0, and numbers past the
    // end give the last frame's time.
    double frameTime(std::int64_t n) const override {
        if (n <= 0 || times_.empty()) return indexed_ || info_.frameRate <= 0 ? 0.0 : double(std::max<std::int64_t>(n, 0)) / info_.frameRate;
        const size_t i = std::min(size_t(n), times_.size() - 1);
        return double(times_[i] - times_.front()) * av_q2d(stream_->time_base);
    }

    // Gives the frame asked for by seek(), or else the one after the last given. A null rgba
    // advances without converting, which keepAhead() uses. Otherwise rgba must hold width x height
    // x 4 bytes, with the sizes from info().
    Result next(std::uint8_t* rgba, std::int64_t& number, std::string& error) override {
        // A kept picture is converted from memory: no decoding, no allocation.
        const std::int64_t wanted = target_ >= 0 ? target_ : last_ + 1;
        if (const AVFrame* kept = keptFrame(wanted)) {
            if (rgba != nullptr && !convert(*kept, rgba, error)) return Result::Error;
            target_ = -1;
            last_ = number = wanted;
            return Result::Frame;
        }
        // After kept pictures, the decoder itself may be elsewhere: it goes to the wanted one.
        if (target_ < 0 && indexed_ && decodedLast_ != last_) target_ = wanted;
        // Does nothing when the decoder is already on its way to the target. For example, if
        // frames 0 to 99 are kept and the decoder stopped after 100, then after showing 99 the
        // wanted frame 100 is already behind the decoder, and this goes back to a keyframe.
        if (target_ >= 0 && !reposition(target_, error)) return Result::Error;
        for (;;) {
            // Finished pictures are taken out before more data is put in. A decoder may need
            // several packets before its first picture, and one packet may release several, so the
            // loop feeds it only when it answers EAGAIN.
            int rc = avcodec_receive_frame(codec_.get(), frame_.get());
            if (rc == 0) {
                const std::int64_t n = numberOf(*frame_);
                decodedLast_ = n;
                // Frames on the way to the target are offered to the store too, before the skip
                // below, so stepping back to them later may need no decoding.
                keep(n);
                // With no seek pending target_ is -1 and nothing is skipped. With target 300 and a
                // keyframe at 250, frames 250 to 299 are decoded and dropped, because later frames
                // may be built from them.
                if (n < target_) {
                    av_frame_unref(frame_.get());
                    continue;
                }
                const bool ok = rgba == nullptr || convert(*frame_, rgba, error);
                av_frame_unref(frame_.get());
                if (!ok) return Result::Error;
                target_ = -1;
                last_ = n;
                number = n;
                return Result::Frame;
            }
            if (rc == AVERROR_EOF) return Result::End;
            if (rc != AVERROR(EAGAIN)) return failed(error, "decoding failed (" + avError(rc) + ")");
            if (drained_) return Result::End;
            rc = av_read_frame(format_.get(), packet_.get());
            if (rc == AVERROR_EOF) {
                // The end of the file is not the end of the pictures: the decoder can still hold
                // delayed ones. The null packet makes it give them out, and the loop goes on until
                // it reports its own end.
                drained_ = true;
                rc = avcodec_send_packet(codec_.get(), nullptr);
                if (rc < 0 && rc != AVERROR_EOF) return failed(error, "decoding failed at the end (" + avError(rc) + ")");
                continue;
            }
            if (rc < 0) return failed(error, "unreadable (" + avError(rc) + ")");
            if (packet_->stream_index != stream_->index) {
                av_packet_unref(packet_.get());
                continue;
            }
            rc = avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (rc < 0 && rc != AVERROR(EAGAIN))
                return failed(error, "a frame after " + std::to_string(last_) + " cannot be decoded (" + avError(rc) + ")");
        }
    }

    // Makes frame n the next one that next() gives. The first call builds the index if there is
    // none, and so may read the whole file. Numbers outside 0 to count - 1 are refused, and
    // target_ is then left unchanged.
    bool seek(std::int64_t n, std::string& error) override {
        if (!indexed_ && !index(error)) return false;
        if (n < 0 || n >= std::int64_t(times_.size()))
            return fail(error, "frame " + std::to_string(n) + " is not in the video (" + std::to_string(times_.size()) + " frames)");
        // The decoder itself moves in next(), and only when the frame is not kept.
        target_ = n;
        if (keptFrame(n) != nullptr) return true;
        // Moving now makes an impossible seek fail here, where the caller asked for it, rather
        // than at the next picture.
        return reposition(n, error);
    }

    // Decodes from the start and stores pictures until one does not fit the budget, the video ends
    // or the work is cancelled, then goes back to frame 0. The return value counts the pictures
    // available in an unbroken run from the start.
    std::int64_t keepAhead(std::string& error) override {
        // The seek does more than rewind: it also builds the index, and keep() stores nothing
        // without one.
        if (keepBytes_ == 0 || !seek(0, error)) return 0;
        std::int64_t kept = 0, n = -1;
        while (!cancelled() && next(nullptr, n, error) == Result::Frame) {
            if (keptFrame(n) == nullptr) break;  // the budget is spent
            ++kept;
        }
        error.clear();  // what could not be kept ahead is decoded when it is shown
        seek(0, error);
        return kept;
    }

    // Decodes the sound from its start into interleaved 16-bit samples at the rate and channel
    // count open() announced, up to maxSeconds. A silent video is a success with no samples. After
    // a failure the vector may hold part of the sound.
    bool readAudio(std::vector<std::int16_t>& samples, double maxSeconds, std::string& error) override {
        samples.clear();
        if (!info_.hasAudio) return true;
        Format f;
        if (std::string why = openFormat(path_, f, &FfmpegDecoder::interrupted, this); !why.empty()) return fail(error, "sound: " + why);
        const int as = av_find_best_stream(f.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (as < 0) return fail(error, "sound: no audio stream on a second read");
        for (unsigned i = 0; i < f->nb_streams; ++i)
            if (int(i) != as) f->streams[i]->discard = AVDISCARD_ALL;
        Codec ctx;
        if (std::string why = openCodec(f->streams[as], ctx); !why.empty()) return fail(error, "sound: " + why);
        AVChannelLayout in{};
        // Some streams state only a number of channels, not which they are. The resampler needs
        // positions to mix from, so the usual layout for that count is assumed.
        if (ctx->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, std::max(1, ctx->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&in, &ctx->ch_layout);
        AVChannelLayout out{};
        av_channel_layout_default(&out, info_.audioChannels);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, info_.audioRate, &in, ctx->sample_fmt,
                                     ctx->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        std::unique_ptr<SwrContext, SwrFree> swr(raw);
        // The first test short-circuits, so swr_init does not run on a context that was never
        // made.
        if (rc < 0 || (rc = swr_init(swr.get())) < 0) return fail(error, "sound: cannot convert (" + avError(rc) + ")");
        // The limit counts single samples, not moments in time: 2 s at 48000 Hz in stereo is 2 x
        // 48000 x 2 = 192000. A negative maxSeconds counts as 0.
        const size_t limit = std::min(size_t(std::max(0.0, maxSeconds) * info_.audioRate) * size_t(info_.audioChannels),
                                      size_t(kMaxAudioSamples));

        // Reserved once from the stated length where there is one (never past the limit), so that
        // growing does not hold the old and the new buffer at once.
        const AVStream* sound = f->streams[as];
        double seconds = sound->duration > 0 ? double(sound->duration) * av_q2d(sound->time_base) : 0;
        if (seconds <= 0 && f->duration > 0) seconds = double(f->duration) / AV_TIME_BASE;
        if (seconds > 0)
            samples.reserve(std::min(limit + 8192, size_t(std::min(seconds, 1e7) * info_.audioRate + 4096) *
                                                       size_t(info_.audioChannels)));
        Packet p(av_packet_alloc());
        Frame fr(av_frame_alloc());
        if (!p || !fr) return fail(error, "out of memory");
        // Converts one decoded frame and appends it; a null frame drains what the resampler still
        // holds back. The vector is first grown to the upper bound, then cut to what arrived: with
        // room for 1056 stereo moments and 1024 delivered, it grows by 2112 and keeps 2048.
        auto take = [&](const AVFrame* frame) -> bool {
            const int room = swr_get_out_samples(swr.get(), frame != nullptr ? frame->nb_samples : 0);
            if (room <= 0) return true;
            const size_t at = samples.size(), need = at + size_t(room) * size_t(info_.audioChannels);
            // Doubling, but never past the limit: the buffer holds at most one frame more than it may keep.
            if (need > samples.capacity())
                samples.reserve(std::max(need, std::min(samples.capacity() * 2, limit)));
            samples.resize(need);
            std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(samples.data() + at);
            // extended_data is used instead of data because planar sound with many channels has
            // more planes than data has places.
            const int got = swr_convert(swr.get(), &dst, room, frame != nullptr ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                        frame != nullptr ? frame->nb_samples : 0);
            if (got < 0) return false;
            samples.resize(at + size_t(got) * size_t(info_.audioChannels));
            return true;
        };
        bool eof = false;
        while (samples.size() < limit) {
            if (cancelled()) return fail(error, "cancelled");
            rc = avcodec_receive_frame(ctx.get(), fr.get());
            if (rc == 0) {
                const bool ok = take(fr.get());
                av_frame_unref(fr.get());
                if (!ok) return fail(error, "sound: conversion failed");
                continue;
            }
            if (rc == AVERROR_EOF) break;
            if (rc != AVERROR(EAGAIN)) return fail(error, "sound: decoding failed (" + avError(rc) + ")");
            // After the null packet there is nothing left to feed, so a decoder that still asks
            // for input ends the loop instead of reading on forever.
            if (eof) break;
            rc = av_read_frame(f.get(), p.get());
            if (rc == AVERROR_EOF) {
                eof = true;
                avcodec_send_packet(ctx.get(), nullptr);
                continue;
            }
            if (rc < 0) return fail(error, "sound: unreadable (" + avError(rc) + ")");
            if (p->stream_index == as) rc = avcodec_send_packet(ctx.get(), p.get());
            av_packet_unref(p.get());
            if (rc < 0 && rc != AVERROR(EAGAIN)) return fail(error, "sound: a packet cannot be decoded (" + avError(rc) + ")");
        }
        // The resampler's remainder is wanted only when the sound ended by itself. When the limit
        // stopped the loop, the vector is already full and is just trimmed below.
        if (samples.size() < limit && !take(nullptr)) return fail(error, "sound: conversion failed");
        if (samples.size() > limit) samples.resize(limit);
        return true;
    }

private:
    // FFmpeg polls this during blocking I/O; a non-zero answer aborts the read with an error, so a
    // cancel takes effect even inside a stalled read.
    static int interrupted(void* self) { return static_cast<FfmpegDecoder*>(self)->cancelled() ? 1 : 0; }

    // Returns false so that callers can report and leave in one statement; failed() does the same
    // for methods that return a Result.
    bool fail(std::string& error, const std::string& why) const {
        error = path_ + ": " + why;
        return false;
    }
    Result failed(std::string& error, const std::string& why) const {
        fail(error, why);
        return Result::Error;
    }

    // Number of a decoded frame. With an index it is the position of the frame's time: with times
    // 0, 40, 80 a frame at 40 is number 1. Without an index, or for a frame with no time, it is
    // one more than the last frame decoded.
    std::int64_t numberOf(const AVFrame& f) {
        const std::int64_t t = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
        if (!indexed_ || t == AV_NOPTS_VALUE) return decodedLast_ + 1;
        return std::lower_bound(times_.begin(), times_.end(), t) - times_.begin();
    }

    // Puts the decoder where decoding reaches frame n: decoding on from the last frame decoded
    // while no keyframe lies between it and n, else from the keyframe at or before n.
    bool reposition(std::int64_t n, std::string& error) {
        // upper_bound finds the first keyframe after n, and the one before that is at or before n.
        // With keyframes 0, 250, 500 both n = 250 and n = 300 give 250. For 300, a decoder at 260
        // just carries on, while one at 200 jumps ahead to 250.
        const std::int64_t key = *std::prev(std::upper_bound(keyframes_.begin(), keyframes_.end(), n));
        if (!drained_ && decodedLast_ >= key && decodedLast_ < n) return true;
        const int rc = av_seek_frame(format_.get(), stream_->index, times_[size_t(key)], AVSEEK_FLAG_BACKWARD);
        if (rc < 0) return fail(error, "cannot seek to frame " + std::to_string(n) + " (" + avError(rc) + ")");
        // Without the flush, pictures from the old position would still come out after the seek.
        // It also lets a decoder that was drained at the end accept packets again.
        avcodec_flush_buffers(codec_.get());
        drained_ = false;
        // The position is unknown until the next frame is decoded and numbered, and -1 is below
        // every keyframe, so it cannot be mistaken for a place to carry on from.
        decodedLast_ = -1;
        return true;
    }

    const AVFrame* keptFrame(std::int64_t n) const {
        return n >= 0 && size_t(n) < kept_.size() ? kept_[size_t(n)] : nullptr;
    }

    // Keeps a reference to the decoded picture n while the budget allows.
    void keep(std::int64_t n) {
        // Without an index the numbers are only counted, not derived from time, so a picture could
        // be stored under the wrong number.
        if (keepBytes_ == 0 || !indexed_ || n < 0 || n >= std::int64_t(times_.size())) return;
        if (kept_.size() != times_.size()) kept_.resize(times_.size(), nullptr);
        if (kept_[size_t(n)] != nullptr) return;
        // The cost is the full size of the buffers, padding included, since a reference keeps the
        // whole of each buffer in memory. A picture that would exceed the budget is skipped and
        // nothing stored earlier is dropped for it.
        size_t bytes = 0;
        for (const AVBufferRef* b : frame_->buf)
            if (b != nullptr) bytes += b->size;
        if (keptBytes_ + bytes > keepBytes_) return;
        // The clone shares the pixel data and only adds a reference, so keeping a picture copies
        // no pixels.
        if (AVFrame* copy = av_frame_clone(frame_.get())) {
            kept_[size_t(n)] = copy;
            keptBytes_ += bytes;
        }
    }

    bool convert(const AVFrame& frame, std::uint8_t* rgba, std::string& error) {
        // The cached context is reused while size and format stay the same and replaced when they
        // change. Output always has the size from info_, so a stream that changes size midway is
        // scaled and still fits the caller's buffer.
        sws_ = sws_getCachedContext(sws_, frame.width, frame.height, AVPixelFormat(frame.format), info_.width,
                                    info_.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (sws_ == nullptr) return fail(error, "pictures of this pixel format cannot be converted");
        std::uint8_t* dst[4] = {rgba, nullptr, nullptr, nullptr};
        int stride[4] = {info_.width * 4, 0, 0, 0};
        if (sws_scale(sws_, frame.data, frame.linesize, 0, frame.height, dst, stride) <= 0)
            return fail(error, "picture conversion failed");
        return true;
    }

public:
    // The scaler and the kept frames are raw pointers and are freed here; the other FFmpeg objects
    // are released by their smart pointers. Empty places in kept_ are null, which av_frame_free
    // accepts.
    ~FfmpegDecoder() override {
        sws_freeContext(sws_);
        for (AVFrame*& f : kept_) av_frame_free(&f);
    }

private:
    std::string path_;
    VideoInfo info_;
    Format format_;
    // Points into format_, which owns it, so it is not freed on its own and is valid only while
    // format_ is open.
    AVStream* stream_ = nullptr;
    Codec codec_;
    Packet packet_;
    Frame frame_;
    SwsContext* sws_ = nullptr;
    std::vector<std::int64_t> times_;      // presentation times of the frames, in stream ticks
    // Ascending and without duplicates; starts with 0 once index() has filled it, which the search
    // in reposition() relies on.
    std::vector<std::int64_t> keyframes_;  // frame numbers
    bool indexed_ = false;
    bool drained_ = false;
    std::int64_t last_ = -1;         // number of the frame next() gave last
    std::int64_t decodedLast_ = -1;  // number of the frame the decoder made last
    std::int64_t target_ = -1;       // next() skips frames before this one
    std::vector<AVFrame*> kept_;     // by frame number, nullptr where none is kept
    size_t keptBytes_ = 0;
};

}  // namespace

}  // namespace sk::media

extern "C" {

__attribute__((visibility("default"))) int sk_video_abi() { return sk::media::kVideoModuleAbi; }

// Opens a video for a caller outside the library. On success the caller owns the returned decoder
// and *error is left alone; on failure the result is null and *error names the path and the
// reason. Neither pointer may be null.
__attribute__((visibility("default"))) sk::media::VideoDecoder* sk_video_open(const char* path, std::string* error) {
    // The initialiser of a static local runs once, even when several threads open videos at the
    // same time.
    static const bool quiet = [] {
        // Reasons reach the app's log through the results; FFmpeg's own chatter would only repeat them.
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    // Only regular files: opening a FIFO or a device would wait for a writer or read forever.
    struct stat st {};
    // A path that stat cannot read passes this check on purpose: opening it then fails with
    // FFmpeg's own reason. stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = std::string(path) + ": not a regular file, cannot be opened as a video";
        return nullptr;
    }
    auto decoder = std::make_unique<sk::media::FfmpegDecoder>(path);
    if (std::string why = decoder->open(); !why.empty()) {
        *error = std::string(path) + ": " + why;
        return nullptr;
    }
    return decoder.release();
}
}
