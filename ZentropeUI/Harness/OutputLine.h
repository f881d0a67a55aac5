#pragma once
// The developer tools' standard-output lines ("TUTORIAL …",
// "AUTOMIX-RENDER: …"): UTF-8 and a line break in one write, flushed at
// once, so a reader of the pipe sees each line whole as it happens.
#include <string_view>

namespace qf::harness {

void printLine(std::string_view text);

} // namespace qf::harness
