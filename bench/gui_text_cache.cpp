// deps: kelmo_gui kelmo_core
// The text system with a warm cache: 500 visible cells looked up per frame
// (BM_CachedTextFrame, the goal is well under 1 ms), the same cells shaped
// cold (BM_ShapeTextCells), and rasterised into a 1440x900 image
// (BM_PaintTextCells).
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/scene_painter.h"
#include "gui/text_system.h"

namespace {

using namespace kelmo::gui;

// Creates the application on the first call and returns the same one afterwards. Each benchmark
// calls it before using the text system.
QGuiApplication& app() {
    // QGuiApplication keeps referring to argc and argv for its whole life, so they are static.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    // The platform is read when the application is constructed, so this must come first. A value
    // already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Released on purpose: the application is never destroyed, which avoids a teardown during
    // static destruction at exit.
    static QGuiApplication* a = std::make_unique<QGuiApplication>(argc, argv).release();
    return *a;
}

struct Cells {
    std::vector<std::string> texts;
    std::vector<TextRun> runs;
    TextLayoutParams params;
};

Cells cells() {
    Cells c;
    // The index at the end makes each text unique, which the miss count below relies on. Index 13
    // gives pod-2947-frontend-13.
    for (int i = 0; i < 500; ++i)
        c.texts.push_back("pod-" + std::to_string(i * 7919 % 100000) + "-frontend-" + std::to_string(i));
    c.runs.resize(1);
    // Longer than any of the texts, so this single run covers each of them.
    c.runs[0].len = 1000;
    c.runs[0].color = hsla(0, 0, 0.85f, 1);
    c.params.font_px = 13;
    c.params.line_height_px = 18;
    c.params.width = 150;
    c.params.white_space = WhiteSpace::NoWrap;
    c.params.overflow = TextOverflow::Ellipsis;
    return c;
}

void BM_CachedTextFrame(benchmark::State& state) {
    app();
    TextSystem ts;
    Cells c = cells();
    for (const auto& t : c.texts) ts.layout(t, c.runs, c.params);
    for (auto _ : state) {
        for (const auto& t : c.texts) benchmark::DoNotOptimize(ts.layout(t, c.runs, c.params));
        ts.end_frame();
    }
    // Warm-up misses once per text, 500 in all. Any further miss means the loop was shaping text,
    // and the result is rejected.
    if (ts.cache_misses() != c.texts.size()) state.SkipWithError("cache missed after warm-up");
}
BENCHMARK(BM_CachedTextFrame)->Unit(benchmark::kMicrosecond);

// The first frame: every cell shaped.
void BM_ShapeTextCells(benchmark::State& state) {
    app();
    Cells c = cells();
    for (auto _ : state) {
        // A new system per iteration starts with an empty cache; creating and destroying it is
        // part of the time.
        TextSystem ts;
        for (const auto& t : c.texts) benchmark::DoNotOptimize(ts.layout(t, c.runs, c.params));
    }
}
BENCHMARK(BM_ShapeTextCells)->Unit(benchmark::kMicrosecond);

void BM_PaintTextCells(benchmark::State& state) {
    app();
    TextSystem ts;
    Cells c = cells();
    Scene scene;
    // Eight columns of 180 px span the image. The last cell, 499, is in column 3 and row 62, at x
    // 540 and y 868.
    for (std::size_t i = 0; i < c.texts.size(); ++i)
        scene.add_text(ts.layout(c.texts[i], c.runs, c.params),
                       {static_cast<float>(i % 8) * 180.f, static_cast<float>(i / 8) * 14.f});
    QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
    // Kept across iterations, unlike the QPainter, so that whatever it retains can be reused.
    ScenePainter painter;
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter p(&image);
        painter.paint(scene, p, 1);
    }
}
BENCHMARK(BM_PaintTextCells)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
