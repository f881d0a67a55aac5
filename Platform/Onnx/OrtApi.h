#pragma once
// The few pieces of ONNX Runtime's C interface this program calls, declared
// here because the runtime we ship comes without headers. The function table
// is the runtime's published, append-only ABI; only the slots below are read.
#include <cstddef>
#include <cstdint>

namespace qf::onnx {

struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtTensorTypeAndShapeInfo;

using OrtErrorCode = int;
inline constexpr int kLoggingLevelWarning = 2;
inline constexpr int kElementFloat = 1;
inline constexpr int kElementInt64 = 7;
inline constexpr int kArenaAllocator = 1;
inline constexpr int kMemTypeDefault = 0;
// Every entry point used is offered from this version of the table on.
inline constexpr std::uint32_t kApiVersion = 16;

struct OrtApiBase {
    const void* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};

// The entry points, copied out of the runtime's table by slot. Tests may
// replace one with a wrapper of their own.
struct Api {
    OrtStatus* (*CreateStatus)(OrtErrorCode, const char*) = nullptr;                  // 0
    OrtErrorCode (*GetErrorCode)(const OrtStatus*) = nullptr;                         // 1
    const char* (*GetErrorMessage)(const OrtStatus*) = nullptr;                       // 2
    OrtStatus* (*CreateEnv)(int logLevel, const char* logid, OrtEnv**) = nullptr;     // 3
    OrtStatus* (*CreateSession)(const OrtEnv*, const char* path, const OrtSessionOptions*,
                                OrtSession**) = nullptr;                              // 7
    OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const* inputNames,
                      const OrtValue* const* inputs, std::size_t inputCount, const char* const* outputNames,
                      std::size_t outputCount, OrtValue** outputs) = nullptr;         // 9
    OrtStatus* (*CreateSessionOptions)(OrtSessionOptions**) = nullptr;                // 10
    OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions*, int) = nullptr;            // 24
    OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data, std::size_t bytes,
                                                 const std::int64_t* shape, std::size_t rank, int elementType,
                                                 OrtValue**) = nullptr;               // 49
    OrtStatus* (*GetTensorMutableData)(OrtValue*, void**) = nullptr;                  // 51
    OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, int*) = nullptr; // 60
    OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*, std::size_t*) = nullptr; // 64
    OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo**) = nullptr; // 65
    OrtStatus* (*CreateCpuMemoryInfo)(int allocatorType, int memType, OrtMemoryInfo**) = nullptr; // 69
    void (*ReleaseEnv)(OrtEnv*) = nullptr;                                            // 92
    void (*ReleaseStatus)(OrtStatus*) = nullptr;                                      // 93
    void (*ReleaseMemoryInfo)(OrtMemoryInfo*) = nullptr;                              // 94
    void (*ReleaseSession)(OrtSession*) = nullptr;                                    // 95
    void (*ReleaseValue)(OrtValue*) = nullptr;                                        // 96
    void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*) = nullptr;      // 99
    void (*ReleaseSessionOptions)(OrtSessionOptions*) = nullptr;                      // 100

    const char* version = ""; // GetVersionString()

    // Reads the slots out of the runtime's table.
    static Api fromTable(const void* table, const char* version);
};

} // namespace qf::onnx
