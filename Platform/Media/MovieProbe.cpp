/*
 * Demuxes a QuickTime or MPEG-4 file from start to end and tallies what came out of it, stream by
 * stream. read() first lists the streams from the headers, then walks the packets in file order,
 * adding to the count, timestamps and latest end of the stream a packet belongs to, and last turns
 * those ends into seconds. MovieInfo then answers questions over the finished list. The libav
 * objects live within the one call, so two calls share no state.
 */
#include "Media/MovieProbe.h"

#include "Media/AudioFileReader.h"
#include "Media/MediaFileOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <memory>

namespace qf::media {

// The pointer leads into `streams`: it holds while this MovieInfo lives and the vector is not
// changed. Null when no stream has the kind.
const MovieStream* MovieInfo::first(MovieStream::Kind kind) const {
    for (const auto& s : streams)
        if (s.kind == kind) return &s;
    return nullptr;
}

double MovieInfo::duration() const {
    double d = 0;
    for (const auto& s : streams) d = std::max(d, s.duration);
    return d;
}

Result<MovieInfo> MovieProbe::read(const std::filesystem::path& path) {
    if (!AudioFileReader::isRegularFile(path.string()))
        return qf::makeError(errorNotRegular, "Could not read " + quotedFileName(path) + ": not a regular file");
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
    int rc = avformat_open_input(&format, path.c_str(), av_find_input_format("mov"), &options);
    av_dict_free(&options);
    if (rc < 0) return mediaError(rc, "Could not read " + quotedFileName(path));
    // Owned from here on, so the returns below close it. Not earlier: a failed avformat_open_input
    // frees the context itself.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(format, [](AVFormatContext* f) {
        avformat_close_input(&f);
    });
    if ((rc = avformat_find_stream_info(format, nullptr)) < 0)
        return mediaError(rc, "Could not read " + quotedFileName(path));

    MovieInfo info;
    std::vector<std::int64_t> ends(format->nb_streams, 0);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        const AVCodecParameters* p = st->codecpar;
        MovieStream m;
        m.kind = p->codec_type == AVMEDIA_TYPE_VIDEO   ? MovieStream::Kind::video
                 : p->codec_type == AVMEDIA_TYPE_AUDIO ? MovieStream::Kind::audio
                                                       : MovieStream::Kind::other;
        m.codec = avcodec_get_name(p->codec_id);
        if (const char* profile = avcodec_profile_name(p->codec_id, p->profile)) m.profile = profile;
        m.width = p->width;
        m.height = p->height;
        m.channels = p->ch_layout.nb_channels;
        m.sampleRate = p->sample_rate;
        m.timeBaseNum = st->time_base.num;
        m.timeBaseDen = st->time_base.den;
        info.streams.push_back(std::move(m));
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet) return mediaError(AVERROR(ENOMEM), "Could not read " + quotedFileName(path));
    while ((rc = av_read_frame(format, packet)) >= 0) {
        const auto i = std::size_t(packet->stream_index);
        if (i < info.streams.size()) {
            auto& m = info.streams[i];
            ++m.packets;
            const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            m.pts.push_back(pts);
            // The maximum, as file order need not be display order: packets of length 1 at 0, 3,
            // 1, 2 end at 4, not at 3.
            ends[i] = std::max(ends[i], pts + packet->duration);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // The loop stops on any negative code; only the end of the file means that the counts are
    // complete.
    if (rc != AVERROR_EOF) return mediaError(rc, "Could not read " + quotedFileName(path));
    for (std::size_t i = 0; i < info.streams.size(); ++i) {
        auto& m = info.streams[i];
        // Measured from time zero, not from the first packet: an end of 1200 in a time base of
        // 1/600 is 2 s.
        if (m.packets > 0) m.duration = double(ends[i]) * av_q2d(format->streams[i]->time_base);
    }
    return info;
}

} // namespace qf::media
