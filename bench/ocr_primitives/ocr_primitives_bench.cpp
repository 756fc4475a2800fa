// Image primitives of the recognition engine against OpenCV: the Lanczos3 downscale of a
// 24-megapixel photo to 960 (against INTER_AREA) and the rotated-crop warp of 100 text lines of
// about 600 × 48 (against INTER_CUBIC). Prints each pair's time ratio (ours / OpenCV).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include <opencv2/imgproc.hpp>

#include "velkocr/utils/resize.h"
#include "velkocr/utils/transform.h"

namespace qb::velkocr {
namespace {

// Every byte is random, so no area is flat, and the fixed seed makes the page the same on each
// run.
RgbImage noisy_page(std::uint32_t w, std::uint32_t h) {
    RgbImage img(w, h);
    std::mt19937 rng(3);
    for (auto& b : img.data) b = std::uint8_t(rng());
    return img;
}

// One slanted text line, with the same four corners held in both libraries' point types so that
// each side reads its input without converting it. The order is top left, top right, bottom right,
// bottom left, as seen before the rotation.
struct Line {
    std::vector<Point> box;
    std::vector<cv::Point2f> corners;
    int width, height;
};

std::vector<Line> lines() {
    std::vector<Line> out;
    std::mt19937 rng(5);
    for (int i = 0; i < 100; ++i) {
        // Widths are 560 to 639, heights 44 to 51 and angles -10 to 10 degrees. At the extremes a
        // line reaches about 319 pixels sideways and 81 up or down from its centre, so with
        // centres from 400, 100 to 1599, 1099 every corner lies within the 2000 by 1300 page.
        const float w = 560.0f + float(rng() % 80), h = 44.0f + float(rng() % 8);
        const float deg = float(int(rng() % 21) - 10), a = deg * float(M_PI) / 180.0f;
        const float cx = 400.0f + float(rng() % 1200), cy = 100.0f + float(rng() % 1000);
        const float c = std::cos(a), s = std::sin(a);
        Line l;
        for (auto [dx, dy] :
             {std::pair{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}) {
            // Turns the corner offset by the angle, then moves it to the centre. At 0 degrees a
            // 600 by 48 line around 500, 300 has its first corner at 200, 276.
            l.box.push_back({cx + dx * c - dy * s, cy + dx * s + dy * c});
            l.corners.emplace_back(l.box.back().x, l.box.back().y);
        }
        l.width = int(std::lround(w));
        l.height = int(std::lround(h));
        out.push_back(l);
    }
    return out;
}

const RgbImage& page() {
    // Built on the first call and shared by both crop benchmarks, which therefore read the same
    // pixels.
    static RgbImage p = noisy_page(2000, 1300);
    return p;
}

// The inputs are made before timing starts, so neither side pays for them.
void BM_rotated_crops_own(benchmark::State& state) {
    // Both crop benchmarks call lines(), whose seed is fixed, so they cut the same 100 regions.
    const auto ls = lines();
    const RgbImage& src = page();
    for (auto _ : state) {
        for (const Line& l : ls) {
            auto crop = get_rotate_crop_image(src, l.box);
            benchmark::DoNotOptimize(crop);
        }
    }
}

void BM_rotated_crops_opencv(benchmark::State& state) {
    const auto ls = lines();
    // Wraps the page's bytes without a copy, rows first and then columns. No row step is given, so
    // the rows must follow each other without padding.
    cv::Mat src(int(page().height), int(page().width), CV_8UC3,
                const_cast<std::uint8_t*>(page().data.data()));
    for (auto _ : state) {
        for (const Line& l : ls) {
            // The warp works on the line's bounding box rather than on the whole page, so the
            // corners below are taken relative to it: with the box at x 300, a corner at 310.5
            // becomes 10.5.
            cv::Rect r = cv::boundingRect(l.corners) & cv::Rect(0, 0, src.cols, src.rows);
            std::vector<cv::Point2f> from;
            for (auto p : l.corners) from.emplace_back(p.x - float(r.x), p.y - float(r.y));
            const float w = float(l.width), h = float(l.height);
            // The targets must come in the same order as the corners in from; another order would
            // mirror or turn the crop.
            std::vector<cv::Point2f> to{{0, 0}, {w, 0}, {w, h}, {0, h}};
            cv::Mat m = cv::getPerspectiveTransform(from, to), dst;
            cv::warpPerspective(src(r), dst, m, cv::Size(l.width, l.height), cv::INTER_CUBIC,
                                cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(dst.data);
        }
    }
}

// A 24-megapixel photo: smooth gradients with fine detail, as a camera gives.
const RgbImage& photo() {
    static RgbImage p = [] {
        RgbImage img(6000, 4000);
        std::mt19937 rng(9);
        for (std::uint32_t y = 0; y < img.height; ++y)
            for (std::uint32_t x = 0; x < img.width; ++x) {
                std::uint8_t* px = img.pixel(x, y);
                // The mask wraps the sum: at the right edge 5999 / 24 = 249, and with 15 added the
                // 264 becomes 8. The third channel stays at 249 or less and has no noise.
                px[0] = std::uint8_t((x / 24 + rng() % 16) & 255);
                px[1] = std::uint8_t((y / 16 + rng() % 16) & 255);
                px[2] = std::uint8_t(((x + y) / 40) & 255);
            }
        return img;
    }();
    return p;
}

void BM_downscale_lanczos3_own(benchmark::State& state) {
    const RgbImage& src = photo();
    for (auto _ : state) {
        // 6000 by 4000 to 960 by 640 is a factor of 6.25 both ways, so the aspect ratio is kept.
        RgbImage small = resize_image(src, 960, 640, ResizeFilter::lanczos3);
        benchmark::DoNotOptimize(small.data.data());
    }
}

void BM_downscale_area_opencv(benchmark::State& state) {
    cv::Mat src(int(photo().height), int(photo().width), CV_8UC3,
                const_cast<std::uint8_t*>(photo().data.data()));
    for (auto _ : state) {
        // Declared inside the loop, so each pass allocates its output, as the other side does by
        // returning a new image.
        cv::Mat dst;
        cv::resize(src, dst, cv::Size(960, 640), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(dst.data);
    }
}

// UseRealTime adds "/real_time" to the reported name, and main looks the results up under that
// full name. Both halves of a pair need the same unit, since their times are divided as they are.
BENCHMARK(BM_downscale_lanczos3_own)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_downscale_area_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_rotated_crops_own)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_rotated_crops_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time per iteration so the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Calls the base first to keep the usual console table. Only real measurements are stored, not
    // aggregates such as a mean; with repetitions, the last one remains under its name.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace
}  // namespace qb::velkocr

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qb::velkocr::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A pair is printed only if both halves ran, so a filter that picks one benchmark leaves its
    // ratio out.
    auto ratio = [&](const char* label, const std::string& own, const std::string& peer) {
        auto a = reporter.times.find(own), b = reporter.times.find(peer);
        if (a != reporter.times.end() && b != reporter.times.end())
            std::printf("%s: %.2fx OpenCV (target <= 2x)\n", label, a->second / b->second);
    };
    ratio("100 rotated crops, bicubic", "BM_rotated_crops_own/real_time",
          "BM_rotated_crops_opencv/real_time");
    ratio("Lanczos3 24 MP -> 960", "BM_downscale_lanczos3_own/real_time",
          "BM_downscale_area_opencv/real_time");
    benchmark::Shutdown();
}
