// Writes the hostile videos of the tests into a folder: huge.mkv, one 8192 x 8192 FFV1 frame
// (small, since the frame is flat), and long_sound.mkv, a 64 x 48 FFV1 frame with 12 minutes of
// 384 kHz stereo FLAC silence (under 1 MB on disk, 2.2 GB as 16-bit samples at its own rate).
//   make_hostile_videos DIR
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Encodes flat pictures and silence with libavcodec and muxes them into Matroska files. For each
// file a Writer opens the output, add creates an encoder with its stream, main writes the header,
// and picture and send push frames through to the muxer; the destructor completes the file. All
// streams must be added before the header, and packets may follow only after it. Negative codes
// given to check become exceptions, which main reports with exit code 1.
void check(int rc, const char* what) {
    if (rc < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
}

// Owns the muxer context and one reusable packet. The encoder contexts that add returns belong to
// the caller, who frees them.
struct Writer {
    AVFormatContext* fmt = nullptr;
    AVPacket* pkt = av_packet_alloc();

    explicit Writer(const std::string& file) {
        // The format is named outright because the ".tmp" ending of the file names gives nothing
        // to guess it from.
        check(avformat_alloc_output_context2(&fmt, nullptr, "matroska", file.c_str()), "output");
        check(avio_open(&fmt->pb, file.c_str(), AVIO_FLAG_WRITE), "open");
    }
    AVCodecContext* add(AVCodecID id, void (*setup)(AVCodecContext*)) {
        const AVCodec* codec = avcodec_find_encoder(id);
        if (codec == nullptr) throw std::runtime_error(std::string("no encoder ") + avcodec_get_name(id));
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        setup(ctx);
        // Such a container keeps the codec's setup data in its own header. The encoder must know
        // this before it is opened.
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(ctx, codec, nullptr), "encoder");
        AVStream* s = avformat_new_stream(fmt, nullptr);
        s->time_base = ctx->time_base;
        // Copied only after opening, when the encoder has filled in its setup data.
        check(avcodec_parameters_from_context(s->codecpar, ctx), "parameters");
        return ctx;
    }
    // A null frame tells the encoder that no more input comes and drains what it still holds.
    // EAGAIN means it wants another frame, EOF that it is empty; both end the loop normally.
    void send(AVCodecContext* ctx, int stream, AVFrame* frame) {
        check(avcodec_send_frame(ctx, frame), "encode");
        for (;;) {
            const int rc = avcodec_receive_packet(ctx, pkt);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            check(rc, "packet");
            pkt->stream_index = stream;
            // Writing the header may change the stream's time base. In milliseconds, for example,
            // a time of 384000 in units of 1/384000 s becomes 1000.
            av_packet_rescale_ts(pkt, ctx->time_base, fmt->streams[stream]->time_base);
            // The muxer takes over the packet's data and leaves pkt blank, ready for the next
            // receive.
            check(av_interleaved_write_frame(fmt, pkt), "write");
        }
    }
    // Works once per encoder, as it also sends the closing null frame. In 4:2:0 the two chroma
    // planes have half the rows, 4096 for a height of 8192; the value 128 in them means no colour,
    // so the picture is plain grey.
    void picture(AVCodecContext* ctx, int stream) {
        AVFrame* f = av_frame_alloc();
        f->format = ctx->pix_fmt;
        f->width = ctx->width;
        f->height = ctx->height;
        check(av_frame_get_buffer(f, 0), "frame");
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p == 0 ? f->height : f->height / 2); ++y)
                std::memset(f->data[p] + size_t(y) * size_t(f->linesize[p]), p == 0 ? 100 : 128, size_t(f->linesize[p]));
        f->pts = 0;
        send(ctx, stream, f);
        send(ctx, stream, nullptr);
        av_frame_free(&f);
    }
    // The trailer is written through fmt->pb, so it comes before the close, and the close before
    // the context holding pb is freed.
    ~Writer() {
        av_write_trailer(fmt);
        avio_closep(&fmt->pb);
        avformat_free_context(fmt);
        av_packet_free(&pkt);
    }
};

// The size is a template argument because add takes a plain function pointer, which cannot carry
// values along.
template <int W, int H>
void ffv1(AVCodecContext* c) {
    c->width = W;
    c->height = H;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, 25};
    c->framerate = {25, 1};
}

void flac(AVCodecContext* c) {
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = 384000;
    av_channel_layout_default(&c->ch_layout, 2);
    // One tick per sample, so a frame's pts is simply the index of its first sample.
    c->time_base = {1, 384000};
    c->compression_level = 0;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_hostile_videos DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    {
        // The block ends the Writer's life, and with it completes and closes the file, before the
        // renaming below.
        Writer w(dir + "/huge.mkv.tmp");
        AVCodecContext* v = w.add(AV_CODEC_ID_FFV1, &ffv1<8192, 8192>);
        check(avformat_write_header(w.fmt, nullptr), "header");
        w.picture(v, 0);
        avcodec_free_context(&v);
    }
    {
        Writer w(dir + "/long_sound.mkv.tmp");
        AVCodecContext* v = w.add(AV_CODEC_ID_FFV1, &ffv1<64, 48>);
        AVCodecContext* a = w.add(AV_CODEC_ID_FLAC, &flac);
        check(avformat_write_header(w.fmt, nullptr), "header");
        w.picture(v, 0);
        AVFrame* f = av_frame_alloc();
        f->format = a->sample_fmt;
        // The encoder sets frame_size when it is opened, so this has to follow add.
        f->nb_samples = a->frame_size;
        check(av_channel_layout_copy(&f->ch_layout, &a->ch_layout), "layout");
        f->sample_rate = a->sample_rate;
        check(av_frame_get_buffer(f, 0), "sound frame");
        // Four bytes per sample position: two interleaved channels of 16 bits.
        std::memset(f->data[0], 0, size_t(f->nb_samples) * 4);
        const std::int64_t total = 12LL * 60 * 384000;
        // 276,480,000 samples per channel. Every frame is full, so the sound may run past the
        // total by less than one frame.
        for (std::int64_t at = 0; at < total; at += f->nb_samples) {
            // The encoder may still hold the buffer of the last round; f then gets its own copy,
            // silence included.
            check(av_frame_make_writable(f), "writable");
            f->pts = at;
            w.send(a, 1, f);
        }
        w.send(a, 1, nullptr);
        av_frame_free(&f);
        avcodec_free_context(&v);
        avcodec_free_context(&a);
    }
    for (const char* name : {"huge.mkv", "long_sound.mkv"})
        if (std::rename((dir + "/" + name + ".tmp").c_str(), (dir + "/" + name).c_str()) != 0)
            throw std::runtime_error(std::string("cannot rename ") + name);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "make_hostile_videos: %s\n", e.what());
    return 1;
}
