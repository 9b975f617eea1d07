// Loading the vision row model from its two installed files and classifying
// the option rows of a RowSample with it.
//
// The SVM text is OpenCV's YAML serialisation of a trained linear C-SVC. We
// do not parse YAML: the loader looks for the few field lines and bracketed
// number lists it needs, which is all a linear two-class model holds, and
// checks each against what our feature vector requires.
#include "scan/vision.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "core/json.h"
#include "core/numbers.h"
#include "core/text.h"
#include "scan/hog.h"
#include "core/i18n.h"

namespace qm {

namespace {

Error vision_error(std::string_view key) { return Error(std::string(translate(key))); }

// Where the UTF-8 text first goes wrong, as the decoder reports it.
std::optional<Error> utf8_error(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const size_t n = decode_utf8(s.substr(i), cp);
        if (n == 0)
            return Error("invalid utf-8 sequence from index " + format_u64(i));
        i += n;
    }
    return std::nullopt;
}

enum class FloatRead { Ok, Invalid, Empty };

// Reads a whole decimal float text. A number beyond the double range reads
// as infinity and one below the smallest subnormal as zero (signed), as a
// correctly rounding reader gives them; from_chars reports both as out of range.
FloatRead read_float(std::string_view s, double& out)
{
    if (s.empty())
        return FloatRead::Empty;
    const char* b = s.data();
    const char* e = b + s.size();
    bool negative = false;
    if (*b == '+' || *b == '-') {
        negative = *b == '-';
        ++b;
    }
    if (b == e || *b == '+' || *b == '-')
        return FloatRead::Invalid;
    double v = 0;
    auto res = std::from_chars(b, e, v, std::chars_format::general);
    if (res.ptr != e)
        return FloatRead::Invalid;
    if (res.ec == std::errc::result_out_of_range) {
        // A valid literal outside the range: find the decimal exponent of its
        // first significant digit to tell overflow from underflow.
        int64_t lead = 0;  // position of the first nonzero digit relative to the point
        bool seen_point = false, seen_digit = false;
        int64_t before_point = 0, zeros_after_point = 0;
        const char* p = b;
        for (; p != e && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                seen_point = true;
            } else if (!seen_digit && *p == '0') {
                if (seen_point)
                    ++zeros_after_point;
            } else {
                if (!seen_digit && seen_point)
                    lead = -zeros_after_point - 1;
                seen_digit = true;
                if (!seen_point)
                    ++before_point;
            }
        }
        if (before_point > 0)
            lead = before_point - 1;
        int64_t exponent = 0;
        if (p != e) {
            ++p;
            bool neg_exp = false;
            if (p != e && (*p == '+' || *p == '-'))
                neg_exp = *p++ == '-';
            for (; p != e; ++p)
                exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t(1) << 40);
            if (neg_exp)
                exponent = -exponent;
        }
        v = lead + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc()) {
        return FloatRead::Invalid;
    }
    out = negative ? -v : v;
    return FloatRead::Ok;
}

Result<double> parse_float_text(std::string_view s)
{
    double v = 0;
    switch (read_float(s, v)) {
    case FloatRead::Ok: return v;
    case FloatRead::Empty: return Error("cannot parse float from empty string");
    case FloatRead::Invalid: break;
    }
    return Error("invalid float literal");
}

// The text after the first occurrence of `marker`, or nothing.
std::optional<std::string_view> after(std::string_view text, std::string_view marker)
{
    const size_t at = text.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    return text.substr(at + marker.size());
}

constexpr std::string_view descriptor_type = "opencv-hog-linear-svm";

// True when the member is the JSON integer `n` as written (96.0 is not).
bool is_integer_value(const json::Value* v, uint64_t n)
{
    return v && v->kind() == json::Kind::UInt && v->as_uint() == n;
}

}  // namespace

Result<std::string> find_model_field(std::string_view text, std::string_view key)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view t = trim(line);
        if (t.size() > key.size() && starts_with(t, key) && t[key.size()] == ':')
            return std::string(trim(t.substr(key.size() + 1)));
        if (end == text.size())
            break;
        start = end + 1;
    }
    return Error(translate_with("vision_missing_field", {std::string(key)}));
}

Result<std::vector<double>> parse_number_list(std::string_view text)
{
    const size_t open = text.find('[');
    const size_t close = open == std::string_view::npos ? open : text.find(']', open + 1);
    if (close == std::string_view::npos)
        return vision_error("vision_missing_vector");
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    std::vector<double> values;
    size_t start = 0;
    while (true) {
        const size_t comma = inner.find(',', start);
        const std::string_view piece =
            trim(inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        QM_TRY_ASSIGN(double v, parse_float_text(piece));
        if (!std::isfinite(v))
            return vision_error("vision_invalid_weights");
        values.push_back(v);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return values;
}

Result<VisionModel> load_vision_model(std::string_view descriptor_json, std::string_view svm_text)
{
    QM_TRY_ASSIGN(json::Value descriptor, json::parse(descriptor_json));
    {
        const json::Value* type = descriptor.find("type");
        const json::Value* input = descriptor.find("invoer");
        const bool type_ok = type && type->is_string() && type->as_string() == descriptor_type;
        const bool size_ok = input && input->is_object() && is_integer_value(input->find("breedte"), hog_width) &&
                             is_integer_value(input->find("hoogte"), hog_height);
        if (!type_ok || !size_ok)
            return vision_error("vision_unsupported_model");
    }

    if (auto bad = utf8_error(svm_text))
        return std::move(*bad);

    // A binary linear C-SVC over our feature vector, compressed by OpenCV
    // into one support vector.
    static constexpr std::pair<std::string_view, std::string_view> required_fields[] = {
        {"svmType", "C_SVC"}, {"type", "LINEAR"}, {"var_count", "1980"}, {"class_count", "2"}, {"sv_total", "1"},
    };
    static_assert(hog_feature_count == 1980);
    for (const auto& [key, required] : required_fields) {
        QM_TRY_ASSIGN(std::string value, find_model_field(svm_text, key));
        if (value != required)
            return vision_error("vision_expected_model");
    }

    const auto classes_text = after(svm_text, "class_labels:");
    if (!classes_text)
        return vision_error("vision_missing_classes");
    QM_TRY_ASSIGN(std::vector<double> classes, parse_number_list(*classes_text));
    if (classes.size() != 2 || !((classes[0] == 0 && classes[1] == 1) || (classes[0] == 1 && classes[1] == 0)))
        return vision_error("vision_unknown_classes");

    const auto sv_text = after(svm_text, "support_vectors:");
    if (!sv_text)
        return vision_error("vision_missing_support_vector");
    QM_TRY_ASSIGN(std::vector<double> support, parse_number_list(*sv_text));

    const size_t df_at = svm_text.find("decision_functions:");
    if (df_at == std::string_view::npos)
        return vision_error("vision_missing_function");
    const std::string_view function = svm_text.substr(df_at);
    const auto alpha_text = after(function, "alpha:");
    if (!alpha_text)
        return vision_error("vision_missing_alpha");
    QM_TRY_ASSIGN(std::vector<double> alpha, parse_number_list(*alpha_text));
    const auto index_text = after(function, "index:");
    if (!index_text)
        return vision_error("vision_missing_index");
    QM_TRY_ASSIGN(std::vector<double> index, parse_number_list(*index_text));
    QM_TRY_ASSIGN(std::string rho_text, find_model_field(function, "rho"));
    QM_TRY_ASSIGN(double rho, parse_float_text(rho_text));

    if (support.size() != hog_feature_count || alpha.size() != 1 || index.size() != 1 || index[0] != 0 ||
        !std::isfinite(rho))
        return vision_error("vision_invalid_function");

    // Every number of the text is finite, but their products and sums need
    // not be: a weight or a decision value that overflows would read every
    // row alike. The features lie in [0, 1] (L2-Hys), so no decision value
    // is larger than the sum of the weights' magnitudes; that sum must be
    // finite, and so every weight.
    VisionModel model;
    model.weights.reserve(support.size());
    double reach = 0;
    for (double s : support) {
        const double w = s * alpha[0];
        reach += std::fabs(w);
        model.weights.push_back(w);
    }
    if (!std::isfinite(reach) || !std::isfinite(reach + std::fabs(rho)))
        return vision_error("vision_invalid_weights");
    model.rho = rho;
    model.class_labels = {int32_t(classes[0]), int32_t(classes[1])};
    if (const json::Value* a = descriptor.find("accuracy"); a && a->is_number())
        model.accuracy = a->as_double();
    if (const json::Value* n = descriptor.find("validation_count"); n && n->kind() == json::Kind::UInt)
        model.validation_count = n->as_uint();
    return model;
}

double decision_value(const VisionModel& model, const float* features)
{
    double sum = 0;
    const size_t n = std::min(model.weights.size(), hog_feature_count);
    for (size_t k = 0; k < n; ++k)
        sum += double(features[k]) * model.weights[k];
    return sum;
}

std::vector<std::string> classify_rows(const RowSample& sample, const VisionModel& model)
{
    std::vector<std::string> marked;
    // Rows actually held by the pixel buffer; a sample is made whole by its
    // producer, but a malformed one must not read past its pixels.
    const uint32_t width = sample.width;
    const uint64_t held = width ? sample.grey.size() / width : 0;
    const uint32_t height = uint32_t(std::min<uint64_t>(sample.height, held));
    const size_t rows = std::min(sample.labels.size(), sample.bands.size());
    HogImage resampled;
    HogFeatures features;
    for (size_t i = 0; i < rows; ++i) {
        const uint32_t end = std::min(sample.bands[i].second, height);
        const uint32_t start = std::min(sample.bands[i].first, end);
        resample_area(sample.grey.data() + size_t(start) * width, width, end - start, width, resampled.data(),
                      hog_width, hog_height);
        hog_features(resampled, features);
        const double d = decision_value(model, features.data());
        const int32_t cls = d > model.rho ? model.class_labels[0] : model.class_labels[1];
        if (cls == 1)
            marked.push_back(sample.labels[i]);
    }
    std::sort(marked.begin(), marked.end());
    return marked;
}

}  // namespace qm
