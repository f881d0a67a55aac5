#pragma once
// Why a file could not be analysed. Only decoding fails (or the caller gave
// up on it); a stage that finds nothing gives an absent value instead.
#include <string>

namespace qf {

struct AnalysisError {
    enum class Code { unreadable, tooShort, cancelled };

    Code code;
    std::string reason; // unreadable only: what went wrong, as the decoder said it

    static AnalysisError unreadable(std::string reason) { return {Code::unreadable, std::move(reason)}; }
    static AnalysisError tooShort() { return {Code::tooShort, {}}; }
    // The caller stopped it (the app is closing): nothing to store.
    static AnalysisError cancelled() { return {Code::cancelled, {}}; }

    // The user-facing text.
    std::string description() const {
        if (code == Code::cancelled) return "Analysis cancelled";
        return code == Code::unreadable ? "Couldn\u2019t read audio: " + reason : "Too short to analyze";
    }

    bool operator==(const AnalysisError&) const = default;
};

} // namespace qf
