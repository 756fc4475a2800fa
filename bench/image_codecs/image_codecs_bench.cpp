// The compression encoders against their peers, file by file of a corpus folder of PNGs:
//   encode_webp          vs cwebp -q Q (same library, default method 4)
//   encode_png_quantized vs pngquant --quality=⌊.65Q⌋-Q --speed 3 --floyd=D (same library)
//   encode_jpeg          vs cjpeg -quality Q -progressive -optimize, compared at equal SSIM
// Each encoder's time covers reading and decoding the PNG, encoding and writing the file, as the
// peer's process does; SSIM is luma SSIM after flattening onto white. Prints a table and the
// ratios the targets name.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_write.h"
#include "image_compress/image_compress.h"
#include "support/ssim.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using imageio::Image;
using Clock = std::chrono::steady_clock;

// Runs per measurement (the median counts); a run longer than a second is not repeated.
constexpr int kRepeats = 3;
constexpr double kSlowMs = 1000;

double now_ms() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// Exit status of a shell command line made here from corpus paths.
int shell(const std::string& cmd) {
    int r = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Outcome {
    bool ok = false;
    std::uint64_t bytes = 0;
    double ssim = 0;
    double ms = 0;
};

Outcome measure_file(const Image& ref, const std::string& out, double ms, bool ok) {
    Outcome o;
    o.ok = ok && fs::exists(out);
    o.ms = ms;
    if (!o.ok)
        return o;
    o.bytes = fs::file_size(out);
    auto img = imageio::decode_file(out);
    o.ssim = img.ok() ? test::ssim(ref, *img) : 0;
    return o;
}

// Ours: read + decode the PNG, encode, write; median time of kRepeats.
template <class Encode>
Outcome ours(const std::string& src, const Image& ref, const std::string& out, Encode encode) {
    std::vector<double> times;
    bool ok = true;
    for (int i = 0; i < kRepeats && ok && (times.empty() || times[0] < kSlowMs); ++i) {
        double t0 = now_ms();
        auto img = imageio::decode_file(src, imageio::Format::png);
        auto bytes = encode(*img);
        ok = bytes.ok() && write_file_atomic(out, *bytes).ok();
        times.push_back(now_ms() - t0);
    }
    return measure_file(ref, out, median(times), ok);
}

Outcome peer(const std::string& cmd, const Image& ref, const std::string& out) {
    std::vector<double> times;
    bool ok = true;
    for (int i = 0; i < kRepeats && ok && (times.empty() || times[0] < kSlowMs); ++i) {
        fs::remove(out);
        double t0 = now_ms();
        ok = shell(cmd) == 0;
        times.push_back(now_ms() - t0);
    }
    return measure_file(ref, out, median(times), ok);
}

// cjpeg's bytes at a given SSIM, interpolated on its quality curve.
struct Curve {
    std::vector<std::pair<double, double>> points;  // (ssim, bytes), ssim ascending
    double bytes_at(double s) const {
        if (points.empty())
            return 0;
        if (s <= points.front().first)
            return points.front().second;
        for (std::size_t i = 1; i < points.size(); ++i)
            if (s <= points[i].first) {
                auto [s0, b0] = points[i - 1];
                auto [s1, b1] = points[i];
                return s1 == s0 ? b1 : b0 + (b1 - b0) * (s - s0) / (s1 - s0);
            }
        return points.back().second;
    }
};

struct Totals {
    double ours_bytes = 0, peer_bytes = 0, ours_ms = 0, peer_ms = 0;
    double worst_ssim_gap = 0;  // ours − peer, most negative
    int rows = 0, refusals_agree = 0, refusals_differ = 0;
    void add(const Outcome& a, const Outcome& b, double peer_bytes_equal) {
        ours_bytes += double(a.bytes);
        peer_bytes += peer_bytes_equal;
        ours_ms += a.ms;
        peer_ms += b.ms;
        worst_ssim_gap = std::min(worst_ssim_gap, a.ssim - b.ssim);
        ++rows;
    }
};

void row(const char* codec, const std::string& name, int q, const Outcome& a, const Outcome& b,
         double peer_bytes_equal) {
    std::printf("%-5s %-20s q%-3d %9llu %9.0f %6.3f  %.4f %.4f  %7.1f %7.1f %5.2f\n", codec,
                name.c_str(), q, (unsigned long long)a.bytes, peer_bytes_equal,
                double(a.bytes) / peer_bytes_equal, a.ssim, b.ssim, a.ms, b.ms, a.ms / b.ms);
}

void summary(const char* what, const Totals& t, const char* target) {
    if (t.rows == 0) {
        std::printf("%-32s no rows\n", what);
        return;
    }
    std::printf("%-32s bytes %.3f  time %.2f  worst SSIM gap %+.4f  (%s)\n", what,
                t.ours_bytes / t.peer_bytes, t.ours_ms / t.peer_ms, t.worst_ssim_gap, target);
}

}  // namespace
}  // namespace qb

int main(int argc, char** argv) {
    using namespace qb;
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_image_codecs CORPUS_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".png")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::string out = dir + "/out";
    fs::create_directories(out);

    std::printf(
        "codec file                 q       ours      peer  ratio  ssim-us ssim-pe"
        "  ms-ours ms-peer ratio\n");
    Totals webp, png, jpeg;
    for (const auto& src : files) {
        std::string name = fs::path(src).stem();
        auto decoded = imageio::decode_file(src, imageio::Format::png);
        if (!decoded.ok()) {
            std::printf("%s: %s\n", src.c_str(), decoded.error_text().c_str());
            continue;
        }
        const Image& ref = *decoded;
        std::string ppm = out + "/" + name + ".ppm";
        {
            Image rgb = imageio::flatten_onto_white(ref);
            std::string head =
                "P6\n" + std::to_string(rgb.width) + " " + std::to_string(rgb.height) + "\n255\n";
            Bytes p(head.begin(), head.end());
            p.insert(p.end(), rgb.pixels.begin(), rgb.pixels.end());
            (void)write_file_atomic(ppm, p);
        }

        for (int q : {60, 75, 85, 95}) {
            std::string a = out + "/ours.webp", b = out + "/peer.webp";
            Outcome o =
                ours(src, ref, a, [&](const Image& i) { return encode_webp(i, std::uint8_t(q)); });
            Outcome p = peer(
                "cwebp -quiet -q " + std::to_string(q) + " '" + src + "' -o '" + b + "'", ref, b);
            row("webp", name, q, o, p, double(p.bytes));
            webp.add(o, p, double(p.bytes));
        }

        for (int q : {60, 75, 85, 95}) {
            auto [lo, hi] = png_quality_range(std::uint8_t(q));
            std::string a = out + "/ours.png", b = out + "/peer.png";
            fs::remove(a);
            Outcome o = ours(src, ref, a, [&](const Image& i) {
                return encode_png_quantized(i, std::uint8_t(q));
            });
            char floyd[16];
            std::snprintf(floyd, sizeof floyd, "%.1f", png_dithering_level(std::uint8_t(q)));
            Outcome p = peer("pngquant --strip --speed 3 --floyd=" + std::string(floyd) +
                                 " --quality=" + std::to_string(lo) + "-" + std::to_string(hi) +
                                 " -f -o '" + b + "' '" + src + "'",
                             ref, b);
            if (!o.ok || !p.ok) {
                (o.ok == p.ok ? png.refusals_agree : png.refusals_differ)++;
                std::printf("png   %-20s q%-3d %s\n", name.c_str(), q,
                            o.ok == p.ok ? "both refuse (quality too low)"
                                         : (o.ok ? "only pngquant refuses" : "only ours refuses"));
                continue;
            }
            row("png", name, q, o, p, double(p.bytes));
            png.add(o, p, double(p.bytes));
        }

        // cjpeg's whole quality curve once, then each of our qualities against it.
        Curve curve;
        for (int cq = 30; cq <= 100; cq += 2) {
            std::string b = out + "/peer.jpg";
            Outcome p = peer("cjpeg -quality " + std::to_string(cq) +
                                 " -progressive -optimize -outfile '" + b + "' '" + ppm + "'",
                             ref, b);
            if (!p.ok)
                continue;
            curve.points.emplace_back(p.ssim, double(p.bytes));
        }
        std::sort(curve.points.begin(), curve.points.end());
        for (int q : {60, 75, 85, 95}) {
            std::string a = out + "/ours.jpg", b = out + "/peer.jpg";
            Outcome o =
                ours(src, ref, a, [&](const Image& i) { return encode_jpeg(i, std::uint8_t(q)); });
            Outcome p = peer("cjpeg -quality " + std::to_string(q) +
                                 " -progressive -optimize -outfile '" + b + "' '" + ppm + "'",
                             ref, b);
            double equal = curve.bytes_at(o.ssim);
            p.ssim = o.ssim;  // compared at our SSIM
            row("jpeg", name, q, o, p, equal);
            jpeg.add(o, p, equal);
        }
    }
    std::printf("\n");
    summary("webp ours/cwebp", webp, "target: bytes within ±1%, time ≤ 1.5");
    summary("png ours/pngquant", png, "target: bytes ≤ 1.0 at SSIM ±0.002, time ≤ 1.5");
    std::printf("%-32s %d agree, %d differ\n", "png refusals (quality too low)", png.refusals_agree,
                png.refusals_differ);
    summary("jpeg ours/cjpeg at equal SSIM", jpeg, "target: bytes ≤ 0.95, time ≤ 1.5");
    return 0;
}
