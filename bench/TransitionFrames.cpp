// The time to render one 1920 x 1080 transition frame, per style, against a
// plain full-frame copy measured in the same run.

#include "players/transitions/TransitionNames.h"
#include "players/transitions/TransitionRenderer.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <map>
#include <vector>

using namespace revu;

namespace {

// Six points 16 percent apart, each the middle of a 16-point band from 0 to 96, so every iteration
// samples the start, middle and end of a transition.
constexpr int kPercents[] = {8, 24, 40, 56, 72, 88};
// Kept as a double so the per-frame division in Style stays in floating point.
constexpr double kFramesPerIteration = sizeof(kPercents) / sizeof(kPercents[0]);

// A gradient crossed by slanted white lines gives each style both colour and hard edges to move;
// the second picture swaps the colours and the slant.
QImage Picture(bool second)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1920, 1080);
    g.setColorAt(0, second ? QColor(20, 60, 140) : QColor(250, 170, 60));
    g.setColorAt(1, second ? QColor(30, 160, 150) : QColor(190, 40, 60));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 12));
    for (int x = 0; x < 1920; x += 160)
        p.drawLine(x, 0, second ? x + 400 : x - 400, 1080);
    return image;
}

// Built once on the first call and shared by every benchmark after it.
const QImage& From()
{
    static const QImage image = Picture(false);
    return image;
}

const QImage& To()
{
    static const QImage image = Picture(true);
    return image;
}

void Copy(benchmark::State& state)
{
    for (auto _ : state) {
        QImage copy = From().copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}

// Adds up the copy and frame times over all rounds. The ratio is therefore frame time over copy
// time for the same rounds. For frame_ms, 10 rounds totalling 3e8 ns give 3e8 / 10 / 6 / 1e6 = 5
// ms per frame.
void Style(benchmark::State& state, int style)
{
    // One iteration renders frames across the whole transition, as the view
    // does; the summary divides by their number.
    // The machine's speed drifts: each style gets its own copy baseline,
    // timed right beside its frames, copy and frames taking turns.
    double copyNs = 0, frameNs = 0;
    int rounds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t k = 0; k < std::size(kPercents); ++k) {
            QImage copy = From().copy();
            benchmark::DoNotOptimize(copy.constBits());
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (const int percent : kPercents) {
            QImage frame = RenderTransitionFrame(style, percent, From(), To(), 12345);
            benchmark::DoNotOptimize(frame.constBits());
        }
        const auto t2 = std::chrono::steady_clock::now();
        copyNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        frameNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++rounds;
    }
    state.counters["ratio"] = frameNs / copyNs;
    state.counters["frame_ms"] = frameNs / rounds / kFramesPerIteration / 1e6;
}

// Prints each run as the console reporter does, and keeps each benchmark's time and counters by
// name for PrintSummary, which runs after all benchmarks.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Aggregate rows from repetitions are skipped, so the last plain run of a name is the
            // one kept.
            if (run.run_type != Run::RT_Iteration)
                continue;
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            if (run.counters.count("ratio") != 0) {
                ratio_[run.benchmark_name()] = run.counters.at("ratio");
                frameMs_[run.benchmark_name()] = run.counters.at("frame_ms");
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintSummary()
    {
        std::vector<std::pair<double, int>> ratios;
        // If "copy" was filtered out, operator[] inserts 0 and the header shows 0.000.
        std::printf("\nstyle  ms/frame  ratio to a full-frame copy (copy alone: %.3f ms)\n", times_["copy"]);
        for (int style = 1; style <= kTransitionStyleCount; ++style) {
            const std::string name = "style/" + std::to_string(style);
            // Styles not run, such as those excluded by a filter, are left out of the table and
            // the ranking.
            if (ratio_.count(name) == 0)
                continue;
            ratios.emplace_back(ratio_[name], style);
            std::printf("%5d  %8.3f  %6.2f  %s\n", style, frameMs_[name], ratio_[name], TransitionName(style));
        }
        if (ratios.empty())
            return;
        std::sort(ratios.begin(), ratios.end());
        // Sorted ascending by ratio; with 4 styles, index 2 is the higher of the two middle
        // values.
        const double median = ratios[ratios.size() / 2].first;
        std::printf("\nmedian %.2fx, worst %.2fx (goal: median at most 2x, worst at most 5x)\nslowest:", median,
                    ratios.back().first);
        // Walks back from the largest ratio, listing at most five styles.
        for (size_t k = 0; k < std::min<size_t>(5, ratios.size()); ++k) {
            const auto& [ratio, style] = ratios[ratios.size() - 1 - k];
            std::printf(" %d %s (%.2fx);", style, TransitionName(style), ratio);
        }
        std::printf("\n");
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> ratio_;
    std::map<std::string, double> frameMs_;
};

} // namespace

int main(int argc, char** argv)
{
    // Renders without a display by default; a platform the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("copy", Copy)->Unit(benchmark::kMillisecond);
    // The "style/N" names are the keys PrintSummary looks up.
    for (int style = 1; style <= kTransitionStyleCount; ++style)
        benchmark::RegisterBenchmark(("style/" + std::to_string(style)).c_str(),
                                     [style](benchmark::State& state) { Style(state, style); })
            ->Unit(benchmark::kMillisecond);
    // Runs after registration, so command-line filters apply to every benchmark registered above.
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    return 0;
}
