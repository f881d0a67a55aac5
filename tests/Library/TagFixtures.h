/*
 * Builds audio files for tests in two steps: encodeTone writes an untagged tone through ffmpeg,
 * then one of the tag functions opens that file with TagLib, adds its fields and saves in place.
 * The ID3v2 writers for MP3, WAV and AIFF share addFrames, so one frame list can be tried in all
 * three containers, while WAV INFO and FLAC take name and value pairs. The tone has to exist
 * before it is tagged. Encoding and tagging report success as a bool, which the calling test has
 * to check.
 */
#pragma once
// Tagged audio files made during a test: one second of a 441 Hz tone encoded
// by the ffmpeg CLI (no tags of its own), then tagged with TagLib.
#include "../Platform/MediaFixtures.h"
#include "Library/SQLiteDatabase.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <aifffile.h>
#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mp4coverart.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qf::test {

// Encodes one second (44.1 kHz stereo) into path, chosen by its extension.
inline bool encodeTone(const std::filesystem::path& path, double seconds = 1.0) {
    // `-map_metadata -1` copies no metadata from the input and `+bitexact` keeps build-dependent
    // data out of the output, so what a test reads back comes from its own tagging.
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "sine=frequency=441:sample_rate=44100:duration=" + std::to_string(seconds),
                                     "-ac", "2", "-map_metadata", "-1", "-fflags", "+bitexact"};
    // The extension includes the dot and is compared case-sensitively. One that is not listed adds
    // no codec options and leaves the choice to ffmpeg.
    const std::string ext = path.extension().string();
    if (ext == ".mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k", "-write_id3v2", "0"});
    if (ext == ".m4a") args.insert(args.end(), {"-c:a", "aac", "-b:a", "96k"});
    if (ext == ".flac") args.insert(args.end(), {"-c:a", "flac"});
    if (ext == ".wav") args.insert(args.end(), {"-c:a", "pcm_s16le"});
    if (ext == ".aiff") args.insert(args.end(), {"-c:a", "pcm_s16be", "-write_id3v2", "0"});
    // The output path goes last because ffmpeg applies options to the file named after them.
    args.push_back(path.string());
    return runFfmpeg(args) == 0;
}

inline Bytes pngBytes(int width, int height, QRgb colour) {
    // RGB32 has no alpha channel, so the alpha part of the colour does not reach the PNG.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return Bytes(buffer.data().begin(), buffer.data().end());
}

inline TagLib::ByteVector byteVector(const Bytes& b) {
    // The length is passed explicitly because image data contains zero bytes, which would end a C
    // string early.
    return TagLib::ByteVector(reinterpret_cast<const char*>(b.data()), static_cast<unsigned>(b.size()));
}

// TagLib reads a std::string as Latin-1 unless told otherwise; naming UTF8 keeps non-ASCII values
// intact.
inline TagLib::String text(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

// ID3v2 frames in order: a text frame, a comment ("COMM") or a picture
// ("APIC", its bytes in `picture`).
struct Id3Frame {
    std::string id;
    std::string value;
    // Empty by default, so text and comment frames can be written as just an id and a value.
    Bytes picture{};
};

// Frames are appended in list order, so repeating an id adds another frame. The tag takes
// ownership of each one, which is why they are created with new and not deleted here.
inline void addFrames(TagLib::ID3v2::Tag* tag, const std::vector<Id3Frame>& frames) {
    for (const auto& f : frames) {
        if (f.id == "APIC") {
            auto* p = new TagLib::ID3v2::AttachedPictureFrame;
            p->setMimeType("image/png");
            p->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            p->setPicture(byteVector(f.picture));
            tag->addFrame(p);
        } else if (f.id == "COMM") {
            auto* c = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
            c->setLanguage("eng");
            c->setText(text(f.value));
            tag->addFrame(c);
        } else {
            // Any id other than the two above becomes a text frame. UTF-8 as a frame encoding
            // belongs to ID3v2.4, the version the callers save with.
            auto* t = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(f.id.c_str()), TagLib::String::UTF8);
            t->setText(text(f.value));
            tag->addFrame(t);
        }
    }
}

inline bool tagMp3(const std::filesystem::path& path, const std::vector<Id3Frame>& frames) {
    TagLib::MPEG::File f(path.c_str());
    // Passing true creates the tag when the file has none; without it the call may return null for
    // a fresh tone.
    addFrames(f.ID3v2Tag(true), frames);
    // StripOthers removes other tag kinds such as ID3v1 and APE, leaving these frames as the one
    // source of metadata.
    return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

inline bool tagWavId3(const std::filesystem::path& path, const std::vector<Id3Frame>& frames) {
    TagLib::RIFF::WAV::File f(path.c_str());
    addFrames(f.ID3v2Tag(), frames);
    return f.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

inline bool tagAiff(const std::filesystem::path& path, const std::vector<Id3Frame>& frames) {
    TagLib::RIFF::AIFF::File f(path.c_str());
    // In an AIFF file tag() is already the ID3v2 tag, so there is no kind to choose here or when
    // saving.
    addFrames(f.tag(), frames);
    return f.save(TagLib::ID3v2::v4);
}

inline bool tagWavInfo(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    TagLib::RIFF::WAV::File f(path.c_str());
    // Setting an INFO field replaces its earlier value, so for a repeated id the last pair wins.
    for (const auto& [id, value] : fields) f.InfoTag()->setFieldText(TagLib::ByteVector(id.c_str()), text(value));
    return f.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripOthers);
}

inline bool tagFlac(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::vector<Bytes>& pictures) {
    TagLib::FLAC::File f(path.c_str());
    // The final false turns off replacing: a name listed twice keeps both values, as a FLAC file
    // with several artists needs.
    for (const auto& [name, value] : fields) f.xiphComment(true)->addField(text(name), text(value), false);
    for (const Bytes& b : pictures) {
        auto* p = new TagLib::FLAC::Picture;
        p->setType(TagLib::FLAC::Picture::FrontCover);
        p->setMimeType("image/png");
        p->setData(byteVector(b));
        // The file takes ownership of the picture.
        f.addPicture(p);
    }
    return f.save();
}

} // namespace qf::test
