// The vision row model: loading its two files, the resampling and HOG
// features (checked against OpenCV's HOGDescriptor), and classification
// (checked against a model trained here with OpenCV's SVM).
#include "scan/vision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>
#include <opencv2/objdetect.hpp>
#pragma GCC diagnostic pop

#include "core/numbers.h"
#include "platform/files.h"
#include "scan/hog.h"
#include "core/i18n.h"
#include "support/temp.h"

namespace {

const std::string good_descriptor =
    R"({"type":"opencv-hog-linear-svm","invoer":{"breedte":96,"hoogte":48},"accuracy":0.93,"validation_count":120})";

std::string number_list(const std::vector<double>& v)
{
    std::string s = "[ ";
    for (size_t k = 0; k < v.size(); ++k) {
        if (k)
            s += k % 4 == 0 ? ",\n          " : ", ";
        s += qm::format_shortest(v[k]);
    }
    return s + " ]";
}

std::vector<double> test_weights(size_t n = qm::hog_feature_count)
{
    std::vector<double> w(n);
    for (size_t k = 0; k < n; ++k)
        w[k] = double(int(k * 37 % 101) - 50) / 1000.0;
    return w;
}

// A model text laid out as OpenCV 4 writes a trained linear C-SVC.
std::string model_text(const std::vector<double>& sv, const std::string& rho = "-2.6384838685063899e-02",
                       const std::string& alpha = "[ 1. ]")
{
    return "%YAML:1.0\n---\nopencv_ml_svm:\n   format: 3\n   svmType: C_SVC\n   kernel:\n      type: LINEAR\n"
           "   C: 1.\n   term_criteria: { epsilon:1.1920928955078125e-07, iterations:1000 }\n"
           "   var_count: 1980\n   class_count: 2\n   class_labels: !!opencv-matrix\n      rows: 2\n"
           "      cols: 1\n      dt: i\n      data: [ 0, 1 ]\n   sv_total: 1\n   support_vectors:\n      - " +
           number_list(sv) +
           "\n   decision_functions:\n      -\n         sv_count: 1\n         rho: " + rho +
           "\n         alpha: " + alpha + "\n         index: [ 0 ]\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        ADD_FAILURE() << "fixture text lacks " << from;
    else
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// ---- Loading ---------------------------------------------------------------

TEST(VisionModelLoad, ReadsOpenCvLayout)
{
    const auto sv = test_weights();
    auto m = qm::load_vision_model(good_descriptor, model_text(sv, "0.25", "[ 2. ]"));
    ASSERT_TRUE(m.ok()) << m.error().text();
    ASSERT_EQ(m->weights.size(), 1980u);
    for (size_t k = 0; k < sv.size(); ++k)
        ASSERT_EQ(m->weights[k], sv[k] * 2.0) << k;
    EXPECT_EQ(m->rho, 0.25);
    EXPECT_EQ(m->class_labels[0], 0);
    EXPECT_EQ(m->class_labels[1], 1);
    EXPECT_EQ(m->accuracy, 0.93);
    EXPECT_EQ(m->validation_count, 120u);

    // Carriage returns before the line feeds change nothing.
    std::string crlf;
    for (char c : model_text(sv, "0.25", "[ 2. ]"))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto m2 = qm::load_vision_model(good_descriptor, crlf);
    ASSERT_TRUE(m2.ok()) << m2.error().text();
    EXPECT_EQ(m2->weights, m->weights);
    EXPECT_EQ(m2->rho, 0.25);
}

TEST(VisionModelLoad, DescriptorNumbers)
{
    struct Case {
        std::string extra;  // members after "invoer"
        double accuracy;
        uint64_t validation_count;
    };
    const Case cases[] = {
        {"", 0, 0},
        {R"(,"accuracy":1,"validation_count":50)", 1.0, 50},
        {R"(,"accuracy":0.75,"validation_count":0)", 0.75, 0},
        {R"(,"accuracy":"0.9","validation_count":"60")", 0, 0},
        {R"(,"accuracy":null,"validation_count":-5)", 0, 0},
        {R"(,"validation_count":50.0)", 0, 0},
        {R"(,"accuracy":-2,"validation_count":18446744073709551615)", -2.0, UINT64_MAX},
        {R"(,"name":"x","accuracy":0.5,"accuracy":0.9)", 0.5, 0},  // the first member counts
    };
    const std::string text = model_text(test_weights());
    for (const auto& c : cases) {
        const std::string d = R"({"type":"opencv-hog-linear-svm","invoer":{"breedte":96,"hoogte":48})" + c.extra + "}";
        auto m = qm::load_vision_model(d, text);
        ASSERT_TRUE(m.ok()) << d << ": " << m.error().text();
        EXPECT_EQ(m->accuracy, c.accuracy) << d;
        EXPECT_EQ(m->validation_count, c.validation_count) << d;
    }
}

TEST(VisionModelLoad, DescriptorRefused)
{
    qm::set_language("en");
    const std::string unsupported(qm::translate("vision_unsupported_model"));
    const std::string text = model_text(test_weights());
    const char* refused[] = {
        R"({"type":"opencv-hog-linear-svm","invoer":{"breedte":96.0,"hoogte":48}})",
        R"({"type":"opencv-hog-linear-svm","invoer":{"breedte":96,"hoogte":48.0}})",
        R"({"type":"opencv-hog-linear-svm","invoer":{"breedte":48,"hoogte":96}})",
        R"({"type":"opencv-hog-linear-svm","invoer":{"breedte":"96","hoogte":48}})",
        R"({"type":"opencv-hog-linear-svm","invoer":{"hoogte":48}})",
        R"({"type":"opencv-hog-linear-svm","invoer":[96,48]})",
        R"({"type":"opencv-hog-linear-svm"})",
        R"({"type":"opencv-hog-rbf-svm","invoer":{"breedte":96,"hoogte":48}})",
        R"({"type":["opencv-hog-linear-svm"],"invoer":{"breedte":96,"hoogte":48}})",
        R"({"invoer":{"breedte":96,"hoogte":48}})",
        R"([{"type":"opencv-hog-linear-svm","invoer":{"breedte":96,"hoogte":48}}])",
        R"("opencv-hog-linear-svm")",
    };
    for (const char* d : refused) {
        auto m = qm::load_vision_model(d, text);
        ASSERT_FALSE(m.ok()) << d;
        EXPECT_EQ(m.error().text(), unsupported) << d;
    }
    // A descriptor that is not JSON fails with the reader's own text, before
    // the model text is looked at.
    auto bad = qm::load_vision_model("{\"type\":", "not a model");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), qm::json::parse("{\"type\":").error().text());
}

TEST(VisionModelLoad, ModelTextRefused)
{
    qm::set_language("en");
    auto t = [](const char* key) { return std::string(qm::translate(key)); };
    auto field = [](const char* key) { return qm::translate_with("vision_missing_field", {key}); };
    const std::string base = model_text(test_weights());
    const std::string sv_start = "- [ " + qm::format_shortest(test_weights()[0]) + ", ";
    struct Case {
        std::string from, to, expected;
    };
    const Case cases[] = {
        {"svmType: C_SVC", "svmType: NU_SVC", t("vision_expected_model")},
        {"type: LINEAR", "type: RBF", t("vision_expected_model")},
        {"type: LINEAR", "type: LINEAR x", t("vision_expected_model")},
        {"var_count: 1980", "var_count: 1979", t("vision_expected_model")},
        {"class_count: 2", "class_count: 3", t("vision_expected_model")},
        {"sv_total: 1\n", "sv_total: 2\n", t("vision_expected_model")},
        {"   svmType: C_SVC\n", "", field("svmType")},
        {"      type: LINEAR\n", "      kind: LINEAR\n", field("type")},
        {"   sv_total: 1\n", "", field("sv_total")},
        {"   sv_total: 1\n", "   sv_total 1\n", field("sv_total")},
        {"class_labels: !!opencv-matrix", "classes: !!opencv-matrix", t("vision_missing_classes")},
        {"data: [ 0, 1 ]", "data: [ 0, 2 ]", t("vision_unknown_classes")},
        {"data: [ 0, 1 ]", "data: [ 1, 1 ]", t("vision_unknown_classes")},
        {"data: [ 0, 1 ]", "data: [ 0, 1, 1 ]", t("vision_unknown_classes")},
        {"data: [ 0, 1 ]", "data: [ 0 ]", t("vision_unknown_classes")},
        {"data: [ 0, 1 ]", "data: [ 0, x ]", "invalid float literal"},
        {"data: [ 0, 1 ]", "data: [ ]", "cannot parse float from empty string"},
        {"support_vectors:", "vectors:", t("vision_missing_support_vector")},
        {sv_start, "- [ nan, ", t("vision_invalid_weights")},
        {sv_start, "- [ -inf, ", t("vision_invalid_weights")},
        {sv_start, "- [ 1e400, ", t("vision_invalid_weights")},
        {sv_start, "- [ ", t("vision_invalid_function")},  // 1979 numbers
        {sv_start, "- [ 0.5, 0.5, ", t("vision_invalid_function")},  // 1981 numbers
        {sv_start, "- [ ,", "cannot parse float from empty string"},
        {sv_start, "- [ .Nan, ", "invalid float literal"},
        {"decision_functions:", "decision:", t("vision_missing_function")},
        {"alpha: [ 1. ]", "weight: [ 1. ]", t("vision_missing_alpha")},
        {"alpha: [ 1. ]", "alpha: [ 1., 1. ]", t("vision_invalid_function")},
        {"index: [ 0 ]", "idx: [ 0 ]", t("vision_missing_index")},
        {"index: [ 0 ]", "index: [ 1 ]", t("vision_invalid_function")},
        {"index: [ 0 ]", "index: [ 0, 0 ]", t("vision_invalid_function")},
        {"index: [ 0 ]\n", "index: 0\n", t("vision_missing_vector")},
        {"rho: -2.6384838685063899e-02", "offset: 0", field("rho")},
        {"rho: -2.6384838685063899e-02", "rho: abc", "invalid float literal"},
        {"rho: -2.6384838685063899e-02", "rho:", "cannot parse float from empty string"},
        {"rho: -2.6384838685063899e-02", "rho: 1e400", t("vision_invalid_function")},
        {"rho: -2.6384838685063899e-02", "rho: nan", t("vision_invalid_function")},
    };
    for (const auto& c : cases) {
        auto m = qm::load_vision_model(good_descriptor, replaced(base, c.from, c.to));
        ASSERT_FALSE(m.ok()) << c.from << " -> " << c.to;
        EXPECT_EQ(m.error().text(), c.expected) << c.from << " -> " << c.to;
    }

    // The checks run in order: a wrong kernel is reported before missing
    // class labels.
    auto both = qm::load_vision_model(
        good_descriptor, replaced(replaced(base, "type: LINEAR", "type: RBF"), "class_labels:", "classes:"));
    ASSERT_FALSE(both.ok());
    EXPECT_EQ(both.error().text(), t("vision_expected_model"));

    // Invalid UTF-8 in the model text fails before any field is read.
    auto bin = qm::load_vision_model(good_descriptor, "svmType: C_SVC\n\xff\xfe");
    ASSERT_FALSE(bin.ok());
    EXPECT_EQ(bin.error().text(), "invalid utf-8 sequence from index 15");
}

// Every number of the text can be finite while the weights made of them are
// not: a weight that overflows, or weights whose decision value can, would
// read every row alike. Such a model is refused like a list holding infinity.
TEST(VisionModelLoad, WeightsThatOverflowAreRefused)
{
    qm::set_language("en");
    const std::string invalid = std::string(qm::translate("vision_invalid_weights"));
    const double big = 1e200;
    std::vector<double> near_max(qm::hog_feature_count, 1e305);  // each finite, their sum is not
    std::vector<double> one_big = test_weights();
    one_big[7] = big;
    struct Case {
        const char* what;
        std::vector<double> sv;
        std::string alpha;
        std::string rho;
        std::string expected;
    } cases[] = {
        {"support vector × alpha", one_big, "[ 1e200 ]", "0.5", invalid},
        {"negative product", one_big, "[ -1e200 ]", "0.5", invalid},
        {"sum of the weights", near_max, "[ 1. ]", "0.5", invalid},
        {"sum of weights and offset", std::vector<double>(qm::hog_feature_count, 9e304), "[ 1. ]", "1.7e308",
         invalid},
        {"large but finite", one_big, "[ 1e100 ]", "0.5", "ok"},
        {"tiny alpha", near_max, "[ 1e-10 ]", "0.5", "ok"},
    };
    for (const auto& c : cases) {
        auto m = qm::load_vision_model(good_descriptor, model_text(c.sv, c.rho, c.alpha));
        EXPECT_EQ(m.ok() ? "ok" : m.error().text(), c.expected) << c.what;
    }
}

TEST(VisionModelLoad, ClassLabelsInFileOrder)
{
    auto m = qm::load_vision_model(good_descriptor,
                                   replaced(model_text(test_weights()), "data: [ 0, 1 ]", "data: [ 1., 0. ]"));
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->class_labels[0], 1);
    EXPECT_EQ(m->class_labels[1], 0);
}

TEST(VisionModelLoad, FieldLinesAndNumberLists)
{
    qm::set_language("en");
    // A field line: the first line whose trimmed text starts with key and ":".
    const std::string text = "a: 1\n  typeface: x\n\ttype:  LINEAR  \r\ntype: RBF\nempty:\n";
    EXPECT_EQ(qm::find_model_field(text, "type").value(), "LINEAR");
    EXPECT_EQ(qm::find_model_field(text, "typeface").value(), "x");
    EXPECT_EQ(qm::find_model_field(text, "empty").value(), "");
    EXPECT_EQ(qm::find_model_field("last: v", "last").value(), "v");
    auto missing = qm::find_model_field(text, "ty");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), qm::translate_with("vision_missing_field", {"ty"}));

    struct Case {
        const char* text;
        std::vector<double> values;
        const char* error;  // nullptr: succeeds
    };
    const std::string no_vector(qm::translate("vision_missing_vector"));
    const std::string invalid(qm::translate("vision_invalid_weights"));
    const Case cases[] = {
        {"x: [ 1, -2.5e-1 ,+3., .5 ]", {1, -0.25, 3, 0.5}, nullptr},
        {"[1]] [2]", {1}, nullptr},
        {"[\n 1,\n 2\n]", {1, 2}, nullptr},
        {"[ 1e-400 ]", {0}, nullptr},
        {"[]", {}, "cannot parse float from empty string"},
        {"[ 1, ]", {}, "cannot parse float from empty string"},
        {"[ 1 2 ]", {}, "invalid float literal"},
        {"[ 0x10 ]", {}, "invalid float literal"},
        {"[ --1 ]", {}, "invalid float literal"},
        {"[ inf ]", {}, invalid.c_str()},
        {"[ 1, NaN ]", {}, invalid.c_str()},
        {"1, 2", {}, no_vector.c_str()},
        {"[ 1, 2", {}, no_vector.c_str()},
        {"] [", {}, no_vector.c_str()},
    };
    for (const auto& c : cases) {
        auto r = qm::parse_number_list(c.text);
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
            EXPECT_EQ(*r, c.values) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().text(), c.error) << c.text;
        }
    }
}

// ---- Resampling -------------------------------------------------------------

TEST(VisionResample, AreaAverage)
{
    // 4 x 2 to 2 x 1: each output pixel is the mean of a 2 x 2 square.
    const uint8_t a[] = {10, 20, 30, 41, 50, 60, 70, 80};
    uint8_t out[2];
    qm::resample_area(a, 4, 2, 4, out, 2, 1);
    EXPECT_EQ(out[0], 35);  // 140 / 4
    EXPECT_EQ(out[1], 55);  // 221 / 4 = 55.25

    // 3 to 2 across: output 0 covers [0, 1.5): (0 + 0.5 * 101) / 1.5 = 33.67;
    // output 1 covers [1.5, 3): (0.5 * 101 + 255) / 1.5 = 203.67.
    const uint8_t b[] = {0, 101, 255};
    qm::resample_area(b, 3, 1, 3, out, 2, 1);
    EXPECT_EQ(out[0], 34);
    EXPECT_EQ(out[1], 204);

    // Rounding half away from zero: (1 + 2) / 2 = 1.5 gives 2.
    const uint8_t c[] = {1, 2};
    qm::resample_area(c, 2, 1, 2, out, 1, 1);
    EXPECT_EQ(out[0], 2);

    // Enlarging repeats pixels; the stride is honoured.
    const uint8_t d[] = {7, 9, 99, 11, 13, 99};
    uint8_t big[4 * 4];
    qm::resample_area(d, 2, 2, 3, big, 4, 4);
    const uint8_t want[] = {7, 7, 9, 9, 7, 7, 9, 9, 11, 11, 13, 13, 11, 11, 13, 13};
    EXPECT_TRUE(std::equal(std::begin(want), std::end(want), big));

    // No source rows: every output pixel is 0.
    uint8_t none[6];
    std::fill(std::begin(none), std::end(none), uint8_t(5));
    qm::resample_area(d, 2, 0, 3, none, 3, 2);
    EXPECT_TRUE(std::all_of(std::begin(none), std::end(none), [](uint8_t v) { return v == 0; }));
}

TEST(VisionResample, AnySizeToRowPicture)
{
    // Uniform pictures of every shape stay uniform at 96 x 48, whatever the
    // ratio (tall, tiny, wider than the output, non-integral factors).
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {5, 300}, {95, 47}, {96, 48}, {97, 49},
                                                   {118, 32}, {250, 33}, {1000, 7}};
    for (auto [w, h] : sizes) {
        std::vector<uint8_t> src(size_t(w) * h, 173);
        qm::HogImage out;
        out.fill(0);
        qm::resample_area(src.data(), w, h, w, out.data(), qm::hog_width, qm::hog_height);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 173; })) << w << "x" << h;
    }
}

// ---- HOG against OpenCV -------------------------------------------------------

namespace {

cv::HOGDescriptor opencv_hog()
{
    return cv::HOGDescriptor(cv::Size(96, 48), cv::Size(16, 16), cv::Size(8, 8), cv::Size(8, 8), 9, 1, -1,
                             cv::HOGDescriptor::L2Hys, 0.2, false, cv::HOGDescriptor::DEFAULT_NLEVELS, false);
}

std::vector<float> opencv_features(const qm::HogImage& img)
{
    cv::Mat m(48, 96, CV_8UC1, const_cast<uint8_t*>(img.data()));
    std::vector<float> f;
    opencv_hog().compute(m, f);
    return f;
}

// One option row as the sample cut shows it: light paper with noise, a
// round or square box outline about 35 px from the left, the option letter
// further right, and, when marked, a filled box (pencil grey or a pen
// scribble).
struct RowPainter {
    std::mt19937 rng;
    explicit RowPainter(uint32_t seed) : rng(seed) {}
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    std::vector<uint8_t> paint(uint32_t w, uint32_t h, bool round, bool marked)
    {
        std::vector<uint8_t> px(size_t(w) * h);
        for (auto& p : px)
            p = uint8_t(uniform(232, 252));
        const int cx = 35 + uniform(-3, 3), cy = int(h) / 2 + uniform(-2, 2);
        const int r = round ? 13 : 12;
        const int ink = marked ? uniform(30, 110) : 255;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const int dx = int(x) - cx, dy = int(y) - cy;
                const double d = round ? std::sqrt(double(dx * dx + dy * dy)) : double(std::max(std::abs(dx), std::abs(dy)));
                uint8_t& p = px[size_t(y) * w + x];
                if (std::abs(d - r) < 1.2)
                    p = uint8_t(uniform(20, 60));
                else if (marked && d < r - 1 && uniform(0, 9) < 8)
                    p = uint8_t(std::min(255, ink + uniform(-15, 15)));
                // The option letter: a short dark bar.
                if (x >= uint32_t(cx + 40) && x < uint32_t(cx + 47) && std::abs(dy) < 7 && (x == uint32_t(cx + 40) || std::abs(dy) > 5))
                    p = uint8_t(uniform(10, 50));
            }
        }
        return px;
    }
};

}  // namespace

TEST(VisionHog, MatchesOpenCvDescriptor)
{
    // OpenCV computes angles with an approximate atan2 (about 0.3 degrees)
    // and sums in another order, so the values agree closely (measured: within
    // 3e-4), not exactly.
    RowPainter painter(20240611);
    double worst = 0;
    for (int n = 0; n < 40; ++n) {
        qm::HogImage img;
        if (n < 30) {
            const uint32_t w = uint32_t(painter.uniform(90, 130)), h = uint32_t(painter.uniform(28, 34));
            auto px = painter.paint(w, h, n % 2 == 0, n % 3 == 0);
            qm::resample_area(px.data(), w, h, w, img.data(), 96, 48);
        } else {
            for (auto& p : img)
                p = uint8_t(painter.uniform(0, 255));
        }
        qm::HogFeatures ours;
        qm::hog_features(img, ours);
        const auto theirs = opencv_features(img);
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t k = 0; k < ours.size(); ++k)
            worst = std::max(worst, double(std::fabs(ours[k] - theirs[k])));
    }
    EXPECT_LT(worst, 0.002);

    // A flat picture has no gradient at all.
    qm::HogImage flat;
    flat.fill(200);
    qm::HogFeatures f;
    qm::hog_features(flat, f);
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](float v) { return v == 0.0f; }));
}

TEST(VisionHog, BlockAndBinLayout)
{
    // A single vertical edge at x = 20 (dark left, light right): horizontal
    // gradient, angle 0, which votes half for bin 8 and half for bin 0. Only
    // blocks whose columns reach x = 19..20 see it: block columns 1 and 2
    // (x 8..23 and 16..31).
    qm::HogImage img;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 96; ++x)
            img[y * 96 + x] = x < 20 ? 0 : 255;
    qm::HogFeatures f;
    qm::hog_features(img, f);
    for (int bx = 0; bx < 11; ++bx) {
        for (int by = 0; by < 5; ++by) {
            const float* block = f.data() + (bx * 5 + by) * 36;
            float total = 0;
            for (int k = 0; k < 36; ++k)
                total += block[k];
            if (bx == 1 || bx == 2) {
                EXPECT_GT(total, 0.5f) << bx << "," << by;
                for (int cell = 0; cell < 4; ++cell)
                    for (int bin = 1; bin < 8; ++bin)
                        EXPECT_EQ(block[cell * 9 + bin], 0.0f) << bx << "," << by << " cell " << cell;
                EXPECT_NEAR(block[0], block[8], 1e-6f);
            } else {
                EXPECT_EQ(total, 0.0f) << bx << "," << by;
            }
        }
    }
    // x = 19 and 20 lie in block column 2's left cells (16..23) and block
    // column 1's right cells (16..23): the cells (0, r) of block 2 and
    // (1, r) of block 1 carry the larger share.
    const float* b1 = f.data() + (1 * 5 + 2) * 36;
    const float* b2 = f.data() + (2 * 5 + 2) * 36;
    EXPECT_GT(b1[2 * 9], b1[0]);
    EXPECT_GT(b2[0], b2[2 * 9]);
}

// ---- Classification -------------------------------------------------------------

namespace {

struct TrainedModel {
    cv::Ptr<cv::ml::SVM> svm;
    std::string text;  // as OpenCV saved it
};

// A linear C-SVC trained with OpenCV on HOG features of painted rows
// (class 1: marked), saved with OpenCV's own writer, as the training tool
// does outside the program.
TrainedModel train_model()
{
    RowPainter painter(7);
    cv::Mat features(0, 1980, CV_32F);
    std::vector<int> labels;
    for (int n = 0; n < 160; ++n) {
        const bool marked = n % 2 == 1;
        const uint32_t w = uint32_t(painter.uniform(92, 120)), h = 32;
        auto px = painter.paint(w, h, n % 4 < 2, marked);
        qm::HogImage img;
        qm::resample_area(px.data(), w, h, w, img.data(), 96, 48);
        auto f = opencv_features(img);
        features.push_back(cv::Mat(1, 1980, CV_32F, f.data()).clone());
        labels.push_back(marked ? 1 : 0);
    }
    auto svm = cv::ml::SVM::create();
    svm->setType(cv::ml::SVM::C_SVC);
    svm->setKernel(cv::ml::SVM::LINEAR);
    svm->setC(0.5);
    svm->train(features, cv::ml::ROW_SAMPLE, cv::Mat(labels, true));
    qmtest::Scratch dir;
    const auto path = dir / "quiremark-marker-model.yml";
    svm->save(path.string());
    TrainedModel t{svm, std::move(qm::fs::read_file(path, 1 << 24)).value()};
    return t;
}

}  // namespace

TEST(VisionClassify, AgreesWithOpenCvPredict)
{
    const TrainedModel trained = train_model();
    auto model = qm::load_vision_model(good_descriptor, trained.text);
    ASSERT_TRUE(model.ok()) << model.error().text();
    EXPECT_EQ(model->class_labels, (std::array<int32_t, 2>{0, 1}));
    // OpenCV always writes its class labels ascending; the same file with
    // them listed as 1, 0 must give exactly the other rows.
    auto inverted = qm::load_vision_model(good_descriptor, replaced(trained.text, "[ 0, 1 ]", "[ 1, 0 ]"));
    ASSERT_TRUE(inverted.ok()) << inverted.error().text();
    EXPECT_EQ(inverted->class_labels, (std::array<int32_t, 2>{1, 0}));

    // Four-option samples of fresh rows: stacked 32-pixel bands.
    RowPainter painter(99);
    int compared = 0, marked_rows = 0, opencv_marked_rows = 0;
    for (int s = 0; s < 15; ++s) {
        const uint32_t w = uint32_t(painter.uniform(94, 118));
        qm::RowSample sample;
        sample.width = w;
        sample.height = 4 * 32 + 2;
        sample.grey.assign(size_t(w) * sample.height, 245);
        std::vector<std::string> expected, others;
        for (int k = 0; k < 4; ++k) {
            const bool marked = painter.uniform(0, 2) == 0;
            auto px = painter.paint(w, 32, s % 2 == 0, marked);
            std::copy(px.begin(), px.end(), sample.grey.begin() + (size_t(k) * 32 + 1) * w);
            const std::string label(1, char('A' + k));
            sample.labels.push_back(label);
            sample.bands.emplace_back(k * 32 + 1, k * 32 + 33);

            qm::HogImage img;
            qm::resample_area(sample.grey.data() + size_t(k * 32 + 1) * w, w, 32, w, img.data(), 96, 48);
            auto of = opencv_features(img);
            const cv::Mat row(1, 1980, CV_32F, of.data());
            const bool opencv_marked = trained.svm->predict(row) == 1.0f;
            (opencv_marked ? expected : others).push_back(label);
            marked_rows += marked;
            opencv_marked_rows += opencv_marked;

            // Same decision value as OpenCV's raw output, up to the feature
            // differences of its approximate angles.
            qm::HogFeatures ours;
            qm::hog_features(img, ours);
            const float raw = trained.svm->predict(row, cv::noArray(), cv::ml::StatModel::RAW_OUTPUT);
            EXPECT_NEAR(qm::decision_value(*model, ours.data()) - model->rho, raw, 0.02);
            ++compared;
        }
        EXPECT_EQ(qm::classify_rows(sample, *model), expected) << "sample " << s;
        EXPECT_EQ(qm::classify_rows(sample, *inverted), others) << "sample " << s;
    }
    EXPECT_EQ(compared, 60);
    // The painted marks are easy: OpenCV itself reads them all.
    EXPECT_EQ(opencv_marked_rows, marked_rows);
    EXPECT_GT(marked_rows, 10);
}

TEST(VisionClassify, RowsBandsAndOrder)
{
    // A model whose weights all equal 1 and rho 0: every row with any
    // gradient has a positive decision value and so takes class_labels[0];
    // a flat row (all features 0) takes class_labels[1].
    qm::VisionModel m;
    m.weights.assign(1980, 1.0);
    m.rho = 0;
    m.class_labels = {1, 0};

    qm::RowSample s;
    s.width = 40;
    s.height = 30;
    s.grey.assign(40 * 30, 250);
    for (uint32_t y = 10; y < 20; ++y)  // rows 10..19 carry a dark spot
        for (uint32_t x = 5; x < 15; ++x)
            s.grey[y * 40 + x] = 20;
    s.labels = {"C", "B", "A"};
    s.bands = {{10, 20}, {0, 10}, {8, 30}};
    EXPECT_EQ(qm::classify_rows(s, m), (std::vector<std::string>{"A", "C"}));

    // Class labels (0, 1) invert the decision.
    m.class_labels = {0, 1};
    EXPECT_EQ(qm::classify_rows(s, m), (std::vector<std::string>{"B"}));

    // Three labels and two bands classify two rows; no bands, no labels.
    m.class_labels = {1, 0};
    s.bands.pop_back();
    EXPECT_EQ(qm::classify_rows(s, m), (std::vector<std::string>{"C"}));
    s.bands.clear();
    EXPECT_TRUE(qm::classify_rows(s, m).empty());

    // Bands of any size, empty ones included, and bands reaching past the
    // picture are classified without reading outside it.
    s.bands = {{12, 13}, {29, 29}, {25, 400}};
    EXPECT_EQ(qm::classify_rows(s, m), (std::vector<std::string>{"C"}));
    s.grey.resize(40 * 5);  // a malformed sample holding fewer rows than it claims
    s.bands = {{0, 30}, {10, 20}, {0, 5}};
    EXPECT_TRUE(qm::classify_rows(s, m).empty());
}
