// The local voice model's text tools and file decoders on any bytes: the
// chunks rejoin to the trimmed text's words and respect the limit where the
// words allow; preparation always ends tagged; the decoders either refuse or
// give values within their bounds.
#include "Announcer/SupertonicEngine.h"
#include "FuzzCheck.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using qf::announcer::SupertonicEngine;

qsizetype graphemes(const QString& s) {
    if (s.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

// What chunking may drop: white space, the separator it marks sentences with,
// and U+FEFF (a zero-width no-break space), which the UTF-8 decoder drops as a
// byte-order mark when a chunk starts with it.
QString visible(const QString& s) {
    QString out;
    for (QChar c : s)
        if (!c.isSpace() && c != QChar(0x1E) && c != QChar(0xFEFF)) out += c;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // A small limit reaches the word and sentence paths with short inputs.
    const int limit = size > 0 ? 1 + data[0] % 64 : 1;
    const auto chunks = SupertonicEngine::chunk(text, limit);
    QString joined;
    for (const auto& c : chunks) {
        QF_FUZZ_CHECK(!c.empty());
        const QString q = QString::fromStdString(c);
        // Only a single word may pass the limit.
        QF_FUZZ_CHECK(graphemes(q) <= limit || !q.contains(QChar(u' ')));
        joined += q;
    }
    // Nothing but white space is lost, and the order is kept.
    QF_FUZZ_CHECK(visible(joined) == visible(QString::fromUtf8(text.data(), qsizetype(text.size()))));
    (void)SupertonicEngine::chunk(text);

    const std::string prepared = SupertonicEngine::preprocess(text, "es");
    QF_FUZZ_CHECK(prepared.rfind("<es>", 0) == 0);
    QF_FUZZ_CHECK(prepared.size() >= 9 && prepared.compare(prepared.size() - 5, 5, "</es>") == 0);

    if (auto config = SupertonicEngine::decodeConfig(text)) {
        QF_FUZZ_CHECK(config->sampleRate >= 1 && config->sampleRate <= 384000);
        QF_FUZZ_CHECK(config->baseChunkSize >= 1 && config->chunkCompressFactor >= 1 && config->latentDim >= 1);
        QF_FUZZ_CHECK(config->baseChunkSize * config->chunkCompressFactor <= (std::int64_t(1) << 31));
        QF_FUZZ_CHECK(config->latentDim * config->chunkCompressFactor <= (std::int64_t(1) << 31));
    }
    (void)SupertonicEngine::decodeIndexer(text);
    if (auto style = SupertonicEngine::decodeStyle(text)) {
        for (const auto* c : {&style->ttl, &style->dp}) {
            QF_FUZZ_CHECK(c->shape.size() == 3);
            std::int64_t product = 1;
            for (auto d : c->shape) {
                QF_FUZZ_CHECK(d >= 0);
                product *= d;
                QF_FUZZ_CHECK(product <= (std::int64_t(1) << 31));
            }
        }
    }
    return 0;
}
