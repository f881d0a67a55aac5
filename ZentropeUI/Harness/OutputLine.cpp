#include "ZentropeUI/Harness/OutputLine.h"

#include <cstdio>
#include <string>

namespace qf::harness {

void printLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace qf::harness
