/*
 * Checks how spoken audio is kept on disk and reused. A key made from the text, voice, model and
 * settings names a file, and the leading bytes of the audio choose its extension. The later tests
 * run the whole path with a fake HTTP client: trim the text, look in the cache, otherwise request,
 * store and decode. Files that cannot be decoded are removed, so a later call can ask the service
 * again.
 */
#include "Announcer/SpeechCache.h"

#include "Core/Log.h"
#include "Core/Process.h"

#include "../Platform/MediaFixtures.h"
#include "FakeHttpClient.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qf::announcer {
namespace {

using test::FakeHttpClient;

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates an existing file, which lets a test replace a good cache entry with damaged bytes.
void writeAll(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(SpeechCache, KeyOfTextVoiceModelAndSettings) {
    const std::string zorvik = "lwj51hDCMKjaHKMJZirf";
    // Settings enter the key as text with three decimals, so values that round to the same text
    // share a cache file.
    EXPECT_EQ(SpeechCache::settingsText({}), "0.350|0.800|0.450|1.000|1");
    EXPECT_EQ(SpeechCache::key("Hola", zorvik, ElevenLabsModel::multilingualV2, {}),
              "9cfc9220d362339b31060c96a930f81f58cbef22319b32153a6158d538991881");
    ElevenLabsSettings s;
    // 1.0004 is written as 1.000, the same as the default, so the key must not change.
    s.speed = 1.0004;
    EXPECT_EQ(SpeechCache::key("Hola", zorvik, ElevenLabsModel::multilingualV2, s),
              "9cfc9220d362339b31060c96a930f81f58cbef22319b32153a6158d538991881");
    // 1.0006 rounds up to 1.001 and must give a new key.
    s.speed = 1.0006;
    EXPECT_EQ(SpeechCache::key("Hola", zorvik, ElevenLabsModel::multilingualV2, s),
              "6bda6a5fa143f1f0ccdef10486259e661d7ab67f3afe221866aaeb4f4a52f7a5");
    ElevenLabsSettings quiet;
    quiet.speakerBoost = false;
    EXPECT_EQ(SpeechCache::key("Hola", zorvik, ElevenLabsModel::flashV25, quiet),
              "1e8385f397371f08c3178f0923e54a1a9d61e406b3680e32ca722b38f15f7b5c");
}

TEST(SpeechCache, SniffsTheExtension) {
    // "RIFF" at the start is enough for wav, and "ftyp" must fill bytes 4 to 7, so seven bytes are
    // too few for m4a. Unknown, short or empty data falls back to mp3. Rows that begin with a NUL
    // give their length, because a plain literal would end there.
    const struct {
        std::string bytes;
        const char* ext;
    } rows[] = {
        {"RIFF\x24\0\0\0WAVEfmt ", "wav"}, {"fLaC\0\0\0\x22", "flac"}, {"OggS\0\x02", "ogg"},
        {std::string("\0\0\0\x20" "ftypM4A ", 12), "m4a"}, {"ID3\x04\0\0\0\0", "mp3"},
        {"\xFF\xFB\x90\x64\0\0\0\0", "mp3"}, {"RIF", "mp3"}, {"", "mp3"}, {"RIFF", "wav"},
        {std::string("\0\0\0\0ftyp", 8), "m4a"}, {std::string("\0\0\0\0fty", 7), "mp3"},
    };
    for (const auto& row : rows) EXPECT_EQ(SpeechCache::sniffExtension(row.bytes), row.ext) << row.bytes;
}

TEST(SpeechCache, LookupOrderAndMalformedKeys) {
    TempDir dir("qf-speech-cache");
    // Neither folder exists yet, so make has to create both levels.
    auto cache = SpeechCache::make(dir / "Drops" / "Voice Cache");
    ASSERT_TRUE(cache) << cache.error().message;
    const std::string key = SpeechCache::key("x", "v", ElevenLabsModel::v3, {});
    EXPECT_FALSE(cache->cached(key));
    ASSERT_TRUE(cache->store("RIFF....", key));
    EXPECT_EQ(cache->cached(key)->filename(), key + ".wav");
    // Storing under the same key with other leading bytes adds a second file beside the .wav. With
    // both present, the lookup returns the .mp3.
    auto mp3 = cache->store("ID3.....", key);
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->filename(), key + ".mp3");
    EXPECT_EQ(cache->cached(key), *mp3);

    // A key must be 64 lower-case hex digits. The rows break this by length, by case and by
    // letter; the last has the right length, 6 + 58 = 64, but climbs out of the folder.
    for (std::string bad : {std::string("../x"), key.substr(0, 63), std::string(64, 'A'), std::string(64, 'g'),
                            "../../" + key.substr(6)}) {
        EXPECT_FALSE(cache->cached(bad)) << bad;
        EXPECT_FALSE(cache->store("ID3", bad)) << bad;
    }
    // Still just the .wav and the .mp3: the refused keys left no file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache->directory()), {}), 2);
}

TEST(SpeechCache, FolderThatCannotBeMade) {
    TempDir dir("qf-speech-cache");
    // A regular file stands where the parent folder should be, so no folder can be made below it.
    writeAll(dir / "Drops", "a file");
    auto cache = SpeechCache::make(dir / "Drops" / "Voice Cache");
    ASSERT_FALSE(cache);
    // The system's own reason follows the colon and varies, so the prefix alone is compared.
    EXPECT_EQ(cache.error().message.rfind("Couldn\u2019t create the folder \u201CVoice Cache\u201D: ", 0), 0u)
        << cache.error().message;
}

// Gives each test a real, decodable MP3 as the service's reply and an empty cache in its own
// temporary folder. A fatal failure in SetUp keeps the test body from running.
class ElevenLabsSpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        const auto mp3 = dir / "tone.mp3";
        ASSERT_EQ(test::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:a",
                                   "libmp3lame", "-b:a", "128k", mp3.string()}),
                  0);
        audio = readAll(mp3);
        // The tone must be longer than 512 bytes, or the client would reject it as empty audio.
        ASSERT_GT(audio.size(), 512u);
        // The handler reads status and audio at the time of each request, so a test can change
        // either one after SetUp.
        fake.respond = [this](const net::HttpRequest&) { return test::FakeReply{status, audio}; };
        auto made = SpeechCache::make(dir / "Voice Cache");
        ASSERT_TRUE(made);
        cache.emplace(std::move(*made));
    }

    // The client is new for each call, so reuse between calls has to come through the cache.
    Result<Buffer> say(std::string_view text) {
        const ElevenLabsClient client{"k-123", fake, "https://api.example.test"};
        return ElevenLabsSpeech::render(text, ElevenLabsCatalog::zorvik().id, ElevenLabsModel::multilingualV2, {},
                                        client, *cache);
    }

    // Works out where an entry should be. The caller passes the trimmed text, since that is what
    // the key is made from.
    std::filesystem::path fileFor(std::string_view text, const char* ext = ".mp3") const {
        return cache->directory() /
               (SpeechCache::key(text, ElevenLabsCatalog::zorvik().id, ElevenLabsModel::multilingualV2, {}) + ext);
    }

    TempDir dir{"qf-cloud-speech"};
    FakeHttpClient fake;
    std::string audio;
    long status = 200;
    std::optional<SpeechCache> cache;
    log::TestSink logs;
};

TEST_F(ElevenLabsSpeechTest, RendersOnceThenReadsTheCache) {
    auto first = say("  Hola \n");
    ASSERT_TRUE(first) << description(first.error());
    EXPECT_EQ((*first)->format(), AudioBuffers::format);
    // MP3 works in frames of 1152 samples and adds delay and padding, so one second does not come
    // back as exactly 44100 frames.
    EXPECT_NEAR(double((*first)->frameLength()), 44100.0, 1200.0);
    EXPECT_EQ(fake.count(), 1u);
    EXPECT_EQ(fake.requests()[0].body.find(R"("text":"Hola")") != std::string::npos, true);
    EXPECT_TRUE(std::filesystem::exists(fileFor("Hola")));
    EXPECT_TRUE(logs.contains("ElevenLabs", "ElevenLabs rendered 4 characters"));

    // The text differs from the first call in its outer whitespace alone, so it must find the same
    // entry without a second request.
    auto again = say("Hola");
    ASSERT_TRUE(again);
    EXPECT_EQ(fake.count(), 1u);
    EXPECT_EQ((*again)->frameLength(), (*first)->frameLength());
}

TEST_F(ElevenLabsSpeechTest, BlankTextTouchesNothing) {
    // With the folder gone, a blank text that got as far as storing something could show itself by
    // bringing the folder back.
    std::filesystem::remove_all(cache->directory());
    EXPECT_EQ(say(" ").error(), SpeechRendererFailure::empty);
    EXPECT_EQ(say("\n\t").error(), SpeechRendererFailure::empty);
    EXPECT_EQ(fake.count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(cache->directory()));
}

TEST_F(ElevenLabsSpeechTest, DamagedCacheFileIsRemovedAndRequestedAgain) {
    ASSERT_TRUE(say("Hola"));
    writeAll(fileFor("Hola"), std::string(100, '\x5A'));
    // The damaged entry makes this call fail and is deleted, but no request is made within the
    // same call: the count stays at 1. The next call finds no entry and asks the service.
    EXPECT_EQ(say("Hola").error(), ElevenLabsError::emptyAudio);
    EXPECT_FALSE(std::filesystem::exists(fileFor("Hola")));
    EXPECT_EQ(fake.count(), 1u);
    ASSERT_TRUE(say("Hola"));
    EXPECT_EQ(fake.count(), 2u);
}

TEST_F(ElevenLabsSpeechTest, UnreadableReplyIsDeleted) {
    // With 604 bytes and an Ogg signature this passes the size check and is stored as .ogg. It
    // fails when decoded, and then the file must go.
    audio = "OggS" + std::string(600, '\x01');
    EXPECT_EQ(say("Hola").error(), ElevenLabsError::emptyAudio);
    EXPECT_FALSE(std::filesystem::exists(fileFor("Hola", ".ogg")));
}

TEST_F(ElevenLabsSpeechTest, ServiceErrorWritesNothing) {
    status = 401;
    audio = R"({"detail":"Invalid API key"})";
    EXPECT_EQ(say("Hola").error(), ElevenLabsError::invalidKey);
    // An error reply is never taken for audio, so the cache folder stays empty.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache->directory()), {}), 0);
}

TEST_F(ElevenLabsSpeechTest, CountsUserPerceivedCharacters) {
    // The waving hand and its skin tone are two code points but one visible character. With the
    // space and "Hola" that makes 6, where code points would give 7 and UTF-8 bytes 13.
    ASSERT_TRUE(say("\U0001F44B\U0001F3FD Hola"));
    EXPECT_TRUE(logs.contains("ElevenLabs", "ElevenLabs rendered 6 characters"));
}

} // namespace
} // namespace qf::announcer
