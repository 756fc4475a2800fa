// Object removal's own cost per region, and the model download, against their peers:
//   region: every step but the model run (mask, window, fit, tensors, back, blend) on 12 and
//           24 MP photographs, vs ImageMagick cropping the same window, Lanczos to 512 and back,
//           and compositing it (`convert` from an MPC copy, so neither side decodes a file)
//   download: download_model_file of a 200 MB body over loopback HTTPS vs `curl -o`, throughput
//           and peak memory
// Usage: bench_inpaint FOLDER MODELS  (FOLDER: scratch space; MODELS: the stand-in models)
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_write.h"
#include "inpaint/engine.h"
#include "inpaint/geometry.h"
#include "inpaint_extension/inpaint_extension.h"
#include "support/https_server.h"
#include "support/test_images.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace inpaint;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Sorts its own copy, so the caller's samples keep their order. Needs at least one sample; of nine
// it picks index 4, of five index 2.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Returns the command's exit code, or -1 if it did not exit normally, for example when a signal
// ended it. All output is dropped, so the code is the only sign of failure.
int shell(const std::string& cmd) {
    int r = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// The model run has its own span, so that before and after together hold just the work compared
// with convert.
struct RegionTimes {
    double before_ms = 0, model_ms = 0, after_ms = 0;
};

// One region as the command does it, timed around the model run.
RegionTimes erase_once(imageio::Image& image, const InpaintRegion& region,
                       const std::string& model) {
    RegionTimes t;
    const auto edge = edge_settings(true);
    auto start = Clock::now();
    const auto prepared = prepare_region(image, region, edge);
    t.before_ms = ms_since(start);
    start = Clock::now();
    ActiveRun run;
    auto options = run.next_options();
    // The span around this covers getting the session as well as running it, so the cost of
    // loading a model falls in model_ms and not in the compared times.
    auto out = with_session(model, false, [&](OrtSession* s) {
        return run_inference(s, prepared->image, prepared->mask, *options);
    });
    t.model_ms = ms_since(start);
    start = Clock::now();
    (void)blend_region(image, *prepared, *out, edge);
    t.after_ms = ms_since(start);
    return t;
}

// For each image size, makes one untimed pass, then nine timed ones, then times convert nine times
// on the same window. A failing convert ends the whole region part.
void region_bench(const std::string& folder, const std::string& model) {
    std::printf("region overhead (all but the model run; median of 9)\n");
    std::printf("%-8s %-12s %10s %10s %10s %12s %8s\n", "image", "window", "before", "after",
                "ours ms", "convert ms", "ratio");
    struct Size {
        const char* name;
        std::uint32_t w, h;
    };
    for (const Size& s : {Size{"12 MP", 4000, 3000}, Size{"24 MP", 6000, 4000}}) {
        imageio::Image image = test::photo_image(s.w, s.h);
        // A person-sized rectangle: the window is twice its size with the 0.5 pad.
        const InpaintRegion region{0.4f, 0.3f, 0.15f, 0.3f, std::nullopt};
        erase_once(image, region, model);  // loads the session
        std::vector<double> ours, before, after;
        for (int i = 0; i < 9; ++i) {
            auto t = erase_once(image, region, model);
            // Summed per pass before taking the median, so the printed total need not equal the
            // before and after medians added up.
            ours.push_back(t.before_ms + t.after_ms);
            before.push_back(t.before_ms);
            after.push_back(t.after_ms);
        }
        // Prepared once more, outside the timing, only to learn the window that convert has to
        // crop.
        const Box w = prepare_region(image, region, edge_settings(true))->window;
        const std::string png = folder + "/photo.png", mpc = folder + "/photo.mpc";
        auto bytes = imageio::encode_png(image);
        (void)write_file_atomic(png, *bytes);
        // Converted once, untimed. MPC is ImageMagick's own pixel cache on disk, which it can map
        // into memory instead of decoding.
        shell("convert " + png + " " + mpc);
        // A window 1200 wide and 1800 high at x 100, y 200 gives "1200x1800" and "+100+200".
        const std::string geometry = std::to_string(w.w) + "x" + std::to_string(w.h);
        const std::string offset = "+" + std::to_string(w.x) + "+" + std::to_string(w.y);
        // The clone in parentheses is cropped, and +repage drops its offset so that the resizes
        // see a plain image. The "!" forces the exact window size even if the aspect ratio changed
        // on the way through 512. The last -geometry puts the patch back in place, and null:
        // discards the result, so no encoding is timed.
        const std::string cmd = "convert " + mpc + " \\( +clone -crop " + geometry + offset +
                                " +repage -filter Lanczos -resize 512x512 -resize " + geometry +
                                "! \\) -geometry " + offset + " -composite null:";
        std::vector<double> peer;
        for (int i = 0; i < 9; ++i) {
            // The time includes starting a shell and convert, while ours runs inside this process.
            auto start = Clock::now();
            if (shell(cmd) != 0) {
                std::printf("convert failed: %s\n", cmd.c_str());
                return;
            }
            peer.push_back(ms_since(start));
        }
        const double o = median(ours), p = median(peer);
        std::printf("%-8s %-12s %10.1f %10.1f %10.1f %12.1f %7.2fx\n", s.name, geometry.c_str(),
                    median(before), median(after), o, p, p / o);
        fs::remove(png);
        // An MPC image is two files, a small .mpc header and a .cache with the pixels, so both are
        // removed.
        fs::remove(folder + "/photo.cache");
        fs::remove(mpc);
    }
    std::printf("target: under 150 ms per region at 24 MP and ratio (convert/ours) >= 1\n\n");
}

// The highest resident size since the process began, in KB on Linux. It never falls, so a
// difference of two readings shows only growth past the earlier peak.
long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Writes a 200 MB file, serves it over loopback HTTPS and fetches it five times with each client.
// Any failed download ends this part early, without a result.
void download_bench(const std::string& folder) {
    const std::string root = folder + "/served";
    fs::create_directories(root);
    {
        // Incompressible bytes, written a megabyte at a time so the bench's own peak memory
        // stays small.
        auto file = AtomicFile::create(root + "/model.onnx");
        std::vector<std::uint8_t> block(1'000'000);
        // State of a xorshift generator, which must not be zero or it would stay zero. It carries
        // over from block to block, so blocks differ, while the fixed start gives the same file
        // each run.
        std::uint64_t x = 88172645463325252ull;
        // 200 blocks of 1,000,000 bytes make 200 MB in decimal units. The loop is skipped if the
        // file could not be created.
        for (int i = 0; i < 200 && file.ok(); ++i) {
            for (auto& b : block) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                b = std::uint8_t(x);
            }
            (void)file->write_all(block);
        }
        if (file.ok())
            (void)file->commit(AtomicFile::Durability::unsynced);
    }
    test::HttpsServer server(root);
    if (!server.running()) {
        std::printf("the loopback server did not start\n");
        return;
    }
    DownloadOptions options;
    // Both clients get the server's own CA file, so both do full certificate checks on a
    // certificate the system's roots would not know.
    options.test_ca_file = server.ca_file();
    const std::string url = server.url("/files/model.onnx");
    std::printf("download of 200 MB over loopback HTTPS (median of 5, runs interleaved)\n");
    std::vector<double> ours, peer;
    // Taken after the file is written and the server started, so their memory is already in the
    // baseline.
    const long rss_before = peak_rss_kb();
    const std::string peer_rss = folder + "/curl.rss";
    // Taking turns spreads a slow spell of the machine over both clients.
    for (int i = 0; i < 5; ++i) {
        const std::string dest = folder + "/ours.part";
        auto start = Clock::now();
        auto r = download_model_file(Emitter{}, url, dest, options);
        ours.push_back(ms_since(start));
        if (!r.ok()) {
            std::printf("ours failed: %s\n", r.error_text().c_str());
            return;
        }
        fs::remove(dest);
        start = Clock::now();
        // The full path picks the time program, not a shell keyword, since -f and -o are its
        // options. %M is curl's peak resident size in KB. The file is overwritten each round, so
        // the figure read later is from the last one. time passes on curl's exit code, so a failed
        // download is still noticed.
        if (shell("/usr/bin/time -f %M -o " + peer_rss + " curl -s --cacert " +
                  server.ca_file() + " -o " + folder + "/curl.out " + url) != 0) {
            std::printf("curl failed\n");
            return;
        }
        peer.push_back(ms_since(start));
        fs::remove(folder + "/curl.out");
    }
    // Computed before the results are read and printed, so that work cannot add to it.
    const long rss_growth = peak_rss_kb() - rss_before;
    std::FILE* f = std::fopen(peer_rss.c_str(), "r");
    long curl_rss = 0;
    if (f) {
        if (std::fscanf(f, "%ld", &curl_rss) != 1)
            curl_rss = 0;
        std::fclose(f);
    }
    const double o = median(ours), p = median(peer);
    // 200'000 is 200 MB times 1000 ms per second: a median of 400 ms prints 500 MB/s.
    std::printf("ours  %8.0f ms  %6.1f MB/s  peak RSS growth %ld KB (process peak %ld KB)\n", o,
                200'000.0 / o, rss_growth, peak_rss_kb());
    std::printf("curl  %8.0f ms  %6.1f MB/s  peak RSS %ld KB (whole process)\n", p, 200'000.0 / p,
                curl_rss);
    // Both fetch the same bytes, so the throughput ratio is the inverse ratio of the times: 400 ms
    // for ours against 300 ms for curl gives 0.75x, below the target.
    std::printf("throughput ratio (ours/curl): %.2fx; target >= 0.8x with flat RSS\n\n", p / o);
    fs::remove_all(root);
}

}  // namespace
}  // namespace qb

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_inpaint FOLDER MODELS\n");
        return 2;
    }
    // The download first, so its peak memory is not hidden by the photographs'.
    qb::download_bench(argv[1]);
    qb::region_bench(argv[1], std::string(argv[2]) + "/fill.onnx");
    return 0;
}
