// The JSON reader on any bytes: a document it accepts writes back, and the
// written text reads as the same value and writes as the same text.
#include "Analysis/Json.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Every accessor on every node, as callers use them.
void visit(const qf::json::Value& v, int depth) {
    QF_FUZZ_CHECK(depth <= qf::json::maxDepth + 1);
    (void)v.boolean();
    (void)v.number();
    (void)v.integer();
    (void)v.string();
    if (auto* a = v.array())
        for (const auto& e : *a) visit(e, depth + 1);
    if (auto* o = v.object()) {
        for (const auto& m : *o) {
            QF_FUZZ_CHECK(v.find(m.key) != nullptr);
            (void)qf::json::getInteger(v, m.key);
            (void)qf::json::getString(v, m.key);
            visit(m.value, depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = qf::json::parse(text);
    if (!doc) return 0;
    visit(*doc, 0);
    auto written = qf::json::write(*doc);
    QF_FUZZ_CHECK(written.has_value()); // whatever reads is valid UTF-8 with finite numbers
    auto again = qf::json::parse(*written);
    QF_FUZZ_CHECK(again.has_value());
    QF_FUZZ_CHECK(*again == *doc);
    auto rewritten = qf::json::write(*again);
    QF_FUZZ_CHECK(rewritten && *rewritten == *written);
    return 0;
}
