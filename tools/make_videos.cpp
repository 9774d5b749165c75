// Writes the kit's videos (assets/videos/*.webm) and the video fixtures of the tests
// (tests/fixtures/video/videos/), drawn frame by frame, VP9 with Opus sound in WebM. Run from the
// repository root:
//   build/sk_make_videos                 the committed files
//   build/sk_make_videos --root DIR      the same files under DIR (the reproducibility test)
//   build/sk_make_videos --bench FILE    a 1280 x 720 clip for the benchmark
//   build/sk_make_videos --frames DIR FILE   the PNG and JPEG pictures of DIR, in name order, as a clip
//                                        (a camera picture sequence made into a video file)
// Every frame carries its number in a band of rows above the picture (tools/frame_code.h). Encoder settings
// are fixed, one thread, and the muxer runs bit-exact (no random ids, dates or version strings),
// so a second run writes the same bytes.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <stb_image.h>

#include "tools/frame_code.h"

namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    std::uint8_t r, g, b;
};

// Pixels are packed RGB, three bytes each, rows top to bottom with no padding. writeClip relies on
// this layout when it copies a whole picture with one std::copy and hands the rows to the scaler.
struct Picture {
    int w, h;
    std::vector<std::uint8_t> px;  // RGB
    Picture(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height) * 3) {}
    // Pixels outside the picture are dropped here, so the shapes built on set() may run past the
    // edges without checks of their own.
    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        std::uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    void fill(Rgb c) { rect(0, 0, w, h, c); }
    void rect(int x0, int y0, int rw, int rh, Rgb c) {
        for (int y = y0; y < y0 + rh; ++y)
            for (int x = x0; x < x0 + rw; ++x) set(x, y, c);
    }
    // The loops cover the disc's bounding box. int() cuts off the fraction, so one extra row and
    // column are visited, and the distance test decides which pixels are painted.
    void disc(double cx, double cy, double r, Rgb c) {
        for (int y = int(cy - r); y <= int(cy + r) + 1; ++y)
            for (int x = int(cx - r); x <= int(cx + r) + 1; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) set(x, y, c);
    }
    // A gear wheel: `teeth` teeth between radius r and r + tooth, turned by `angle` radians.
    void gear(double cx, double cy, double r, double tooth, int teeth, double angle, Rgb c, Rgb hub) {
        const double outer = r + tooth;
        for (int y = int(cy - outer); y <= int(cy + outer) + 1; ++y)
            for (int x = int(cx - outer); x <= int(cx + outer) + 1; ++x) {
                const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
                if (d > outer) continue;
                // Subtracting the angle turns the wheel. Since y grows downwards, a growing angle
                // turns it clockwise on the screen.
                const double a = std::atan2(dy, dx) - angle;
                // The cosine is positive for half of each period, so teeth and gaps are equally
                // wide: 24 teeth give a tooth of 7.5 degrees, then a gap of 7.5. A whole number of
                // teeth keeps the pattern unbroken where atan2 jumps from pi to -pi.
                const bool onTooth = std::cos(a * teeth) > 0.0;
                if (d <= r || onTooth) set(x, y, d < r * 0.35 ? hub : c);
            }
    }
};

struct Sound {
    int rate = 48000;
    std::vector<std::int16_t> samples;  // mono
};

// FFmpeg reports failure as a negative code, so zero and positive results pass. A failure becomes
// an exception, which main prints.
void check(int rc, const std::string& what) {
    if (rc >= 0) return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    throw std::runtime_error(what + ": " + text);
}

struct Clip {
    // frames and keyInterval count pictures, not seconds: the defaults make ten seconds with a
    // keyframe every second. height leaves out the frame code's band, which writeClip adds.
    int width = 320, height = 240, fps = 30, frames = 300, keyInterval = 30;
    int crf = 34;
    bool countTag = true;  // write the frame count tag (players without it estimate the count)
    // Called once for each frame with its number, counted from 0. The same Picture comes back each
    // time, still holding the previous frame, so the function must repaint all of it and keep its
    // size.
    std::function<void(Picture&, int)> draw;
    std::function<Sound(int frames, int fps)> sound;  // empty: no sound track
};

// Writes out the packets the encoder has ready. writeClip calls it after each frame it sends and
// again after the flush, so packets don't pile up in the encoder.
void drain(AVCodecContext* c, AVStream* s, AVFormatContext* oc, AVPacket* pkt) {
    for (;;) {
        const int rc = avcodec_receive_packet(c, pkt);
        // Both codes are normal ends: EAGAIN means the encoder wants more input, EOF that it has
        // been flushed and is empty.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        check(rc, "encoding");
        // The encoder counts in its own ticks, the stream in the muxer's. With WebM's
        // milliseconds, frame 10 at 30 frames a second moves from 10 to 333.
        av_packet_rescale_ts(pkt, c->time_base, s->time_base);
        pkt->stream_index = s->index;
        // This call takes over the packet's data and leaves pkt blank, so the loop can fill it
        // again. It also orders picture and sound packets by time.
        check(av_interleaved_write_frame(oc, pkt), "writing a packet");
    }
}

// The order of steps matters: streams are added and encoders opened first, because the header
// needs their parameters. Then come the header, the frames, the flush of each encoder and the
// trailer.
void writeClip(const fs::path& file, const Clip& clip) {
    fs::create_directories(file.parent_path());
    AVFormatContext* oc = nullptr;
    check(avformat_alloc_output_context2(&oc, nullptr, "webm", file.c_str()), "muxer for " + file.string());
    oc->flags |= AVFMT_FLAG_BITEXACT;

    const AVCodec* vp9 = avcodec_find_encoder_by_name("libvpx-vp9");
    if (vp9 == nullptr) throw std::runtime_error("this FFmpeg has no libvpx-vp9 encoder");
    AVStream* vs = avformat_new_stream(oc, nullptr);
    AVCodecContext* vc = avcodec_alloc_context3(vp9);
    // The frame code's band sits above the picture, in rows of their own.
    const int band = sk::tools::frameCodeRows(clip.width);
    const int height = clip.height + band;
    vc->width = clip.width;
    vc->height = height;
    // One tick is one frame, so a frame's index serves directly as its timestamp.
    vc->time_base = {1, clip.fps};
    vc->framerate = {clip.fps, 1};
    vc->pix_fmt = AV_PIX_FMT_YUV420P;
    // The longest and shortest keyframe distances are set to the same value, which asks for evenly
    // spaced keyframes: an interval of 30 gives frames 0, 30, 60 and so on.
    vc->gop_size = clip.keyInterval;
    vc->keyint_min = clip.keyInterval;
    // With a bit rate of zero, libvpx holds the quality set by crf instead of aiming at a size.
    vc->bit_rate = 0;
    vc->thread_count = 1;
    vc->flags |= AV_CODEC_FLAG_BITEXACT;
    // A container with this flag wants the codec's setup data in its header rather than in the
    // packets. The encoder must know before it is opened.
    if ((oc->oformat->flags & AVFMT_GLOBALHEADER) != 0) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set_int(vc->priv_data, "crf", clip.crf, 0);
    av_opt_set(vc->priv_data, "deadline", "good", 0);
    av_opt_set_int(vc->priv_data, "cpu-used", 4, 0);
    // No look-ahead, and below no hidden alternate reference frames, so the encoder need not hold
    // pictures back to study later ones.
    av_opt_set_int(vc->priv_data, "lag-in-frames", 0, 0);
    av_opt_set_int(vc->priv_data, "auto-alt-ref", 0, 0);
    av_opt_set_int(vc->priv_data, "row-mt", 0, 0);
    av_opt_set_int(vc->priv_data, "tile-columns", 0, 0);
    check(avcodec_open2(vc, vp9, nullptr), "opening the VP9 encoder");
    check(avcodec_parameters_from_context(vs->codecpar, vc), "video parameters");
    // Only a wish: writing the header may replace it, which is why drain reads the stream's time
    // base afresh for every packet.
    vs->time_base = vc->time_base;
    // Matroska keeps no frame count of its own; this statistics tag gives readers the true one.
    if (clip.countTag) av_dict_set(&vs->metadata, "NUMBER_OF_FRAMES", std::to_string(clip.frames).c_str(), 0);
    // Records the height of the band, so a reader can tell its rows from those of the picture.
    av_dict_set(&vs->metadata, sk::tools::kFrameCodeRowsTag, std::to_string(band).c_str(), 0);

    AVStream* as = nullptr;
    AVCodecContext* ac = nullptr;
    Sound sound;
    if (clip.sound) {
        // The whole track is made before the first picture is encoded; the frame loop then hands
        // it out in blocks.
        sound = clip.sound(clip.frames, clip.fps);
        const AVCodec* opus = avcodec_find_encoder_by_name("libopus");
        if (opus == nullptr) throw std::runtime_error("this FFmpeg has no libopus encoder");
        as = avformat_new_stream(oc, nullptr);
        ac = avcodec_alloc_context3(opus);
        ac->sample_rate = sound.rate;
        ac->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&ac->ch_layout, 1);
        ac->bit_rate = 24000;
        ac->time_base = {1, sound.rate};
        ac->thread_count = 1;
        ac->flags |= AV_CODEC_FLAG_BITEXACT;
        if ((oc->oformat->flags & AVFMT_GLOBALHEADER) != 0) ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set_int(ac->priv_data, "compression_level", 10, 0);
        check(avcodec_open2(ac, opus, nullptr), "opening the Opus encoder");
        check(avcodec_parameters_from_context(as->codecpar, ac), "sound parameters");
        as->time_base = ac->time_base;
    }

    check(avio_open(&oc->pb, file.c_str(), AVIO_FLAG_WRITE), "creating " + file.string());
    check(avformat_write_header(oc, nullptr), "writing the header");

    AVPacket* pkt = av_packet_alloc();
    AVFrame* yuv = av_frame_alloc();
    yuv->format = vc->pix_fmt;
    yuv->width = clip.width;
    yuv->height = height;
    check(av_frame_get_buffer(yuv, 0), "picture buffer");
    SwsContext* sws = sws_getContext(clip.width, height, AV_PIX_FMT_RGB24, clip.width, height,
                                     AV_PIX_FMT_YUV420P, SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr,
                                     nullptr, nullptr);
    AVFrame* pcm = nullptr;
    if (ac != nullptr) {
        pcm = av_frame_alloc();
        pcm->format = ac->sample_fmt;
        // The encoder sets its block size when it is opened, so this has to come after
        // avcodec_open2. Opus blocks of 20 ms hold 960 samples at 48000 Hz.
        pcm->nb_samples = ac->frame_size;
        av_channel_layout_copy(&pcm->ch_layout, &ac->ch_layout);
        pcm->sample_rate = ac->sample_rate;
        check(av_frame_get_buffer(pcm, 0), "sound buffer");
    }
    // Samples sent so far, which is also the timestamp of the next block.
    std::int64_t soundAt = 0;
    Picture pic(clip.width, clip.height);
    Picture whole(clip.width, height);  // the band, then the picture
    for (int i = 0; i < clip.frames; ++i) {
        clip.draw(pic, i);
        // Black wipes the last frame's code from the band. The picture is then copied in below it,
        // starting band * width * 3 bytes into the buffer.
        whole.fill({0, 0, 0});
        std::copy(pic.px.begin(), pic.px.end(), whole.px.begin() + std::ptrdiff_t(size_t(band) * size_t(clip.width) * 3));
        sk::tools::drawFrameCode(whole.px.data(), whole.w, 3, i);
        const std::uint8_t* src[1] = {whole.px.data()};
        const int stride[1] = {whole.w * 3};
        // The encoder may still hold a reference to the last frame's buffer. This gives yuv a
        // buffer of its own if so; writing without it could change a picture already sent.
        check(av_frame_make_writable(yuv), "picture buffer");
        sws_scale(sws, src, stride, 0, height, yuv->data, yuv->linesize);
        yuv->pts = i;
        check(avcodec_send_frame(vc, yuv), "encoding frame " + std::to_string(i));
        drain(vc, vs, oc, pkt);
        // Sound up to the end of this frame, in the encoder's frame size.
        const std::int64_t until = std::int64_t(i + 1) * sound.rate / clip.fps;
        // Sends whole blocks only, and keeps sound level with the picture. At 30 frames a second a
        // frame lasts 1600 samples: frame 0 sends one block of 960, and frame 1, reaching 3200,
        // sends two more, up to 2880. For silent clips ac is null, and the test stops before it
        // touches pcm.
        while (ac != nullptr && soundAt + pcm->nb_samples <= until) {
            check(av_frame_make_writable(pcm), "sound buffer");
            auto* out = reinterpret_cast<std::int16_t*>(pcm->data[0]);
            for (int k = 0; k < pcm->nb_samples; ++k) {
                const size_t at = size_t(soundAt + k);
                // A track shorter than the clip is filled up with silence.
                out[k] = at < sound.samples.size() ? sound.samples[at] : 0;
            }
            pcm->pts = soundAt;
            soundAt += pcm->nb_samples;
            check(avcodec_send_frame(ac, pcm), "encoding sound");
            drain(ac, as, oc, pkt);
        }
    }
    // A null frame tells the encoder that no more input follows; drain then collects what is left
    // until EOF.
    check(avcodec_send_frame(vc, nullptr), "finishing the picture");
    drain(vc, vs, oc, pkt);
    if (ac != nullptr) {
        check(avcodec_send_frame(ac, nullptr), "finishing the sound");
        drain(ac, as, oc, pkt);
    }
    // Must run while the file is still open, since the muxer completes the file here.
    check(av_write_trailer(oc), "writing the trailer");
    sws_freeContext(sws);
    av_frame_free(&yuv);
    // Still null for a silent clip, like ac below; FFmpeg's free functions accept that.
    av_frame_free(&pcm);
    av_packet_free(&pkt);
    avcodec_free_context(&vc);
    avcodec_free_context(&ac);
    // Closing writes out what is still buffered, so the size printed below is that of the finished
    // file.
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    std::cout << file.string() << ": " << fs::file_size(file) << " bytes\n";
}

// A header with a video track and no frames at all.
void writeEmpty(const fs::path& file) {
    // With no frames the loop in writeClip never runs, so the encoder is opened and flushed
    // without input and draw is not called.
    Clip c;
    c.width = 96;
    c.height = 64;
    c.frames = 0;
    c.draw = [](Picture&, int) {};
    writeClip(file, c);
}

std::vector<char> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& file, const std::vector<char>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    std::cout << file.string() << ": " << bytes.size() << " bytes\n";
}

// Clamping comes before the conversion, so a loud mix flattens instead of wrapping round. Full
// scale is 32000, just inside the 16-bit range; 0.5 becomes 16000.
std::int16_t sample(double v) { return std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32000.0)); }

// The kit's module: a workpiece rides the belt under an inductive sensor, whose LED lights while
// the metal is beneath it; the sensor's switching is heard as a beep over the belt's hum.
constexpr int kBeltPeriod = 100;  // frames for one pass of the workpiece
// True for frames 42 to 57 of each pass. In drawKit's units the workpiece then spans 125 to 155 at
// first and 162.5 to 192.5 at last, over the sensing face at 146 to 174. Picture and sound both
// ask here, so lamp and beep agree; a change to the workpiece's path needs new limits.
bool metalUnderSensor(int frame) {
    const int t = frame % kBeltPeriod;
    return t >= 42 && t < 58;
}

void drawKit(Picture& p, int frame) {
    // Coordinates are laid out for a picture 320 wide and scaled by width alone. At 96 x 64 the
    // scale is 0.3, the plate reaches to about row 69, and set() drops what lies below the
    // picture.
    const double s = p.w / 320.0;
    p.fill({214, 220, 226});
    p.rect(int(10 * s), int(40 * s), int(300 * s), int(190 * s), {70, 78, 86});      // module plate
    p.rect(int(20 * s), int(150 * s), int(280 * s), int(26 * s), {38, 38, 40});       // belt
    for (int k = 0; k < 14; ++k) {                                                    // belt ribs move
        // Fourteen ribs 20 units apart fill the 280 units of the belt exactly, so a rib that wraps
        // round to the left keeps the spacing even.
        const int x = int((20 + std::fmod(k * 20.0 + frame * 2.8, 280.0)) * s);
        // At a scale of 0.3 the rib's width of 0.9 would be cut to 0 and the rib would vanish,
        // hence at least one pixel.
        p.rect(x, int(150 * s), std::max(1, int(3 * s)), int(26 * s), {64, 64, 68});
    }
    const double pos = (frame % kBeltPeriod) / double(kBeltPeriod);
    p.rect(int((20 + pos * 250) * s), int(124 * s), int(30 * s), int(26 * s), {176, 182, 190});  // workpiece
    p.rect(int(150 * s), int(60 * s), int(20 * s), int(50 * s), {150, 150, 156});    // sensor body
    p.rect(int(146 * s), int(104 * s), int(28 * s), int(10 * s), {40, 90, 160});     // sensing face
    const bool on = metalUnderSensor(frame);
    p.disc(160 * s, 70 * s, 5 * s, on ? Rgb{250, 210, 40} : Rgb{80, 70, 30});         // LED
    p.rect(int(230 * s), int(60 * s), int(60 * s), int(40 * s), on ? Rgb{60, 170, 80} : Rgb{40, 60, 45});  // output lamp
}

Sound kitSound(int frames, int fps) {
    Sound s;
    // Multiplying before dividing keeps the count exact: 300 frames at 30 a second give 480000
    // samples.
    const size_t n = size_t(frames) * size_t(s.rate) / size_t(fps);
    s.samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / s.rate;
        // The video frame on show at this moment, so the beep starts and stops with the LED.
        const int frame = int(t * fps);
        double v = 0.08 * std::sin(2 * kPi * 110 * t) + 0.04 * std::sin(2 * kPi * 220 * t);
        if (metalUnderSensor(frame)) v += 0.3 * std::sin(2 * kPi * 880 * t);
        s.samples[i] = sample(v);
    }
    return s;
}

// The worm gearbox: the worm turns, its thread runs along, and the worm wheel turns slowly.
void drawGearbox(Picture& p, int frame) {
    const double s = p.w / 320.0;
    p.fill({222, 226, 230});
    p.rect(int(30 * s), int(30 * s), int(260 * s), int(200 * s), {96, 104, 112});     // housing
    // One turn takes 240 frames, the length of the gearbox clip, so its wheel runs on smoothly
    // when the clip repeats.
    const double wheel = frame * 2 * kPi / 240.0;
    p.gear(160 * s, 110 * s, 62 * s, 8 * s, 24, wheel, {200, 150, 60}, {120, 90, 40});
    // A mark 40 units from the centre that goes round with the wheel. The teeth alone look the
    // same again after every 15 degrees.
    p.disc(160 * s + std::cos(wheel) * 40 * s, 110 * s + std::sin(wheel) * 40 * s, 6 * s, {90, 60, 30});
    p.rect(int(40 * s), int(184 * s), int(240 * s), int(28 * s), {170, 176, 184});    // worm shaft
    for (int k = -1; k < 13; ++k) {                                                  // its thread runs on
        // The added 20 keeps the value from going negative at k = -1, where fmod would place the
        // stripe left of the shaft. Twelve stripes fill the 240 units; the other two fall on
        // places already drawn.
        const int x = int((40 + std::fmod(k * 20.0 + frame * 1.6 + 20, 240.0)) * s);
        p.rect(x, int(184 * s), std::max(1, int(6 * s)), int(28 * s), {110, 116, 124});
    }
    p.disc(40 * s, 198 * s, 16 * s, {60, 64, 70});                                     // motor end
}

Sound gearboxSound(int frames, int fps) {
    Sound s;
    const size_t n = size_t(frames) * size_t(s.rate) / size_t(fps);
    s.samples.resize(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / s.rate;
        // The pitch swings between 140 and 160 Hz once every two seconds. Adding up small phase
        // steps keeps the wave unbroken while the pitch changes.
        phase += 2 * kPi * (150 + 10 * std::sin(2 * kPi * 0.5 * t)) / s.rate;
        // The 600 Hz tone swells at 24 * 0.125 = 3 Hz, which matches drawGearbox: 24 teeth and one
        // turn in eight seconds.
        s.samples[i] = sample(0.12 * std::sin(phase) + 0.05 * std::sin(3 * phase) +
                              0.03 * std::sin(2 * kPi * 24 * 0.125 * t) * std::sin(2 * kPi * 600 * t));
    }
    return s;
}

void writeAssets(const fs::path& root) {
    Clip kit;
    kit.draw = drawKit;
    kit.sound = kitSound;
    writeClip(root / "assets/videos/kit_sensor.webm", kit);

    Clip gearbox;
    gearbox.frames = 240;
    gearbox.draw = drawGearbox;
    gearbox.sound = gearboxSound;
    writeClip(root / "assets/videos/gearbox.webm", gearbox);

    // The tests' own: a tiny silent clip and the broken files made from it.
    const fs::path fixtures = root / "tests/fixtures/video/videos";
    Clip tiny;
    tiny.width = 96;
    tiny.height = 64;
    // Two seconds of video with keyframes at frames 0, 6, 12 and 18.
    tiny.frames = 24;
    tiny.fps = 12;
    tiny.keyInterval = 6;
    tiny.crf = 20;
    tiny.draw = drawKit;
    writeClip(fixtures / "tiny.webm", tiny);
    // The same clip again, now without the frame count tag, so a reader has to find the length
    // another way.
    tiny.countTag = false;
    writeClip(fixtures / "untagged.webm", tiny);
    writeEmpty(fixtures / "zero_frames.webm");

    // The damaged files below are copies of tiny.webm, so it must have been written by now.
    const std::vector<char> good = readAll(fixtures / "tiny.webm");
    writeAll(fixtures / "truncated.webm", std::vector<char>(good.begin(), good.begin() + long(good.size() / 2)));
    std::vector<char> corrupt = good;
    // Scrambles the bytes from 40 to 75 percent of the file, 400 to 749 of 1000, and leaves the
    // start and end as they were. The pattern depends only on the position, so every run gives the
    // same damage.
    for (size_t i = corrupt.size() * 2 / 5; i < corrupt.size() * 3 / 4; ++i) corrupt[i] = char(corrupt[i] ^ 0x5A ^ (i * 31));
    writeAll(fixtures / "corrupt.webm", corrupt);
    std::vector<char> unknown = good;
    const std::string id = "V_VP9";
    auto at = std::search(unknown.begin(), unknown.end(), id.begin(), id.end());
    if (at == unknown.end()) throw std::runtime_error("no VP9 codec id in tiny.webm");
    // The new id is as long as the old one, so the sizes stored in the file still hold and only
    // the codec's name changes.
    std::copy_n("V_SK9", 5, at);
    writeAll(fixtures / "unsupported_codec.webm", unknown);
    const std::string text = "This is a text file with a video's name.\n";
    writeAll(fixtures / "not_a_video.webm", std::vector<char>(text.begin(), text.end()));
}

void writeBench(const fs::path& file) {
    Clip c;
    c.width = 1280;
    c.height = 720;
    c.frames = 300;
    c.keyInterval = 60;
    c.crf = 36;
    c.draw = drawGearbox;
    writeClip(file, c);
}

// The pictures of `dir` in name order, at 30 frames a second and a keyframe every 10, so that a
// card's detail survives the encoding.
void writeFromFrames(const fs::path& dir, const fs::path& file) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        // Taking unsigned char matters: tolower is undefined for negative values, which a plain
        // char can hold.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") names.push_back(e.path());
    }
    // A directory is listed in no fixed order. The sort compares text, so 10.png comes before
    // 2.png and numbered pictures need leading zeros.
    std::sort(names.begin(), names.end());
    if (names.empty()) throw std::runtime_error("no .png, .jpg or .jpeg pictures in " + dir.string());
    std::vector<Picture> frames;
    for (const auto& name : names) {
        int w = 0, h = 0, n = 0;
        // The 3 asks for RGB whatever the file holds; n receives the file's own channel count and
        // is not used.
        std::uint8_t* rgb = stbi_load(name.c_str(), &w, &h, &n, 3);
        if (rgb == nullptr) throw std::runtime_error("cannot read picture " + name.string());
        // YUV420P shares one colour sample among 2 x 2 pixels, so an odd last column or row is cut
        // off: 641 x 481 becomes 640 x 480.
        Picture p(w - w % 2, h - h % 2);
        // Copied row by row, because the source rows keep their full width w while those of p may
        // be one pixel shorter.
        for (int y = 0; y < p.h; ++y)
            std::memcpy(&p.px[size_t(y) * size_t(p.w) * 3], rgb + size_t(y) * size_t(w) * 3, size_t(p.w) * 3);
        stbi_image_free(rgb);
        // Sizes are compared after the cut, so pictures 641 and 640 wide still go together.
        if (!frames.empty() && (p.w != frames[0].w || p.h != frames[0].h))
            throw std::runtime_error(name.string() + " is not the size of the first picture");
        frames.push_back(std::move(p));
    }
    Clip c;
    c.width = frames[0].w;
    c.height = frames[0].h;
    c.frames = int(frames.size());
    c.keyInterval = 10;
    c.crf = 18;
    // Holds a reference to frames, which is sound because writeClip finishes before this function
    // returns. All pictures have the clip's size, so p keeps its own.
    c.draw = [&frames](Picture& p, int i) { p.px = frames[size_t(i)].px; };
    writeClip(file, c);
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    try {
        // Read only when a value follows it, so argv[2] exists in each branch that uses it. An
        // option on its own ends at the usage text with exit code 2; failures while writing give
        // 1.
        const std::string option = argc >= 3 ? argv[1] : "";
        if (argc == 1)
            writeAssets(".");
        else if (option == "--root")
            writeAssets(argv[2]);
        else if (option == "--bench")
            writeBench(argv[2]);
        else if (option == "--frames" && argc == 4)
            writeFromFrames(argv[2], argv[3]);
        else {
            std::cerr << "usage: sk_make_videos [--root DIR | --bench FILE | --frames DIR FILE]\n";
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << "sk_make_videos: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
