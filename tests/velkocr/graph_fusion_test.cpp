/*
 * Rewrites serialized models in memory, counts operator names in the resulting bytes, and compares
 * the models' output with a plain formula or with another spelling of the same arithmetic. A
 * fusion returns an empty optional when it changes nothing, which shows both that a second pass
 * finds no work and that near misses stay as they are. Sessions are opened from the file path
 * rather than from the fused bytes, so the numeric checks cover what OrtInfer makes of the file
 * itself.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

#include <algorithm>
#include <cmath>

#include "common/input_file.h"
#include "velkocr/core/inference/graph_fusion.h"
#include "velkocr/core/inference/ort_infer.h"

namespace qb::velkocr {
namespace {

// A failed read is recorded as a test failure and gives an empty string. Without that record, the
// checks that expect no fusion would pass on a file that was not read.
std::string bytes_of(const std::string& path) {
    auto b = read_input_file(path);
    EXPECT_TRUE(b.ok()) << path;
    return b.ok() ? std::string(b->begin(), b->end()) : std::string();
}

// Works on raw model bytes because protobuf keeps operator types as plain text. A node or tensor
// name that contains the word counts too.
std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The reference formula: 0 up to -3, x itself from 3 on, and a curve between, so 1 gives 1 * 4 / 6
// = 0.667.
float hard_swish(float x) {
    return x * std::clamp(x + 3.0f, 0.0f, 6.0f) / 6.0f;
}

TEST(GraphFusion, hard_swish_chains_become_two_nodes_that_compute_the_same) {
    struct Case {
        const char* model;
        std::size_t chains;
    } cases[] = {{"hard_swish", 2}, {"hard_swish_opset9", 1}};
    // Both sides of both bends, the bends themselves, and large values either way.
    Array2 input({1, 1203});
    // Steps of 0.01 from -6 to 5.99; the bends are then set exactly, since the steps may miss them
    // by rounding.
    for (std::size_t i = 0; i < 1200; ++i) input.data[i] = -6.0f + float(i) * 0.01f;
    input.data[1200] = -3.0f;
    input.data[1201] = 3.0f;
    input.data[1202] = 1e6f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        auto fused = fuse_hard_swish(bytes_of(tiny(c.model)));
        ASSERT_TRUE(fused.has_value());
        EXPECT_EQ(count(*fused, "HardSigmoid"), c.chains);
        EXPECT_EQ(count(*fused, "Clip"), 0u);
        EXPECT_FALSE(fuse_hard_swish(*fused).has_value());  // nothing is left to fuse

        auto infer = OrtInfer::create(tiny(c.model), std::nullopt);
        ASSERT_TRUE(infer.ok()) << infer.error().display();
        auto out = infer->infer({{"x", input.view()}});
        ASSERT_TRUE(out.ok()) << out.error().display();
        auto y = std::move((*out)[0].second).try_into_array2_f32();
        ASSERT_TRUE(y.ok());
        for (std::size_t i = 0; i < input.size(); ++i) {
            float want = hard_swish(input.data[i]);
            // The model with two chains applies the function to its own result.
            if (c.chains == 2)
                want = hard_swish(want);
            // The tolerance is absolute up to 1 and relative above it; at 1e6 it allows a
            // difference of 1.
            ASSERT_NEAR(y->data[i], want, 1e-6f * std::max(1.0f, std::abs(want))) << input.data[i];
        }
    }
}

TEST(GraphFusion, scalar_scale_and_shift_after_a_convolution_becomes_a_normalisation) {
    auto fused = fuse_scalar_affine(bytes_of(tiny("scalar_affine")));
    ASSERT_TRUE(fused.has_value());
    EXPECT_EQ(count(*fused, "BatchNormalization"), 2u);  // before and after the Relu
    EXPECT_FALSE(fuse_scalar_affine(*fused).has_value());

    // The per-channel spelling of the same arithmetic is left to the runtime as it is.
    Array4 input({1, 3, 6, 6});
    // Spreads the values over both signs, from -50 / 7 to 50 / 7, in a fixed scattered order.
    for (std::size_t i = 0; i < input.size(); ++i)
        input.data[i] = float(int(i * 37 % 101) - 50) / 7.0f;
    std::vector<float> results[2];
    for (int m = 0; m < 2; ++m) {
        auto infer =
            OrtInfer::create(tiny(m ? "scalar_affine_per_channel" : "scalar_affine"), std::nullopt);
        ASSERT_TRUE(infer.ok()) << infer.error().display();
        auto out = infer->infer({{"x", input.view()}});
        ASSERT_TRUE(out.ok()) << out.error().display();
        auto y = std::move((*out)[0].second).try_into_array4_f32();
        ASSERT_TRUE(y.ok());
        results[m].assign(y->data.begin(), y->data.end());
    }
    // Four channels of 6 × 6 make 144 values, so the comparison cannot pass on an empty result.
    ASSERT_EQ(results[0].size(), 4u * 6 * 6);
    for (std::size_t i = 0; i < results[0].size(); ++i)
        ASSERT_NEAR(results[0][i], results[1][i], 1e-5f * std::max(1.0f, std::abs(results[1][i])))
            << i;
}

TEST(GraphFusion, near_misses_other_models_and_other_bytes_are_left_alone) {
    // A divisor of 5, a sum read twice, bounds of 0..5, a clipped value that is also an output.
    EXPECT_FALSE(fuse_hard_swish(bytes_of(tiny("hard_swish_near_misses"))).has_value());
    EXPECT_FALSE(fuse_hard_swish(bytes_of(tiny("identity"))).has_value());
    // Channels unknown, a product read twice, a sum of two tensors, per-channel constants.
    EXPECT_FALSE(fuse_scalar_affine(bytes_of(tiny("scalar_affine_near_misses"))).has_value());
    EXPECT_FALSE(fuse_scalar_affine(bytes_of(tiny("scalar_affine_per_channel"))).has_value());
    EXPECT_FALSE(fuse_graph(bytes_of(tiny("identity"))).has_value());
    EXPECT_FALSE(fuse_hard_swish("this is not a protobuf model").has_value());
    EXPECT_FALSE(fuse_hard_swish("").has_value());
    // A model cut in the middle must be refused as a whole, not rewritten up to the cut.
    const std::string det = bytes_of(real("ch_PP-OCRv4_det_infer.onnx"));
    EXPECT_FALSE(fuse_hard_swish(std::string_view(det).substr(0, det.size() / 2)).has_value());
}

TEST(GraphFusion, the_shipped_models_hold_the_chains) {
    struct Case {
        const char* model;
        std::size_t chains, scale_and_shift;
    } cases[] = {{"ch_PP-OCRv4_det_infer.onnx", 24, 52},
                 {"ch_PP-OCRv4_rec_infer.onnx", 28, 56},
                 {"ch_ppocr_mobile_v2.0_cls_infer.onnx", 18, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string model = bytes_of(real(c.model));
        auto fused = fuse_hard_swish(model);
        ASSERT_TRUE(fused.has_value());
        // Counts the added nodes, as a model may hold the operator beforehand. The counts are
        // unsigned, so a loss would wrap to a huge number and fail.
        EXPECT_EQ(count(*fused, "HardSigmoid") - count(model, "HardSigmoid"), c.chains);
        // Starts again from the unfused model. The classifier gains no normalisation here yet
        // still gives a value, so fuse_graph reports other rewrites as well.
        auto both = fuse_graph(model);
        ASSERT_TRUE(both.has_value());
        EXPECT_EQ(count(*both, "BatchNormalization") - count(model, "BatchNormalization"),
                  c.scale_and_shift);
    }
}

}  // namespace
}  // namespace qb::velkocr
