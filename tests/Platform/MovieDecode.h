/*
 * Opens a movie with FFmpeg, decodes its best video stream up to the frame with a given zero-based
 * index, and returns that frame's three planes as packed bytes. Packets go to the decoder one at a
 * time, and after each the frames that are ready are drained and counted, in the order the decoder
 * puts them out. The accessors then turn picture coordinates into plane offsets.
 */
#pragma once
// Test helper: decodes one video frame of a movie into its Y, U and V planes.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qf::test {

struct DecodedFrame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v; // tightly packed; u and v at half size
    std::uint8_t lumaAt(int x, int yy) const { return y[std::size_t(yy) * std::size_t(width) + std::size_t(x)]; }
    // One chroma sample covers a 2x2 block of luma, so both coordinates are halved: at width 320,
    // (80, 80) reads v[40 * 160 + 40].
    std::uint8_t crAt(int x, int yy) const { return v[std::size_t(yy / 2) * std::size_t(width / 2) + std::size_t(x / 2)]; }
};

inline std::optional<DecodedFrame> decodeVideoFrame(const std::filesystem::path& path, int index) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<DecodedFrame> out;
    avformat_find_stream_info(format, nullptr);
    const int vs = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* decoder = vs >= 0 ? avcodec_find_decoder(format->streams[vs]->codecpar->codec_id) : nullptr;
    AVCodecContext* codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (codec && avcodec_parameters_to_context(codec, format->streams[vs]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
        int seen = 0;
        bool flushing = false;
        while (!out) {
            if (!flushing) {
                int rc = av_read_frame(format, packet);
                if (rc < 0) {
                    flushing = true;
                    // A null packet starts draining: the decoder gives up the frames it still
                    // holds back, without further input.
                    avcodec_send_packet(codec, nullptr);
                } else {
                    if (packet->stream_index == vs) avcodec_send_packet(codec, packet);
                    av_packet_unref(packet);
                }
            }
            bool more = false;
            while (avcodec_receive_frame(codec, frame) >= 0) {
                more = true;
                if (seen++ == index) {
                    DecodedFrame d;
                    d.width = frame->width;
                    d.height = frame->height;
                    auto copy = [&](int plane, int w, int h, std::vector<std::uint8_t>& to) {
                        to.resize(std::size_t(w) * std::size_t(h));
                        // FFmpeg may pad its rows, so linesize can exceed the width and each row
                        // needs its own source offset.
                        for (int r = 0; r < h; ++r)
                            std::copy_n(frame->data[plane] + std::int64_t(r) * frame->linesize[plane], w,
                                        to.begin() + std::int64_t(r) * w);
                    };
                    copy(0, d.width, d.height, d.y);
                    copy(1, d.width / 2, d.height / 2, d.u);
                    copy(2, d.width / 2, d.height / 2, d.v);
                    out = std::move(d);
                    break;
                }
            }
            // Nothing is sent while flushing, so a pass without a frame means the index lies past
            // the last one and the result stays empty.
            if (flushing && !more) break;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return out;
}

} // namespace qf::test
