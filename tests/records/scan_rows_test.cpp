// The serialised form of a scan row.
#include "records/scan.h"

#include <gtest/gtest.h>

#include <cmath>

// Fills one scan row, writes it with write_scan_row and compares the whole text, which fixes key
// order, number format and quote escaping in one go. vision_answer stays unset in this first pass
// and must come out as null. The same row is then altered to check the null and empty forms.
TEST(ScanRowJson, DeclaredKeyOrderAndNulls)
{
    qm::ScanRow r;
    r.student = "s1";
    r.name = "7 An \"de\" Vries";
    r.page = 1;
    r.number = 3;
    r.kind = "single";
    r.answer = {"B"};
    r.review = false;
    r.model = "B";
    r.bounds = {0, 120, 1241, 300};
    r.width = 1241;
    r.marker = qm::MarkerBox{1060, 10, 40, -2};
    r.max_points = 1.0;
    r.confidence = 0.9;
    r.options = {"A", "B", "C"};
    r.points = 1.0;
    std::string out;
    qm::write_scan_row(out, r);
    EXPECT_EQ(out,
              "{\"student\":\"s1\",\"name\":\"7 An \\\"de\\\" Vries\",\"page\":1,\"number\":3,\"kind\":\"single\","
              "\"answer\":[\"B\"],\"review\":false,\"model\":\"B\",\"bounds\":[0,120,1241,300],\"width\":1241,"
              "\"marker\":[1060,10,40,-2],\"max_points\":1.0,\"confidence\":0.9,\"vision_answer\":null,"
              "\"options\":[\"A\",\"B\",\"C\"],\"points\":1.0}");

    r.marker.reset();
    // A vector that is set but empty gives [], unlike the unset one above.
    r.vision_answer = std::vector<std::string>{};
    r.points.reset();
    r.confidence = NAN;
    out.clear();
    qm::write_scan_row(out, r);
    EXPECT_NE(out.find("\"marker\":null"), std::string::npos);
    EXPECT_NE(out.find("\"vision_answer\":[]"), std::string::npos);
    EXPECT_NE(out.find("\"confidence\":null"), std::string::npos);
    // The closing brace in the pattern also pins points as the last key.
    EXPECT_NE(out.find("\"points\":null}"), std::string::npos);
}
