// One batch through a model's session, its first output as a float array of N dimensions, with
// each failure named after the model ("DB", "CRNN", "PP-LCNet", "UVDoc").
#pragma once

#include <string>

#include "common/text.h"
#include "velkocr/core/inference/ort_infer.h"

namespace qb::velkocr {

template <std::size_t N>
Expected<ArrayF32<N>> run_first_output(const OrtInfer& infer, const Array4& batch,
                                       const std::string& model) {
    auto outputs = infer.infer({{infer.input_name(), TensorInput(batch.view())}});
    if (!outputs)
        return OCRError::inference(
            model,
            qb::fill("failed to run inference on batch with shape {}",
                     shape_text(std::vector<std::size_t>(batch.shape.begin(), batch.shape.end()))),
            as_source(std::move(outputs).take_error()));
    if (outputs->empty())
        return OCRError::invalid_input(model + ": no output returned from inference");
    TensorOutput first = std::move(outputs->front().second);
    Expected<ArrayF32<N>> array = [&] {
        if constexpr (N == 2)
            return std::move(first).try_into_array2_f32();
        else if constexpr (N == 3)
            return std::move(first).try_into_array3_f32();
        else
            return std::move(first).try_into_array4_f32();
    }();
    if (!array)
        return OCRError::inference(
            model, qb::fill("failed to convert output to {}D array", std::to_string(N)),
            as_source(std::move(array).take_error()));
    return std::move(array).value();
}

}  // namespace qb::velkocr
