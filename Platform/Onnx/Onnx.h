#pragma once
// ONNX Runtime, loaded at run time: the library is found beside the
// installed program, in the build, or on the system path, and is never
// unloaded. Handles are owned by unique_ptrs that release them; a failing
// status becomes a qf::Error with ONNX Runtime's code and its message
// unchanged. Any thread; a session is used by one thread at a time.
#include "Core/Error.h"
#include "Onnx/OrtApi.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qf::onnx {

template <class T>
struct Releaser {
    void (*release)(T*) = nullptr;
    void operator()(T* p) const {
        if (p && release) release(p);
    }
};
using EnvPtr = std::unique_ptr<OrtEnv, Releaser<OrtEnv>>;
using SessionOptionsPtr = std::unique_ptr<OrtSessionOptions, Releaser<OrtSessionOptions>>;
using SessionPtr = std::unique_ptr<OrtSession, Releaser<OrtSession>>;
using ValuePtr = std::unique_ptr<OrtValue, Releaser<OrtValue>>;

// A tensor over a buffer it owns: ONNX Runtime borrows the vector's storage,
// which lives as long as the value (declared first, so destroyed last).
struct Tensor {
    std::vector<std::byte> storage;
    ValuePtr value;
};

// The calls the local voice engine makes, on one table of entry points.
class Runtime {
public:
    // The loaded runtime's entry points, or why it could not be loaded (the
    // loader's text, or "ONNX Runtime is too old (API 16 not offered)").
    // Loaded on the first call.
    static const std::expected<const Api*, std::string>& instance();

    explicit Runtime(const Api& api) : api_(&api) {}
    const Api& api() const { return *api_; }

    Result<EnvPtr> createEnv(const char* logId) const;
    // Intra-op threads as given; no execution provider, nothing else changed.
    Result<SessionOptionsPtr> createSessionOptions(int intraOpThreads) const;
    Result<SessionPtr> createSession(const OrtEnv& env, const std::string& path,
                                     const OrtSessionOptions& options) const;

    // The values are copied into the tensor's own buffer.
    Result<Tensor> tensor(std::span<const float> values, std::span<const std::int64_t> shape) const;
    Result<Tensor> tensor(std::span<const std::int64_t> values, std::span<const std::int64_t> shape) const;

    struct Input {
        const char* name;
        const OrtValue* value;
    };
    // One output per requested name, in that order (null where the runtime
    // gave none).
    Result<std::vector<ValuePtr>> run(OrtSession& session, std::span<const Input> inputs,
                                      std::span<const char* const> outputNames) const;

    // The tensor's raw data read as consecutive floats (byte length ÷ 4,
    // whatever its element type).
    Result<std::vector<float>> floats(OrtValue& value) const;

    // Turns a status into an error and releases it; success for null.
    Result<void> check(OrtStatus* status) const;

private:
    Result<Tensor> makeTensor(const void* data, std::size_t bytes, std::span<const std::int64_t> shape,
                              int elementType) const;
    const Api* api_;
};

} // namespace qf::onnx
