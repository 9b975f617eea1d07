// JSON forms of a scan row: the object the review view receives and the
// compact text that --analyze prints.
#include "records/scan.h"

namespace qm {

namespace {

// Builds a scan row's JSON object by setting its members one at a time in declared order. The
// compact text is then printed from that same object, so the two forms cannot drift apart. Lists
// of labels become arrays in their given order, and an absent optional is kept as a null member.
json::Value string_list(const std::vector<std::string>& v)
{
    json::Value a = json::Value::array();
    for (const auto& s : v)
        a.push(s);
    return a;
}

}  // namespace

// No separator is written, so the lists {"A","BC"} and {"AB","C"} both give "ABC".
std::string joined_labels(const std::vector<std::string>& labels)
{
    std::string out;
    for (const auto& l : labels)
        out += l;
    return out;
}

json::Value scan_row_json(const ScanRow& r)
{
    json::Value o = json::Value::object();
    o.set("student", r.student);
    o.set("name", r.name);
    o.set("page", r.page);
    o.set("number", r.number);
    o.set("kind", r.kind);
    o.set("answer", string_list(r.answer));
    o.set("review", r.review);
    o.set("model", r.model);
    json::Value bounds = json::Value::array();
    for (uint32_t b : r.bounds)
        bounds.push(b);
    o.set("bounds", std::move(bounds));
    o.set("width", r.width);
    // The box is a plain array in the order x, y, w, h, so readers depend on position.
    if (r.marker) {
        json::Value m = json::Value::array();
        for (int32_t v : {r.marker->x, r.marker->y, r.marker->w, r.marker->h})
            m.push(v);
        o.set("marker", std::move(m));
    } else {
        o.set("marker", nullptr);
    }
    o.set("max_points", r.max_points);
    o.set("confidence", r.confidence);
    // Null means there is no vision answer; a vision answer without labels is an empty array.
    o.set("vision_answer", r.vision_answer ? string_list(*r.vision_answer) : json::Value());
    o.set("options", string_list(r.options));
    o.set("points", r.points ? json::Value(*r.points) : json::Value());
    return o;
}

void write_scan_row(std::string& out, const ScanRow& row) { json::write(out, scan_row_json(row)); }

}  // namespace qm
