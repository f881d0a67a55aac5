// The pinned fonts: every script a title may be tagged in has a face, Qt's
// own widgets use the pinned family, and nothing draws as a box.
#include "ZentropeUI/Foundation/FontSetup.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

using namespace qf;

// Titles in the scripts the Noto families cover, and all of them at once.
const char* const kTitles[] = {
    "東京の夜 (Tokyo Night)", "ナイト・クルー", "北京之声", "서울의 밤", "Νύχτα στην Αθήνα", "Ночной город",
    "ليلة في القاهرة", "לילה בתל אביב", "मुंबई की रात",
    "東京 ナイト 서울 Αθήνα Москва القاهرة תל אביב मुंबई Zürich"};

// The glyphs a line of text lays out to in a font, fallbacks included. Glyph
// 0 is a face's "missing" box.
std::vector<quint32> glyphsOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<quint32> glyphs;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 g : run.glyphIndexes()) glyphs.push_back(g);
    return glyphs;
}

QImage drawn(const QString& text, const QFont& font) {
    QImage image(48, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(4, 24), text);
    return image;
}

TEST(PinnedFonts, JapaneseChineseAndKoreanHaveFaces) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"));
    for (const char* lang : {":lang=ja", ":lang=zh-cn", ":lang=ko", ":lang=ar", ":lang=he", ":lang=hi"}) {
        QProcess list;
        list.start(QStringLiteral("fc-list"), {QString::fromLatin1(lang), QStringLiteral("family")});
        ASSERT_TRUE(list.waitForFinished(20000)) << lang;
        EXPECT_FALSE(list.readAllStandardOutput().trimmed().isEmpty()) << lang;
    }
}

TEST(PinnedFonts, QtsOwnWidgetsUseThePinnedFamily) {
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Sans"));
    QMenu menu;
    const QFont font = QApplication::font(&menu);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans"));
    const QFontMetricsF m(font);
    EXPECT_LT(m.horizontalAdvance(QStringLiteral("iiii")), m.horizontalAdvance(QStringLiteral("MMMM"))); // proportional
}

TEST(PinnedFonts, EveryScriptDrawsWithoutBoxes) {
    for (const QFont& font : {Theme::font(13, Theme::Weight::regular), Theme::font(12, Theme::Weight::semibold),
                              QApplication::font()}) {
        const QImage box = drawn(QString(QChar(0xFFFF)), font);
        for (const char* title : kTitles) {
            const QString text = QString::fromUtf8(title);
            const auto glyphs = glyphsOf(text, font);
            ASSERT_FALSE(glyphs.empty()) << title;
            for (quint32 g : glyphs) EXPECT_NE(g, 0u) << title;
            // And as pixels: no letter looks like the box of a missing glyph.
            for (QChar c : text)
                if (!c.isSpace() && !c.isSurrogate()) EXPECT_NE(drawn(QString(c), font), box) << title;
        }
    }
}

} // namespace
