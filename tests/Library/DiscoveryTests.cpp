// Which files are audio, the expansion of dropped folders and the songs of
// the exported music library.
#include "Library/LibraryImporter.h"
#include "Library/MusicAppLibrary.h"
#include "Media/AudioFileReader.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include <filesystem>
#include <fstream>

namespace qf {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

// The parent folders come first because an ofstream creates none. Opening a file that exists
// empties it, so a test can call this again to replace the content.
void touch(const fs::path& p, const std::string& content = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
}

TEST(LibraryImporterTests, AudioFilesByExtensionInAnyCase) {
    // Only the last extension of the file name counts: "/m/Song.mp3.part" is refused, and so is
    // "/m.mp3/Song", where the dot belongs to the folder.
    const std::pair<const char*, bool> rows[] = {
        {"/m/Song.MP3", true}, {"/m/Song.Flac", true}, {"/m/a.m4a", true},   {"/m/a.aac", true},
        {"/m/a.mp4", true},    {"/m/a.wav", true},     {"/m/a.WAVE", true},  {"/m/a.aif", true},
        {"/m/a.aiff", true},   {"/m/a.aifc", true},    {"/m/a.caf", true},   {"/m/Song.ogg", false},
        {"/m/Song.opus", false}, {"/m/Song", false},   {"/m.mp3/Song", false}, {"/m/Song.mp3.part", false},
        {"", false},
    };
    for (const auto& [path, audio] : rows) EXPECT_EQ(LibraryImporter::isAudioFile(path), audio) << path;
}

TEST(LibraryImporterTests, EveryAudioExtensionHasAReader) {
    // An extension on this list lets a file into the library, so one without a demuxer would admit
    // songs that cannot be read.
    for (std::string_view ext : LibraryImporter::audioExtensions)
        EXPECT_NE(media::AudioFileReader::demuxerForExtension(ext), nullptr) << ext;
}

TEST(LibraryImporterTests, ExpandsFoldersAndFilesOnceEachInGivenOrder) {
    test::TestFolder folder;
    const fs::path dir = folder.path() / "dir";
    // The folder "sub" has to exist, since a path through "sub/.." can only be resolved by way of
    // a real folder.
    fs::create_directories(dir / "sub");
    touch(dir / "a.MP3");
    touch(dir / "b.ogg");
    touch(dir / ".hidden.mp3");
    touch(dir / "x.app" / "c.mp3");
    touch(dir / "y.mp3.download" / "d.mp3");
    touch(dir / ".git" / "e.mp3");

    const Files got = LibraryImporter::audioFiles(
        {dir.string(), (dir / "sub" / ".." / "a.MP3").string(), "/missing/nothing.mp3", (dir / ".hidden.mp3").string()});
    // The file a.MP3 is reached through the folder and again through "sub/..", yet is listed once,
    // so paths are compared in a normalised form. The hidden file is skipped while walking the
    // folder but accepted when it is named directly. The ".app", ".download" and ".git" folders
    // are not entered, and the missing path is passed over without an error.
    EXPECT_EQ(got, (Files{(dir / "a.MP3").string(), (dir / ".hidden.mp3").string()}));
}

TEST(LibraryImporterTests, WalksSubfoldersButNotSymlinkedFolders) {
    test::TestFolder folder;
    const fs::path dir = folder.path() / "dir";
    touch(dir / "one.mp3");
    touch(dir / "sub" / "deep" / "two.flac");
    // This link leads back to its own ancestor, so a walk that followed it would go round in
    // circles. The alias below would list two.flac a second time under another path.
    fs::create_directory_symlink(dir, dir / "sub" / "loop");
    fs::create_directory_symlink(dir / "sub" / "deep", dir / "alias");

    const Files got = LibraryImporter::audioFiles({dir.string(), (dir / "." / "one.mp3").string()});
    EXPECT_EQ(got, (Files{(dir / "one.mp3").string(), (dir / "sub" / "deep" / "two.flac").string()}));
}

TEST(LibraryImporterTests, FolderNamedLikeAudioIsEnteredNotListed) {
    test::TestFolder folder;
    const fs::path dir = folder.path() / "dir";
    // The folder's name passes the extension test, so the walk has to ask whether an entry is a
    // folder before it judges the name.
    touch(dir / "Album.mp3" / "track.mp3");
    EXPECT_EQ(LibraryImporter::audioFiles({dir.string()}), (Files{(dir / "Album.mp3" / "track.mp3").string()}));
}

TEST(LibraryImporterTests, EmptyInputGivesEmptyList) {
    EXPECT_TRUE(LibraryImporter::audioFiles({}).empty());
    EXPECT_TRUE(LibraryImporter::audioFiles({"/missing/folder"}).empty());
}

// One track of a generated export.
struct ExportTrack {
    // Goes into the XML as it stands, so the caller escapes it; that also lets a test pass an
    // entity reference such as "&loc;". When empty, the Location key is left out.
    std::string location;
    std::string type{"File"};
    std::string flag{}; // a key set to <true/>, e.g. "Podcast"
};

std::string escaped(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped().toStdString(); }

// Builds a property list with the tracks in the given order, under ids that count up from 100. A
// doctype passed in replaces the standard one, which is how the entity tests declare their
// entities. The keys around the tracks are there for the reader to pass over, such as a Music
// Folder that also holds a file URL and a playlist that has a Name like a song.
std::string exportXml(const std::vector<ExportTrack>& tracks, const std::string& doctype = {}) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += doctype.empty() ? "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         : doctype;
    x += "<plist version=\"1.0\">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n"
         "\t<key>Music Folder</key><string>file:///nowhere/</string>\n\t<key>Tracks</key>\n\t<dict>\n";
    int id = 100;
    for (const auto& t : tracks) {
        x += "\t\t<key>" + std::to_string(id) + "</key>\n\t\t<dict>\n";
        x += "\t\t\t<key>Track ID</key><integer>" + std::to_string(id) + "</integer>\n";
        x += "\t\t\t<key>Name</key><string>Song " + std::to_string(id) + "</string>\n";
        // A boolean is an element without text, so a reader that pairs keys with values must count
        // it as a value or every later pair in the track shifts.
        x += "\t\t\t<key>Has Video</key><false/>\n";
        if (!t.flag.empty()) x += "\t\t\t<key>" + t.flag + "</key><true/>\n";
        x += "\t\t\t<key>Track Type</key><string>" + t.type + "</string>\n";
        if (!t.location.empty()) x += "\t\t\t<key>Location</key><string>" + t.location + "</string>\n";
        x += "\t\t\t<key>Artwork Count</key><integer>1</integer>\n\t\t</dict>\n";
        ++id;
    }
    x += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n\t\t<dict><key>Name</key><string>Library</string></dict>\n"
         "\t</array>\n</dict>\n</plist>\n";
    return x;
}

// Encodes twice, in this order: first for the URL, where the space in "Music Files" becomes %20,
// then for XML, where an ampersand left by the first step would otherwise begin an entity
// reference.
std::string fileUrl(const fs::path& p) {
    return escaped(QUrl::fromLocalFile(QString::fromStdString(p.string())).toString(QUrl::FullyEncoded).toStdString());
}

TEST(MusicAppLibraryTests, KeepsLocalSongsInFileOrder) {
    test::TestFolder folder;
    const fs::path m = folder.path() / "Music Files";
    // The podcast, the clip and url.mp3 exist on disk with audio extensions, so only their flag or
    // track type can keep them out of the result.
    for (const char* name : {"b first.mp3", "a second.m4a", "podcast.mp3", "gone.mp3", "song.ogg", "clip.mp4", "url.mp3"})
        touch(m / name);
    fs::remove(m / "gone.mp3");
    const std::vector<ExportTrack> tracks = {
        {fileUrl(m / "b first.mp3")},
        {fileUrl(m / "podcast.mp3"), "File", "Podcast"},
        {"http://example.com/stream.mp3", "URL"},
        {"http://example.com/url.mp3"},
        {fileUrl(m / "gone.mp3")},
        {fileUrl(m / "song.ogg")},
        {fileUrl(m / "clip.mp4"), "File", "Music Video"},
        {fileUrl(m / "url.mp3"), "URL"},
        {""},
        {"file://localhost" + fileUrl(m / "a second.m4a").substr(7)},
    };
    touch(folder.path() / "Library.xml", exportXml(tracks));
    const auto got = MusicAppLibrary::localTrackURLs(QString::fromStdString(folder.file("Library.xml")));
    ASSERT_TRUE(got.has_value()) << got.error().description();
    // The order is that of the export: "b first" stays ahead of "a second", although sorting by
    // name would swap them.
    EXPECT_EQ(*got, (Files{(m / "b first.mp3").string(), (m / "a second.m4a").string()}));
}

TEST(MusicAppLibraryTests, NoExportIsUnavailableNamingTheFolder) {
    test::TestFolder folder;
    const auto got = MusicAppLibrary::localTrackURLs(QString::fromStdString(folder.file("Library.xml")));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, MusicAppLibrary::Failure::Kind::unavailable);
    const std::string prefix = "Couldn\u2019t open the exported music library. ";
    // The description is a fixed sentence followed by the detail, and the detail names the folder
    // that was searched.
    EXPECT_EQ(got.error().description(), prefix + got.error().detail);
    EXPECT_NE(got.error().detail.find(folder.path().string()), std::string::npos) << got.error().detail;
}

TEST(MusicAppLibraryTests, LooksInTheUsersMusicFolder) {
    test::TestFolder folder;
    const fs::path music = folder.path() / "My Music";
    fs::create_directories(music);
    // By the XDG convention this file in the configuration folder says where the user's music
    // folder is, so the lookup without an argument can be steered into the test folder.
    touch(folder.path() / "config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"" + music.string() + "\"\n");
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder.path() / "config").string()));
    // Asked before the export exists, to see which folder the failure names; the second call then
    // finds the export in that same folder.
    const auto missing = MusicAppLibrary::localTrackURLs();
    touch(music / "song.mp3");
    touch(music / "Library.xml", exportXml({{fileUrl(music / "song.mp3")}}));
    const auto found = MusicAppLibrary::localTrackURLs();
    // The variable is put back before the first assertion, because a failing ASSERT leaves the
    // test at once and later tests in the process would inherit the changed folder. A null value
    // means it was not set at all, which differs from being set but empty.
    if (before.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", before);

    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().detail.find(music.string()), std::string::npos) << missing.error().detail;
    ASSERT_TRUE(found.has_value()) << found.error().description();
    EXPECT_EQ(*found, (Files{(music / "song.mp3").string()}));
}

TEST(MusicAppLibraryTests, MalformedExportIsUnavailableWithLine) {
    test::TestFolder folder;
    std::string xml = exportXml({{fileUrl(folder.path() / "a.mp3")}});
    // Half of the document leaves elements open, so the parser runs out of input in the middle.
    xml.resize(xml.size() / 2);
    // The last body is well-formed XML with the wrong root element, so the line number has to be
    // given for wrong content as well as for syntax errors.
    for (const std::string& body : {xml, std::string("not xml at all"), std::string("<?xml version=\"1.0\"?><html/>")}) {
        touch(folder.path() / "Library.xml", body);
        const auto got = MusicAppLibrary::localTrackURLs(QString::fromStdString(folder.file("Library.xml")));
        ASSERT_FALSE(got.has_value()) << body;
        EXPECT_NE(got.error().detail.find("(line "), std::string::npos) << got.error().detail;
    }
}

TEST(MusicAppLibraryTests, ExternalEntityIsNeverResolved) {
    test::TestFolder folder;
    const fs::path song = folder.path() / "secret.mp3";
    touch(song);
    // The entity would expand to the song's URL; left unresolved, the track
    // has no usable location.
    touch(folder.path() / "target.txt", fileUrl(song));
    const std::string doctype = "<!DOCTYPE plist [ <!ENTITY loc SYSTEM \"" + fileUrl(folder.path() / "target.txt") +
                                "\"> <!ENTITY song \"" + fileUrl(song) + "\"> ]>\n";
    // These references work because exportXml writes locations without escaping them; through
    // fileUrl they would turn into plain text.
    touch(folder.path() / "Library.xml", exportXml({{"&loc;"}, {"&song;"}}, doctype));
    const auto got = MusicAppLibrary::localTrackURLs(QString::fromStdString(folder.file("Library.xml")));
    // Only the internal entity, plain text of the export itself, gives the
    // song; resolved, the external one would list it a second time.
    ASSERT_TRUE(got.has_value()) << got.error().description();
    EXPECT_EQ(*got, (Files{song.string()}));
}

TEST(MusicAppLibraryTests, EntityExpansionBombIsRefused) {
    test::TestFolder folder;
    std::string doctype = "<!DOCTYPE plist [ <!ENTITY a0 \"xxxxxxxxxxxxxxxx\">";
    // Each level repeats the one before it ten times. The 16 characters of a0 become 160 in a1 and
    // 16 million million in a12, while the document itself stays small.
    for (int i = 1; i <= 12; ++i) {
        const std::string prev = "&a" + std::to_string(i - 1) + ";";
        std::string body;
        for (int k = 0; k < 10; ++k) body += prev;
        doctype += " <!ENTITY a" + std::to_string(i) + " \"" + body + "\">";
    }
    doctype += " ]>\n";
    touch(folder.path() / "Library.xml", exportXml({{"&a12;"}}, doctype));
    const auto got = MusicAppLibrary::localTrackURLs(QString::fromStdString(folder.file("Library.xml")));
    // The whole export is refused; the track is not merely skipped like one without a usable
    // location.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, MusicAppLibrary::Failure::Kind::unavailable);
}

} // namespace
} // namespace qf
