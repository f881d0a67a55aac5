// quillfen-bench themes [--changes N]: the main-thread time of one colour
// change of the theme store holding 20 saved templates (the palette swap, the
// resolved table, the revision and the atomic rewrite of themes.json), over
// alternating colours. Prints the median as theme_set_color_ms.
#include "BenchCommand.h"

#include "Core/Process.h"
#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Foundation/ThemeStore.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
namespace ThemesBench {

int themesBench(const std::vector<std::string>& args) {
    long changes = 200;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--changes") changes = std::strtol(args[i + 1].c_str(), nullptr, 10);
    if (changes < 1) {
        std::fprintf(stderr, "themes: --changes needs a positive count\n");
        return 2;
    }
    qf::TempDir dir("qf-bench-themes");
    qf::ThemeStore store(QString::fromStdString((dir / "Themes").string()));
    for (int i = 0; i < 20; ++i) {
        store.setColor(qf::ThemePalette::Role::background, qf::HexColor::hex(i / 40.0, 0.1, 0.2));
        store.saveCurrent(QStringLiteral("Night ") + QString::number(i));
    }
    std::vector<double> ms;
    ms.reserve(std::size_t(changes));
    for (long n = 0; n < changes; ++n) {
        const double start = qf::bench::wallSeconds();
        store.setColor(qf::ThemePalette::Role::deckA, n % 2 ? u"#102030" : u"#302010");
        ms.push_back((qf::bench::wallSeconds() - start) * 1e3);
    }
    if (store.revision() != 20 + changes) {
        std::fprintf(stderr, "themes: a change was lost\n");
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("changes=%ld  saved=%zu  min_ms=%s  p90_ms=%s  max_ms=%s\n", changes, store.saved().size(),
                qf::bench::number(ms.front(), 3).c_str(), qf::bench::number(ms[std::size_t(double(ms.size() - 1) * 0.9)], 3).c_str(),
                qf::bench::number(ms.back(), 3).c_str());
    std::printf("theme_set_color_ms=%s\n", qf::bench::number(ms[ms.size() / 2], 3).c_str());
    return 0;
}

} // namespace ThemesBench
} // namespace

QF_BENCH_COMMAND("themes", "themes [--changes N]", ThemesBench::themesBench);
