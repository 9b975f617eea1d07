// Pooling, package texts, the analysis id, the envelope and the export
// bytes (see analysis_io.h). The exports only read the document's values;
// they compute no statistics.
#include "results/analysis_io.h"

#include "core/csv.h"
#include "core/digest.h"
#include "core/i18n.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qm {

namespace {

const char* const em_dash = "\xE2\x80\x94";

// Replaces the member's value, or appends it when the object has none.
void put(json::Value& object, std::string_view key, json::Value v)
{
    // Overwriting in place keeps the key unique, so a caller may set a member whether or not the
    // analysis body already has it.
    for (auto& [name, value] : object.members())
        if (name == key) {
            value = std::move(v);
            return;
        }
    object.set(std::string(key), std::move(v));
}

// For members the document must have: a missing one, or one that is no object, ends in fault()
// instead of being created. The reference points into `object`, so changes made through it land in
// the document.
json::Value& member_object(json::Value& object, std::string_view key)
{
    for (auto& [name, value] : object.members())
        if (name == key && value.is_object())
            return value;
    fault("analysis document without the object " + std::string(key));
}

// The member, or null when the object lacks it (or is no object).
const json::Value& get(const json::Value& v, std::string_view key)
{
    // One shared null that outlives the call, so the returned reference stays valid and lookups
    // can be nested: a missing outer object simply yields null for the inner key too.
    static const json::Value null;
    const json::Value* found = v.is_object() ? v.find(key) : nullptr;
    return found ? *found : null;
}

const json::Value& array_member(const json::Value& v, std::string_view key)
{
    const json::Value& a = get(v, key);
    if (!a.is_array())
        fault("analysis document whose " + std::string(key) + " is no array");
    return a;
}

// Replaces every point in the text, so it is meant for a formatted number alone, not for prose.
// With a comma in the catalog, "12.50" becomes "12,50".
std::string decimal_mark(std::string text) { return replace_all(text, ".", translate("analysis_decimal")); }

// Streams compact JSON into the digest in pieces of about 64 KiB, so a
// large analysis never holds its whole digest text.
class DigestWriter {
public:
    explicit DigestWriter(Sha256& digest) : digest_(digest) {}
    // Hands over the rest that never reached the size limit. The digest is therefore complete only
    // after the writer has been destroyed.
    ~DigestWriter() { flush(); }
    std::string& out() { return buf_; }
    // To be called between pieces of output. Where the text is cut does not affect the hash, since
    // SHA-256 depends only on the sequence of bytes.
    void maybe_flush()
    {
        if (buf_.size() >= (1 << 16))
            flush();
    }
    void flush()
    {
        digest_.update(buf_);
        // Empties the same string object, so a reference obtained from out() remains usable after
        // a flush.
        buf_.clear();
    }

private:
    Sha256& digest_;
    std::string buf_;
};

// The reason appears only when the value is null and a reason text exists, as a dash followed by
// the text in brackets. A number is shown even if a reason is present, and a null without a reason
// becomes a bare dash.
std::string html_number_or_reason(const json::Value& value, const json::Value& reason)
{
    if (value.is_null() && reason.is_string())
        return std::string(em_dash) + " (" + html_escape(reason.as_string()) + ")";
    return html_number(value);
}

std::string compact_or_null(const json::Value& v) { return json::write(v); }

constexpr std::string_view csv_header[] = {
    "testId",        "version",    "nAdministrations", "missingDataPolicy", "summaryScope",  "settings",
    "itemId",        "label",      "topic",            "type",              "maxScore",      "nObserved",
    "nMissing",      "nUsed",      "nForCorrelation",  "meanScore",         "scoreStdDev",   "pValue",
    "rit",           "rir",        "pReasonCode",      "ritReasonCode",     "rirReasonCode", "flags",
    "distractors",   "pReason",    "ritReason",        "rirReason",         "flagMessages",
};

// Writes one record per entry of visible_ids, in that order and not in document order; a repeated
// id gives a repeated record, and an empty list only the header. An id that does not parse or
// matches no item ends the export with an error and no partial text.
Result<std::string> csv_bytes(const json::Value& doc, std::span<const std::string> visible_ids)
{
    const json::Value& items = array_member(doc, "items");
    CsvWriter out(';', "\xEF\xBB\xBF");
    for (std::string_view h : csv_header)
        out.field(h);
    out.end_record();
    const json::Value& summary = get(doc, "summary");
    const json::Value& calculation = get(doc, "calculation");
    for (const std::string& text : visible_ids) {
        QM_TRY_ASSIGN(uint32_t id, parse_u32(text));
        const json::Value* item = nullptr;
        for (const json::Value& candidate : items.items()) {
            const json::Value& item_id = get(candidate, "itemId");
            // The kind is tested before as_uint(), so an item whose id is missing or of another
            // kind is passed over.
            if (item_id.kind() == json::Kind::UInt && item_id.as_uint() == id) {
                item = &candidate;
                break;
            }
        }
        if (!item)
            return message_error("analysis_err_item_not_found");
        out.field(analysis_csv_cell(get(doc, "testId")));
        out.field(analysis_csv_cell(get(doc, "version")));
        out.field(json_text(get(summary, "nAdministrations")));
        out.field(json_text(get(calculation, "missingDataPolicy")));
        out.field(translate("analysis_scope"));
        out.field(json_text(get(calculation, "settings")));
        // Columns 6 to 27, itemId to rirReason, carry the names of the item's own keys, so the
        // header doubles as the lookup list. The six before them come from the document and
        // flagMessages at 28 is built below. A column added to the header means adjusting these
        // bounds, or values end up under the wrong heading.
        for (size_t k = 6; k < 28; ++k)
            out.field(analysis_csv_cell(get(*item, csv_header[k])));
        std::string messages;
        // Joins the flag texts into one cell, such as "first; second". The flags column already
        // holds the same flags as JSON; this one is for reading.
        for (const json::Value& flag : array_member(*item, "flags").items()) {
            const json::Value& m = get(flag, "message");
            if (!m.is_string())
                continue;
            if (!messages.empty())
                messages += "; ";
            messages += m.as_string();
        }
        out.field(analysis_csv_cell(json::Value(messages)));
        out.end_record();
    }
    return std::move(out).take();
}

// Builds the page in one string, from the summary through warnings, histogram and item table to
// the settings. Catalog texts are inserted as they stand, so an entry must itself be valid HTML,
// while title, labels and messages from the document pass through html_escape. Needs the members
// that set_analysis_envelope adds, above all nAttempts.
std::string html_bytes(const json::Value& doc)
{
    auto T = [](std::string_view key) { return std::string(translate(key)); };
    const std::string dot = " \xC2\xB7 ";
    const json::Value& summary = get(doc, "summary");
    const json::Value& calculation = get(doc, "calculation");
    std::string h;
    h += "<!doctype html><html lang=\"" + T("analysis_html_lang") + "\"><meta charset=utf-8><title>" +
         T("analysis_title") +
         "</title><style>body{font:16px system-ui;max-width:70em;margin:auto;padding:2em}td,th{padding:.4em;"
         "text-align:left;border-bottom:1px solid #ccc}tr{break-inside:avoid}</style><h1>" +
         T("analysis_title") + ": " + html_escape(json_text(get(doc, "title"))) + "</h1><p>";
    h += T("analysis_html_version") + ": " + html_escape(json_text(get(doc, "version"))) + dot +
         compact_or_null(get(summary, "nAdministrations")) + " " + T("analysis_html_admins") + dot +
         T("analysis_html_complete") + ": " + compact_or_null(get(summary, "nCompleteCases")) + " " +
         T("analysis_html_of") + " " + compact_or_null(get(summary, "nAttempts")) + dot + T("analysis_html_mean") +
         ": " + html_number(get(summary, "meanScore")) + " / " + decimal_mark(json_text(get(summary, "maxTotalScore"))) +
         dot + T("analysis_html_alpha") + ": " +
         html_number_or_reason(get(summary, "cronbachAlpha"), get(summary, "alphaReason")) + "</p><p>" +
         html_escape(json_text(get(calculation, "statusPolicy"))) + "</p>";

    for (const json::Value& w : array_member(doc, "warnings").items())
        h += "<p>" + html_escape(json_text(get(w, "message"))) + "</p>";

    const json::Value& attempts = get(summary, "nAttempts");
    if (attempts.kind() != json::Kind::UInt)
        fault("analysis document without a count of attempts");
    // Every bar is measured against the number of attempts, so 12 of 30 fills 40 percent. With no
    // attempts the maximum is 1, because a meter needs a maximum above its minimum of 0.
    const std::string meter_max = attempts.as_uint() == 0 ? "1" : format_u64(attempts.as_uint());
    h += "<h2>" + T("analysis_html_distribution") + "</h2>";
    for (const json::Value& bin : array_member(get(doc, "distribution"), "bins").items()) {
        const json::Value& lower = get(bin, "lower");
        const json::Value& upper = get(bin, "upper");
        // get() returns null for a missing bound, so the kind is checked before as_double() is
        // called.
        if (!lower.is_number() || !upper.is_number())
            fault("analysis histogram bin without numeric bounds");
        const std::string count = compact_or_null(get(bin, "count"));
        h += "<div>" + decimal_mark(format_decimals(lower.as_double(), 1)) + "\xE2\x80\x93" +
             decimal_mark(format_decimals(upper.as_double(), 1)) + ": <meter min=0 max='" + meter_max +
             "' value='" + count + "'></meter> " + count + "</div>";
    }

    h += "<h2>" + T("analysis_html_items") + "</h2><table><tr>";
    // The cells and rows of this table have no end tags; HTML lets a following cell, row or the
    // end of the table close them.
    for (const char* key : {"analysis_col_position", "analysis_col_nUsed", "analysis_col_pValue", "analysis_col_rit",
                            "analysis_col_rir", "analysis_col_flags"})
        h += "<th>" + T(key);
    for (const json::Value& item : array_member(doc, "items").items()) {
        std::string flags;
        bool first = true;
        for (const json::Value& flag : array_member(item, "flags").items()) {
            // Tracks the first flag separately instead of testing whether the text is empty, so a
            // flag with an empty message still gets its separator.
            if (!first)
                flags += "; ";
            first = false;
            flags += html_escape(json_text(get(flag, "message")));
        }
        h += "<tr><td>" + compact_or_null(get(item, "position")) + " " + html_escape(json_text(get(item, "label"))) +
             "<td>" + compact_or_null(get(item, "nUsed")) + "<td>" +
             html_number_or_reason(get(item, "pValue"), get(item, "pReason")) + "<td>" +
             html_number_or_reason(get(item, "rit"), get(item, "ritReason")) + "<td>" +
             html_number_or_reason(get(item, "rir"), get(item, "rirReason")) + "<td>" + flags;
    }

    h += "</table><h2>" + T("analysis_html_method") + "</h2><p>" + T("analysis_html_explanation") + "</p><dl>";
    const json::Value& settings = get(calculation, "settings");
    // Pairs of settings key and catalog label, in the order shown on the page. A setting missing
    // from this list does not appear in the report.
    const std::pair<const char*, const char*> rows[] = {
        {"missingDataPolicy", "analysis_setting_policy"}, {"passingThreshold", "analysis_setting_pass"},
        {"minimumN", "analysis_setting_n"},               {"lowP", "analysis_setting_lo"},
        {"highP", "analysis_setting_hi"},                 {"veryHighP", "analysis_setting_very"},
        {"lowRir", "analysis_setting_weak"},              {"mediumRir", "analysis_setting_mid"},
        {"strongRir", "analysis_setting_strong"},         {"missingRate", "analysis_setting_missing"},
    };
    for (const auto& [key, label] : rows) {
        const json::Value& v = get(settings, key);
        std::string shown;
        // Covers both a null setting, such as an absent passingThreshold, and a key the document
        // lacks.
        if (v.is_null())
            shown = em_dash;
        else if (v.is_number())
            shown = decimal_mark(json::write(v));
        else if (v.is_string() && v.as_string() == "complete_cases")
            shown = T("analysis_choice_complete_cases");
        else if (v.is_string() && v.as_string() == "available_cases")
            shown = T("analysis_choice_available_cases");
        else if (v.is_string())
            shown = html_escape(v.as_string());
        else
            shown = html_escape(json::write(v));
        h += "<dt>" + T(label) + "</dt><dd>" + shown + "</dd>";
    }
    h += "</dl></html>";
    return h;
}

}  // namespace

// Compares position by position, so the same items in another order do not agree, and neither do
// options in another order. Topics are not compared. An empty label agrees with any label: ""
// matches both "Q1" and "Q2", which do not match each other. Agreement is thus not transitive, and
// the choice of reference can matter.
bool same_scoring_items(const std::vector<Item>& reference, const std::vector<Item>& other)
{
    if (reference.size() != other.size())
        return false;
    for (size_t i = 0; i < reference.size(); ++i) {
        const Item& a = reference[i];
        const Item& b = other[i];
        // max_points by ==, so a NaN never agrees.
        if (a.number != b.number || a.kind != b.kind || !(a.max_points == b.max_points) || a.correct != b.correct ||
            a.options != b.options || a.model_answer != b.model_answer)
            return false;
        if (!a.label.empty() && !b.label.empty() && a.label != b.label)
            return false;
    }
    return true;
}

// Number and kind must both match, and the first match wins. The result points into `questions`
// and is valid only as long as that value is; it is null when nothing matches or `questions` is no
// array.
const json::Value* find_package_question(const json::Value& questions, uint32_t number, std::string_view kind)
{
    if (!questions.is_array())
        return nullptr;
    for (const json::Value& q : questions.items()) {
        const json::Value& n = get(q, "number");
        const json::Value& k = get(q, "kind");
        if (n.kind() == json::Kind::UInt && n.as_uint() == number && k.is_string() && k.as_string() == kind)
            return &q;
    }
    return nullptr;
}

// Fills gaps only: a label or topic the item already has is kept. Items without a matching
// question, and questions whose text or topic is no string, leave the item unchanged.
void fill_from_package(std::vector<Item>& items, const json::Value& test_json)
{
    const json::Value& questions = get(test_json, "questions");
    if (!questions.is_array())
        return;
    for (Item& item : items) {
        const json::Value* q = find_package_question(questions, item.number, item.kind);
        if (!q)
            continue;
        if (item.label.empty() && get(*q, "text").is_string())
            item.label = get(*q, "text").as_string();
        if (item.topic.empty() && get(*q, "topic").is_string())
            item.topic = get(*q, "topic").as_string();
    }
}

// Feeds one nested JSON array to the digest: versions, exam texts, administration ids, student
// count, settings, items, rows. Order and form are part of the analysis id, so any change here
// changes the id for the same data. JSON quoting keeps neighbouring texts apart: "ab","c" and
// "a","bc" hash differently. `in.settings` must be set.
void hash_analysis_inputs(Sha256& digest, const AnalysisInputs& in)
{
    DigestWriter w(digest);
    std::string& out = w.out();
    out += '[';
    out += in.schema_version ? json::write(*in.schema_version) : "null";
    out += ',';
    out += in.engine_version ? json::write(*in.engine_version) : "null";
    for (std::string_view text : {in.exam_id, in.title, in.version}) {
        out += ',';
        json::write_string(out, text);
    }
    out += ",[";
    for (size_t i = 0; i < in.administration_ids.size(); ++i) {
        if (i)
            out += ',';
        json::write_string(out, in.administration_ids[i]);
    }
    out += "],";
    json::write_uint(out, in.students);
    out += ',';
    write_analysis_settings_digest_form(out, *in.settings);
    out += ",[";
    for (size_t i = 0; i < in.items.size(); ++i) {
        if (i)
            out += ',';
        write_item_digest_form(out, in.items[i]);
    }
    out += "],[";
    for (size_t r = 0; r < in.rows.size(); ++r) {
        if (r)
            out += ',';
        out += '[';
        for (size_t j = 0; j < in.rows[r].size(); ++j) {
            if (j)
                out += ',';
            // A missing response is written as null rather than left out, so the responses after
            // it keep their item position.
            if (in.rows[r][j])
                write_item_response_digest_form(out, *in.rows[r][j]);
            else
                out += "null";
        }
        out += ']';
        // Checked once per row, so the buffer can exceed the limit by as much as one row, and by
        // the whole head before the first.
        w.maybe_flush();
    }
    out += "]]";
}

// Turns the body of an analysis into the stored document, in place. Meant to run once per body: a
// second run would copy the student count into nAttempts. The document must already hold the
// objects "summary" and "calculation".
void set_analysis_envelope(json::Value& doc, const AnalysisEnvelope& e)
{
    json::Value& summary = member_object(doc, "summary");
    const json::Value* attempts = summary.find("nStudents");
    // The body's nStudents is saved as nAttempts before the next line replaces it with the number
    // of students. In the other order the number of attempts would be lost.
    put(summary, "nAttempts", attempts ? *attempts : json::Value());
    put(summary, "nStudents", e.students);
    put(summary, "nAdministrations", e.administration_ids.size());
    put(member_object(doc, "calculation"), "unit", translate("analysis_unit"));
    json::Value ids = json::Value::array();
    for (const std::string& id : e.administration_ids)
        ids.push(id);
    put(doc, "administrationIds", std::move(ids));
    put(doc, "analysisId", e.analysis_id);
    put(doc, "generatedAt", e.generated_at);
    put(doc, "scope", "exam");
    put(doc, "testId", e.exam_id);
    put(doc, "title", e.title);
    put(doc, "version", e.version);
    // Must follow the last put(), which appends new keys at the end of the object.
    doc.sort_keys();
}

// The items are checked before the type, so a document without them reports a missing analysis
// even for an unknown type. Only the CSV is limited to visible_ids; JSON and HTML cover the whole
// document.
Result<std::string> analysis_export_bytes(const json::Value& doc, std::string_view type,
                                          std::span<const std::string> visible_ids)
{
    if (!get(doc, "items").is_array())
        return message_error("analysis_err_no_analysis");
    if (type == "csv")
        return csv_bytes(doc, visible_ids);
    if (type == "json")
        return json::write_pretty(doc);
    if (type == "html")
        return html_bytes(doc);
    return message_error("analysis_err_export_type");
}

// A string comes back without quotes and null as empty text; everything else is compact JSON, so
// an array such as the flags fits in one CSV cell.
std::string json_text(const json::Value& v)
{
    if (v.is_null())
        return {};
    if (v.is_string())
        return v.as_string();
    return json::write(v);
}

std::string analysis_csv_cell(const json::Value& v) { return v.is_string() ? csv_cell(v.as_string()) : json_text(v); }

// Works in a single pass, so the ampersand of an entity just written is not escaped again: "a<b"
// gives "a&lt;b". Escaping a text twice would show the entities. Single quotes pass unchanged, so
// the result belongs in element text or a double-quoted attribute.
std::string html_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Anything but a number, null included, becomes a dash, so a missing statistic never reads as
// zero. A value of 0.5 is shown as 0.50, with the decimal mark of the interface language.
std::string html_number(const json::Value& v)
{
    if (!v.is_number())
        return em_dash;
    return decimal_mark(format_decimals(v.as_double(), 2));
}

}  // namespace qm
