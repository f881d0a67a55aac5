/*
 * Builds a complete, tiny voice model on disk, so that the engine can be run with results a test
 * can work out by hand. Each network is filled in as a plain Graph value, turned into ONNX
 * protobuf bytes by serialize and written under the caller's folder by writeFile. The protobuf
 * helpers only append to a string, so a nested message is finished in a string of its own and then
 * added as one length-prefixed field. Nodes are stored in the order they were pushed, and ONNX
 * wants a producer before its consumers. The closing macro guards tests that need the ONNX
 * Runtime.
 */
#pragma once
// A tiny local voice model whose every output is known in closed form, built
// in the test: four ONNX graphs (opset 13, IR 8) written with a small
// protobuf writer of our own, the configuration, the character table and ten
// voice styles. Never the real model.
//
//   tts.json: sample rate 8000, base chunk 2, compress factor 2, latent dim 2
//             (so K = 4 channels and a chunk size of 4 samples);
//   indexer:  0–127 map to themselves;
//   duration = factor × ReduceSum(text_mask)      (factor 0.1 by default);
//   text_emb = text_mask;
//   denoised_latent = current_step + 1            (or the noise passed through);
//   wav_tts  = reshape(transpose(latent, [0, 2, 1]), [1, −1]).
// Every other input is used as 0 × its sum, so each input the engine names
// must exist.
#include "Core/Process.h"
#include "Onnx/Onnx.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qf::test {

namespace onnxproto {

// Writes seven bits per byte, lowest first, with the top bit set on every byte but the last: 300
// becomes AC 02. The cast to char drops the higher bits that v still carries. Zero skips the loop
// and still gives one byte.
inline void varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += char(v | 0x80);
        v >>= 7;
    }
    out += char(v);
}
// A key holds the field number above three bits of wire type: 0 for a varint, 2 for
// length-prefixed bytes, 5 for four fixed bytes. Field 7 with wire type 2 is 7 × 8 + 2 = 58. Field
// 20 with wire type 0 is 160, which needs two bytes, so the key itself goes through varint.
inline void key(std::string& out, int field, int wire) { varint(out, std::uint64_t(field) << 3 | std::uint64_t(wire)); }
// Strings and nested messages look the same on the wire, so this serves both. The length is
// written ahead of the content, so b must be complete before it is passed in.
inline void bytes(std::string& out, int field, const std::string& b) {
    key(out, field, 2);
    varint(out, b.size());
    out += b;
}
// A negative value goes out as its 64-bit two's complement pattern, which is what protobuf expects
// of an int64, and takes ten bytes.
inline void integer(std::string& out, int field, std::int64_t v) {
    key(out, field, 0);
    varint(out, std::uint64_t(v));
}
inline void fixed32(std::string& out, int field, float f) {
    key(out, field, 5);
    char b[4];
    std::memcpy(b, &f, 4);
    out.append(b, 4);
}

// The type decides which value is written: i for Int, ints for Ints. The other one is ignored by
// serialize.
struct Attribute {
    std::string name;
    enum { Int, Ints } type = Int;
    std::int64_t i = 0;
    std::vector<std::int64_t> ints;
};
// Nodes are joined by name alone: an input refers to a graph input, a constant or an earlier
// node's output with the same spelling.
struct Node {
    std::string op;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<Attribute> attributes;
};
struct Constant {
    std::string name;
    int elementType = 1; // 1 float, 7 int64
    std::vector<std::int64_t> dims;
    // The values as little-endian bytes. The length must be the product of dims times the element
    // size, and empty dims mean one value.
    std::string raw;
};
struct Graph {
    std::vector<Node> nodes;
    std::vector<Constant> constants;
    std::vector<std::pair<std::string, int>> inputs;  // name, element type
    std::vector<std::pair<std::string, int>> outputs; // name, element type
};

// Nests the element type inside a tensor type inside the named value. No shape is given, so the
// graphs take text and latents of any length.
inline std::string valueInfo(const std::string& name, int elementType) {
    std::string tensor;
    integer(tensor, 1, elementType);
    std::string type;
    bytes(type, 1, tensor);
    std::string info;
    bytes(info, 1, name);
    bytes(info, 2, type);
    return info;
}

// Packs the graph from the inside out. The bare numbers are the field numbers of the ONNX schema,
// so changing one moves the data to another field or makes the file unreadable.
inline std::string serialize(const Graph& g) {
    std::string graph;
    int index = 0;
    for (const auto& n : g.nodes) {
        std::string node;
        for (const auto& i : n.inputs) bytes(node, 1, i);
        for (const auto& o : n.outputs) bytes(node, 2, o);
        // The running index keeps node names distinct (n0, n1, …), whatever operators repeat.
        bytes(node, 3, "n" + std::to_string(index++));
        bytes(node, 4, n.op);
        for (const auto& a : n.attributes) {
            std::string attr;
            bytes(attr, 1, a.name);
            if (a.type == Attribute::Int) {
                integer(attr, 3, a.i);
                // Field 20 states the attribute's kind, 2 for INT and 7 for INTS, and has to agree
                // with the value field written beside it.
                integer(attr, 20, 2);
            } else {
                // A repeated field is written as one key and value per element, so {0, 2, 1} gives
                // three entries in that order.
                for (auto v : a.ints) integer(attr, 8, v);
                integer(attr, 20, 7);
            }
            bytes(node, 5, attr);
        }
        bytes(graph, 1, node);
    }
    bytes(graph, 2, "fixture");
    for (const auto& c : g.constants) {
        std::string t;
        for (auto d : c.dims) integer(t, 1, d);
        integer(t, 2, c.elementType);
        bytes(t, 8, c.name);
        bytes(t, 9, c.raw);
        bytes(graph, 5, t);
    }
    for (const auto& [name, type] : g.inputs) bytes(graph, 11, valueInfo(name, type));
    for (const auto& [name, type] : g.outputs) bytes(graph, 12, valueInfo(name, type));

    std::string model;
    integer(model, 1, 8);
    bytes(model, 2, "quillfen-tests");
    bytes(model, 7, graph);
    std::string opset;
    bytes(opset, 1, "");
    integer(opset, 2, 13);
    bytes(model, 8, opset);
    return model;
}

// Empty dims make this a rank-0 tensor, which broadcasts against any shape without changing it.
// The bytes are copied as they lie in memory, which is the order ONNX wants on a little-endian
// host.
inline Constant scalar(const std::string& name, float v) {
    Constant c{name, 1, {}, std::string(4, '\0')};
    std::memcpy(c.raw.data(), &v, 4);
    return c;
}
// A one-dimensional tensor with eight bytes per value: {1, -1} gives dims {2} and 16 bytes, the
// form Reshape takes its target shape in.
inline Constant int64s(const std::string& name, const std::vector<std::int64_t>& values) {
    Constant c{name, 7, {std::int64_t(values.size())}, std::string(values.size() * 8, '\0')};
    std::memcpy(c.raw.data(), values.data(), c.raw.size());
    return c;
}

// Adds "<out> = 0 × (the sum of every input named)", for inputs a graph must
// take but not use.
inline void zeroOf(Graph& g, const std::vector<std::string>& inputs, const std::string& out, bool castFirst = false) {
    // The name of the running total. For inputs a, b, c it goes a_sum, b_sum_acc, c_sum_acc, and
    // the last is multiplied by zero. At least one input is needed, or that product has no left
    // operand.
    std::string total;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string source = inputs[i];
        // Add takes operands of one type only, so the int64 text_ids must become float (type 1)
        // before summing. Only the first input is cast, so callers list it first.
        if (castFirst && i == 0) {
            g.nodes.push_back({"Cast", {source}, {source + "_f"}, {{"to", Attribute::Int, 1, {}}}});
            source += "_f";
        }
        const std::string sum = inputs[i] + "_sum";
        // With no axes given, ReduceSum runs over all of them, and keepdims 0 leaves a scalar. So
        // inputs of different shapes can be added up, and the result can be added to any tensor
        // without altering its shape.
        g.nodes.push_back({"ReduceSum", {source}, {sum}, {{"keepdims", Attribute::Int, 0, {}}}});
        if (total.empty()) {
            total = sum;
        } else {
            g.nodes.push_back({"Add", {total, sum}, {sum + "_acc"}, {}});
            total = sum + "_acc";
        }
    }
    // The constant has a fixed name, so call this once per graph; a second call would define it
    // twice. The estimator graph also multiplies by this same constant.
    g.constants.push_back(scalar("zero", 0.0f));
    g.nodes.push_back({"Mul", {total, "zero"}, {out}, {}});
}

} // namespace onnxproto

struct SupertonicFixtureOptions {
    float durationFactor = 0.1f;      // 0 and 1e30 in the variants
    bool passNoiseThrough = false;    // the estimator returns its noisy input
    std::string vocoderOutput = "wav_tts";
    bool damagedEstimator = false;    // vector_estimator.onnx cut to its first 100 bytes
};

// Creates missing parent folders first, since a stream can't. Binary mode keeps newline
// translation out of the graph bytes, and the temporary stream is closed by the end of the
// statement, so the file can be read at once.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Writes the model folder into `dir`.
inline void writeSupertonicFixture(const std::filesystem::path& dir, const SupertonicFixtureOptions& o = {}) {
    using namespace onnxproto;
    const auto onnx = dir / "onnx";
    writeFile(onnx / "tts.json",
              R"({"ae":{"sample_rate":8000,"base_chunk_size":2},"ttl":{"chunk_compress_factor":2,"latent_dim":2}})");
    std::string indexer = "[";
    // The position in the array is the character code and the entry is its id, so with 128 entries
    // 'A' (65) maps to 65.
    for (int i = 0; i < 128; ++i) indexer += (i ? "," : "") + std::to_string(i);
    writeFile(onnx / "unicode_indexer.json", indexer + "]");

    {
        Graph g;
        g.inputs = {{"text_ids", 7}, {"style_dp", 1}, {"text_mask", 1}};
        g.outputs = {{"duration", 1}};
        zeroOf(g, {"text_ids", "style_dp"}, "unused", true);
        // Sums the whole mask to one scalar, so a mask with 14 ones gives 14 × 0.1 = 1.4 seconds
        // at the default factor.
        g.nodes.push_back({"ReduceSum", {"text_mask"}, {"length"}, {{"keepdims", Attribute::Int, 0, {}}}});
        g.constants.push_back(scalar("factor", o.durationFactor));
        g.nodes.push_back({"Mul", {"length", "factor"}, {"scaled"}, {}});
        g.nodes.push_back({"Add", {"scaled", "unused"}, {"duration"}, {}});
        writeFile(onnx / "duration_predictor.onnx", serialize(g));
    }
    {
        Graph g;
        g.inputs = {{"text_ids", 7}, {"style_ttl", 1}, {"text_mask", 1}};
        g.outputs = {{"text_emb", 1}};
        zeroOf(g, {"text_ids", "style_ttl"}, "unused", true);
        // The zero term leaves the values and the shape of the mask as they were; it is there only
        // to tie the other two inputs to the output.
        g.nodes.push_back({"Add", {"text_mask", "unused"}, {"text_emb"}, {}});
        writeFile(onnx / "text_encoder.onnx", serialize(g));
    }
    {
        Graph g;
        g.inputs = {{"noisy_latent", 1}, {"text_emb", 1},     {"style_ttl", 1}, {"latent_mask", 1},
                    {"text_mask", 1},    {"current_step", 1}, {"total_step", 1}};
        g.outputs = {{"denoised_latent", 1}};
        if (o.passNoiseThrough) {
            // current_step joins the unused inputs here, because this variant's result depends on
            // the noise alone.
            zeroOf(g, {"text_emb", "style_ttl", "latent_mask", "text_mask", "current_step", "total_step"}, "unused");
            g.nodes.push_back({"Add", {"noisy_latent", "unused"}, {"denoised_latent"}, {}});
        } else {
            // current_step is left out of the list because it is used for real below: at step 7
            // every latent value comes out as 8, whatever the noise was.
            zeroOf(g, {"noisy_latent", "text_emb", "style_ttl", "latent_mask", "text_mask", "total_step"}, "unused");
            g.constants.push_back(scalar("one", 1.0f));
            // The noise × 0 keeps the latent's shape [1, K, L].
            g.nodes.push_back({"Mul", {"noisy_latent", "zero"}, {"blank"}, {}});
            g.nodes.push_back({"Add", {"blank", "current_step"}, {"stepped"}, {}});
            g.nodes.push_back({"Add", {"stepped", "one"}, {"next"}, {}});
            g.nodes.push_back({"Add", {"next", "unused"}, {"denoised_latent"}, {}});
        }
        std::string bytes = serialize(g);
        // The file still exists and isn't empty, so it passes for an installed one, but the
        // graph's length prefix promises more bytes than are left and it can't be parsed.
        if (o.damagedEstimator) bytes.resize(100);
        writeFile(onnx / "vector_estimator.onnx", bytes);
    }
    {
        Graph g;
        g.inputs = {{"latent", 1}};
        g.outputs = {{o.vocoderOutput, 1}};
        g.constants.push_back(int64s("flat", {1, -1}));
        // Turns [1, K, L] into [1, L, K], so that flattening puts the K channels of one latent
        // frame side by side. Two frames of channels a to d come out as a0 b0 c0 d0 a1 b1 c1 d1,
        // four samples a frame.
        g.nodes.push_back({"Transpose", {"latent"}, {"frames"}, {{"perm", Attribute::Ints, 0, {0, 2, 1}}}});
        g.nodes.push_back({"Reshape", {"frames", "flat"}, {o.vocoderOutput}, {}});
        writeFile(onnx / "vocoder.onnx", serialize(g));
    }
    // The ten voices share the same numbers, since the graphs multiply the styles by zero. Only
    // the dims have to fit the data.
    for (const char* id : {"M1", "M2", "M3", "M4", "M5", "F1", "F2", "F3", "F4", "F5"})
        writeFile(dir / "voice_styles" / (std::string(id) + ".json"),
                  R"({"style_ttl":{"data":[[[0.1,0.2,0.3,0.4]]],"dims":[1,1,4]},)"
                  R"("style_dp":{"data":[[[0.5,0.6]]],"dims":[1,1,2]}})");
}

} // namespace qf::test

// The runtime comes from scripts/setup. On CI its absence is a failure, so a
// green CI always means the tests on it ran; elsewhere they are skipped
// saying why.
#define QF_REQUIRE_RUNTIME()                                                                                       \
    do {                                                                                                           \
        if (!::qf::onnx::Runtime::instance()) {                                                                              \
            const char* ci = std::getenv("CI");                                                                    \
            if (ci && std::string(ci) == "true")                                                                   \
                FAIL() << "ONNX Runtime is missing: " << ::qf::onnx::Runtime::instance().error();                            \
            GTEST_SKIP() << "ONNX Runtime is missing (run scripts/setup): " << ::qf::onnx::Runtime::instance().error();      \
        }                                                                                                          \
    } while (0)
