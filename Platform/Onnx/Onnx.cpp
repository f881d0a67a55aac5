/*
 * Loads the ONNX Runtime library at run time and wraps its C function table in owning C++ types.
 * load() opens the library and requests the table for one API version, Api::fromTable() copies
 * entries out by position, and Runtime::instance() keeps the outcome. The Runtime methods call
 * through api_ and hand each returned status to check(), which turns it into an Error. Sessions,
 * tensors and outputs are held by pointers that carry the release function from the same table.
 */
#include "Onnx/Onnx.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>

namespace qf::onnx {

namespace {

// Reads the table as a plain array of pointers: with 8-byte pointers, index 9 lies at byte 72.
// Nothing checks that the entry really has the signature F, so index and member must agree.
template <class F>
void slot(F& target, const void* table, std::size_t index) {
    void* entry;
    std::memcpy(&entry, static_cast<const char*>(table) + index * sizeof(void*), sizeof(void*));
    target = reinterpret_cast<F>(entry);
}

// Follows the Linux link to the running binary. On failure the path is empty and load() leaves out
// the candidate beside the program.
std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// Tries the copy installed with the program, then a build-time copy if one is defined, then the
// bare name, which the dynamic loader looks up in its own search paths. The first that opens is
// the one asked for the API.
std::expected<const Api*, std::string> load() {
    std::vector<std::string> candidates;
    if (auto folder = executableFolder(); !folder.empty())
        candidates.push_back((folder / ".." / "lib" / "quillfen" / "libonnxruntime.so.1").lexically_normal());
#ifdef QF_ONNXRUNTIME_BUILD_COPY
    candidates.push_back(QF_ONNXRUNTIME_BUILD_COPY);
#endif
    candidates.push_back("libonnxruntime.so.1");

    std::string failure;
    void* handle = nullptr;
    for (const auto& name : candidates) {
        const bool isPath = name.find('/') != std::string::npos;
        std::error_code ec;
        if (isPath && !std::filesystem::exists(name, ec)) continue;
        // RTLD_NOW resolves functions at once, so an unresolved one fails here and not in the
        // middle of a later call; RTLD_LOCAL keeps the library's symbols from serving other
        // libraries.
        handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
        // A copy that exists but will not load says more than the system path.
        const char* text = dlerror();
        if (failure.empty() || !isPath) failure = text ? text : "libonnxruntime.so.1 could not be loaded";
    }
    if (!handle) return std::unexpected(failure);

    using GetApiBase = const OrtApiBase* (*)();
    auto getBase = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
    const OrtApiBase* base = getBase ? getBase() : nullptr;
    // GetApi returns null for a version the library does not offer. A library without
    // OrtGetApiBase leaves base null and ends in the same error.
    const void* table = base ? base->GetApi(kApiVersion) : nullptr;
    if (!table) return std::unexpected(std::string("ONNX Runtime is too old (API 16 not offered)"));
    // Static, because callers keep the returned pointer. The handle is never closed, so the copied
    // function pointers stay valid for the process.
    static Api api = Api::fromTable(table, base->GetVersionString());
    return &api;
}

} // namespace

// The runtime adds new functions at the end of its table, so these positions also hold in newer
// libraries. A new entry needs its exact position and a member of the matching type.
Api Api::fromTable(const void* table, const char* version) {
    Api a;
    slot(a.CreateStatus, table, 0);
    slot(a.GetErrorCode, table, 1);
    slot(a.GetErrorMessage, table, 2);
    slot(a.CreateEnv, table, 3);
    slot(a.CreateSession, table, 7);
    slot(a.Run, table, 9);
    slot(a.CreateSessionOptions, table, 10);
    slot(a.SetIntraOpNumThreads, table, 24);
    slot(a.CreateTensorWithDataAsOrtValue, table, 49);
    slot(a.GetTensorMutableData, table, 51);
    slot(a.GetTensorElementType, table, 60);
    slot(a.GetTensorShapeElementCount, table, 64);
    slot(a.GetTensorTypeAndShape, table, 65);
    slot(a.CreateCpuMemoryInfo, table, 69);
    slot(a.ReleaseEnv, table, 92);
    slot(a.ReleaseStatus, table, 93);
    slot(a.ReleaseMemoryInfo, table, 94);
    slot(a.ReleaseSession, table, 95);
    slot(a.ReleaseValue, table, 96);
    slot(a.ReleaseTensorTypeAndShapeInfo, table, 99);
    slot(a.ReleaseSessionOptions, table, 100);
    a.version = version ? version : "";
    return a;
}

// The load runs once, even with several threads calling; a failure is kept as well and not
// retried.
const std::expected<const Api*, std::string>& Runtime::instance() {
    static const std::expected<const Api*, std::string> loaded = load();
    return loaded;
}

Result<void> Runtime::check(OrtStatus* status) const {
    if (!status) return {};
    const char* message = api_->GetErrorMessage(status);
    // The message belongs to the status, so it is copied into the Error before the status is
    // released.
    Error e{api_->GetErrorCode(status), message ? message : "", "ONNX Runtime"};
    api_->ReleaseStatus(status);
    return std::unexpected(std::move(e));
}

Result<EnvPtr> Runtime::createEnv(const char* logId) const {
    OrtEnv* env = nullptr;
    if (auto r = check(api_->CreateEnv(kLoggingLevelWarning, logId, &env)); !r) return std::unexpected(r.error());
    return EnvPtr(env, {api_->ReleaseEnv});
}

Result<SessionOptionsPtr> Runtime::createSessionOptions(int intraOpThreads) const {
    OrtSessionOptions* raw = nullptr;
    if (auto r = check(api_->CreateSessionOptions(&raw)); !r) return std::unexpected(r.error());
    // Takes ownership before the next call, so the options are freed if setting the thread count
    // fails.
    SessionOptionsPtr options(raw, {api_->ReleaseSessionOptions});
    if (auto r = check(api_->SetIntraOpNumThreads(raw, intraOpThreads)); !r) return std::unexpected(r.error());
    return options;
}

Result<SessionPtr> Runtime::createSession(const OrtEnv& env, const std::string& path,
                                          const OrtSessionOptions& options) const {
    OrtSession* session = nullptr;
    if (auto r = check(api_->CreateSession(&env, path.c_str(), &options, &session)); !r)
        return std::unexpected(r.error());
    return SessionPtr(session, {api_->ReleaseSession});
}

Result<Tensor> Runtime::makeTensor(const void* data, std::size_t bytes, std::span<const std::int64_t> shape,
                                   int elementType) const {
    // One CPU memory description per table, kept for the process (as the runtime is).
    static std::mutex mutex;
    // Keyed by table, so that a description made through one Api is not used with another.
    static std::vector<std::pair<const Api*, OrtMemoryInfo*>> infos;
    OrtMemoryInfo* info = nullptr;
    {
        // Held during creation too, so two threads arriving first cannot each make one.
        std::lock_guard lock(mutex);
        for (auto& [a, i] : infos)
            if (a == api_) info = i;
        if (!info) {
            if (auto r = check(api_->CreateCpuMemoryInfo(kArenaAllocator, kMemTypeDefault, &info)); !r)
                return std::unexpected(r.error());
            infos.emplace_back(api_, info);
        }
    }
    Tensor t;
    // The value created below does not copy the data but points into this buffer. The buffer
    // therefore gets its full size first, and must stay allocated and unresized for as long as the
    // value is used.
    t.storage.resize(bytes);
    if (bytes) std::memcpy(t.storage.data(), data, bytes);
    OrtValue* value = nullptr;
    if (auto r = check(api_->CreateTensorWithDataAsOrtValue(info, t.storage.data(), bytes, shape.data(), shape.size(),
                                                            elementType, &value));
        !r)
        return std::unexpected(r.error());
    t.value = ValuePtr(value, {api_->ReleaseValue});
    return t;
}

Result<Tensor> Runtime::tensor(std::span<const float> values, std::span<const std::int64_t> shape) const {
    return makeTensor(values.data(), values.size_bytes(), shape, kElementFloat);
}

Result<Tensor> Runtime::tensor(std::span<const std::int64_t> values, std::span<const std::int64_t> shape) const {
    return makeTensor(values.data(), values.size_bytes(), shape, kElementInt64);
}

Result<std::vector<ValuePtr>> Runtime::run(OrtSession& session, std::span<const Input> inputs,
                                           std::span<const char* const> outputNames) const {
    std::vector<const char*> names;
    std::vector<const OrtValue*> values;
    names.reserve(inputs.size());
    values.reserve(inputs.size());
    for (const auto& in : inputs) {
        names.push_back(in.name);
        values.push_back(in.value);
    }
    // Null entries make Run allocate the outputs itself; they come back in the order of
    // outputNames.
    std::vector<OrtValue*> raw(outputNames.size(), nullptr);
    if (auto r = check(api_->Run(&session, nullptr, names.data(), values.data(), values.size(), outputNames.data(),
                                 outputNames.size(), raw.data()));
        !r) {
        // These have no owner yet, so whatever a failed run left behind is released by hand.
        for (OrtValue* v : raw)
            if (v) api_->ReleaseValue(v);
        return std::unexpected(r.error());
    }
    std::vector<ValuePtr> outputs;
    outputs.reserve(raw.size());
    for (OrtValue* v : raw) outputs.emplace_back(v, Releaser<OrtValue>{api_->ReleaseValue});
    return outputs;
}

namespace {
std::size_t elementBytes(int type) {
    switch (type) {
    case 2: case 3: case 9: return 1;            // uint8, int8, bool
    case 4: case 5: case 10: case 16: return 2;  // uint16, int16, float16, bfloat16
    case 1: case 6: case 12: return 4;           // float, int32, uint32
    case 7: case 11: case 13: case 14: return 8; // int64, double, uint64, complex64
    case 15: return 16;                          // complex128
    default: return 0;                           // strings and the rest hold no flat data
    }
}
} // namespace

// Copies raw bytes without converting them: 3 int64 elements are 24 bytes and come out as 6 floats
// holding their bits, while 3 float16 elements are 6 bytes and give one float, the last 2 bytes
// left out. A type of size 0 gives an empty vector, not an error.
Result<std::vector<float>> Runtime::floats(OrtValue& value) const {
    OrtTensorTypeAndShapeInfo* rawInfo = nullptr;
    if (auto r = check(api_->GetTensorTypeAndShape(&value, &rawInfo)); !r) return std::unexpected(r.error());
    std::unique_ptr<OrtTensorTypeAndShapeInfo, Releaser<OrtTensorTypeAndShapeInfo>> info(
        rawInfo, {api_->ReleaseTensorTypeAndShapeInfo});
    int type = 0;
    std::size_t count = 0;
    if (auto r = check(api_->GetTensorElementType(rawInfo, &type)); !r) return std::unexpected(r.error());
    if (auto r = check(api_->GetTensorShapeElementCount(rawInfo, &count)); !r) return std::unexpected(r.error());
    void* data = nullptr;
    if (auto r = check(api_->GetTensorMutableData(&value, &data)); !r) return std::unexpected(r.error());
    const std::size_t bytes = count * elementBytes(type);
    std::vector<float> out(data ? bytes / sizeof(float) : 0);
    if (!out.empty()) std::memcpy(out.data(), data, out.size() * sizeof(float));
    return out;
}

} // namespace qf::onnx
