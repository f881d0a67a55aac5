#pragma once
// The local voice model: four ONNX graphs (duration predictor, text encoder,
// vector estimator, vocoder), a character table, the model's constants and
// the voice styles, turning text into mono samples at the model's rate.
// Text is cut into chunks of at most 300 graphemes, each prepared and tagged
// with its language, timed by the predictor, denoised step by step from
// random noise and voiced; chunks are joined with 0.3 s of silence.
//
// One thread at a time: the worker (SupertonicSpeech) serialises its calls,
// and a caller with an engine of its own keeps it on one task. Loading and
// synthesis are slow and never run on the main thread.
#include "Announcer/AnnouncerError.h"
#include "Announcer/SupertonicSettings.h"
#include "Onnx/Onnx.h"
#include "Tasks/Tasks.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qf::announcer {

// What the worker asks of an engine; tests stand in their own.
class SupertonicVoiceEngine {
public:
    virtual ~SupertonicVoiceEngine() = default;
    virtual int sampleRate() const = 0;
    // `text` is UTF-8. Mono samples at sampleRate(); empty for blank text or
    // a chunk predicted to last no time. Cancelled when the token is
    // cancelled before a graph run.
    virtual Result<std::vector<float>> synthesize(std::string_view text, const SupertonicSettings& settings,
                                                  const CancellationToken& token) = 0;
};

class SupertonicEngine final : public SupertonicVoiceEngine {
public:
    struct Config {
        std::int64_t sampleRate = 0;          // "ae" → "sample_rate"
        std::int64_t baseChunkSize = 0;       // "ae" → "base_chunk_size"
        std::int64_t chunkCompressFactor = 0; // "ttl" → "chunk_compress_factor"
        std::int64_t latentDim = 0;           // "ttl" → "latent_dim"
    };

    static constexpr int maxChunkLength = 300;
    static constexpr double chunkSilenceSeconds = 0.3;
    // Longer than any chunk speaks: a prediction past it is a damaged model,
    // not speech, and would ask for memory without end.
    static constexpr float maxChunkSeconds = 600;

    // Loads the model folder: the configuration, the character table and
    // the four graphs (voice styles on first use). Every failure is
    // SupertonicError::model with its description. `api` replaces the loaded
    // runtime's entry points (tests).
    static Result<std::unique_ptr<SupertonicEngine>> load(const std::filesystem::path& directory,
                                                          const onnx::Api* api = nullptr);

    int sampleRate() const override { return int(config_.sampleRate); }
    const Config& config() const { return config_; }
    const std::filesystem::path& directory() const { return directory_; }
    // The intra-op threads the sessions were given: processors − 1 within 1…8.
    static int intraOpThreads();

    Result<std::vector<float>> synthesize(std::string_view text, const SupertonicSettings& settings,
                                          const CancellationToken& token = CancellationToken()) override;

    // The chunking rule: trimmed, at most maxLength graphemes a chunk where
    // the text allows, split at sentence ends, then at spaces; words are
    // never cut. UTF-8 in and out.
    static std::vector<std::string> chunk(std::string_view text, int maxLength = maxChunkLength);
    // The text as the model reads it: decomposed, emoji dropped, punctuation
    // simplified, ended with a period where needed, in "<lang>…</lang>".
    static std::string preprocess(std::string_view text, std::string_view language);

    // The decoders of the folder's files, pure (also fed by the fuzz target).
    // tts.json: the four constants within the bounds above, else
    // SupertonicError::model with the reason.
    static Result<Config> decodeConfig(std::string_view text);
    // unicode_indexer.json: an array of whole numbers.
    static Result<std::vector<std::int64_t>> decodeIndexer(std::string_view text);
    struct StyleComponent {
        std::vector<float> values;
        std::vector<std::int64_t> shape; // by the model's rule, never negative, product at most 2^31
    };
    struct StyleData {
        StyleComponent ttl;
        StyleComponent dp;
    };
    // A voice style file; nothing when it does not decode.
    static std::optional<StyleData> decodeStyle(std::string_view text);

    // The noise's uniform draws: each call gives k in 0…2^24. The default
    // draws from a generator seeded from the system's random source.
    using UniformSource = std::function<std::uint32_t()>;
    void setUniformSourceForTesting(UniformSource source) { uniform_ = std::move(source); }

private:
    struct Style {
        onnx::Tensor ttl;
        onnx::Tensor dp;
    };

    explicit SupertonicEngine(const onnx::Api& api) : runtime_(api) {}
    Result<const Style*> loadStyle(const std::string& id);
    Result<std::vector<float>> infer(const std::string& chunk, const SupertonicSettings& settings, const Style& style,
                                     const CancellationToken& token);
    Result<std::vector<float>> floats(onnx::OrtValue* value) const;
    float normal();
    double uniform(double lower, double upper);

    onnx::Runtime runtime_;
    onnx::EnvPtr env_;
    onnx::SessionOptionsPtr options_;
    onnx::SessionPtr durationPredictor_;
    onnx::SessionPtr textEncoder_;
    onnx::SessionPtr vectorEstimator_;
    onnx::SessionPtr vocoder_;
    std::vector<std::int64_t> indexer_;
    Config config_;
    std::filesystem::path directory_;
    std::map<std::string, Style, std::less<>> styles_;
    std::mt19937_64 random_;
    UniformSource uniform_;
};

} // namespace qf::announcer
