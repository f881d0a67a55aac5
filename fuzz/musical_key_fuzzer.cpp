// Key text from tags and user input: any bytes read as a key or as nothing,
// and every key read back from each of its own printed forms.
#include "Analysis/MusicalKey.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size >= 8) {
        std::int64_t n;
        std::memcpy(&n, data, sizeof n);
        if (auto k = qf::MusicalKey::fromIndex(n)) QF_FUZZ_CHECK(k->index() == n);
        if (auto k = qf::MusicalKey::fromCamelot(n, data[0] & 1)) QF_FUZZ_CHECK(k->camelotNumber() == n);
    }
    auto key = qf::MusicalKey::parse(text);
    if (!key) return 0;
    QF_FUZZ_CHECK(key->tonic() >= 0 && key->tonic() <= 11);
    QF_FUZZ_CHECK(key->camelotNumber() >= 1 && key->camelotNumber() <= 12);
    QF_FUZZ_CHECK(qf::MusicalKey::parse(key->camelot()) == key);
    QF_FUZZ_CHECK(qf::MusicalKey::parse(key->shortName()) == key);
    QF_FUZZ_CHECK(qf::MusicalKey::parse(key->name()) == key);
    QF_FUZZ_CHECK(qf::MusicalKey::fromIndex(key->index()) == key);
    (void)key->description();
    for (const auto& k : key->compatibleKeys()) QF_FUZZ_CHECK(key->wheelDistance(k) <= 1);
    return 0;
}
