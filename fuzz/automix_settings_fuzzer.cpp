// The stored automix settings document: any bytes read as settings or as
// nothing; settings read write back to a document that reads the same.
#include "Library/AutomixSettings.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = qf::AutomixSettings::fromJson(text);
    if (!settings) return 0;
    // A read number is finite, so the document can always be written.
    const auto written = settings->toJson();
    QF_FUZZ_CHECK(written.has_value());
    QF_FUZZ_CHECK(qf::AutomixSettings::fromJson(*written) == settings);
    (void)settings->style.help();
    return 0;
}
