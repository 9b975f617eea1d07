// The two files of a vision row model, written as OpenCV writes a trained
// linear C-SVC and as the training tools write the descriptor; values chosen
// by the test.
#pragma once

#include <string>

#include "core/numbers.h"

namespace qmtest {

inline std::string vision_descriptor(const std::string& extra = R"(,"accuracy":0.97,"validation_count":120)")
{
    return R"({"type":"opencv-hog-linear-svm","invoer":{"breedte":96,"hoogte":48})" + extra + "}";
}

// `weight` for every one of the 1980 features; `count` numbers in the vector.
inline std::string vision_svm_text(double weight = 0.01, int count = 1980, double rho = 0.5)
{
    std::string v;
    for (int i = 0; i < count; ++i) {
        if (i)
            v += i % 4 == 0 ? ",\n         " : ", ";
        v += qm::format_shortest(weight);
    }
    return "%YAML:1.0\n---\nopencv_ml_svm:\n   format: 3\n   svmType: C_SVC\n   kernel:\n      type: LINEAR\n"
           "   C: 1.\n   term_criteria: { epsilon:1.1920928955078125e-07, iterations:1000 }\n"
           "   var_count: 1980\n   class_count: 2\n   class_labels: !!opencv-matrix\n      rows: 2\n      cols: 1\n"
           "      dt: i\n      data: [ 0, 1 ]\n   sv_total: 1\n   support_vectors:\n      - [ " +
           v + " ]\n   decision_functions:\n      -\n         sv_count: 1\n         rho: " + qm::format_shortest(rho) +
           "\n         alpha: [ 1. ]\n         index: [ 0 ]\n";
}

}  // namespace qmtest
