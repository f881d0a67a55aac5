// The library pane's drop rule: audio by the file name's extension, from
// the system's type table, without opening anything.
#include "ZentropeUI/AnnouncerPanel/AudioFileNames.h"

#include <gtest/gtest.h>

namespace {

using namespace qf;

TEST(AudioFileNames, TheExtensionAloneDecides) {
    struct Case {
        const char* name;
        bool audio;
    };
    const Case cases[] = {
        {"a.wav", true},          {"b.mp3", true},        {"c.aiff", true},      {"d.aif", true},
        {"e.m4a", true},          {"f.flac", true},       {"LOUD.WAV", true},    {"Intro & Outro.mp3", true},
        {"notes.txt", false},     {"README", false},      {"Beats", false},      {"cover.png", false},
        {"clip.mp4", false},      {"", false},            {"drops.json", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isAudioFileName(QString::fromUtf8(c.name)), c.audio) << c.name;
}

TEST(AudioFileNames, UrlsKeepTheirOrderAndNothingIsOpened) {
    // None of these exist; a folder named like audio passes and fails later, in the import.
    const QList<QUrl> dropped = {QUrl::fromLocalFile("/nowhere/a.wav"), QUrl::fromLocalFile("/nowhere/notes.txt"),
                                 QUrl::fromLocalFile("/nowhere/b.mp3"), QUrl::fromLocalFile("/nowhere/x.wav/"),
                                 QUrl::fromLocalFile("/nowhere/x.wav"), QUrl::fromLocalFile("/nowhere/Beats")};
    const QList<QUrl> kept = audioFileUrls(dropped);
    EXPECT_EQ(kept, (QList<QUrl>{dropped[0], dropped[2], dropped[4]}));
    EXPECT_TRUE(audioFileUrls({QUrl::fromLocalFile("/nowhere/README")}).isEmpty());
}

} // namespace
