// Recognises a list of images with one engine and prints, as JSON lines, the time to create the
// engine, then per image its wall time, the part of it spent inside the runtime, and its text.
// Used by bench/ocr/run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/json.h"
#include "ocr/ocr.h"
#include "velkocr/core/inference/machine.h"

// Reads the list, builds the engine once, then recognises the images one after another with it. A
// failed engine ends the run with 1; a failed image only fills the error field of its own line,
// and the loop goes on.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIST (one image path a line)\n", argv[0]);
        return 2;
    }
    std::vector<std::string> paths;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            paths.push_back(line);

    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    qb::Emitter events;
    const auto start = Clock::now();
    // QB_BENCH_THREADS builds the engine with that many threads per session, for comparison.
    auto engine = [&]() -> qb::Result<qb::velkocr::VELKOCR> {
        const char* threads = std::getenv("QB_BENCH_THREADS");
        if (!threads)
            return qb::init_ocr_engine(events, qb::default_model_source());
        // This hides the outer paths: here it holds the model files, not the images.
        auto paths = qb::locate_ocr_models(events, qb::default_model_source());
        if (!paths.ok())
            return std::move(paths).take_error();
        qb::velkocr::OrtSessionConfig config = qb::velkocr::machine_session_config();
        // Only the thread count departs from the machine's own configuration, and the crop workers
        // below get the same number. A value of 4 means four threads per session and four crop
        // workers.
        config.intra_threads = std::stoul(threads);
        auto built =
            qb::velkocr::VELKOCRBuilder(paths->detection, paths->recognition, paths->dictionary)
                .session_config(config)
                .crop_workers(*config.intra_threads)
                .build();
        if (!built.ok())
            return qb::error(built.error().display());
        return std::move(built).value();
    }();
    if (!engine.ok()) {
        std::fprintf(stderr, "%s\n", engine.error_text().c_str());
        return 1;
    }
    std::cout << qb::Json{{"engineMs", ms(Clock::now() - start)}}.dump() << "\n";
    // predict_one takes a plain callable, so the engine is wrapped by reference and must outlive
    // predict.
    const qb::PredictFn predict = [&](std::vector<qb::velkocr::RgbImage> images) {
        return engine->predict(std::move(images));
    };
    for (const auto& path : paths) {
        const auto t0 = Clock::now();
        // inference_time is a running total for the engine, so the share of one image is the
        // difference between the readings before and after it.
        const auto inference0 = engine->inference_time();
        // It is given the path and not pixels, so loading the file counts in ms but not in
        // inferMs.
        qb::OcrResult r = qb::predict_one(predict, path, 0.0f);
        const double took = ms(Clock::now() - t0);
        const double inference = ms(engine->inference_time() - inference0);
        // The flush after each line lets a reader follow the progress and keeps the finished lines
        // if a later image ends the process.
        std::cout << qb::Json{{"path", path},
                              {"ms", took},
                              {"inferMs", inference},
                              {"text", r.text},
                              {"error", qb::nullable(r.error)}}
                         .dump()
                  << std::endl;
    }
    return 0;
}
