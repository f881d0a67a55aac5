// TagLib's view of a file's tags, turned into MetadataItems.
#include "Library/MetadataReader.h"

#include "Library/LibraryImporter.h"

#include <aifffile.h>
#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2frame.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mp4coverart.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace qf {
namespace {

using CommonKey = MetadataItem::CommonKey;

// Ties one full identifier to the common key it stands for.
struct CommonName {
    std::string_view identifier;
    CommonKey key;
};

// Matching is exact and case-sensitive, so the MP4 entries must be spelled just as escapedKey()
// writes them, with upper-case hex digits.
constexpr std::array<CommonName, 19> kCommon = {{
    {"id3/TIT2", CommonKey::title},        {"id3/TPE1", CommonKey::artist},
    {"id3/TALB", CommonKey::albumName},    {"id3/APIC", CommonKey::artwork},
    {"id3/TDRC", CommonKey::creationDate}, {"id3/TYER", CommonKey::creationDate},
    {"itsk/%A9nam", CommonKey::title},     {"itsk/%A9ART", CommonKey::artist},
    {"itsk/%A9alb", CommonKey::albumName}, {"itsk/covr", CommonKey::artwork},
    {"itsk/%A9day", CommonKey::creationDate},
    {"xiph/TITLE", CommonKey::title},      {"xiph/ARTIST", CommonKey::artist},
    {"xiph/ALBUM", CommonKey::albumName},  {"xiph/DATE", CommonKey::creationDate},
    {"riff/INAM", CommonKey::title},       {"riff/IART", CommonKey::artist},
    {"riff/IPRD", CommonKey::albumName},   {"riff/ICRD", CommonKey::creationDate},
}};

std::optional<CommonKey> commonKeyOf(std::string_view identifier) {
    for (const auto& c : kCommon)
        if (c.identifier == identifier) return c.key;
    return std::nullopt;
}

// The argument asks TagLib for UTF-8; without it to8Bit gives Latin-1 and loses other characters.
std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }

// Copies the data, so the item stays valid after the TagLib file object that supplied it is gone.
Bytes bytesOf(const TagLib::ByteVector& v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
    return Bytes(p, p + v.size());
}

// Key bytes as the identifier's key: printable ASCII kept, "©" and any other
// byte written as %XX, as the MP4 key space spells them.
std::string escapedKey(const TagLib::String& key) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Only the low byte of a character is written. "©" is U+00A9, whose halves 10 and 9 give
    // "%A9", so "©nam" becomes "%A9nam". A literal "%" is escaped as "%25" to keep it apart from
    // the escapes themselves.
    for (const wchar_t c : key) {
        if (c > 0x20 && c < 0x7f && c != '%') {
            out += char(c);
        } else {
            const unsigned b = unsigned(c) & 0xff;
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// Collects the items of one file in the order the tag formats are added. The add methods accept a
// null tag as empty and copy what they read, so the list holds no pointer into TagLib's objects.
class ItemList {
public:
    void add(std::string identifier, MetadataItem::Value value) {
        // The lookup has to come before the identifier is moved into the item.
        const auto key = commonKeyOf(identifier);
        all_.push_back(MetadataItem{key, std::move(identifier), std::move(value)});
    }

    // The frame's class decides how its value is read, not its ID. Pictures must be caught before
    // the general case, since only picture() yields the image bytes.
    void addID3(const TagLib::ID3v2::Tag* tag) {
        if (!tag) return;
        for (const TagLib::ID3v2::Frame* frame : tag->frameList()) {
            const TagLib::ByteVector id = frame->frameID();
            std::string identifier = "id3/" + std::string(id.data(), id.size());
            if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
                add(std::move(identifier), bytesOf(picture->picture()));
            else if (const auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame))
                add(std::move(identifier), utf8(comment->text()));
            else
                add(std::move(identifier), utf8(frame->toString()));
        }
    }

    void addXiph(const TagLib::Ogg::XiphComment* comment) {
        if (!comment) return;
        // A field may hold several values, and each becomes an item of its own. TagLib stores
        // field names in upper case, which is why the common table spells them that way.
        for (const auto& [field, values] : comment->fieldListMap())
            for (const TagLib::String& v : values) add("xiph/" + utf8(field), utf8(v));
    }

    void addPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
        // Goes around add() because "xiph/PICTURE" is not in the common table; the artwork key is
        // set here directly.
        for (const TagLib::FLAC::Picture* p : pictures)
            if (p) all_.push_back(MetadataItem{CommonKey::artwork, "xiph/PICTURE", bytesOf(p->data())});
    }

    void addMP4(const TagLib::MP4::Tag* tag) {
        if (!tag) return;
        for (const auto& [name, item] : tag->itemMap()) {
            // Freeform atoms ("----:com.apple.iTunes:initialkey") end in their own name.
            std::string identifier = "itsk/";
            if (name.startsWith("----:")) {
                // Drops the five-character prefix and turns colons into slashes, so "----:x:BPM"
                // becomes "itsk/x/BPM" and classify() can find "bpm" as the last part.
                std::string rest = utf8(name.substr(5));
                std::replace(rest.begin(), rest.end(), ':', '/');
                identifier += rest;
            } else {
                identifier += escapedKey(name);
            }
            if (name == "covr") {
                // The identifier is passed by copy, not moved, because a file may hold several
                // covers. The text loop below does the same.
                for (const TagLib::MP4::CoverArt& cover : item.toCoverArtList()) add(identifier, bytesOf(cover.data()));
                continue;
            }
            const TagLib::StringList texts = item.toStringList();
            if (!texts.isEmpty()) {
                for (const TagLib::String& t : texts) add(identifier, utf8(t));
            } else if (name == "tmpo") {
                // A tempo atom holds an integer and has no text. As a double it fits the item's
                // value type, and textOf() later writes 128 as "128". Other atoms without text
                // give no item.
                add(identifier, double(item.toInt()));
            }
        }
    }

    void addInfo(const TagLib::RIFF::Info::Tag* tag) {
        if (!tag) return;
        for (const auto& [id, value] : tag->fieldListMap())
            add("riff/" + std::string(id.data(), id.size()), utf8(value));
    }

    // Items with a common key first, then every item.
    std::vector<MetadataItem> take() {
        std::vector<MetadataItem> out;
        // With DATE and YEAR fields in a Xiph comment, only DATE has a common key. It leads the
        // result wherever it stood, so a valid DATE settles the year before YEAR is seen.
        std::copy_if(all_.begin(), all_.end(), std::back_inserter(out), [](const auto& i) { return i.commonKey.has_value(); });
        out.insert(out.end(), all_.begin(), all_.end());
        return out;
    }

private:
    // In the order added; take() copies from it and leaves it as it is.
    std::vector<MetadataItem> all_;
};

} // namespace

// Each branch opens the file as one format and drops it at the end of the branch, after the list
// has copied its values. An unlisted extension or an invalid file gives an empty list, not an
// error.
std::vector<MetadataItem> MetadataReader::items(const std::string& path) {
    // The file type comes from the extension, as the audio probe's demuxer
    // does; audio properties are not read (the probe gives the length).
    const std::string ext = LibraryImporter::lowerCaseExtension(path);
    const char* name = path.c_str();
    ItemList list;
    if (ext == "mp3") {
        // The second argument turns off the reading of audio properties. The has-tag checks here
        // and below ask whether the file really carries the tag.
        TagLib::MPEG::File f(name, false);
        if (f.isValid() && f.hasID3v2Tag()) list.addID3(f.ID3v2Tag());
    } else if (ext == "m4a" || ext == "mp4") {
        TagLib::MP4::File f(name, false);
        if (f.isValid()) list.addMP4(f.tag());
    } else if (ext == "flac") {
        TagLib::FLAC::File f(name, false);
        if (f.isValid()) {
            if (f.hasXiphComment()) list.addXiph(f.xiphComment());
            // Pictures are stored in FLAC blocks of their own, so they are added even without a
            // Xiph comment.
            list.addPictures(f.pictureList());
            if (f.hasID3v2Tag()) list.addID3(f.ID3v2Tag());
        }
    } else if (ext == "wav" || ext == "wave") {
        TagLib::RIFF::WAV::File f(name, false);
        if (f.isValid()) {
            // ID3 goes in ahead of INFO, so where both name an artist or album, fill() keeps the
            // ID3 value.
            if (f.hasID3v2Tag()) list.addID3(f.ID3v2Tag());
            if (f.hasInfoTag()) list.addInfo(f.InfoTag());
        }
    } else if (ext == "aif" || ext == "aiff" || ext == "aifc") {
        TagLib::RIFF::AIFF::File f(name, false);
        // For AIFF the general tag is the ID3v2 tag itself.
        if (f.isValid() && f.hasID3v2Tag()) list.addID3(f.tag());
    }
    return list.take();
}

} // namespace qf
