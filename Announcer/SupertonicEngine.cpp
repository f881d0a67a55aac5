/*
 * Turns text into speech samples by sending it through four ONNX graphs in a fixed order. load
 * reads and checks the folder's JSON files first, then creates the sessions, so an engine is
 * handed out complete or not at all. synthesize finds the voice style, splits the text and calls
 * infer once per chunk; infer prepares the text, asks for a duration, shapes random noise into a
 * latent over several steps and has the vocoder voice it. The style cache and the random generator
 * change during synthesis and have no lock, so calls must not overlap. Failures travel as Result
 * values, and running out of memory is turned into one too.
 */
#include "Announcer/SupertonicEngine.h"

#include "Announcer/Supertonic.h"
#include "Bridge/AudioWriter.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <stdexcept>

namespace qf::announcer {

namespace {

// Ceiling for products of sizes that come from files. Held to 2^31 each, they can be multiplied
// further in 64 bits without overflow.
constexpr std::int64_t kTwoTo31 = std::int64_t(1) << 31;

// Returns std::unexpected rather than a Result, so the same helper converts to the return type of
// any function here, whatever its value type.
std::unexpected<Error> modelError(std::string message) {
    return std::unexpected<Error>(SupertonicError::model(std::move(message)));
}

// The length is passed explicitly, so a zero byte in the file does not cut the text short. A read
// failure keeps its description but becomes a model error.
Result<std::string> readText(const std::filesystem::path& path) {
    auto bytes = readFileBytes(path.string());
    if (!bytes) return modelError(bytes.error().description());
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// A missing section, a missing key and an explicit null give the same “lacks” error; a value that
// is present but not whole gets its own message.
Result<std::int64_t> configMember(const json::Value& root, std::string_view section, std::string_view key) {
    const std::string dotted = std::string(section) + "." + std::string(key);
    const json::Value* s = root.find(section);
    const json::Value* v = s ? s->find(key) : nullptr;
    if (!v || v->isNull()) return modelError("tts.json lacks “" + dotted + "”");
    auto i = v->integer();
    if (!i) return modelError("“" + dotted + "” in tts.json isn’t a whole number");
    return *i;
}

// ---- text ----

qsizetype graphemes(QStringView text) {
    // Counts what a reader sees as characters, not UTF-16 units: “e” followed by U+0301 counts as
    // one. The finder starts at position 0, so each boundary it reaches closes one grapheme.
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// Includes the no-break space and the other Unicode space separators, but no line breaks.
bool isHorizontalSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimHorizontal(const QString& s) {
    qsizetype start = 0, end = s.size();
    while (start < end && isHorizontalSpace(s[start])) ++start;
    while (end > start && isHorizontalSpace(s[end - 1])) --end;
    return s.mid(start, end - start);
}

// Takes out regional indicators (the halves of flags), the pictograph blocks, and the
// miscellaneous symbols and dingbats.
bool dropped(char32_t v) {
    return (v >= 0x1F1E6 && v <= 0x1F1FF) || (v >= 0x1F300 && v <= 0x1FAFF) || (v >= 0x2600 && v <= 0x27BF);
}

// Wider than sentence marks proper: commas, closing quotes and closing brackets count too, so text
// ending in “)” gets no added period.
bool endsSentence(char32_t v) {
    switch (v) {
    case U'.': case U'!': case U'?': case U';': case U':': case U',':
    case U'\'': case U'"': case 0x201C: case 0x201D: case 0x2018: case 0x2019:
    case U')': case U']': case U'}': case 0x2026:
    case 0x3002: case 0x300D: case 0x300F: case 0x3011: case 0x3009: case 0x300B:
    case 0x203A: case 0x00BB:
        return true;
    default:
        return false;
    }
}

QString fromScalars(const QList<uint>& scalars) {
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
}

// The order of the steps matters. Compatibility decomposition comes first, so “…” is already three
// periods and “é” is “e” plus U+0301 when the later rules and the character table see them.
// Whitespace is collapsed after the replacements because those leave extra spaces, and the closing
// mark is judged last, on the final text. “Hello” in “en” becomes “<en>Hello.</en>”.
QString preprocessed(const QString& input, const QString& language) {
    // Lone surrogates read as U+FFFD in the walk.
    const QList<uint> decomposed = input.normalized(QString::NormalizationForm_KD).toUcs4();
    QList<uint> kept;
    kept.reserve(decomposed.size());
    for (char32_t v : decomposed)
        if (!dropped(v)) kept.push_back(v);
    QString text = fromScalars(kept);

    // Applied top to bottom, each over the whole text, so later pairs see the results of earlier
    // ones. The pairs that pull punctuation back to its word must follow those that produce
    // spaces: “a [b], c” becomes “a  b , c”, then “a  b, c”, and the whitespace step leaves “a b,
    // c”.
    static const std::pair<QString, QString> replacements[] = {
        {QStringLiteral("\u2013"), QStringLiteral("-")}, {QStringLiteral("\u2011"), QStringLiteral("-")},
        {QStringLiteral("\u2014"), QStringLiteral("-")}, {QStringLiteral("_"), QStringLiteral(" ")},
        {QStringLiteral("\u201C"), QStringLiteral("\"")}, {QStringLiteral("\u201D"), QStringLiteral("\"")},
        {QStringLiteral("\u2018"), QStringLiteral("'")}, {QStringLiteral("\u2019"), QStringLiteral("'")},
        {QStringLiteral("\u00B4"), QStringLiteral("'")}, {QStringLiteral("`"), QStringLiteral("'")},
        {QStringLiteral("["), QStringLiteral(" ")},      {QStringLiteral("]"), QStringLiteral(" ")},
        {QStringLiteral("|"), QStringLiteral(" ")},      {QStringLiteral("/"), QStringLiteral(" ")},
        {QStringLiteral("#"), QStringLiteral(" ")},      {QStringLiteral("\u2192"), QStringLiteral(" ")},
        {QStringLiteral("\u2190"), QStringLiteral(" ")}, {QStringLiteral("\u2665"), QString()},
        {QStringLiteral("\u2606"), QString()},           {QStringLiteral("\u2661"), QString()},
        {QStringLiteral("\u00A9"), QString()},           {QStringLiteral("\\"), QString()},
        {QStringLiteral("@"), QStringLiteral(" at ")},   {QStringLiteral("e.g.,"), QStringLiteral("for example, ")},
        {QStringLiteral("i.e.,"), QStringLiteral("that is, ")}, {QStringLiteral(" ,"), QStringLiteral(",")},
        {QStringLiteral(" ."), QStringLiteral(".")},     {QStringLiteral(" !"), QStringLiteral("!")},
        {QStringLiteral(" ?"), QStringLiteral("?")},     {QStringLiteral(" ;"), QStringLiteral(";")},
        {QStringLiteral(" :"), QStringLiteral(":")},     {QStringLiteral(" '"), QStringLiteral("'")},
    };
    for (const auto& [from, to] : replacements) text.replace(from, to);

    // Each pass halves every run, so this ends after log2(run) passes.
    while (text.contains(QStringLiteral("\"\""))) text.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    while (text.contains(QStringLiteral("''"))) text.replace(QStringLiteral("''"), QStringLiteral("'"));

    // Also folds line breaks and tabs into single spaces, so the model reads a chunk as one line.
    static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    text.replace(whitespace, QStringLiteral(" "));
    text = text.trimmed();

    // The last code point is tested, not the last UTF-16 unit, which could be half of a surrogate
    // pair. Empty text gets no period but is still wrapped in its tags.
    if (!text.isEmpty()) {
        const QList<uint> scalars = text.toUcs4();
        if (!endsSentence(scalars.back())) text += u'.';
    }
    return u'<' + language + u'>' + text + QStringLiteral("</") + language + u'>';
}

// Packs greedily: whole sentences are joined while they fit, and only a sentence longer than
// maxLength is broken into words. Text that fits is returned as one chunk with its inner
// whitespace untouched; blank text gives no chunks.
std::vector<QString> chunked(const QString& input, int maxLength) {
    std::vector<QString> chunks;
    const QString text = input.trimmed();
    if (text.isEmpty()) return chunks;
    if (graphemes(text) <= maxLength) {
        chunks.push_back(text);
        return chunks;
    }

    // The mark must be followed by whitespace, so “Pi is 3.5! Ok” splits after “3.5!” and not
    // inside the number. U+001E is put after that whitespace as a separator to split on, which
    // leaves the mark with its own sentence.
    static const QRegularExpression sentenceEnd(QStringLiteral("([.!?¡¿]\\s+)"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    QString marked = text;
    marked.replace(sentenceEnd, QStringLiteral("\\1\u001E"));

    // Lengths are kept as running sums, so a long text is chunked in linear time.
    QString current;
    qsizetype currentLength = 0;
    // Does not test for an empty chunk itself; its callers do, so no empty chunk is pushed.
    auto flush = [&] {
        chunks.push_back(current);
        current.clear();
        currentLength = 0;
    };
    for (QStringView piece : QStringView(marked).split(u'\u001E', Qt::SkipEmptyParts)) {
        // Line breaks at the ends survive this trim and count toward the length; preprocess turns
        // them into spaces later.
        const QString sentence = trimHorizontal(piece.toString());
        if (sentence.isEmpty()) continue;
        const qsizetype length = graphemes(sentence);
        // The extra 1 is the joining space. With maxLength 10 and 8 graphemes held, a sentence of
        // 1 fits exactly (8 + 1 + 1), while one of 2 starts a new chunk. A sentence longer than
        // maxLength always flushes here, so its words begin with an empty chunk.
        if (!current.isEmpty() && currentLength + length + 1 > maxLength) flush();
        if (length <= maxLength) {
            if (!current.isEmpty()) {
                current += u' ';
                ++currentLength;
            }
            current += sentence;
            currentLength += length;
            continue;
        }
        // With maxLength 10, words of 4, 4 and 3 graphemes give one chunk of 9 (4 + 1 + 4) and
        // leave the 3 as the start of the next. The remainder is not flushed after the loop, so
        // the following sentence may join it. A single word above the limit becomes a chunk of its
        // own and exceeds maxLength.
        for (QStringView word : QStringView(sentence).split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype wordLength = graphemes(word);
            if (!current.isEmpty() && currentLength + wordLength + 1 > maxLength) {
                flush();
                current = word.toString();
                currentLength = wordLength;
            } else if (!current.isEmpty()) {
                current += u' ';
                current += word;
                currentLength += wordLength + 1;
            } else {
                current = word.toString();
                currentLength = wordLength;
            }
        }
    }
    if (!current.isEmpty()) chunks.push_back(current);
    return chunks;
}

// The id becomes part of a file name, so path separators are refused. The view's length is given
// as 3 because the set contains a zero byte, at which a plain literal would end.
bool safeVoiceID(const std::string& id) {
    if (id.empty() || id == "." || id == "..") return false;
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// A style component: "data" three levels of arrays of numbers, "dims" an
// array of whole numbers; the shape by the model's rule.
bool decodeComponent(const json::Value* component, SupertonicEngine::StyleComponent& out) {
    // out is filled as the arrays are read, so after a false return it may hold part of the data
    // and must be discarded, as decodeStyle does.
    auto& values = out.values;
    auto& shape = out.shape;
    if (!component) return false;
    const json::Value* data = component->find("data");
    const json::Value* dimsValue = component->find("dims");
    if (!data || !data->array() || !dimsValue || !dimsValue->array()) return false;
    for (const auto& a : *data->array()) {
        if (!a.array()) return false;
        for (const auto& b : *a.array()) {
            if (!b.array()) return false;
            for (const auto& c : *b.array()) {
                auto n = c.number();
                if (!n) return false;
                values.push_back(float(*n));
            }
        }
    }
    std::vector<std::int64_t> dims;
    for (const auto& d : *dimsValue->array()) {
        auto i = d.integer();
        if (!i) return false;
        dims.push_back(*i);
    }
    // Three dims are taken as they are; any other count is forced into three with a leading 1.
    // Dims {1, 50, 1, 256} give {1, 50, 256}, and empty dims with 128 values give {1, 128, 1}.
    if (dims.size() == 3) {
        shape = dims;
    } else {
        const std::int64_t x = dims.size() >= 2 ? dims[1] : std::int64_t(values.size());
        const std::int64_t y = dims.empty() ? 1 : dims.back();
        shape = {1, x, y};
    }
    // The limit is tested by division before each multiplication, so the product cannot overflow:
    // at 2^20, a next size of 4096 is refused because 2^31 / 4096 is only 2^19. A zero size is
    // allowed and makes the product 0; the d != 0 test keeps it out of the division.
    std::int64_t product = 1;
    for (std::int64_t d : shape) {
        if (d < 0) return false;
        if (d != 0 && product > kTwoTo31 / d) return false;
        product *= d;
    }
    return product <= kTwoTo31;
}

} // namespace

// infer relies on these bounds and does not repeat them. Each value is at least 1, so its
// divisions are defined, and both products with chunkCompressFactor stay within 2^31: a factor of
// 6 allows a baseChunkSize up to 357913941. The sample rate limit also lets sampleRate() narrow to
// int without loss.
Result<SupertonicEngine::Config> SupertonicEngine::decodeConfig(std::string_view text) {
    auto root = json::parse(text);
    if (!root) return modelError("tts.json isn’t valid JSON");
    Config config;
    // Each tuple pairs a JSON path with the field it fills. The first member that is absent or not
    // whole ends the decoding with its own message.
    for (auto [section, key, field] :
         {std::tuple{"ae", "sample_rate", &config.sampleRate}, std::tuple{"ae", "base_chunk_size", &config.baseChunkSize},
          std::tuple{"ttl", "chunk_compress_factor", &config.chunkCompressFactor},
          std::tuple{"ttl", "latent_dim", &config.latentDim}}) {
        auto v = configMember(*root, section, key);
        if (!v) return std::unexpected(v.error());
        *field = *v;
    }
    // The sizes are multiplied with each other and with a duration; a
    // configuration outside these bounds is no model of this kind.
    if (config.sampleRate < 1 || config.baseChunkSize < 1 || config.chunkCompressFactor < 1 || config.latentDim < 1 ||
        config.sampleRate > 384000 || config.baseChunkSize > kTwoTo31 / config.chunkCompressFactor ||
        config.latentDim > kTwoTo31 / config.chunkCompressFactor)
        return modelError("invalid model configuration");
    return config;
}

// The position in the list is the Unicode code point and the entry is the id given to the model,
// so the order must be kept. An empty list is accepted; infer then maps each character to -1.
Result<std::vector<std::int64_t>> SupertonicEngine::decodeIndexer(std::string_view text) {
    auto root = json::parse(text);
    if (!root) return modelError("unicode_indexer.json isn’t valid JSON");
    if (!root->array()) return modelError("unicode_indexer.json isn’t a list of whole numbers");
    std::vector<std::int64_t> indexer;
    indexer.reserve(root->array()->size());
    for (const auto& v : *root->array()) {
        auto i = v.integer();
        if (!i) return modelError("unicode_indexer.json isn’t a list of whole numbers");
        indexer.push_back(*i);
    }
    return indexer;
}

// Both components are required, and the result does not say which one failed.
std::optional<SupertonicEngine::StyleData> SupertonicEngine::decodeStyle(std::string_view text) {
    auto file = json::parse(text);
    if (!file || !file->object()) return std::nullopt;
    StyleData style;
    if (!decodeComponent(file->find("style_ttl"), style.ttl) || !decodeComponent(file->find("style_dp"), style.dp))
        return std::nullopt;
    return style;
}

// One processor gives 0, raised to 1; twelve give 11, cut to 8.
int SupertonicEngine::intraOpThreads() { return std::clamp(Tasks::processorCount() - 1, 1, 8); }

Result<std::unique_ptr<SupertonicEngine>> SupertonicEngine::load(const std::filesystem::path& directory,
                                                                 const onnx::Api* api) {
    const std::filesystem::path onnxFolder = directory / "onnx";
    auto configText = readText(onnxFolder / "tts.json");
    if (!configText) return std::unexpected(configText.error());
    auto config = decodeConfig(*configText);
    if (!config) return std::unexpected(config.error());
    auto indexerText = readText(onnxFolder / "unicode_indexer.json");
    if (!indexerText) return std::unexpected(indexerText.error());
    auto indexer = decodeIndexer(*indexerText);
    if (!indexer) return std::unexpected(indexer.error());

    // A caller's entry points bypass the shared runtime, so that one is not even looked up.
    if (!api) {
        const auto& loaded = onnx::Runtime::instance();
        if (!loaded) return modelError("ONNX Runtime isn’t available: " + loaded.error());
        api = *loaded;
    }
    // The constructor is private, which rules out std::make_unique. From here on an early return
    // destroys the partly filled engine along with whatever it already owns.
    std::unique_ptr<SupertonicEngine> engine(new SupertonicEngine(*api));
    engine->config_ = *config;
    engine->indexer_ = std::move(*indexer);
    engine->directory_ = directory;

    // The sessions are created from the environment and the options, so those two come first. The
    // class declares its members in the same order, and reverse destruction therefore releases the
    // sessions before what they were built from.
    auto env = engine->runtime_.createEnv("Supertonic");
    if (!env) return modelError(env.error().description());
    engine->env_ = std::move(*env);
    auto options = engine->runtime_.createSessionOptions(intraOpThreads());
    if (!options) return modelError(options.error().description());
    engine->options_ = std::move(*options);
    for (auto [file, session] : {std::pair{"duration_predictor.onnx", &engine->durationPredictor_},
                                 std::pair{"text_encoder.onnx", &engine->textEncoder_},
                                 std::pair{"vector_estimator.onnx", &engine->vectorEstimator_},
                                 std::pair{"vocoder.onnx", &engine->vocoder_}}) {
        auto s = engine->runtime_.createSession(*engine->env_, (onnxFolder / file).string(), *engine->options_);
        if (!s) return modelError(s.error().description());
        *session = std::move(*s);
    }

    // Seeds per engine, so the same text normally yields slightly different samples from one
    // engine to the next. Repeatable output needs the uniform source to be replaced.
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    engine->random_.seed(seed);
    return engine;
}

// The view's length is passed along, so the text need not end in a zero byte. Invalid UTF-8 is
// read as U+FFFD.
std::vector<std::string> SupertonicEngine::chunk(std::string_view text, int maxLength) {
    std::vector<std::string> out;
    for (const QString& c : chunked(QString::fromUtf8(text.data(), qsizetype(text.size())), maxLength))
        out.push_back(c.toStdString());
    return out;
}

std::string SupertonicEngine::preprocess(std::string_view text, std::string_view language) {
    return preprocessed(QString::fromUtf8(text.data(), qsizetype(text.size())),
                        QString::fromUtf8(language.data(), qsizetype(language.size())))
        .toStdString();
}

// Reads a style once and keeps its tensors for the engine's lifetime. The returned pointer stays
// valid as more voices are added because std::map does not move its nodes. Failures are not
// cached, so a voice file added later is found on the next call.
Result<const SupertonicEngine::Style*> SupertonicEngine::loadStyle(const std::string& id) {
    if (auto it = styles_.find(id); it != styles_.end()) return &it->second;
    // A refused id, an unreadable file and a file that does not decode all report the same error
    // to the caller.
    const auto missing = [&] { return modelError("voice " + id + " is missing"); };
    // Only a plain name: the id must not lead outside voice_styles.
    if (!safeVoiceID(id)) return missing();
    auto bytes = readFileBytes((directory_ / "voice_styles" / (id + ".json")).string());
    if (!bytes) return missing();
    auto data = decodeStyle(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!data) return missing();
    auto ttl = runtime_.tensor(std::span<const float>(data->ttl.values), data->ttl.shape);
    if (!ttl) return std::unexpected(ttl.error());
    auto dp = runtime_.tensor(std::span<const float>(data->dp.values), data->dp.shape);
    if (!dp) return std::unexpected(dp.error());
    auto [it, inserted] = styles_.emplace(id, Style{std::move(*ttl), std::move(*dp)});
    return &it->second;
}

// All or nothing: if one chunk fails or is cancelled, the samples of the earlier chunks are
// dropped. The style is loaded before the text is looked at, so an unknown voice fails even for
// blank text.
Result<std::vector<float>> SupertonicEngine::synthesize(std::string_view text, const SupertonicSettings& settings,
                                                        const CancellationToken& token) {
    if (!SupertonicCatalog::isSupportedLanguage(settings.language))
        return std::unexpected(SupertonicError::unsupportedLanguage(settings.language));
    // The buffers grow with what the model predicts, so both exceptions a vector can raise when it
    // gets too large are caught below and reported as one allocation failure. Other exceptions
    // pass through.
    try {
        auto style = loadStyle(settings.voiceID);
        if (!style) return std::unexpected(style.error());
        const auto chunks = chunk(text, maxChunkLength);
        // At 44100 samples a second this is 13230 zeros.
        const auto silence = std::size_t(std::floor(double(config_.sampleRate) * chunkSilenceSeconds));
        std::vector<float> samples;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            // Silence goes between chunks only, so three chunks get two gaps. It is added before
            // infer runs, so a chunk that yields no samples still leaves its gap.
            if (i > 0) samples.insert(samples.end(), silence, 0.0f);
            auto part = infer(chunks[i], settings, **style, token);
            if (!part) return std::unexpected(part.error());
            samples.insert(samples.end(), part->begin(), part->end());
        }
        return samples;
    } catch (const std::bad_alloc&) {
        return std::unexpected(AudioBuffersFailure::allocation);
    } catch (const std::length_error&) {
        return std::unexpected(AudioBuffersFailure::allocation);
    }
}

// A graph may hand back a null output; it is caught here before being dereferenced. The explicit
// move avoids copying the whole buffer, since returning *values would copy it.
Result<std::vector<float>> SupertonicEngine::floats(onnx::OrtValue* value) const {
    if (!value) return modelError("missing model output");
    auto values = runtime_.floats(*value);
    if (!values) return std::unexpected(values.error());
    return std::move(*values);
}

// Draws one of 2^24 + 1 evenly spaced points, both ends included: k = 2^23 between 0 and 1 gives
// 0.5. The top step returns upper itself, free of rounding, and a replaced source is capped to the
// same range.
double SupertonicEngine::uniform(double lower, double upper) {
    constexpr std::uint32_t kSteps = std::uint32_t(1) << 24;
    const std::uint32_t k = uniform_ ? std::min(uniform_(), kSteps)
                                     : std::uniform_int_distribution<std::uint32_t>(0, kSteps)(random_);
    if (k == kSteps) return upper;
    return lower + (upper - lower) * double(k) / double(kSteps);
}

// Box–Muller transform, using only the cosine half, so each value costs two draws, u1 before u2.
// The lower limit of 0.0001 keeps the logarithm finite and bounds the result at about ±4.29; u1 =
// 0.5 with u2 = 0 gives about 1.18.
float SupertonicEngine::normal() {
    const double u1 = uniform(0.0001, 1.0);
    const double u2 = uniform(0.0, 1.0);
    return float(std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2));
}

Result<std::vector<float>> SupertonicEngine::infer(const std::string& chunkText, const SupertonicSettings& settings,
                                                   const Style& style, const CancellationToken& token) {
    // Preparation follows chunking, so the tags and expansions such as “@” to “ at ” can take the
    // sequence past maxChunkLength.
    const QString prepared = QString::fromStdString(preprocess(chunkText, settings.language));
    const QList<uint> scalars = prepared.toUcs4();
    const auto n = std::int64_t(scalars.size());
    if (n == 0) return std::vector<float>();

    // The table is indexed by code point, not UTF-16 unit; code points beyond its end get -1.
    std::vector<std::int64_t> ids(scalars.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const char32_t v = scalars[qsizetype(i)];
        ids[i] = v < indexer_.size() ? indexer_[v] : -1;
    }
    // The graphs take batches, here of one. A single sequence needs no padding, so its mask is all
    // ones.
    const std::int64_t idsShape[] = {1, n};
    const std::int64_t maskShape[] = {1, 1, n};
    auto textIds = runtime_.tensor(std::span<const std::int64_t>(ids), idsShape);
    if (!textIds) return std::unexpected(textIds.error());
    const std::vector<float> ones(ids.size(), 1.0f);
    auto textMask = runtime_.tensor(std::span<const float>(ones), maskShape);
    if (!textMask) return std::unexpected(textMask.error());

    using Input = onnx::Runtime::Input;
    const auto cancelled = [&] { return token.isCancelled(); };
    // Each graph run goes through here, which makes the token's check happen before every one of
    // them, including each denoising step. A run already under way is not interrupted by this
    // check. The returned pointer can be null, so callers must test it or pass it to floats.
    const auto run = [&](onnx::OrtSession& session, std::initializer_list<Input> inputs,
                         const char* output) -> Result<onnx::ValuePtr> {
        if (cancelled()) return std::unexpected(Cancelled{});
        const char* names[] = {output};
        auto outputs = runtime_.run(session, std::span<const Input>(inputs.begin(), inputs.size()), names);
        if (!outputs) return std::unexpected(outputs.error());
        return std::move(outputs->front());
    };

    auto durationOut = run(*durationPredictor_,
                           {{"text_ids", textIds->value.get()}, {"style_dp", style.dp.value.get()},
                            {"text_mask", textMask->value.get()}},
                           "duration");
    if (!durationOut) return std::unexpected(durationOut.error());
    auto durationValues = floats(durationOut->get());
    if (!durationValues) return std::unexpected(durationValues.error());
    // A missing prediction counts as zero. Speed divides the time: 6 s at speed 1.5 becomes 4 s.
    // The test is written as !(duration > 0) so that NaN also ends here with no samples, which
    // duration <= 0 would let through.
    const float d = durationValues->empty() ? 0.0f : durationValues->front();
    const float speed = float(std::clamp(settings.speed, 0.5, 2.0));
    const float duration = d / speed;
    if (!(duration > 0)) return std::vector<float>();
    // An infinite or absurd prediction would make the sample count undefined
    // or ask for memory without end: a damaged model, not speech.
    if (!std::isfinite(duration) || duration > maxChunkSeconds)
        return modelError("the model predicted an impossible duration");

    auto textEmb = run(*textEncoder_,
                       {{"text_ids", textIds->value.get()}, {"style_ttl", style.ttl.value.get()},
                        {"text_mask", textMask->value.get()}},
                       "text_emb");
    if (!textEmb) return std::unexpected(textEmb.error());
    // This value is handed on to the estimator as it is and never passes through floats, so its
    // null check has to stand here.
    if (!*textEmb) return modelError("missing text embedding");

    // The length is rounded up to whole latent frames. With a rate of 44100, base size 512 and
    // factor 6, 2 s is 88200 samples and a frame covers 3072, so (88200 + 3071) / 3072 gives 29
    // frames. A duration under one sample gives 0, raised to 1 so that no tensor is empty.
    const auto wavLength = std::int64_t(duration * float(config_.sampleRate));
    const std::int64_t chunkSize = config_.baseChunkSize * config_.chunkCompressFactor;
    const std::int64_t latentLength = std::max<std::int64_t>(1, (wavLength + chunkSize - 1) / chunkSize);
    const std::int64_t channels = config_.latentDim * config_.chunkCompressFactor;
    // Division tests the product without computing it. A size that passes may still be more than
    // memory holds; the vector then throws and synthesize reports it.
    if (latentLength > std::numeric_limits<std::int64_t>::max() / channels)
        return std::unexpected(AudioBuffersFailure::allocation);

    std::vector<float> latent(std::size_t(channels * latentLength));
    for (float& v : latent) v = normal();

    const std::int64_t latentShape[] = {1, channels, latentLength};
    const std::int64_t latentMaskShape[] = {1, 1, latentLength};
    const std::int64_t stepShape[] = {1};
    const std::vector<float> latentOnes(std::size_t(latentLength), 1.0f);
    auto latentMask = runtime_.tensor(std::span<const float>(latentOnes), latentMaskShape);
    if (!latentMask) return std::unexpected(latentMask.error());
    // At least one step always runs, so the vocoder never receives the raw noise.
    const int steps = std::clamp(settings.steps, 1, 32);
    const float total[] = {float(steps)};
    auto totalStep = runtime_.tensor(std::span<const float>(total), stepShape);
    if (!totalStep) return std::unexpected(totalStep.error());

    // The estimator is told the step's index and the fixed total: with 4 steps it sees 0, 1, 2 and
    // 3 of 4. Each round feeds it the previous round's output, so the input tensor is built anew,
    // while the text, style and masks stay the same.
    for (int i = 0; i < steps; ++i) {
        const float current[] = {float(i)};
        auto currentStep = runtime_.tensor(std::span<const float>(current), stepShape);
        if (!currentStep) return std::unexpected(currentStep.error());
        auto noisy = runtime_.tensor(std::span<const float>(latent), latentShape);
        if (!noisy) return std::unexpected(noisy.error());
        auto denoised = run(*vectorEstimator_,
                            {{"noisy_latent", noisy->value.get()},
                             {"text_emb", textEmb->get()},
                             {"style_ttl", style.ttl.value.get()},
                             {"latent_mask", latentMask->value.get()},
                             {"text_mask", textMask->value.get()},
                             {"current_step", currentStep->value.get()},
                             {"total_step", totalStep->value.get()}},
                            "denoised_latent");
        if (!denoised) return std::unexpected(denoised.error());
        auto values = floats(denoised->get());
        if (!values) return std::unexpected(values.error());
        latent = std::move(*values);
    }

    auto finalLatent = runtime_.tensor(std::span<const float>(latent), latentShape);
    if (!finalLatent) return std::unexpected(finalLatent.error());
    auto wav = run(*vocoder_, {{"latent", finalLatent->value.get()}}, "wav_tts");
    if (!wav) return std::unexpected(wav.error());
    auto samples = floats(wav->get());
    if (!samples) return std::unexpected(samples.error());
    // The frame count was rounded up, so the vocoder can return more than the predicted time: 29
    // frames of 3072 span 89088 samples, of which 88200 are kept. Shorter output is left as it is,
    // not padded.
    if (std::int64_t(samples->size()) > wavLength) samples->resize(std::size_t(wavLength));
    return std::move(*samples);
}

} // namespace qf::announcer
