// The row model's two files: the SVM text beside a valid descriptor (first
// byte even) or the descriptor beside a valid SVM text (odd). A model that
// loads classifies rows without failing, and no decision value it can make
// is infinite or not a number (a model that gave one would read every row
// alike).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "scan/hog.h"
#include "scan/vision.h"

using qmfuzz::check;

namespace {

qm::RowSample sample()
{
    qm::RowSample s;
    s.width = 120;
    s.height = 90;
    s.grey.resize(size_t(s.width) * s.height);
    for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x)
            s.grey[size_t(y) * s.width + x] = uint8_t((x * 7 + y * 13) % 256 < 60 ? 20 : 240);
    s.labels = {"A", "B", "C"};
    s.bands = {{0, 30}, {30, 61}, {61, 200}};
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::set_language("en");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const std::string descriptor = qmfuzz::row_model_descriptor();
    static const std::string svm = qmfuzz::row_model_text(0.01);
    const bool text_fuzzed = (data[0] & 1) == 0;
    auto model = text_fuzzed ? qm::load_vision_model(descriptor, input) : qm::load_vision_model(input, svm);
    if (!model.ok())
        return 0;
    check(model->weights.size() == qm::hog_feature_count, "a loaded model has one weight a feature");
    check(std::isfinite(model->rho), "the offset is finite");
    for (float level : {0.0f, 0.2f, 1.0f}) {
        std::vector<float> features(qm::hog_feature_count, level);
        check(std::isfinite(qm::decision_value(*model, features.data())), "decision values are finite");
    }
    const auto marked = qm::classify_rows(sample(), *model);
    check(marked.size() <= 3, "at most every row is marked");
    return 0;
}
