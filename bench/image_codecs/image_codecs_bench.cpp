// The compression encoders against their peers, file by file of a corpus folder of PNGs:
//   encode_webp          vs cwebp -q Q (same library, default method 4)
//   encode_png_quantized vs pngquant --quality=⌊.65Q⌋-Q --speed 3 --floyd=D (same library)
//   encode_jpeg          vs cjpeg -quality Q -progressive -optimize, compared at equal SSIM
//   imageio::encode_png  vs optipng -o2 -strip all (lossless: both decoded and compared exactly)
// Each encoder's time covers reading and decoding the PNG, encoding and writing the file, as the
// peer's process does; SSIM is luma SSIM after flattening onto white. cjpeg reads an uncompressed
// PPM, so JPEG also gets an encoder-only time: ours from the same pixels already in memory.
// Prints a table, the ratios the targets name and each encoder's worst file.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_write.h"
#include "image_compress/image_compress.h"
#include "support/ssim.h"
#include "support/test_images.h"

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

// Ours from pixels already decoded: encode and write only.
template <class Encode>
Outcome encoder_only(const Image& input, const Image& ref, const std::string& out, Encode encode) {
    std::vector<double> times;
    bool ok = true;
    for (int i = 0; i < kRepeats && ok && (times.empty() || times[0] < kSlowMs); ++i) {
        double t0 = now_ms();
        auto bytes = encode(input);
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

// Ratios of ours to the peer over the rows of one encoder: totals, geometric mean and the worst
// single file, since a good total can hide one bad file.
struct Totals {
    double ours_bytes = 0, peer_bytes = 0, ours_ms = 0, peer_ms = 0;
    double log_bytes = 0;
    double worst_bytes = 0, worst_time = 0;
    std::string worst_bytes_at, worst_time_at;
    double worst_ssim_gap = 0;  // ours − peer, most negative
    int rows = 0, refusals_agree = 0, refusals_differ = 0;
    void add(const std::string& name, const Outcome& a, const Outcome& b, double peer_bytes_equal) {
        ours_bytes += double(a.bytes);
        peer_bytes += peer_bytes_equal;
        ours_ms += a.ms;
        peer_ms += b.ms;
        double bytes = double(a.bytes) / peer_bytes_equal, time = a.ms / b.ms;
        log_bytes += std::log(bytes);
        if (rows == 0 || bytes > worst_bytes)
            worst_bytes = bytes, worst_bytes_at = name;
        if (rows == 0 || time > worst_time)
            worst_time = time, worst_time_at = name;
        worst_ssim_gap = std::min(worst_ssim_gap, a.ssim - b.ssim);
        ++rows;
    }
};

void row(const char* codec, const std::string& name, const Outcome& a, const Outcome& b,
         double peer_bytes_equal, const Outcome* encoder = nullptr) {
    std::printf("%-5s %-24s %9llu %9.0f %6.3f  %.4f %.4f  %7.1f %7.1f %5.2f", codec, name.c_str(),
                (unsigned long long)a.bytes, peer_bytes_equal, double(a.bytes) / peer_bytes_equal,
                a.ssim, b.ssim, a.ms, b.ms, a.ms / b.ms);
    if (encoder)
        std::printf("  %7.1f %5.2f", encoder->ms, encoder->ms / b.ms);
    std::printf("\n");
}

void summary(const char* what, const Totals& t, const char* target) {
    if (t.rows == 0) {
        std::printf("%-32s no rows\n", what);
        return;
    }
    std::printf("%-32s bytes %.3f  geomean %.3f  time %.2f  worst SSIM gap %+.4f  (%s)\n", what,
                t.ours_bytes / t.peer_bytes, std::exp(t.log_bytes / t.rows), t.ours_ms / t.peer_ms,
                t.worst_ssim_gap, target);
    std::printf("%-32s bytes %.3f (%s)  time %.2f (%s)\n", "  worst file", t.worst_bytes,
                t.worst_bytes_at.c_str(), t.worst_time, t.worst_time_at.c_str());
}

// Where one JPEG encode's time goes, from decoding the PNG to the coded scans.
void stages(const std::string& src, int q) {
    double t0 = now_ms();
    auto img = imageio::decode_file(src, imageio::Format::png);
    double decode_ms = now_ms() - t0;
    imageio::JpegStageTimes t;
    if (!img.ok() || !encode_jpeg(*img, std::uint8_t(q), &t).ok())
        return;
    std::printf(
        "      stages ms: png decode %.1f, colour %.1f, dct %.1f, trellis %.1f, "
        "entropy %.1f, scan output %.1f\n",
        decode_ms, t.colour_ms, t.dct_ms, t.trellis_ms, t.entropy_ms, t.output_ms);
}

bool decodes_to(const std::string& path, const Image& ref) {
    auto img = imageio::decode_file(path, imageio::Format::png);
    return img.ok() && test::same_samples(*img, ref);
}

}  // namespace
}  // namespace qb

int main(int argc, char** argv) {
    using namespace qb;
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_image_codecs CORPUS_DIR [webp,png,jpeg,lossless]\n");
        return 2;
    }
    std::string dir = argv[1];
    // Encoders to run, all by default: a busy machine leaves time for one at a time.
    std::string only = argc > 2 ? argv[2] : "webp,png,jpeg,lossless";
    auto wanted = [&](const char* codec) { return only.find(codec) != std::string::npos; };
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".png")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::string out = dir + "/out";
    fs::create_directories(out);

    std::printf(
        "codec file                          ours      peer  ratio  ssim-us ssim-pe"
        "  ms-ours ms-peer ratio  ms-encoder-only ratio\n");
    Totals webp, png, jpeg, jpeg_encoder, lossless;
    int lossless_inexact = 0;
    for (const auto& src : files) {
        std::string name = fs::path(src).stem();
        auto decoded = imageio::decode_file(src, imageio::Format::png);
        if (!decoded.ok()) {
            std::printf("%s: %s\n", src.c_str(), decoded.error_text().c_str());
            continue;
        }
        const Image& ref = *decoded;
        auto at_q = [&](int q) { return name + " q" + std::to_string(q); };
        std::string ppm = out + "/" + name + ".ppm";
        Image rgb = imageio::flatten_onto_white(ref);
        {
            std::string head =
                "P6\n" + std::to_string(rgb.width) + " " + std::to_string(rgb.height) + "\n255\n";
            Bytes p(head.begin(), head.end());
            p.insert(p.end(), rgb.pixels.begin(), rgb.pixels.end());
            (void)write_file_atomic(ppm, p);
        }

        for (int q : {60, 75, 85, 95}) {
            if (!wanted("webp"))
                break;
            std::string a = out + "/ours.webp", b = out + "/peer.webp";
            Outcome o =
                ours(src, ref, a, [&](const Image& i) { return encode_webp(i, std::uint8_t(q)); });
            Outcome p = peer(
                "cwebp -quiet -q " + std::to_string(q) + " '" + src + "' -o '" + b + "'", ref, b);
            row("webp", at_q(q), o, p, double(p.bytes));
            webp.add(at_q(q), o, p, double(p.bytes));
        }

        for (int q : {60, 75, 85, 95}) {
            if (!wanted("png"))
                break;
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
                std::printf("png   %-24s %s\n", at_q(q).c_str(),
                            o.ok == p.ok ? "both refuse (quality too low)"
                                         : (o.ok ? "only pngquant refuses" : "only ours refuses"));
                continue;
            }
            row("png", at_q(q), o, p, double(p.bytes));
            png.add(at_q(q), o, p, double(p.bytes));
        }

        // cjpeg's whole quality curve once, then each of our qualities against it.
        Curve curve;
        for (int cq = 30; cq <= 100 && wanted("jpeg"); cq += 2) {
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
            if (!wanted("jpeg"))
                break;
            std::string a = out + "/ours.jpg", b = out + "/peer.jpg";
            Outcome o =
                ours(src, ref, a, [&](const Image& i) { return encode_jpeg(i, std::uint8_t(q)); });
            Outcome p = peer("cjpeg -quality " + std::to_string(q) +
                                 " -progressive -optimize -outfile '" + b + "' '" + ppm + "'",
                             ref, b);
            Outcome e = encoder_only(
                rgb, ref, a, [&](const Image& i) { return encode_jpeg(i, std::uint8_t(q)); });
            double equal = curve.bytes_at(o.ssim);
            p.ssim = o.ssim;  // compared at our SSIM
            e.ssim = o.ssim;
            row("jpeg", at_q(q), o, p, equal, &e);
            jpeg.add(at_q(q), o, p, equal);
            jpeg_encoder.add(at_q(q), e, p, equal);
            stages(src, q);
        }

        if (wanted("lossless")) {
            std::string a = out + "/ours-lossless.png", b = out + "/peer-lossless.png";
            Outcome o = ours(src, ref, a, [](const Image& i) { return imageio::encode_png(i); });
            Outcome p =
                peer("optipng -quiet -o2 -strip all -out '" + b + "' '" + src + "'", ref, b);
            bool exact = decodes_to(a, ref) && decodes_to(b, ref);
            lossless_inexact += !exact;
            row("lossl", name + (exact ? "" : " (pixels differ)"), o, p, double(p.bytes));
            lossless.add(name, o, p, double(p.bytes));
        }
    }
    std::printf("\n");
    summary("webp ours/cwebp", webp, "target: identical bytes, time ≤ 1.1 each");
    summary("png ours/pngquant", png,
            "target: bytes ≤ 1.00 each at SSIM ±0.002, geomean ≤ 0.97, time ≤ 1.0");
    std::printf("%-32s %d agree, %d differ\n", "png refusals (quality too low)", png.refusals_agree,
                png.refusals_differ);
    summary("jpeg ours/cjpeg at equal SSIM", jpeg,
            "target: bytes ≤ 1.00 each, geomean ≤ 0.95, time ≤ 1.5 each");
    summary("jpeg encoder only (in memory)", jpeg_encoder,
            "time without our PNG decode; cjpeg reads a PPM");
    summary("lossless png ours/optipng -o2", lossless,
            "target: bytes ≤ 1.05 each, geomean ≤ 1.00, time ≤ 0.25");
    std::printf("%-32s %s\n", "lossless pixels",
                lossless_inexact ? "DIFFER (see rows)" : "exact, ours and peer");
    return 0;
}
