/*
 * Checks the model store, which downloads the catalogue's files into a folder, verifies them,
 * reports whether they are all there and removes them. A fake HTTP client answers each request
 * with a body computed from the file's path, and the catalogue's digests are replaced to match, so
 * no real model data is needed. A test plants replies or damages files, runs download, and then
 * looks at the folder, the requests, the progress values and the log. Requests and progress add up
 * over repeated downloads within one test. The catalogue's totals and the error texts are checked
 * here too.
 */
#include "Announcer/Supertonic.h"

#include "Core/Decimal.h"
#include "Core/Log.h"
#include "Core/Process.h"

#include "FakeHttpClient.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <fstream>

namespace qf::announcer {
namespace {

using test::FakeHttpClient;

// The path in front of each catalogue file. It ends in a slash, so cutting it off leaves exactly
// the catalogue's own path.
const std::string kPrefix = "/supertone-oss-archive/supertonic-3/resolve/aafc6e32416a594460b32413efc49d7fe4ce6d46/";

// A small distinct body per path, 1–4 KiB.
std::string bodyOf(const std::string& path) {
    // The size is 1024 plus a hash of the path modulo 3072, so 1024 to 4095 bytes, filled by
    // repeating the path. The same path gives the same body throughout a run, so a test can
    // recompute what a file should hold. The path must not be empty, because its length is a
    // divisor.
    std::string b;
    const std::size_t size = 1024 + (std::hash<std::string>{}(path) % 3072);
    for (std::size_t i = 0; b.size() < size; ++i) b += path[i % path.size()];
    return b;
}

// Gives lowercase hex, the form in which the store logs a digest.
std::string sha256(const std::string& b) {
    return QCryptographicHash::hash(QByteArrayView(b.data(), qsizetype(b.size())), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Only the digests are changed. The byte counts stay those of the real catalogue and don't match
// the small bodies, which shows that progress is reckoned from the catalogue and not from what was
// received.
std::vector<SupertonicFile> catalogWithDigests() {
    auto files = SupertonicCatalog::files();
    for (auto& f : files) f.sha256 = sha256(bodyOf(f.path));
    return files;
}

// A file that can't be opened reads as an empty string.
std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks for leftover temporary downloads at any depth. A missing folder sets ec and gives the end
// iterator, so the answer is then false.
bool anyPart(const std::filesystem::path& dir) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); it != decltype(it)(); ++it)
        if (it->path().extension() == ".part") return true;
    return false;
}

class SupertonicStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.respond = [this](const net::HttpRequest& r) {
            const std::string path = FakeHttpClient::pathOf(r.url);
            // rfind with position 0 only tests the start of the string, so this checks that the
            // request has the right prefix.
            EXPECT_EQ(path.rfind(kPrefix, 0), 0u) << path;
            const std::string file = path.substr(kPrefix.size());
            // A planted reply wins over the computed body; files without one download normally.
            if (auto it = replies.find(file); it != replies.end()) return it->second;
            return test::FakeReply{200, bodyOf(file)};
        };
    }

    // Runs the store against the fake with the adjusted catalogue. Progress is appended, so a test
    // that downloads twice clears the list in between.
    Result<void> download(const CancellationToken& token = CancellationToken()) {
        return store.download(fake, [this](double f) { progress.push_back(f); }, token, files,
                              "http://127.0.0.1:9");
    }
    // Lists the requested files in order, over all downloads so far in the test.
    std::vector<std::string> fetched() const {
        std::vector<std::string> paths;
        for (const auto& r : fake.requests()) paths.push_back(FakeHttpClient::pathOf(r.url).substr(kPrefix.size()));
        return paths;
    }

    TempDir dir{"qf-supertonic"};
    // Neither this folder nor its parent exists at first, so the store has to create both. The
    // members are initialised in the order written, and the store needs this path.
    std::filesystem::path model = dir / "Models" / "Supertonic 3";
    SupertonicModelStore store{model};
    std::vector<SupertonicFile> files = catalogWithDigests();
    FakeHttpClient fake;
    // Keyed by catalogue path, such as "onnx/tts.json".
    std::map<std::string, test::FakeReply> replies;
    std::vector<double> progress;
    log::TestSink logs;
};

TEST(SupertonicCatalog, FilesAndAddresses) {
    const auto& files = SupertonicCatalog::files();
    // The count, the sum and the positions are pinned because the tests below rely on them: index
    // 4 is the fifth file, where one cancels, and index 8 is the first to fail in another.
    ASSERT_EQ(files.size(), 16u);
    std::int64_t total = 0;
    for (const auto& f : files) total += f.bytes;
    EXPECT_EQ(total, SupertonicCatalog::totalBytes);
    EXPECT_EQ(total, 401301000);
    EXPECT_EQ(files[4].path, "onnx/vector_estimator.onnx");
    EXPECT_EQ(files[8].path, "voice_styles/M3.json");
    EXPECT_EQ(files[15].path, "voice_styles/F5.json");
    const std::string url = SupertonicCatalog::remoteURL("onnx/tts.json");
    EXPECT_EQ(url, SupertonicCatalog::hubBaseURL() + kPrefix + "onnx/tts.json");
    EXPECT_EQ(url.rfind("https://", 0), 0u);
}

TEST_F(SupertonicStoreTest, FreshFolderFetchesEveryFileInOrder) {
    EXPECT_FALSE(store.isInstalled(files));
    // The second download in the message runs only if the assertion fails.
    ASSERT_TRUE(download()) << description(download().error());
    std::vector<std::string> expected;
    for (const auto& f : files) expected.push_back(f.path);
    EXPECT_EQ(fetched(), expected);
    ASSERT_EQ(progress.size(), 16u);
    // One report per finished file, each the catalogue bytes so far over the total. The first file
    // counts 1000 bytes although its body here has at least 1024.
    EXPECT_DOUBLE_EQ(progress[0], 1000.0 / 401301000.0);
    // After six files 3,000,000 bytes are left, which belong to the ten voice styles.
    EXPECT_DOUBLE_EQ(progress[5], 398301000.0 / 401301000.0);
    // Compared exactly: the last report must be 1.0 and not merely close to it.
    EXPECT_EQ(progress[15], 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(logs.contains("Supertonic", "Supertonic model ready"));
    const std::string tts = bodyOf("onnx/tts.json");
    EXPECT_TRUE(logs.contains("Supertonic", "Fetched onnx/tts.json: " + qf::decimal(tts.size()) +
                                                " bytes, sha256 " + sha256(tts)));
    int digestLines = 0;
    for (const auto& l : logs.lines()) digestLines += l.message.rfind("Fetched ", 0) == 0;
    EXPECT_EQ(digestLines, 16);
    EXPECT_TRUE(store.isInstalled(files));
    EXPECT_EQ(fileText(model / "voice_styles/F2.json"), bodyOf("voice_styles/F2.json"));
    EXPECT_FALSE(anyPart(model));

    progress.clear();
    logs.clear();
    // With everything in place a second download sends no request, so the count stays at 16, yet
    // it still reports each file and logs that the model is ready.
    ASSERT_TRUE(download());
    EXPECT_EQ(fake.count(), 16u);
    ASSERT_EQ(progress.size(), 16u);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(logs.contains("Supertonic", "Supertonic model ready"));
}

// The ninth file fails, so the eight before it stay on disk and have reported progress. The next
// attempt can go on from there.
TEST_F(SupertonicStoreTest, HttpErrorKeepsEarlierFiles) {
    replies["voice_styles/M3.json"] = {404, "Not here"};
    auto r = download();
    ASSERT_FALSE(r);
    EXPECT_EQ(description(r.error()), "Couldn\u2019t download the Supertonic model: HTTP 404 for voice_styles/M3.json");
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::filesystem::exists(model / files[i].path)) << files[i].path;
    EXPECT_FALSE(std::filesystem::exists(model / "voice_styles/M3.json"));
    EXPECT_FALSE(anyPart(model));
    EXPECT_EQ(progress.size(), 8u);
    EXPECT_FALSE(logs.contains("Supertonic", "Supertonic model ready"));
}

// A complete reply with the wrong content fails on its digest, and a broken transfer passes on the
// transport's own message. Neither may leave the file or its temporary part behind.
TEST_F(SupertonicStoreTest, FailuresLeaveNothingOfTheFile) {
    const struct {
        std::string path;
        test::FakeReply reply;
        std::string message;
    } rows[] = {
        {"onnx/tts.json", {200, "not the model"}, "checksum mismatch for onnx/tts.json"},
        {"onnx/vocoder.onnx",
         {200, std::string(3000, 'v'), net::TransportError{18, "transfer closed with 1500 bytes remaining to read"}},
         "transfer closed with 1500 bytes remaining to read"},
    };
    for (const auto& row : rows) {
        // Replaces the whole map, so the fault of the previous row is gone and its file can be
        // fetched properly.
        replies = {{row.path, row.reply}};
        auto r = download();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), SupertonicError::download(row.message));
        EXPECT_FALSE(std::filesystem::exists(model / row.path));
        EXPECT_FALSE(anyPart(model));
    }
}

TEST_F(SupertonicStoreTest, CancelDuringTheFifthFile) {
    CancellationToken token;
    test::FakeReply dripping{200, bodyOf("onnx/vector_estimator.onnx")};
    // Cancels while the body is still arriving. The lambda holds a copy of the token, and the
    // download sees the change because copies share their state.
    dripping.midway = [token] { token.cancel(); };
    replies["onnx/vector_estimator.onnx"] = dripping;
    auto r = download(token);
    ASSERT_FALSE(r);
    // The store reports a cancel as a download error with this text.
    EXPECT_EQ(description(r.error()), "Couldn\u2019t download the Supertonic model: cancelled");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::filesystem::exists(model / files[i].path));
    EXPECT_FALSE(std::filesystem::exists(model / files[4].path));
    EXPECT_FALSE(anyPart(model));
}

TEST_F(SupertonicStoreTest, EmptyFilesAreFetchedAgainAndLeftoversReplaced) {
    ASSERT_TRUE(download());
    // Four states at once: an empty file, a full one with the wrong content, a stale temporary
    // part, and a missing file. Only the empty and the missing one are to be fetched.
    std::ofstream(model / "onnx/vocoder.onnx", std::ios::trunc).close();
    std::ofstream(model / "voice_styles/M1.json", std::ios::trunc) << "0123456789";
    std::ofstream(model / "voice_styles/F1.json.part") << "stale half of a file";
    std::filesystem::remove(model / "voice_styles/F1.json");
    EXPECT_FALSE(store.isInstalled(files));
    const std::size_t before = fake.count();
    ASSERT_TRUE(download());
    auto all = fetched();
    // Drops the sixteen requests of the first download and compares what the second one added.
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()),
              (std::vector<std::string>{"onnx/vocoder.onnx", "voice_styles/F1.json"}));
    // A file that is present and not empty is kept as it is; its digest isn't checked again.
    EXPECT_EQ(fileText(model / "voice_styles/M1.json"), "0123456789");
    EXPECT_EQ(fileText(model / "voice_styles/F1.json"), bodyOf("voice_styles/F1.json"));
    EXPECT_FALSE(anyPart(model));
    EXPECT_TRUE(store.isInstalled(files));
}

TEST_F(SupertonicStoreTest, ParentThatIsAFile) {
    std::filesystem::create_directories(model);
    // A plain file takes the name the store needs for a folder. The six files under onnx come
    // first in the catalogue and are already fetched when this gets in the way.
    std::ofstream(model / "voice_styles") << "x";
    auto r = download();
    ASSERT_FALSE(r);
    // A folder that can't be created is reported as a general error and not as a SupertonicError.
    const auto* e = std::get_if<qf::Error>(&r.error());
    ASSERT_TRUE(e);
    // Only the start is compared, because the rest is the system's own wording.
    EXPECT_EQ(e->message.rfind("Couldn\u2019t create the folder \u201Cvoice_styles\u201D: ", 0), 0u) << e->message;
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::filesystem::exists(model / files[i].path));
}

TEST_F(SupertonicStoreTest, RemoveDeletesEverythingAndNeedsTheFolder) {
    ASSERT_TRUE(download());
    // Not a catalogue file, yet it goes too: remove deletes the folder as a whole.
    std::ofstream(model / "extra.txt") << "mine";
    ASSERT_TRUE(store.remove());
    EXPECT_FALSE(std::filesystem::exists(model));
    EXPECT_FALSE(store.isInstalled(files));
    // Removing a folder that isn't there is an error and not a quiet success. The message names
    // only the last part of the path.
    auto again = store.remove();
    ASSERT_FALSE(again);
    EXPECT_EQ(description(again.error()), "Couldn\u2019t remove \u201CSupertonic 3\u201D: No such file or directory");
    EXPECT_FALSE(store.isInstalled());
}

// Pins the exact wording shown to users, including the typographic quotes and arrows, which are
// written as escapes.
TEST(SupertonicError, Texts) {
    EXPECT_EQ(SupertonicError::unsupportedLanguage("de").description(),
              "Supertonic doesn\u2019t support the language \u201Cde\u201D.");
    EXPECT_EQ(SupertonicError::model("x").description(), "Supertonic couldn\u2019t generate speech: x");
    EXPECT_EQ(SupertonicError::notInstalled.description(),
              "Download the Supertonic voice model first (Announcer \u25B8 Supertonic \u25B8 Download, about 400 MB).");
}

} // namespace
} // namespace qf::announcer
