#pragma once
// Why a file could not be analysed. Only decoding fails; a stage that finds
// nothing gives an absent value instead.
#include <string>

namespace qf {

struct AnalysisError {
    enum class Code { unreadable, tooShort };

    Code code;
    std::string reason; // unreadable only: what went wrong, as the decoder said it

    static AnalysisError unreadable(std::string reason) { return {Code::unreadable, std::move(reason)}; }
    static AnalysisError tooShort() { return {Code::tooShort, {}}; }

    // The user-facing text.
    std::string description() const {
        return code == Code::unreadable ? "Couldn\u2019t read audio: " + reason : "Too short to analyze";
    }

    bool operator==(const AnalysisError&) const = default;
};

} // namespace qf
