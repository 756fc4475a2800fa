// The converter extension against its peers:
//   unpack: install_markitdown_zip of a 60 MB package of 3,000 entries (its unpacking alone, and
//           the whole install with the package file, manifest and swap) vs `unzip -q`
//   convert: 100 markitdown_convert calls of the stand-in converter vs spawning `sh` with the
//           same arguments and waiting, so the difference is the command's own cost per call
// Usage: bench_markitdown FOLDER BIG_PACKAGE CONVERTER_PACKAGE  (FOLDER: scratch space)
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "markitdown_extension/markitdown_extension.h"
#include "markitdown_extension/package.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program. spawn_wait hands environ to each child, so what
// main puts there with setenv reaches unzip and sh too.
extern char** environ;

namespace qb {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes a copy, so the caller's rounds keep their order. Of five values it returns the third
// smallest; an even count would give the upper of the two middle ones. The vector must not be
// empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Finds the program through PATH and blocks until it ends. The result is the raw wait status, so
// an exit code of 1 reads as 256, and -1 means the child could not be started.
int spawn_wait(std::vector<std::string> argv) {
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which is why argv is taken by value: posix_spawnp
    // wants writable char pointers that live through the call, ended by a null.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

constexpr int kRounds = 5;
constexpr int kCalls = 100;

void bench_unpack(const std::string& scratch, const std::string& big) {
    const std::string data = test::read_text(big);
    // A view without a copy: data must stay alive and unchanged for as long as bytes is used.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    std::vector<double> ours, install, peer;
    for (int r = 0; r < kRounds; ++r) {
        const std::string a = scratch + "/unpack-ours", b = scratch + "/unpack-unzip";
        // Both targets are cleared before the clock starts. Without -o, unzip asks before it
        // overwrites a file, so a leftover folder would stall the second round.
        fs::remove_all(a);
        fs::remove_all(b);
        fs::create_directories(a);
        auto t = Clock::now();
        if (!unpack_package(bytes, a).ok())
            std::fprintf(stderr, "unpack failed\n");
        ours.push_back(ms_since(t));
        t = Clock::now();
        spawn_wait({"unzip", "-q", big, "-d", b});
        peer.push_back(ms_since(t));
        t = Clock::now();
        if (auto i = install_markitdown_zip(bytes, "0.1.0"); !i.ok())
            std::fprintf(stderr, "install failed: %s\n", i.error_text().c_str());
        install.push_back(ms_since(t));
    }
    const double o = median(ours), i = median(install), p = median(peer);
    std::printf(
        "unpack %.1f MB, 3000 entries: ours %.0f ms, whole install %.0f ms, unzip -q %.0f ms\n",
        data.size() / 1e6, o, i, p);
    std::printf("  ratio unpack/unzip %.2f, install/unzip %.2f (target: within 2x)\n", o / p,
                i / p);
}

void bench_convert(const std::string& scratch, const std::string& converter_package) {
    const std::string data = test::read_text(converter_package);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    if (auto r = install_markitdown_zip(bytes, "0.1.0"); !r.ok()) {
        std::fprintf(stderr, "install failed: %s\n", r.error_text().c_str());
        return;
    }
    const auto program = *markitdown_binary_path(markitdown_extension_dir());
    const std::string in = scratch + "/doc.docx", out = scratch + "/out/doc.md";
    test::write_text(in, "body\n");
    const auto config = default_markitdown_config();
    std::vector<double> ours, peer;
    // The two sides alternate within each round, so a slow spell of the machine falls on both
    // instead of on one.
    for (int r = 0; r < kRounds; ++r) {
        auto t = Clock::now();
        for (int i = 0; i < kCalls; ++i)
            if (!markitdown_convert(in, out, config).ok())
                std::fprintf(stderr, "convert failed\n");
        // Each round gives one mean: 250 ms for the 100 calls is recorded as 2.5 ms. The median is
        // then taken over the five means.
        ours.push_back(ms_since(t) / kCalls);
        t = Clock::now();
        // Runs the same installed program on the same input and output, so the converter's own run
        // time drops out when p is subtracted from o.
        for (int i = 0; i < kCalls; ++i) spawn_wait({"sh", program, in, "-o", out});
        peer.push_back(ms_since(t) / kCalls);
    }
    const double o = median(ours), p = median(peer);
    std::printf(
        "convert x%d: ours %.2f ms per call, sh %.2f ms per call, overhead %.2f ms "
        "(target: under 5 ms)\n",
        kCalls, o, p, o - p);
}

}  // namespace
}  // namespace qb

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER BIG_PACKAGE CONVERTER_PACKAGE\n", argv[0]);
        return 2;
    }
    const std::string scratch = argv[1];
    ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    // XDG_DATA_HOME has to be set before this point, since both benchmarks install a package and
    // the children inherit the environment as it is when they start.
    qb::bench_unpack(scratch, argv[2]);
    qb::bench_convert(scratch, argv[3]);
    return 0;
}
