/*
 * Builds the OCR pipeline from model files and runs it over batches of images. The builder only
 * collects settings; build loads the dictionary and models into one immutable Stages object that
 * the engine's methods read. predict prepares each page, detects boxes in chunks, then per page
 * crops the boxes, corrects upside-down lines and recognizes the crops in batches sorted by shape.
 * Box indexes carry each text back to its place in detection order. Coordinates are finally turned
 * back to the input image where that is possible.
 */
#include "velkocr/velkocr.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <numeric>

#include "common/text.h"
#include "velkocr/domain/adapters.h"
#include "velkocr/processors/sorting.h"
#include "velkocr/processors/text_cropping.h"
#include "velkocr/utils/logging.h"

namespace qb::velkocr {

// build fills this aggregate by position, so reordering the fields means reordering that
// initializer. An empty optional stage is skipped at run time.
struct VELKOCR::Stages {
    TextDetectionAdapter detection;
    TextRecognitionAdapter recognition;
    std::optional<DocumentOrientationAdapter> page_orientation;
    std::optional<UVDocRectifierAdapter> rectifier;
    std::optional<TextLineOrientationAdapter> line_orientation;
    std::size_t image_batch = 8;
    std::size_t region_batch = 8;
    std::optional<std::string> text_type;
    bool return_word_box = false;
};

namespace {

constexpr float kEps = 1.1920929e-7f;

// Reads until end of file in 64 KiB pieces and retries reads interrupted by a signal. Invalid
// UTF-8 is refused here, before the text is split into dictionary entries.
Result<std::string> read_text_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return error(os_error_text(errno));
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            int e = errno;
            ::close(fd);
            return error(os_error_text(e));
        }
        if (n == 0)
            break;
        text.append(buf, std::size_t(n));
    }
    ::close(fd);
    if (!is_valid_utf8(text))
        return error("stream did not contain valid UTF-8");
    return text;
}

// Lines split at "\n" with a "\r" before it removed; a final line break adds no empty line.
std::vector<std::string> dictionary_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Only a "\r" followed by a line feed is dropped: "a\r\nb\r" gives "a" and "b\r". Empty
        // lines within the text stay, so later entries keep their positions.
        if (end < text.size() && !line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        // For a last line without a break this steps past the end of the text, which ends the
        // loop.
        start = end + 1;
    }
    return lines;
}

// Detection defaults, used only when the builder received no configuration of its own. An absent
// or unrecognized type takes the general values.
TextDetectionConfig preset(const std::optional<std::string>& text_type) {
    TextDetectionConfig c;
    c.max_side_limit = 4000;
    c.max_candidates = 1000;
    if (text_type && *text_type == "seal") {
        c.limit_side_len = 736;
        c.limit_type = LimitType::Min;
        c.score_threshold = 0.2f;
        c.box_threshold = 0.6f;
        c.unclip_ratio = 0.5f;
    } else {
        c.limit_side_len = 960;
        c.limit_type = LimitType::Max;
        c.score_threshold = 0.3f;
        // The && binds before the conditional, so a missing type gets 0.6 and only "table" gets
        // 0.4.
        c.box_threshold = text_type && *text_type == "table" ? 0.4f : 0.6f;
        c.unclip_ratio = 2.0f;
    }
    return c;
}

// Decides in word_boxes which characters get a box of uniform width instead of one stretched to
// their neighbours.
bool is_han(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2B73F) ||
           (c >= 0x2B740 && c <= 0x2B81F);
}

// Decodes UTF-8 into one code point per character, so that indexes match character positions and
// not bytes. The masks strip the length bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
std::vector<char32_t> scalars(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const std::string c = first_scalar(s.substr(i));
        const auto* b = reinterpret_cast<const unsigned char*>(c.data());
        char32_t cp = b[0];
        if (c.size() == 2)
            cp = char32_t(b[0] & 0x1F) << 6 | (b[1] & 0x3F);
        else if (c.size() == 3)
            cp = char32_t(b[0] & 0x0F) << 12 | char32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
        else if (c.size() == 4)
            cp = char32_t(b[0] & 0x07) << 18 | char32_t(b[1] & 0x3F) << 12 |
                 char32_t(b[2] & 0x3F) << 6 | (b[3] & 0x3F);
        out.push_back(cp);
        // Advances at least one byte, so an empty scalar cannot loop forever.
        i += std::max<std::size_t>(c.size(), 1);
    }
    return out;
}

// Axis-aligned boxes per character from the decoder's time steps across the crop's extent.
std::optional<std::vector<BoundingBox>> word_boxes(const BoundingBox& box, const std::string& text,
                                                   const std::vector<std::size_t>* positions,
                                                   const std::vector<float>* normalized,
                                                   std::size_t steps, float ratio, float r_max) {
    // Decoder time steps take precedence over normalized positions. With neither the result is
    // nullopt, whereas an empty list means that positions existed but gave no boxes.
    const bool have_pos = positions && !positions->empty();
    const bool have_norm = normalized && !normalized->empty();
    if (!have_pos && !have_norm)
        return std::nullopt;
    if (box.points.empty())
        return std::vector<BoundingBox>{};
    float x0 = box.points[0].x, x1 = x0, y0 = box.points[0].y, y1 = y0;
    for (const Point& p : box.points) {
        x0 = std::fmin(x0, p.x);
        x1 = std::fmax(x1, p.x);
        y0 = std::fmin(y0, p.y);
        y1 = std::fmax(y1, p.y);
    }
    const std::vector<char32_t> chars = scalars(text);
    std::vector<BoundingBox> out;
    // Half the average character width: a box 100 wide holding 5 characters gives 10. The lower
    // bound of 1 avoids dividing by zero for empty text.
    const float half = 0.5f * (x1 - x0) / float(std::max<std::size_t>(chars.size(), 1));
    if (have_pos) {
        // The steps span the batch's widest ratio, so only a share of them belongs to this crop.
        // With 40 steps, ratio 5 and r_max 10, the crop covers 20 steps; in a box 200 wide each
        // cell is 10, and step 3 is centred at x0 + 35.
        const float c = float(steps) * (ratio / r_max);
        if (text.empty() || c <= kEps)
            return out;
        const float cell = (x1 - x0) / c;
        // Characters and positions may differ in number; the surplus of either is ignored.
        const std::size_t n = std::min(chars.size(), positions->size());
        std::vector<float> centres(n);
        for (std::size_t i = 0; i < n; ++i)
            centres[i] = x0 + (float((*positions)[i]) + 0.5f) * cell;
        for (std::size_t i = 0; i < n; ++i) {
            float a, b;
            // Han characters get the average width around their centre, cut at the box. Others
            // reach halfway to the neighbouring centres, with the first and last extending to the
            // box's ends.
            if (is_han(chars[i])) {
                a = std::fmax(centres[i] - half, x0);
                b = std::fmin(centres[i] + half, x1);
            } else {
                a = i == 0 ? x0 : (centres[i - 1] + centres[i]) * 0.5f;
                b = i + 1 == n ? x1 : (centres[i] + centres[i + 1]) * 0.5f;
                // A centre computed beyond the crop's share of the steps could lie outside the
                // box, so both edges are limited to it.
                a = std::clamp(a, x0, x1);
                b = std::clamp(b, x0, x1);
            }
            out.push_back(BoundingBox::from_coords(a, y0, b, y1));
        }
        return out;
    }
    const std::size_t n = std::min(chars.size(), normalized->size());
    for (std::size_t i = 0; i < n; ++i) {
        // Normalized positions are fractions of the box width: 0.25 in a box from 100 to 300 is
        // centred at 150.
        const float centre = x0 + (*normalized)[i] * (x1 - x0);
        out.push_back(BoundingBox::from_coords(std::fmax(centre - half, x0), y0,
                                               std::fmin(centre + half, x1), y1));
    }
    return out;
}

// Maps a point on the turned page to the page before turning; w and h are the turned page's size.
// A 100 × 50 page turned by 90 becomes 50 × 100, and its point (10, 20) goes back to (80, 10). The
// exact comparisons work because the angles are whole multiples of 90.
Point rotate_back(Point p, float angle, float w, float h) {
    if (angle == 90.0f)
        return {h - p.y, p.x};
    if (angle == 180.0f)
        return {w - p.x, h - p.y};
    if (angle == 270.0f)
        return {p.y, w - p.x};
    return p;
}

}  // namespace

VELKOCRBuilder::VELKOCRBuilder(std::filesystem::path detection_model,
                               std::filesystem::path recognition_model,
                               std::filesystem::path dictionary)
    : det_(std::move(detection_model)),
      rec_(std::move(recognition_model)),
      dict_(std::move(dictionary)) {}

// Setting a path is what switches an optional stage on; nothing is opened until build.
VELKOCRBuilder& VELKOCRBuilder::document_orientation_model(std::filesystem::path path) {
    doc_ori_ = std::move(path);
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::rectification_model(std::filesystem::path path) {
    rectify_ = std::move(path);
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::line_orientation_model(std::filesystem::path path) {
    line_ori_ = std::move(path);
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::session_config(OrtSessionConfig config) {
    session_ = std::move(config);
    return *this;
}
// Replaces the general session settings for the recognition model only.
VELKOCRBuilder& VELKOCRBuilder::recognition_session_config(OrtSessionConfig config) {
    rec_session_ = std::move(config);
    return *this;
}
// Replaces the whole preset, so the text type no longer influences the detection thresholds.
VELKOCRBuilder& VELKOCRBuilder::detection_config(TextDetectionConfig config) {
    det_config_ = config;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::max_text_length(std::size_t n) {
    max_text_length_ = n;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::recognition_score_threshold(float t) {
    rec_threshold_ = t;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::image_batch_size(std::size_t n) {
    image_batch_ = n;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::region_batch_size(std::size_t n) {
    region_batch_ = n;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::crop_workers(std::size_t n) {
    crop_workers_ = n;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::text_type(std::string type) {
    text_type_ = std::move(type);
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::return_word_box(bool on) {
    word_box_ = on;
    return *this;
}

// Creates the stages in turn and returns the first failure. The dictionary is read first, so a bad
// path is reported before any model is built. The builder itself is left unchanged.
Expected<VELKOCR> VELKOCRBuilder::build() const {
    auto dict = read_text_file(dict_);
    if (!dict)
        return OCRError::invalid_input(qb::fill("Failed to read character dictionary from '{}': {}",
                                                dict_.string(), dict.error_text()));

    std::optional<UVDocRectifierAdapter> rectifier;
    if (rectify_) {
        UVDocRectifierAdapterBuilder b;
        b.config.session = session_;
        rectifier.emplace(TRY(b.build(*rectify_)));
    }
    std::optional<DocumentOrientationAdapter> page_orientation;
    if (doc_ori_) {
        DocumentOrientationAdapterBuilder b;
        b.config.session = session_;
        page_orientation.emplace(TRY(b.build(*doc_ori_)));
    }

    TextDetectionAdapterBuilder det;
    det.config.session = session_;
    det.config.task_config = det_config_.value_or(preset(text_type_));
    det.text_type = text_type_.value_or("general");
    TextDetectionAdapter detection = TRY(det.build(det_));

    std::optional<TextLineOrientationAdapter> line_orientation;
    if (line_ori_) {
        TextLineOrientationAdapterBuilder b;
        b.config.session = session_;
        line_orientation.emplace(TRY(b.build(*line_ori_)));
    }

    TextRecognitionAdapterBuilder rec;
    // Recognition falls back to the shared session settings when it has none of its own.
    rec.config.session = rec_session_ ? rec_session_ : session_;
    rec.config.task_config.max_text_length = max_text_length_.value_or(25);
    rec.config.task_config.score_threshold = rec_threshold_.value_or(0.0f);
    rec.rec_image_shape = {3, 48, 320};
    rec.return_word_box = word_box_;
    // A request for 0 workers is raised to 1; without a request the adapter keeps its own default.
    if (crop_workers_)
        rec.crop_workers = std::max<std::size_t>(*crop_workers_, 1);
    rec.character_dict(dictionary_lines(*dict));
    TextRecognitionAdapter recognition = TRY(rec.build(rec_));

    VELKOCR engine;
    // The order must match the fields of Stages. Both batch sizes are raised to at least 1 because
    // predict advances its loops by them, and a step of 0 would never finish.
    engine.stages_ = std::make_shared<const VELKOCR::Stages>(VELKOCR::Stages{
        std::move(detection), std::move(recognition), std::move(page_orientation),
        std::move(rectifier), std::move(line_orientation),
        std::max<std::size_t>(image_batch_.value_or(8), 1),
        std::max<std::size_t>(region_batch_.value_or(8), 1), text_type_, word_box_});
    return engine;
}

// The order chosen here becomes the order of the regions in the result. Seal text uses the polygon
// ordering, compared without regard to case.
std::vector<BoundingBox> VELKOCR::sort_result_boxes(const std::vector<BoundingBox>& boxes) const {
    if (boxes.empty())
        return {};
    std::string lower = stages_->text_type.value_or("");
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return lower == "seal" ? sort_poly_boxes(boxes) : sort_quad_boxes(boxes);
}

// Adds up the session run times of the stages that exist; cropping, sorting and other work between
// the models is not included.
std::chrono::nanoseconds VELKOCR::inference_time() const {
    const Stages& st = *stages_;
    auto t =
        st.detection.model().session().run_time() + st.recognition.model().session().run_time();
    if (st.page_orientation)
        t += st.page_orientation->model().session().run_time();
    if (st.rectifier)
        t += st.rectifier->model().session().run_time();
    if (st.line_orientation)
        t += st.line_orientation->model().session().run_time();
    return t;
}

Expected<PreprocessResult> VELKOCR::preprocess_image(const RgbImage& image) const {
    // prepare consumes its argument, so the caller's image is copied first.
    return prepare(RgbImage(image));
}

// Turns the page upright first, then rectifies the turned image. Either step is skipped when its
// model was not configured.
Expected<PreprocessResult> VELKOCR::prepare(RgbImage image) const {
    const Stages& st = *stages_;
    PreprocessResult r;
    if (st.page_orientation) {
        auto classified = TRY(st.page_orientation->execute({image}));
        // No classification (an empty image, a ranking failure) means no turn.
        const std::size_t cls =
            !classified.empty() && !classified[0].empty() ? classified[0][0].class_index : 0;
        if (cls >= 1 && cls <= 3) {
            // The class counts quarter turns, so class 1 means an angle of 90 and is undone
            // counter-clockwise, class 3 clockwise. rotate_back must stay the inverse of these
            // turns.
            r.image = cls == 1   ? rotate90_ccw(image)
                      : cls == 2 ? rotate180(image)
                                 : rotate90_cw(image);
            r.rotated = true;
        }
        r.angle = float(cls) * 90.0f;
    }
    // A turned page already sits in r.image, so the untouched input is moved in only when no turn
    // happened.
    if (!r.rotated)
        r.image = std::move(image);
    if (st.rectifier) {
        auto rectified = TRY(st.rectifier->execute({r.image}));
        if (!rectified.empty()) {
            r.image = std::move(rectified.front());
            // A separate copy, because predict moves r.image away for detection while this one
            // goes into the result.
            r.rectified = std::make_shared<const RgbImage>(r.image);
        }
    }
    return r;
}

// Returns one result per input, in input order. Apart from a failed detection batch, which is
// retried singly, an error in any stage ends the call without partial results.
Expected<std::vector<VELKOCRResult>> VELKOCR::predict(std::vector<RgbImage> images) const {
    if (images.empty())
        return OCRError::validation_error("OCR Pipeline", "images", "non-empty slice",
                                          "empty slice");
    const Stages& st = *stages_;
    // Without page stages the image detected on is the input itself, moved rather than copied,
    // and detection chunks are views of it.
    const bool staged = st.page_orientation || st.rectifier;
    std::vector<PreprocessResult> prepared;
    std::vector<RgbImage> detect;
    prepared.reserve(images.size());
    detect.reserve(images.size());
    for (RgbImage& image : images) {
        // With page stages the original must survive to be returned as input_img, so a copy is
        // prepared.
        PreprocessResult p = TRY(prepare(staged ? RgbImage(image) : std::move(image)));
        detect.push_back(std::move(p.image));
        // Its image has just been moved out; only the angle, the flags and the rectified copy are
        // used from here on.
        prepared.push_back(std::move(p));
    }
    // Taken only once the vector is complete, since the chunks below view its storage.
    const std::span<const RgbImage> all(detect);

    // Detection in chunks; a chunk that fails as a batch (images resized to different sizes, for
    // one) is detected one image at a time.
    std::vector<std::vector<BoundingBox>> boxes(images.size());
    // Keeps the boxes, drops whatever else a detection holds, and sorts; these positions later
    // serve as box_index.
    auto polygons = [&](std::vector<Detection>& found) {
        std::vector<BoundingBox> out;
        for (Detection& d : found) out.push_back(std::move(d.box));
        return sort_result_boxes(out);
    };
    for (std::size_t start = 0; start < images.size(); start += st.image_batch) {
        const std::size_t end = std::min(images.size(), start + st.image_batch);
        auto found = st.detection.execute(all.subspan(start, end - start));
        if (found) {
            // Results are numbered within the chunk: with 10 images and a batch of 4, the last
            // chunk is 8..10 and image 9 is entry 1.
            for (std::size_t i = start; i < end; ++i) boxes[i] = polygons((*found)[i - start]);
            continue;
        }
        log_warn(
            qb::fill("Batched text detection failed; falling back to per-image detection "
                     "(error: {}, chunk: {}..{})",
                     found.error().display(), std::to_string(start), std::to_string(end)));
        for (std::size_t i = start; i < end; ++i) {
            // There is no further fallback: an image that fails alone fails the whole call.
            auto single = TRY(st.detection.execute(all.subspan(i, 1)));
            boxes[i] = polygons(single.front());
        }
    }

    std::vector<VELKOCRResult> results;
    const TextCroppingProcessor cropper(true);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const PreprocessResult& pre = prepared[i];
        std::vector<CroppedTextRegion> regions;
        const RgbImage& page = detect[i];
        auto crops = cropper.process(page, boxes[i]);
        for (std::size_t k = 0; k < crops.size(); ++k) {
            // A failed crop only loses its own box. Its slot stays empty and is left out of the
            // result.
            if (!crops[k])
                continue;
            CroppedTextRegion r;
            r.crop = std::move(*crops[k]);
            r.box = boxes[i][k];
            r.box_index = k;
            // Measured on the crop, which may have been turned on its side, not on the box. A 480
            // × 48 crop gives 10.
            r.aspect_ratio = float(r.crop.width) / float(std::max<std::uint32_t>(r.crop.height, 1));
            regions.push_back(std::move(r));
        }

        if (st.line_orientation && !regions.empty()) {
            std::vector<RgbImage> crops_only;
            // Copied, because the crops themselves are still needed for turning and recognition.
            for (const CroppedTextRegion& r : regions) crops_only.push_back(r.crop);
            auto classified = TRY(st.line_orientation->execute(crops_only));
            // Empty crops are left out of the classification, so match by position with care.
            for (std::size_t k = 0; k < regions.size(); ++k) {
                const std::size_t cls = k < classified.size() && !classified[k].empty()
                                            ? classified[k][0].class_index
                                            : 0;
                // Class 1 marks an upside-down line, which is turned before recognition. The box
                // stays as detected.
                if (cls == 1)
                    regions[k].crop = rotate180(regions[k].crop);
                regions[k].orientation_angle = float(cls) * 180.0f;
            }
        }

        // One slot per box, so results can arrive in any order and still be read out in box order.
        std::vector<std::optional<TextRegion>> slots(boxes[i].size());
        // Groups crops of similar shape, so that a batch is not stretched to one very wide line.
        // This breaks box order, which box_index restores.
        std::stable_sort(regions.begin(), regions.end(),
                         [](const CroppedTextRegion& a, const CroppedTextRegion& b) {
                             return a.aspect_ratio < b.aspect_ratio;
                         });
        for (std::size_t start = 0; start < regions.size(); start += st.region_batch) {
            const std::size_t end = std::min(regions.size(), start + st.region_batch);
            std::vector<RgbImage> batch;
            // Starts at the ratio of the 48 × 320 input shape set in build, about 6.67, and grows
            // to the widest crop of the batch. word_boxes needs this value to scale time steps.
            float r_max = 320.0f / 48.0f;
            for (std::size_t k = start; k < end; ++k) {
                batch.push_back(std::move(regions[k].crop));  // not needed after recognition
                r_max = std::fmax(r_max, regions[k].aspect_ratio);
            }
            RecognitionOutput rec = TRY(st.recognition.execute(batch));
            for (std::size_t k = start; k < end; ++k) {
                const std::size_t j = k - start;
                const CroppedTextRegion& c = regions[k];
                TextRegion t;
                t.bounding_box = c.box;
                t.dt_poly = c.box;
                t.rec_poly = c.box;
                // Recognition may return fewer entries than crops; the missing ones become empty
                // text with confidence 0.
                t.text = j < rec.texts.size() ? rec.texts[j] : std::string();
                t.confidence = j < rec.scores.size() ? rec.scores[j] : 0.0f;
                t.orientation_angle = c.orientation_angle;
                if (st.return_word_box)
                    t.word_boxes = word_boxes(
                        c.box, *t.text,
                        j < rec.char_positions.size() ? &rec.char_positions[j] : nullptr,
                        j < rec.char_positions_normalized.size() ? &rec.char_positions_normalized[j]
                                                                 : nullptr,
                        j < rec.time_steps.size() ? rec.time_steps[j] : 0, c.aspect_ratio, r_max);
                slots[c.box_index] = std::move(t);
            }
        }

        VELKOCRResult result;
        result.index = i;
        result.input_path = qb::fill("image_{}", std::to_string(i));
        result.orientation_angle = pre.angle;
        result.rectified_img = pre.rectified;
        // Only a plain turn can be undone. After rectification no inverse mapping is applied, so
        // the boxes stay in the coordinates of the rectified page.
        const bool back = pre.rotated && !pre.rectified && pre.angle;
        // The page refers to detect[i], which may be moved away below, so its size is read now.
        const float w = float(page.width), h = float(page.height);
        for (auto& slot : slots) {
            if (!slot)
                continue;
            if (back) {
                auto turn = [&](BoundingBox& b) {
                    for (Point& p : b.points) p = rotate_back(p, *pre.angle, w, h);
                };
                turn(slot->bounding_box);
                turn(slot->dt_poly);
                turn(slot->rec_poly);
                if (slot->word_boxes)
                    for (BoundingBox& b : *slot->word_boxes) turn(b);
            }
            result.text_regions.push_back(std::move(*slot));
        }
        // Without page stages the input itself went into detect, so it is handed back from there.
        // This has to stay after the last use of page.
        result.input_img =
            std::make_shared<const RgbImage>(staged ? std::move(images[i]) : std::move(detect[i]));
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace qb::velkocr
