/*
 * Turns pictures and their sound into one media file through FFmpeg's encode and mux calls.
 * Opening sets up the encoders first, then the output file and its header; each added picture is
 * converted, stamped with the running sample count and encoded, while sound gathers until it fills
 * an encoder frame. Finishing drains the encoders in turn, writes the trailer and renames the
 * temporary file. All the state lives in one Impl, whose destructor frees it and removes a file
 * that was not finished.
 */
#include "host/record.h"

#include "volarion/machine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace volarion::host {

namespace {

enum class Kind { mkv, mp4, webp, gif };

// Leaves kind unset when it returns false, so callers must test the result first. The match
// ignores case: "clip.MKV" gives mkv.
bool kind_of(const std::string& path, Kind& kind) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: "a.mkv/clip" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string e = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e == "mkv") kind = Kind::mkv;
    else if (e == "mp4") kind = Kind::mp4;
    else if (e == "webp") kind = Kind::webp;
    else if (e == "gif") kind = Kind::gif;
    else return false;
    return true;
}

std::string av_reason(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

}  // namespace

// Owns every FFmpeg object of one recording. The pointers start null and the free calls accept
// null, so a setup that stops halfway is cleaned up by the destructor alone.
struct Recorder::Impl {
    std::string path, temp;
    Kind kind = Kind::mkv;
    int width = 0, height = 0, rate = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    SwsContext* scale = nullptr;
    SwrContext* resample = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    // Interleaved left/right values, so its size is twice the sample pairs it holds; add_frame()
    // keeps that size even.
    std::vector<int16_t> pending;  // sound not yet a whole encoder frame
    // samples counts the pairs handed in and times the pictures; audio_pts counts the pairs sent
    // to the sound encoder and lags behind by what is still pending.
    int64_t frames = 0, samples = 0, audio_pts = 0;
    // Together they decide is_open(): true from the written header until the rename has succeeded.
    bool header_written = false, finished = false;
    std::unordered_map<uint32_t, uint8_t> palette_index;  // GIF: colour to palette entry

    ~Impl() {
        sws_freeContext(scale);
        swr_free(&resample);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // The file must be closed before its format context goes, since the context holds the only
        // pointer to it. After finish() pb is already null and this step is skipped.
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
        // temp is empty when open() refused the extension, so nothing is removed then.
        if (!finished && !temp.empty()) ::unlink(temp.c_str());
    }

    // Builds "path: what", plus FFmpeg's reason when err is negative; 0 means there is no code to
    // explain. The result is false so that callers can return it directly. It names the final
    // path, not the temporary one.
    bool fail(const std::string& what, int err, std::string& error) {
        error = path + ": " + what + (err < 0 ? ": " + av_reason(err) : std::string());
        return false;
    }

    // Sends a frame (null: the end) to an encoder and writes what comes out.
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
        int r = avcodec_send_frame(codec, frame);
        if (r < 0) return fail("encoding failed", r, error);
        for (;;) {
            r = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input before it gives another packet, EOF that
            // it is drained after a null frame. Both are normal ends, and one frame may yield no
            // packet or several.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return fail("encoding failed", r, error);
            // Writing the header may change a stream's time base to one the container can store,
            // so times are converted here and not assumed to be still in samples.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The call orders packets of both streams by time and takes over the packet's data,
            // leaving the packet blank for the next round.
            r = av_interleaved_write_frame(format, packet);
            if (r < 0) return fail("cannot write", r, error);
        }
    }

    bool open_video(std::string& error) {
        const char* name = kind == Kind::mkv    ? "ffv1"
                           : kind == Kind::mp4  ? "libx264"
                           : kind == Kind::webp ? "libwebp_anim"
                                                : "gif";
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) return fail(std::string("FFmpeg has no ") + name + " encoder", 0, error);
        video = avcodec_alloc_context3(codec);
        video->width = width;
        video->height = height;
        // Times in sound samples: each frame starts where its sound does.
        video->time_base = AVRational{1, rate};
        // The console's frame rate (75.47 Hz), as the streams' nominal one.
        av_reduce(&video->framerate.num, &video->framerate.den, kCpuClockHz, kCyclesPerFrame, 1 << 30);
        // The input format each encoder gets: RGB for FFV1 and WebP, full-resolution chroma for
        // H.264, palette indexes for GIF. The conversion set up below and fill_gif() must agree
        // with it.
        video->pix_fmt = kind == Kind::mkv    ? AV_PIX_FMT_0RGB32
                         : kind == Kind::mp4  ? AV_PIX_FMT_YUV444P
                         : kind == Kind::webp ? AV_PIX_FMT_BGRA
                                              : AV_PIX_FMT_PAL8;
        // With 1 each FFV1 frame decodes on its own; 75 is about one second at the console's frame
        // rate.
        video->gop_size = kind == Kind::mkv ? 1 : 75;
        // Such containers keep the codec's setup data in their header, not in the packets, so the
        // flag must be set before the encoder is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (kind == Kind::mp4) {
            av_dict_set(&options, "qp", "0", 0);
            av_dict_set(&options, "preset", "veryfast", 0);
        }
        if (kind == Kind::webp) av_dict_set(&options, "lossless", "1", 0);
        if (kind == Kind::gif) av_dict_set(&options, "global_palette", "0", 0);
        const int r = avcodec_open2(video, codec, &options);
        // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
        // whether or not the call succeeded.
        av_dict_free(&options);
        if (r < 0) return fail(std::string("cannot start the ") + name + " encoder", r, error);
        video_stream = avformat_new_stream(format, nullptr);
        video_stream->time_base = video->time_base;
        video_stream->avg_frame_rate = video->framerate;
        // Copied after the encoder is open, because opening fills in the setup data the muxer
        // needs for its header.
        avcodec_parameters_from_context(video_stream->codecpar, video);
        picture = av_frame_alloc();
        picture->format = video->pix_fmt;
        picture->width = width;
        picture->height = height;
        if (av_frame_get_buffer(picture, 0) < 0) return fail("out of memory", 0, error);
        // A GIF needs no scaler: fill_gif() writes the indexes and palette itself. For the others
        // the size stays the same and only the pixel format changes; BGR0 is how an XRGB8888 word
        // lies in little-endian memory.
        if (kind != Kind::gif) {
            scale = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, video->pix_fmt, SWS_POINT, nullptr,
                                   nullptr, nullptr);
            if (!scale) return fail("cannot convert the picture", 0, error);
        }
        return true;
    }

    bool open_audio(std::string& error) {
        const char* name = kind == Kind::mkv ? "flac" : "aac";
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) return fail(std::string("FFmpeg has no ") + name + " encoder", 0, error);
        audio = avcodec_alloc_context3(codec);
        audio->sample_rate = rate;
        av_channel_layout_default(&audio->ch_layout, 2);
        // FLAC takes the 16-bit samples as they come; AAC takes floats with each channel in its
        // own plane, hence the converter below.
        audio->sample_fmt = kind == Kind::mkv ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        audio->time_base = AVRational{1, rate};
        if (kind == Kind::mp4) audio->bit_rate = 192000;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int r = avcodec_open2(audio, codec, nullptr);
        if (r < 0) return fail(std::string("cannot start the ") + name + " encoder", r, error);
        audio_stream = avformat_new_stream(format, nullptr);
        audio_stream->time_base = audio->time_base;
        avcodec_parameters_from_context(audio_stream->codecpar, audio);
        sound = av_frame_alloc();
        sound->format = audio->sample_fmt;
        // An encoder that accepts any length reports a frame size of 0; 1024 pairs is then the
        // chunk used. The buffer is allocated for this full length.
        sound->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1024;
        sound->sample_rate = rate;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        if (av_frame_get_buffer(sound, 0) < 0) return fail("out of memory", 0, error);
        if (audio->sample_fmt != AV_SAMPLE_FMT_S16) {
            // Both rates are equal, so this changes only the sample format and layout, and n pairs
            // in give n pairs out.
            r = swr_alloc_set_opts2(&resample, &audio->ch_layout, audio->sample_fmt, rate, &audio->ch_layout,
                                    AV_SAMPLE_FMT_S16, rate, 0, nullptr);
            if (r < 0 || swr_init(resample) < 0) return fail("cannot convert the sound", r, error);
        }
        return true;
    }

    // Encodes whole encoder frames of the pending sound (all of it at the end).
    bool flush_sound(bool last, std::string& error) {
        if (!audio) return true;
        const size_t frame = static_cast<size_t>(sound->nb_samples);
        size_t at = 0;
        while (pending.size() - at >= 2 * frame || (last && pending.size() > at)) {
            const size_t n = std::min(frame, (pending.size() - at) / 2);
            // The encoder may still hold the buffer of the frame sent before; this moves to a
            // fresh copy then. It runs while nb_samples is the full length, so a new buffer is
            // full size too.
            if (av_frame_make_writable(sound) < 0) return fail("out of memory", 0, error);
            sound->nb_samples = static_cast<int>(n);
            const int16_t* in = pending.data() + at;
            if (resample) {
                const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in)};
                if (swr_convert(resample, sound->data, static_cast<int>(n), src, static_cast<int>(n)) < 0)
                    return fail("cannot convert the sound", 0, error);
            } else {
                std::copy(in, in + 2 * n, reinterpret_cast<int16_t*>(sound->data[0]));
            }
            sound->pts = audio_pts;
            audio_pts += static_cast<int64_t>(n);
            if (!encode(audio, audio_stream, sound, error)) return false;
            // Back to the full length, which the next call reads as the encoder's frame size.
            sound->nb_samples = static_cast<int>(frame);
            at += 2 * n;
        }
        // Done once after the loop, so the remaining values are moved a single time however many
        // frames went out.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }

    // The frame's exact palette for a GIF; colours beyond 256 are reduced
    // to 3-3-2 bits (which then fit).
    void fill_gif(const uint32_t* in) {
        palette_index.clear();
        // For a PAL8 frame the second plane holds 256 palette entries of 32 bits, 0xAARRGGBB.
        uint32_t* palette = reinterpret_cast<uint32_t*>(picture->data[1]);
        bool reduce = false;
        for (int i = 0; i < width * height && !reduce; ++i) {
            // Setting the top byte makes pixels that differ only in their unused bits count as one
            // colour, and gives opaque palette entries.
            const uint32_t c = in[i] | 0xFF000000u;
            if (palette_index.count(c)) continue;
            // Indexes are given in order of first appearance, 0 to 255. Exactly 256 colours still
            // fit; the 257th ends the count and switches to the reduced palette.
            if (palette_index.size() == 256) reduce = true;
            else palette_index.emplace(c, static_cast<uint8_t>(palette_index.size()));
        }
        if (reduce) {
            palette_index.clear();
            for (int i = 0; i < 256; ++i) {
                // Index bits are rrrgggbb, each field spread over 0 to 255: index 83 is red 2,
                // green 4, blue 3, which gives 72, 145, 255.
                const uint32_t r = (i >> 5) * 255 / 7, g = ((i >> 2) & 7) * 255 / 7, b = (i & 3) * 255 / 3;
                palette[i] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        } else {
            // Entries no colour uses are set to opaque black, so nothing from the previous frame's
            // palette remains.
            std::fill(palette, palette + 256, 0xFF000000u);
            for (const auto& [c, index] : palette_index) palette[index] = c;
        }
        for (int y = 0; y < height; ++y) {
            // Rows are placed by linesize, which may be wider than the picture because of
            // alignment.
            uint8_t* out = picture->data[0] + static_cast<size_t>(y) * picture->linesize[0];
            for (int x = 0; x < width; ++x) {
                const uint32_t c = in[y * width + x] | 0xFF000000u;
                // Takes the top 3, 3 and 2 bits of the channels, matching the palette above:
                // 0x4488CC gives 2, 4 and 3, so index 83.
                out[x] = reduce ? static_cast<uint8_t>(((c >> 21) & 7) << 5 | ((c >> 13) & 7) << 2 | ((c >> 6) & 3))
                                : palette_index[c];
            }
        }
    }
};

Recorder::Recorder() = default;
// Defined here, where Impl is complete, since unique_ptr must see the whole type to delete it.
Recorder::~Recorder() = default;

bool Recorder::supported() { return true; }

bool Recorder::known_extension(const std::string& path, std::string& error) {
    Kind kind;
    if (kind_of(path, kind)) return true;
    error = path + ": a recording's name ends in .mkv, .mp4, .webp or .gif";
    return false;
}

bool Recorder::open(const std::string& path, int width, int height, int audio_rate, std::string& error) {
    // The encoders' own reports would go to stderr; errors come back here.
    av_log_set_level(AV_LOG_ERROR);
    // Replacing impl_ destroys an earlier recording first, so its unfinished temporary file is
    // gone before this one is created, even under the same name.
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.path = path;
    if (!kind_of(path, m.kind)) return known_extension(path, error);
    m.width = width;
    m.height = height;
    m.rate = audio_rate;
    // The muxer is named outright because the temporary file's ending says nothing about the
    // format.
    const char* muxer = m.kind == Kind::mkv ? "matroska" : m.kind == Kind::mp4 ? "mp4" : m.kind == Kind::webp ? "webp" : "gif";
    // Into a temporary file beside the real one, renamed at the end.
    m.temp = path + ".part" + std::to_string(::getpid());
    int r = avformat_alloc_output_context2(&m.format, nullptr, muxer, m.temp.c_str());
    if (r < 0 || !m.format) return m.fail("cannot start the recording", r, error);
    if (!m.open_video(error)) return false;
    if ((m.kind == Kind::mkv || m.kind == Kind::mp4) && !m.open_audio(error)) return false;
    m.packet = av_packet_alloc();
    r = avio_open(&m.format->pb, m.temp.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return m.fail("cannot be written", r, error);
    r = avformat_write_header(m.format, nullptr);
    if (r < 0) return m.fail("cannot start the recording", r, error);
    m.header_written = true;
    return true;
}

bool Recorder::is_open() const { return impl_ && impl_->header_written && !impl_->finished; }

bool Recorder::add_frame(const uint32_t* in, std::span<const int16_t> sound, std::string& error) {
    if (!is_open()) return false;
    Impl& m = *impl_;
    // The encoder may still refer to the last picture, which must not change under it.
    if (av_frame_make_writable(m.picture) < 0) return m.fail("out of memory", 0, error);
    if (m.kind == Kind::gif) {
        m.fill_gif(in);
    } else {
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in)};
        const int stride[1] = {m.width * 4};
        sws_scale(m.scale, src, stride, 0, m.height, m.picture->data, m.picture->linesize);
    }
    // Stamped before this frame's own sound is counted: the first picture is at 0, and if it came
    // with 636 values (318 pairs) the second is at 318.
    m.picture->pts = m.samples;
    if (!m.encode(m.video, m.video_stream, m.picture, error)) return false;
    ++m.frames;
    m.samples += static_cast<int64_t>(sound.size() / 2);
    if (m.audio) {
        // An odd last value is dropped. Without that, the final flush could be left with one
        // value, make a frame of 0 pairs and not advance.
        m.pending.insert(m.pending.end(), sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(sound.size() & ~size_t{1}));
        if (!m.flush_sound(false, error)) return false;
    }
    return true;
}

bool Recorder::finish(std::string& error) {
    // Nothing to finish counts as success, so a second call does no harm to the finished file.
    if (!is_open()) return true;
    Impl& m = *impl_;
    // Pending sound must reach its encoder before the null frames below, after which an encoder
    // takes no more input.
    if (!m.flush_sound(true, error)) return false;
    if (!m.encode(m.video, m.video_stream, nullptr, error)) return false;
    if (m.audio && !m.encode(m.audio, m.audio_stream, nullptr, error)) return false;
    int r = av_write_trailer(m.format);
    if (r < 0) return m.fail("cannot finish the recording", r, error);
    // Closing writes out buffered data and can fail, so its result is checked before the file
    // takes its final name.
    r = avio_closep(&m.format->pb);
    if (r < 0) return m.fail("cannot be written", r, error);
    if (std::rename(m.temp.c_str(), m.path.c_str()) != 0) return m.fail("cannot be renamed into place", 0, error);
    // Set last: after a failure in any step above, the destructor still removes the temporary
    // file.
    m.finished = true;
    return true;
}

int64_t Recorder::frames() const { return impl_ ? impl_->frames : 0; }
int64_t Recorder::samples() const { return impl_ ? impl_->samples : 0; }

}  // namespace volarion::host
