// Tag reading: the item rules as tables, and files of every tagged format
// generated here.
#include "Library/MetadataReader.h"
#include "Core/Log.h"
#include "TagFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qf {
namespace {

namespace fs = std::filesystem;
using Field = MetadataReader::Field;
using CommonKey = MetadataItem::CommonKey;

// Builds an item that has only a format-specific identifier, so the identifier alone must decide
// its field.
MetadataItem text(std::string identifier, std::string value) { return {std::nullopt, std::move(identifier), std::move(value)}; }
// Builds an item that has only a common key and an empty identifier, as the counterpart of text().
MetadataItem common(CommonKey key, MetadataItem::Value value) { return {key, {}, std::move(value)}; }

ImportedMetadata filled(const std::vector<MetadataItem>& items) {
    // The file name stands as the title until an item replaces it. Items are applied in the order
    // of the list, which decides between repeats.
    ImportedMetadata m("file name");
    MetadataReader::fill(m, items);
    return m;
}

TEST(MetadataReaderRules, ParseYear) {
    // The text must begin with four ASCII digits that form a year from 1900 to 2100; what follows
    // is ignored. So "20190503" gives 2019, while "c. 1999" fails on its first character. Digits
    // of other scripts do not count: "199" plus an Arabic-Indic nine is rejected, but "2019"
    // followed by such a digit passes, because the four ASCII digits are already there.
    const std::pair<const char*, std::optional<std::int64_t>> rows[] = {
        {"2019-05-03", 2019}, {"20190503", 2019}, {"1999", 1999},   {"1900", 1900},       {"2100", 2100},
        {"99", std::nullopt}, {"1899", std::nullopt}, {"2101", std::nullopt}, {"c. 1999", std::nullopt},
        {"", std::nullopt},   {"\u0661\u0669\u0669\u0669", std::nullopt}, {"199\u0669", std::nullopt},
        {"2019\u0661", 2019},
    };
    for (const auto& [t, want] : rows) EXPECT_EQ(MetadataReader::parseYear(t), want) << t;
}

TEST(MetadataReaderRules, CleanGenre) {
    // Numbers in parentheses are removed only at the start, and all of them: "(13)(41) Pop"
    // becomes "Pop". A number alone leaves an empty text and is not turned into a genre name.
    // Parentheses around words, or left open, stay, and surrounding blanks and tabs are trimmed.
    const std::pair<const char*, const char*> rows[] = {
        {"(17)Rock", "Rock"}, {"(13)(41) Pop", "Pop"}, {"(17)", ""}, {"Rock (Live)", "Rock (Live)"},
        {"(Live", "(Live"},   {" \tHouse\t ", "House"}, {"", ""},
    };
    for (const auto& [t, want] : rows) EXPECT_EQ(MetadataReader::cleanGenre(t), want) << t;
}

TEST(MetadataReaderRules, BpmTexts) {
    // The whole text must be a number once blanks are trimmed, so "128 BPM" fails. A decimal comma
    // works like a point. Both 20 and 400 are already out of range, while 399.9 is still in.
    const std::pair<const char*, std::optional<double>> rows[] = {
        {"128", 128},          {"128.00", 128},       {"128,5", 128.5},     {"399.9", 399.9},    {" 96 ", 96},
        {"0", std::nullopt},   {"20", std::nullopt},  {"400", std::nullopt}, {"128 BPM", std::nullopt},
        {" ", std::nullopt},   {"nan", std::nullopt}, {"-128", std::nullopt},
    };
    for (const auto& [t, want] : rows) {
        // A rejected text leaves the field for the later item.
        const ImportedMetadata m = filled({text("id3/TBPM", t), text("id3/TBPM", "140")});
        // 140 can only come from the second item, so it shows that the first was rejected and did
        // not block the field.
        EXPECT_EQ(m.tagBPM, want ? want : std::optional<double>(140)) << t;
    }
}

TEST(MetadataReaderRules, Classify) {
    // A common key decides first: the item with the title key and the identifier id3/TBPM is a
    // title. Otherwise the last part of the identifier counts, whatever its prefix, so "GENRE",
    // "Genre" and "/genre//" all mean the genre, while "///" has no part left and means nothing.
    // %A9 is the percent-encoded byte that begins many MP4 atom names. The values are empty
    // because they play no part here.
    const std::pair<MetadataItem, Field> rows[] = {
        {common(CommonKey::title, {}), Field::title},
        {common(CommonKey::artist, {}), Field::artist},
        {common(CommonKey::albumName, {}), Field::album},
        {common(CommonKey::artwork, {}), Field::artwork},
        {common(CommonKey::creationDate, {}), Field::year},
        {MetadataItem{CommonKey::title, "id3/TBPM", {}}, Field::title},
        {text("id3/TCON", ""), Field::genre},     {text("itsk/%A9gen", ""), Field::genre},
        {text("itsk/gnre", ""), Field::genre},    {text("id3/TBPM", ""), Field::tagBPM},
        {text("itsk/tmpo", ""), Field::tagBPM},   {text("id3/TKEY", ""), Field::tagKey},
        {text("id3/TYER", ""), Field::year},      {text("id3/TDRC", ""), Field::year},
        {text("itsk/%A9day", ""), Field::year},   {text("id3/COMM", ""), Field::comment},
        {text("itsk/%A9cmt", ""), Field::comment},
        {text("itsk/com.apple.iTunes/initialkey", ""), Field::tagKey},
        {text("itsk/com.apple.iTunes/BPM", ""), Field::tagBPM},
        {text("xiph/GENRE", ""), Field::genre},   {text("xiph/Tempo", ""), Field::tagBPM},
        {text("xiph/KEY", ""), Field::tagKey},    {text("xiph/YEAR", ""), Field::year},
        {text("xiph/DESCRIPTION", ""), Field::comment},
        {text("/genre//", ""), Field::genre},     {text("Genre", ""), Field::genre},
        {text("xiph/TITLE", ""), Field::none},    {text("id3/TIT2", ""), Field::none},
        {text("id3/TXXX", ""), Field::none},      {text("riff/ISFT", ""), Field::none},
        {text("", ""), Field::none},              {text("///", ""), Field::none},
    };
    for (const auto& [item, want] : rows) EXPECT_EQ(MetadataReader::classify(item), want) << item.identifier;
}

TEST(MetadataReaderRules, PrecedenceOfItems) {
    const Bytes cover{1, 2, 3}, later{9};
    // For the title the last usable item wins, for the other fields the first. The empty title at
    // the end therefore does not erase "Last Title". Blank texts, empty covers, a genre that
    // cleans to nothing and a date that does not parse leave their field open, so "(17)Rock"
    // supplies the genre and 2001 the year. The tempo arrives as a number and is taken like a
    // text, while the number under id3/TCOM belongs to no field.
    const ImportedMetadata m = filled({
        common(CommonKey::title, "First Title"),
        common(CommonKey::artist, "  "),          // blank: passed over
        common(CommonKey::artist, "First Artist"),
        common(CommonKey::artist, "Second Artist"),
        common(CommonKey::artwork, Bytes{}),      // empty cover: passed over
        common(CommonKey::artwork, cover),
        common(CommonKey::artwork, later),
        text("id3/TCON", "(17)"),                 // cleans to empty: a later genre fills it
        text("xiph/GENRE", "(17)Rock"),
        text("id3/TCON", "Pop"),
        common(CommonKey::creationDate, "c. 1999"),
        common(CommonKey::creationDate, "2001-02-03"),
        MetadataItem{std::nullopt, "itsk/tmpo", 128.0},
        text("id3/TKEY", " 8A "),
        text("id3/TKEY", "9A"),
        text("id3/COMM", "\n"),
        text("id3/COMM", " nice tune "),
        MetadataItem{std::nullopt, "id3/TCOM", 7.0},
        common(CommonKey::title, "Last Title"),
        common(CommonKey::title, ""),
    });
    EXPECT_EQ(m.title, "Last Title");
    EXPECT_EQ(m.artist, "First Artist");
    EXPECT_EQ(m.artwork, cover);
    EXPECT_EQ(m.genre, "Rock");
    EXPECT_EQ(m.year, 2001);
    EXPECT_EQ(m.tagBPM, 128);
    EXPECT_EQ(m.tagKey, "8A");
    EXPECT_EQ(m.comment, "nice tune");
    EXPECT_EQ(m.album, "");
}

// Gives each test its own temporary folder and log sink. Tests create a short tone with make(),
// tag it through a fixture helper or TagLib, and go through read(), which adds the check that
// nothing was logged. The audio files are made by ffmpeg, so these tests need it.
class MetadataReaderFiles : public ::testing::Test {
protected:
    std::string make(const std::string& name, double seconds = 1.0) {
        // encodeTone gets only the path and the length, so the extension in the name has to decide
        // the format.
        const fs::path p = folder.path() / name;
        EXPECT_TRUE(test::encodeTone(p, seconds)) << "ffmpeg could not make " << name;
        return p.string();
    }
    std::optional<ImportedMetadata> read(const std::string& path) {
        auto m = MetadataReader::read(path);
        // This holds for broken files as well: they must give an empty result without writing to
        // the log.
        EXPECT_TRUE(sink.lines().empty()) << "read logged";
        return m;
    }
    test::TempDir folder{"qf-tags"};
    log::TestSink sink;
};

TEST_F(MetadataReaderFiles, UntaggedFileGivesItsNameLengthAndSize) {
    // The name has two dots and only the last part may be cut off, so the title must be
    // "Set.Opener" and not "Set".
    for (const char* name : {"Set.Opener.mp3", "Set.Opener.m4a", "Set.Opener.flac", "Set.Opener.wav", "Set.Opener.aiff"}) {
        const std::string path = make(name, 2.0);
        const auto m = read(path);
        ASSERT_TRUE(m.has_value()) << name;
        ImportedMetadata want("Set.Opener");
        // The measured length is copied into the expected record, so one comparison covers all the
        // other fields exactly. The length is checked on its own with a tolerance, because MP3 and
        // AAC encoders pad the sound to whole frames.
        want.duration = m->duration;
        want.fileSize = std::int64_t(fs::file_size(path));
        EXPECT_EQ(*m, want) << name;
        EXPECT_NEAR(m->duration, 2.0, 0.06) << name;
    }
}

TEST_F(MetadataReaderFiles, Mp3Id3v24) {
    // The two covers differ in size and colour, so their bytes tell which one was picked.
    const Bytes empty{}, cover = test::pngBytes(4, 4, qRgb(1, 2, 3)), second = test::pngBytes(2, 2, 0);
    const std::string path = make("tagged.mp3");
    // Repeated frames test the precedence rules on a real file. Of two titles the later wins, of
    // two artists the earlier. The tempo "128 BPM" is rejected, so "126,5" is used and gives
    // 126.5, and the empty picture gives way to the first one with data.
    ASSERT_TRUE(test::tagMp3(path, {
                                       {"TIT2", "Early Title"},
                                       {"TPE1", "First Artist"},
                                       {"TPE1", "Second Artist"},
                                       {"TALB", "The Album"},
                                       {"TCON", "House"},
                                       {"TDRC", "2019-05-03"},
                                       {"TBPM", "128 BPM"},
                                       {"TBPM", "126,5"},
                                       {"TKEY", " 8A "},
                                       {"COMM", "A comment"},
                                       {"APIC", "", empty},
                                       {"APIC", "", cover},
                                       {"APIC", "", second},
                                       {"TIT2", "Late Title"},
                                   }));
    const auto m = read(path);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->title, "Late Title");
    EXPECT_EQ(m->artist, "First Artist");
    EXPECT_EQ(m->album, "The Album");
    EXPECT_EQ(m->genre, "House");
    EXPECT_EQ(m->year, 2019);
    EXPECT_EQ(m->comment, "A comment");
    EXPECT_EQ(m->tagBPM, 126.5);
    EXPECT_EQ(m->tagKey, "8A");
    EXPECT_EQ(m->artwork, cover);
    EXPECT_NEAR(m->duration, 1.0, 0.06);
    EXPECT_EQ(m->fileSize, std::int64_t(fs::file_size(path)));
}

TEST_F(MetadataReaderFiles, M4aAtoms) {
    const Bytes cover = test::pngBytes(3, 3, qRgb(200, 0, 0));
    const std::string path = make("tagged.m4a");
    {
        // The block closes the TagLib file before read() opens the same path.
        TagLib::MP4::File f(path.c_str());
        ASSERT_TRUE(f.isValid());
        TagLib::MP4::Tag* t = f.tag();
        // \251 is the byte 0xA9 in octal, which appears as %A9 in the item identifiers. An octal
        // escape ends after three digits, whereas a hex escape would swallow following letters
        // such as the A of ART or the d of day.
        t->setItem("\251nam", TagLib::StringList(test::text("Tïtle")));
        t->setItem("\251ART", TagLib::StringList(test::text("M4A Artist")));
        t->setItem("\251alb", TagLib::StringList(test::text("M4A Album")));
        t->setItem("\251day", TagLib::StringList(test::text("1999-01-01T00:00:00Z")));
        t->setItem("\251gen", TagLib::StringList(test::text("Disco")));
        t->setItem("\251cmt", TagLib::StringList(test::text("M4A comment")));
        // This atom holds an integer and not text, so the reader has to take a tempo from a number
        // too.
        t->setItem("tmpo", TagLib::MP4::Item(128));
        // A free-form atom is named by a domain and a name, and the reader finds the key by the
        // name part. The blank in front of 11B must be trimmed.
        t->setItem("----:com.apple.iTunes:initialkey", TagLib::StringList(test::text(" 11B")));
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, test::byteVector(cover)));
        t->setItem("covr", covers);
        ASSERT_TRUE(f.save());
    }
    const auto m = read(path);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->title, "Tïtle");
    EXPECT_EQ(m->artist, "M4A Artist");
    EXPECT_EQ(m->album, "M4A Album");
    EXPECT_EQ(m->genre, "Disco");
    EXPECT_EQ(m->year, 1999);
    EXPECT_EQ(m->comment, "M4A comment");
    EXPECT_EQ(m->tagBPM, 128);
    EXPECT_EQ(m->tagKey, "11B");
    EXPECT_EQ(m->artwork, cover);
    EXPECT_NEAR(m->duration, 1.0, 0.06);
}

TEST_F(MetadataReaderFiles, FlacCommentsAndPicture) {
    const Bytes cover = test::pngBytes(5, 5, qRgb(0, 200, 0));
    const std::string path = make("tagged.flac");
    // A BPM of "0" is out of range, so TEMPO supplies 124. The genre loses both numbers and the
    // blank after them, and the empty first picture is passed over for the cover behind it.
    ASSERT_TRUE(test::tagFlac(path,
                              {{"TITLE", "Flac Title"}, {"ARTIST", "Flac Artist"}, {"ALBUM", "Flac Album"},
                               {"DATE", "20190503"}, {"GENRE", "(13)(41) Pop"}, {"BPM", "0"}, {"TEMPO", "124"},
                               {"INITIALKEY", "Am"}, {"DESCRIPTION", "Flac comment"}},
                              {Bytes{}, cover}));
    const auto m = read(path);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->title, "Flac Title");
    EXPECT_EQ(m->artist, "Flac Artist");
    EXPECT_EQ(m->album, "Flac Album");
    EXPECT_EQ(m->genre, "Pop");
    EXPECT_EQ(m->year, 2019);
    EXPECT_EQ(m->tagBPM, 124);
    EXPECT_EQ(m->tagKey, "Am");
    EXPECT_EQ(m->comment, "Flac comment");
    EXPECT_EQ(m->artwork, cover);
    // FLAC stores its exact number of samples, so the length needs no tolerance as it does for MP3
    // and M4A.
    EXPECT_DOUBLE_EQ(m->duration, 1.0);
}

TEST_F(MetadataReaderFiles, WavWithId3ChunkAndWithInfo) {
    // A WAV file can carry its tags in an ID3 chunk or in a RIFF INFO list. Each file here has one
    // of them, so both ways are tested apart.
    const std::string id3 = make("id3.wav");
    ASSERT_TRUE(test::tagWavId3(id3, {{"TIT2", "Wav Title"}, {"TPE1", "Wav Artist"}, {"TBPM", "100"}}));
    const std::string info = make("info.wav");
    ASSERT_TRUE(test::tagWavInfo(info, {{"INAM", "Info Title"}, {"IART", "Info Artist"}, {"IPRD", "Info Album"},
                                        {"ICRD", "2001-07-01"}, {"ISFT", "Some Encoder"}}));
    const auto a = read(id3);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->title, "Wav Title");
    EXPECT_EQ(a->artist, "Wav Artist");
    EXPECT_EQ(a->tagBPM, 100);
    EXPECT_DOUBLE_EQ(a->duration, 1.0);
    const auto b = read(info);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->title, "Info Title");
    EXPECT_EQ(b->artist, "Info Artist");
    EXPECT_EQ(b->album, "Info Album");
    EXPECT_EQ(b->year, 2001);
    // The ISFT entry names the encoding software. It belongs to no field and must not end up as
    // the comment.
    EXPECT_EQ(b->comment, "");
}

TEST_F(MetadataReaderFiles, AiffId3) {
    const std::string path = make("tagged.aiff");
    ASSERT_TRUE(test::tagAiff(path, {{"TIT2", "Aiff Title"}, {"TKEY", "F#m"}, {"TCON", "Techno"}}));
    const auto m = read(path);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->title, "Aiff Title");
    // The key stays the text found in the tag; it is not rewritten into another notation here.
    EXPECT_EQ(m->tagKey, "F#m");
    EXPECT_EQ(m->genre, "Techno");
    EXPECT_DOUBLE_EQ(m->duration, 1.0);
}

TEST_F(MetadataReaderFiles, NotAudioGivesNothing) {
    // Text behind a real ID3 tag, under an audio extension.
    TagLib::ID3v2::Tag tag;
    tag.setTitle("Looks Tagged");
    tag.setArtist("Someone");
    const TagLib::ByteVector header = tag.render();
    const fs::path fake = folder.path() / "x.mp3";
    {
        std::ofstream f(fake, std::ios::binary);
        // The rendered tag contains zero bytes, so it is written with its length; streaming the
        // pointer would stop at the first zero.
        f.write(header.data(), header.size());
        // This adds 6400 bytes of plain ASCII. An MPEG frame starts with the byte 0xFF, which
        // cannot occur in it, so there is no audio to find.
        for (int i = 0; i < 200; ++i) f << "This is a text file, not music. ";
    }
    // A readable title and artist are not enough: without audio the reader gives nothing, not a
    // record of zero length.
    EXPECT_FALSE(read(fake.string()).has_value());

    const std::string wav = make("cut.wav");
    fs::resize_file(wav, 30); // the header breaks off
    EXPECT_FALSE(read(wav).has_value());
    const std::string flac = make("cut.flac");
    // The FLAC marker, one block header and the stream information take 42 bytes, so 20 bytes end
    // inside the block that describes the audio.
    fs::resize_file(flac, 20);
    EXPECT_FALSE(read(flac).has_value());
    { std::ofstream(folder.path() / "empty.m4a"); }
    // An empty file and a missing one are treated like a broken one: no result, no exception and
    // no log line.
    EXPECT_FALSE(read((folder.path() / "empty.m4a").string()).has_value());
    EXPECT_FALSE(read((folder.path() / "missing.mp3").string()).has_value());
    // A real file under a name we do not read.
    const std::string mp3 = make("real.mp3");
    // The copy has the same playable MP3 bytes, so only the extension can be the reason for the
    // refusal.
    fs::copy_file(mp3, folder.path() / "real.ogg");
    EXPECT_FALSE(read((folder.path() / "real.ogg").string()).has_value());
}

} // namespace
} // namespace qf
