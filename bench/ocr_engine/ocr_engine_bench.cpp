// The recognition engine end to end on rendered pages (idle and with every core kept busy by
// other processes), and its box extraction on a dense map. Each recognition variant runs in a
// child process so its peak RSS is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <ctime>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "velkocr/core/inference/machine.h"
#include "velkocr/processors/db_postprocess.h"
#include "velkocr/utils/image_load.h"
#include "velkocr/velkocr.h"

namespace qb::velkocr {
namespace {

using Clock = std::chrono::steady_clock;

// The clock is monotonic, so a change of the system time during a run cannot distort the result.
double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The texts go into a shell command between single quotes, so none of them may contain one.
const char* kLines[] = {
    "发票号码 2024年3月5日",
    "Total: 1,234.56",
    "砚帆工具箱让日常文档处理更轻松",
    "合计金额（大写）壹仟贰佰叁拾肆元伍角陆分",
    "No. 044031900111",
    "本页面用于测试文字识别的速度与内存占用情况，每一行的长度都不相同",
    "日期",
    "The quick brown fox jumps over the lazy dog 0123456789",
    "购买方名称：某某科技有限公司",
    "税率 13%",
    "开户行及账号：中国银行 6217 0000 1234 5678",
    "备注",
};

// Pages of 16 to 24 lines of mixed lengths, rendered with Noto Sans CJK.
std::vector<std::string> make_corpus(const std::string& dir, int pages) {
    std::vector<std::string> paths;
    // The fixed seed gives the same pages on every run of the same build, so timings can be
    // compared between runs.
    std::mt19937 rng(4);
    for (int p = 0; p < pages; ++p) {
        // The remainder is 0 to 8, which gives the 16 to 24 lines. A page of 16 is 60 + 52 * 16 =
        // 892 pixels high and has its last baseline at 60 + 52 * 15 = 840, so the text never
        // reaches the bottom edge.
        const int n = 16 + int(rng() % 9);
        std::string cmd = "/usr/bin/convert -size 1240x" + std::to_string(60 + 52 * n) +
                          " xc:white -font /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
                          " -pointsize 28 -fill black";
        for (int i = 0; i < n; ++i)
            cmd += " -annotate +" + std::to_string(40 + rng() % 200) + "+" +
                   std::to_string(60 + 52 * i) + " '" + kLines[rng() % std::size(kLines)] + "'";
        const std::string path = dir + "/page" + std::to_string(p) + ".png";
        cmd += " " + path + " >/dev/null 2>&1";
        // A missing convert also gives a non-zero status, so the benchmark stops here instead of
        // measuring an incomplete corpus.
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "rendering failed: %s\n", cmd.c_str());
            std::exit(1);
        }
        paths.push_back(path);
    }
    return paths;
}

// What the parent learns from one child: the times and texts come through the pipe, the peak from
// the kernel's account of that process. The peak covers the child's whole life, with engine
// creation, all loaded pages and the warm-up, while the two times cover only the measured loop.
struct VariantResult {
    double ms_per_page = 0;
    double inference_ms_per_page = 0;  // inside the runtime
    long peak_kib = 0;
    std::string texts;  // every line of every page, one per line
};

// Runs one region batch size in a child process; the texts come back through a pipe.
VariantResult run_variant(const std::vector<std::string>& pages, std::size_t region_batch) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(1);
    // The engine is created after the fork, in the child. Threads of the parent would not exist
    // there, and the engine's memory would count for the wrong process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string models = QB_OCR_MODELS;
        auto engine =
            VELKOCRBuilder(models + "/ch_PP-OCRv4_det_infer.onnx",
                           models + "/ch_PP-OCRv4_rec_infer.onnx", models + "/ppocr_keys_v1.txt")
                .region_batch_size(region_batch)
                .session_config(machine_session_config())
                .recognition_session_config(side_by_side_session_config())
                .crop_workers(physical_cores_available())
                .build();
        // The child leaves through _exit on every path, so it neither flushes stdio buffers copied
        // from the parent nor runs the parent's exit handlers. The codes tell the steps apart: 2
        // for building, 3 for recognition, 4 for the pipe.
        if (!engine.ok())
            ::_exit(2);
        std::vector<RgbImage> images;
        // All pages are decoded before the clock starts, so image loading is in the peak memory
        // but not in the time per page.
        for (const auto& p : pages) images.push_back(load_image(p).value());
        engine->predict({images[0]}).value();  // warm-up
        std::string texts;
        const auto t0 = Clock::now();
        // Read after the warm-up, because the engine's total already contains that call.
        const auto inference0 = engine->inference_time();
        for (const RgbImage& im : images) {
            auto r = engine->predict({im});
            if (!r.ok())
                ::_exit(3);
            for (const TextRegion& t : r->front().text_regions) texts += *t.text + "\n";
        }
        const double ms = ms_since(t0) / double(images.size());
        const double inference =
            std::chrono::duration<double, std::milli>(engine->inference_time() - inference0)
                .count() /
            double(images.size());
        // The header is two numbers with a space between and a newline after them; everything
        // behind that newline is text. The parent relies on exactly this layout.
        std::string out = std::to_string(ms) + " " + std::to_string(inference) + "\n" + texts;
        if (::write(fds[1], out.data(), out.size()) != ssize_t(out.size()))
            ::_exit(4);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    // The loop ends when no write end is open any more, so the parent must have closed its own
    // copy first. Reading also has to come before the wait: a child whose output exceeds the
    // pipe's capacity blocks in write until somebody reads, and both would wait for ever.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // Checked before parsing, since a child that failed early has sent no header and stod would
    // throw on the empty string.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "variant with region batch %zu failed\n", region_batch);
        std::exit(1);
    }
    VariantResult r;
    const std::size_t nl = got.find('\n');
    // The numbers hold no spaces, so the first space is the separator even if the texts have many.
    // For "412.500000 380.250000" the space is at 10 and the newline at 21, so the second number
    // is the 10 characters from 11.
    const std::size_t space = got.find(' ');
    r.ms_per_page = std::stod(got.substr(0, space));
    r.inference_ms_per_page = std::stod(got.substr(space + 1, nl - space - 1));
    r.texts = got.substr(nl + 1);
    // wait4 reports on this one child, so earlier variants do not raise the figure. Linux gives it
    // in KiB.
    r.peak_kib = usage.ru_maxrss;
    return r;
}

// Only text closed by a newline counts: "a\nb\n" gives two lines, "a\nb" gives one. run_variant
// ends every text with a newline, so nothing is lost, and an empty text stays an empty line.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(s.substr(start, nl - start));
    return out;
}

// A 960 × 960 map with about 1000 small text-like blobs.
Array4 dense_map() {
    Array4 m({1, 1, 960, 960}, 0.0f);
    std::mt19937 rng(8);
    for (int row = 0; row < 40; ++row)
        for (int col = 0; col < 25; ++col) {
            // Cells are 38 by 24 pixels and blobs at most 33 by 17, so neighbours stay at least 5
            // pixels apart across and 7 down and never merge into one contour. The last blob
            // starts at 914, 939 and ends within 947, 956, inside the map.
            const int x0 = col * 38 + 2, y0 = row * 24 + 3;
            const int w = 20 + int(rng() % 14), h = 10 + int(rng() % 8);
            for (int y = y0; y < std::min(960, y0 + h); ++y)
                for (int x = x0; x < std::min(960, x0 + w); ++x)
                    m(0, 0, y, x) = 0.7f + 0.3f * float(rng() % 100) / 100.0f;
        }
    return m;
}

// The usual OpenCV-only extraction: minAreaRect and a filled-polygon mean per contour.
std::size_t opencv_boxes(const Array4& map) {
    // Only a header over the map's memory, without a copy. The cast is needed for the constructor;
    // nothing below writes through prob.
    cv::Mat prob(960, 960, CV_32F, const_cast<float*>(map.data.data()));
    cv::Mat bitmap = prob > 0.3f;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bitmap, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < contours.size() && i < 1000; ++i) {
        cv::RotatedRect r = cv::minAreaRect(contours[i]);
        if (std::min(r.size.width, r.size.height) < 3)
            continue;
        cv::Point2f pts[4];
        r.points(pts);
        // The mask covers just the contour's own box, so the cost per contour follows its size and
        // not the 960 by 960 map. The polygon is moved by the box's corner to match.
        cv::Rect box = cv::boundingRect(contours[i]) & cv::Rect(0, 0, 960, 960);
        cv::Mat mask = cv::Mat::zeros(box.height, box.width, CV_8U);
        std::vector<cv::Point> poly;
        for (auto p : pts) poly.emplace_back(int(p.x) - box.x, int(p.y) - box.y);
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{poly}, 1);
        // The mean is taken over the pixels inside the rotated rectangle, not over the whole box,
        // so the background in the box's corners does not pull a slanted region down.
        if (cv::mean(prob(box), mask)[0] >= 0.6)
            ++kept;
    }
    return kept;
}

// Counts the calling thread alone; work handed to other threads would not show. 2 s and
// 500,000,000 ns give 2500 ms.
double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Best wall time and best CPU time of the calling thread over the repetitions; on a busy machine
// the CPU time is the steadier of the two (both variants run on one thread).
template <class F>
std::pair<double, double> best_ms(F&& f, int reps) {
    double wall = 1e300, cpu = 1e300;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = Clock::now();
        const double c0 = thread_cpu_ms();
        f();
        cpu = std::min(cpu, thread_cpu_ms() - c0);
        wall = std::min(wall, ms_since(t0));
    }
    return {wall, cpu};
}

// `n` processes that spin until the object goes away.
class Competition {
  public:
    explicit Competition(long n) {
        for (long i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // An atomic operation counts as progress in C++, so the compiler may not assume
                // that this endless loop ends and remove it. The child never leaves the loop, so
                // it does not go on to fork children of its own.
                std::atomic<unsigned long> spins{0};
                for (;;) spins.fetch_add(1, std::memory_order_relaxed);
            }
            pids_.push_back(pid);
        }
        ::sleep(1);
    }
    // Waiting after the kill reaps each child and makes sure that it is gone before the next
    // measurement starts.
    ~Competition() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

  private:
    std::vector<pid_t> pids_;
};

}  // namespace
}  // namespace qb::velkocr

int main(int argc, char** argv) {
    using namespace qb::velkocr;
    // atoi turns an argument that is not a number into 0, which skips the recognition part.
    const int pages = argc > 1 ? std::atoi(argv[1]) : 6;
    // A writable array, because mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/qb-ocr-bench-XXXXXX";
    const std::string dir = ::mkdtemp(templ);
    const auto corpus = make_corpus(dir, pages);

    for (int i = 0; i < pages; ++i) {  // pages = 0 measures box extraction alone
        const VariantResult batch8 = run_variant(corpus, 8);
        // No page has anywhere near 100000 lines, so each page's crops all fall into one batch.
        const VariantResult all = run_variant(corpus, 100000);
        const auto a = split_lines(batch8.texts), b = split_lines(all.texts);
        std::size_t same = 0;
        // Lines are compared by position, so one line missing on one side shifts all that follow.
        // The total printed below is the longer list, which makes unmatched lines count as
        // different.
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) same += a[i] == b[i];
        std::printf("pages: %d, lines: %zu\n", pages, a.size());
        std::printf(
            "batch 8:   %.0f ms/page (%.0f inside the runtime, %.0f everything else: "
            "%.1f %%), peak RSS %ld MiB\n",
            batch8.ms_per_page, batch8.inference_ms_per_page,
            batch8.ms_per_page - batch8.inference_ms_per_page,
            100.0 * (batch8.ms_per_page - batch8.inference_ms_per_page) / batch8.ms_per_page,
            batch8.peak_kib / 1024);
        std::printf("all crops: %.0f ms/page, peak RSS %ld MiB\n", all.ms_per_page,
                    all.peak_kib / 1024);
        std::printf("batch 8 / all crops: time %.2fx, peak RSS %.2fx; identical lines %zu/%zu\n",
                    batch8.ms_per_page / all.ms_per_page, double(batch8.peak_kib) / all.peak_kib,
                    same, std::max(a.size(), b.size()));
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i])
                std::printf("  differs: \"%s\" / \"%s\"\n", a[i].c_str(), b[i].c_str());
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        VariantResult busy;
        {
            // The inner block ends the competing processes before anything is printed or the box
            // extraction is timed. One process per online core leaves no core idle.
            Competition others(cores);
            busy = run_variant(corpus, 8);
        }
        std::printf("batch 8 with %ld busy processes: %.0f ms/page, %.2fx idle; texts %s\n", cores,
                    busy.ms_per_page, busy.ms_per_page / batch8.ms_per_page,
                    busy.texts == batch8.texts ? "identical" : "DIFFER");
        // The loop serves as an if: its body runs once for any positive page count, and pages only
        // sets the size of the corpus.
        break;
    }

    const Array4 map = dense_map();
    const std::vector<ImageScaleInfo> info{{960, 960, 1, 1}};
    const DBPostProcess post(DBPostProcess::Settings{});
    std::size_t ours = 0, theirs = 0;
    // The lambda stores the box count, so the result is used and can be printed; each repetition
    // overwrites it with the count for the same map.
    const auto [own_ms, own_cpu] =
        best_ms([&] { ours = post.apply(map, info)[0].boxes.size(); }, 15);
    const auto [cv_ms, cv_cpu] = best_ms([&] { theirs = opencv_boxes(map); }, 15);
    std::printf(
        "DBPostProcess dense 960x960 (%zu boxes): %.1f ms, OpenCV-only (%zu boxes) %.1f ms:"
        " %.2fx; thread CPU %.1f / %.1f ms: %.2fx (target <= 1.5x)\n",
        ours, own_ms, theirs, cv_ms, own_ms / cv_ms, own_cpu, cv_cpu, own_cpu / cv_cpu);
    std::filesystem::remove_all(dir);
}
