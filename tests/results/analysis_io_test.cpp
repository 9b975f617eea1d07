// The three exports of an analysis document, as golden bytes in English
// and Dutch: what is guarded, quoted, escaped and rounded, and what is
// kept as it stands.
#include "results/analysis_io.h"

#include <gtest/gtest.h>

#include "core/i18n.h"

namespace {

// A small document of the analysis' shape, with the awkward values the
// exports must handle: formula-like texts, a ";" in a field, HTML in a
// label, a tie at the second decimal (0.125), a missing Rit with and
// without a reason, a flag without a message.
const char* const document_text = R"doc({"analysisId":"abc","testId":"=1+1","version":" -1","title":"Quiz <b>",
 "summary":{"nAdministrations":2,"nCompleteCases":3,"nAttempts":4,"meanScore":2.125,"maxTotalScore":5.0,
            "cronbachAlpha":null,"alphaReason":"Too few <n>"},
 "calculation":{"missingDataPolicy":"available_cases","statusPolicy":"Only graded & final.",
   "settings":{"missingDataPolicy":"available_cases","minimumN":10,"passingThreshold":null,"lowP":0.3,"highP":0.7,
               "veryHighP":0.9,"lowRir":0.2,"mediumRir":0.3,"strongRir":0.4,"missingRate":0.2}},
 "warnings":[{"code":"SMALL_SAMPLE","message":"Few & far"}],
 "distribution":{"type":"histogram","bins":[{"count":1,"lower":0.0,"upper":2.5,"upperInclusive":false},
                                            {"count":3,"lower":2.5,"upper":5.0,"upperInclusive":true}]},
 "items":[
  {"itemId":1,"position":1,"label":"=1+1","topic":"a;b","type":"single","maxScore":1.0,"nObserved":4,"nMissing":0,
   "nUsed":4,"nForCorrelation":3,"meanScore":0.125,"scoreStdDev":0.25,"pValue":0.125,"rit":-0.25,"rir":null,
   "pReasonCode":null,"ritReasonCode":null,"rirReasonCode":"INSUFFICIENT_N",
   "flags":[{"code":"VERY_LOW_P","message":"Low \"p\""},{"code":"NOTE"}],
   "distractors":[{"optionId":"A","count":1}],"pReason":null,"ritReason":null,"rirReason":"Too few"},
  {"itemId":2,"position":2,"label":"<b>bold</b>","topic":"","type":"open","maxScore":2.0,"nObserved":4,"nMissing":0,
   "nUsed":4,"nForCorrelation":3,"meanScore":1.0,"scoreStdDev":null,"pValue":0.5263,"rit":null,"rir":0.5,
   "pReasonCode":null,"ritReasonCode":null,"rirReasonCode":null,"flags":[],"distractors":[],
   "pReason":null,"ritReason":null,"rirReason":null}
 ]})doc";

// Parses the sample anew for every call, so no export can influence the next. The sample's keys
// are unsorted, and sort_keys puts them in the alphabetical order that the golden JSON shows, with
// calculation before distribution and testId.
qm::json::Value document()
{
    auto doc = qm::json::parse(document_text);
    // Reports a typing error in the sample with the parser's own message, before the golden texts
    // fail for a less obvious reason.
    EXPECT_TRUE(doc.ok()) << doc.error().text();
    doc->sort_keys();
    return *doc;
}

// Exports the sample in the given language and then returns to English, because the language is
// shared with the other tests. A refusal comes back as "error: " and its text, so callers compare
// one string either way. The default list of visible items is deliberately out of order and names
// item 1 twice, since "+1" is read as 1.
std::string export_of(const char* lang, const char* type, std::vector<std::string> visible = {"2", "1", "+1"})
{
    qm::set_language(lang);
    auto bytes = qm::analysis_export_bytes(document(), type, visible);
    qm::set_language("en");
    return bytes.ok() ? *bytes : "error: " + bytes.error().text();
}

// The UTF-8 byte order mark. Only the CSV goldens start with it; the JSON and HTML ones do not.
const std::string bom = "\xEF\xBB\xBF";

// The rows follow the visible list, so item 2 comes first and item 1 appears twice. Between the
// languages only the summaryScope text differs: the column names stay as they are and numbers keep
// their decimal point.
TEST(AnalysisExport, CsvGoldenBytes)
{
    // The texts "=1+1" and " -1" get an apostrophe in front, while the number -0.25 stays bare. A
    // field with a ";" or a quote is quoted and its inner quotes are doubled, so the settings
    // start as "{""highP"". Nulls become empty fields. The NOTE flag has no message and adds
    // nothing to flagMessages. Each line break before a closing )g is the row's own line ending,
    // so changing the layout of these literals changes the expected bytes.
    EXPECT_EQ(export_of("en", "csv"), bom +
        R"g(testId;version;nAdministrations;missingDataPolicy;summaryScope;settings;itemId;label;topic;type;maxScore;nObserved;nMissing;nUsed;nForCorrelation;meanScore;scoreStdDev;pValue;rit;rir;pReasonCode;ritReasonCode;rirReasonCode;flags;distractors;pReason;ritReason;rirReason;flagMessages
)g"
        R"g('=1+1;' -1;2;available_cases;All administrations of this test combined;"{""highP"":0.7,""lowP"":0.3,""lowRir"":0.2,""mediumRir"":0.3,""minimumN"":10,""missingDataPolicy"":""available_cases"",""missingRate"":0.2,""passingThreshold"":null,""strongRir"":0.4,""veryHighP"":0.9}";2;<b>bold</b>;;open;2.0;4;0;4;3;1.0;;0.5263;;0.5;;;;[];[];;;;
)g"
        R"g('=1+1;' -1;2;available_cases;All administrations of this test combined;"{""highP"":0.7,""lowP"":0.3,""lowRir"":0.2,""mediumRir"":0.3,""minimumN"":10,""missingDataPolicy"":""available_cases"",""missingRate"":0.2,""passingThreshold"":null,""strongRir"":0.4,""veryHighP"":0.9}";1;'=1+1;"a;b";single;1.0;4;0;4;3;0.125;0.25;0.125;-0.25;;;;INSUFFICIENT_N;"[{""code"":""VERY_LOW_P"",""message"":""Low \""p\""""},{""code"":""NOTE""}]";"[{""count"":1,""optionId"":""A""}]";;;Too few;"Low ""p"""
)g"
        R"g('=1+1;' -1;2;available_cases;All administrations of this test combined;"{""highP"":0.7,""lowP"":0.3,""lowRir"":0.2,""mediumRir"":0.3,""minimumN"":10,""missingDataPolicy"":""available_cases"",""missingRate"":0.2,""passingThreshold"":null,""strongRir"":0.4,""veryHighP"":0.9}";1;'=1+1;"a;b";single;1.0;4;0;4;3;0.125;0.25;0.125;-0.25;;;;INSUFFICIENT_N;"[{""code"":""VERY_LOW_P"",""message"":""Low \""p\""""},{""code"":""NOTE""}]";"[{""count"":1,""optionId"":""A""}]";;;Too few;"Low ""p"""
)g");
    // The texts that come from the document, such as "Too few" and the flag message, stay in
    // English, since the export translates only its own wording.
    EXPECT_EQ(export_of("nl", "csv"), bom +
        R"g(testId;version;nAdministrations;missingDataPolicy;summaryScope;settings;itemId;label;topic;type;maxScore;nObserved;nMissing;nUsed;nForCorrelation;meanScore;scoreStdDev;pValue;rit;rir;pReasonCode;ritReasonCode;rirReasonCode;flags;distractors;pReason;ritReason;rirReason;flagMessages
)g"
        R"g('=1+1;' -1;2;available_cases;Alle afnames van deze toets samen;"{""highP"":0.7,""lowP"":0.3,""lowRir"":0.2,""mediumRir"":0.3,""minimumN"":10,""missingDataPolicy"":""available_cases"",""missingRate"":0.2,""passingThreshold"":null,""strongRir"":0.4,""veryHighP"":0.9}";2;<b>bold</b>;;open;2.0;4;0;4;3;1.0;;0.5263;;0.5;;;;[];[];;;;
)g"
        R"g('=1+1;' -1;2;available_cases;Alle afnames van deze toets samen;"{""highP"":0.7,""lowP"":0.3,""lowRir"":0.2,""mediumRir"":0.3,""minimumN"":10,""missingDataPolicy"":""available_cases"",""missingRate"":0.2,""passingThreshold"":null,""strongRir"":0.4,""veryHighP"":0.9}";1;'=1+1;"a;b";single;1.0;4;0;4;3;0.125;0.25;0.125;-0.25;;;;INSUFFICIENT_N;"[{""code"":""VERY_LOW_P"",""message"":""Low \""p\""""},{""code"":""NOTE""}]";"[{""count"":1,""optionId"":""A""}]";;;Too few;"Low ""p"""
)g"
        R"g('=1+1;' -1;2;available_cases;Alle afnames van deze toets samen;"{""highP"":0.7,""lowP"":0.3,""lowRir"":0.2,""mediumRir"":0.3,""minimumN"":10,""missingDataPolicy"":""available_cases"",""missingRate"":0.2,""passingThreshold"":null,""strongRir"":0.4,""veryHighP"":0.9}";1;'=1+1;"a;b";single;1.0;4;0;4;3;0.125;0.25;0.125;-0.25;;;;INSUFFICIENT_N;"[{""code"":""VERY_LOW_P"",""message"":""Low \""p\""""},{""code"":""NOTE""}]";"[{""count"":1,""optionId"":""A""}]";;;Too few;"Low ""p"""
)g");
    // No visible items: the mark and the header only.
    EXPECT_EQ(export_of("en", "csv", {}), bom + R"g(testId;version;nAdministrations;missingDataPolicy;summaryScope;settings;itemId;label;topic;type;maxScore;nObserved;nMissing;nUsed;nForCorrelation;meanScore;scoreStdDev;pValue;rit;rir;pReasonCode;ritReasonCode;rirReasonCode;flags;distractors;pReason;ritReason;rirReason;flagMessages
)g");
}

TEST(AnalysisExport, JsonKeepsEveryDigitAndHasNoFinalLineBreak)
{
    // Both items appear once and in document order, although the visible list asks for 2, 1 and
    // +1: that list does not filter or reorder this export. Whole doubles keep their ".0", counts
    // have none, and empty lists stay on one line. The texts "=1+1" and "<b>bold</b>" appear
    // without an apostrophe or HTML escaping, because those belong to the other two formats.
    const std::string json = R"json({
  "analysisId": "abc",
  "calculation": {
    "missingDataPolicy": "available_cases",
    "settings": {
      "highP": 0.7,
      "lowP": 0.3,
      "lowRir": 0.2,
      "mediumRir": 0.3,
      "minimumN": 10,
      "missingDataPolicy": "available_cases",
      "missingRate": 0.2,
      "passingThreshold": null,
      "strongRir": 0.4,
      "veryHighP": 0.9
    },
    "statusPolicy": "Only graded & final."
  },
  "distribution": {
    "bins": [
      {
        "count": 1,
        "lower": 0.0,
        "upper": 2.5,
        "upperInclusive": false
      },
      {
        "count": 3,
        "lower": 2.5,
        "upper": 5.0,
        "upperInclusive": true
      }
    ],
    "type": "histogram"
  },
  "items": [
    {
      "distractors": [
        {
          "count": 1,
          "optionId": "A"
        }
      ],
      "flags": [
        {
          "code": "VERY_LOW_P",
          "message": "Low \"p\""
        },
        {
          "code": "NOTE"
        }
      ],
      "itemId": 1,
      "label": "=1+1",
      "maxScore": 1.0,
      "meanScore": 0.125,
      "nForCorrelation": 3,
      "nMissing": 0,
      "nObserved": 4,
      "nUsed": 4,
      "pReason": null,
      "pReasonCode": null,
      "pValue": 0.125,
      "position": 1,
      "rir": null,
      "rirReason": "Too few",
      "rirReasonCode": "INSUFFICIENT_N",
      "rit": -0.25,
      "ritReason": null,
      "ritReasonCode": null,
      "scoreStdDev": 0.25,
      "topic": "a;b",
      "type": "single"
    },
    {
      "distractors": [],
      "flags": [],
      "itemId": 2,
      "label": "<b>bold</b>",
      "maxScore": 2.0,
      "meanScore": 1.0,
      "nForCorrelation": 3,
      "nMissing": 0,
      "nObserved": 4,
      "nUsed": 4,
      "pReason": null,
      "pReasonCode": null,
      "pValue": 0.5263,
      "position": 2,
      "rir": 0.5,
      "rirReason": null,
      "rirReasonCode": null,
      "rit": null,
      "ritReason": null,
      "ritReasonCode": null,
      "scoreStdDev": null,
      "topic": "",
      "type": "open"
    }
  ],
  "summary": {
    "alphaReason": "Too few <n>",
    "cronbachAlpha": null,
    "maxTotalScore": 5.0,
    "meanScore": 2.125,
    "nAdministrations": 2,
    "nAttempts": 4,
    "nCompleteCases": 3
  },
  "testId": "=1+1",
  "title": "Quiz <b>",
  "version": " -1",
  "warnings": [
    {
      "code": "SMALL_SAMPLE",
      "message": "Few & far"
    }
  ]
})json";
    EXPECT_EQ(export_of("en", "json"), json);
    // The Dutch export must equal the English one byte for byte: nothing in it depends on the
    // language.
    EXPECT_EQ(export_of("nl", "json"), json);
}

// As in the JSON export, the items keep the document's order and item 1 is not repeated, whatever
// the visible list says. Texts from the document are escaped, so the title appears as Quiz
// &lt;b&gt;.
TEST(AnalysisExport, HtmlGoldenBytes)
{
    // Scores and coefficients are rounded to two decimals, with exact ties going up: 2.125 becomes
    // 2.13 and 0.125 becomes 0.13. The maximum total, the bin limits and the settings keep their
    // own digits, such as 5.0 and 0.3. A null is shown as a dash, followed by the reason if there
    // is one: item 1 has a reason for its Rir, item 2 has none for its Rit. The NOTE flag has no
    // message, so the list of flags ends in "; ". The double space after "Version:" comes from the
    // value " -1" itself.
    EXPECT_EQ(export_of("en", "html"), std::string() +
        R"g(<!doctype html><html lang="en"><meta charset=utf-8><title>Test analysis</title><style>body{font:16px system-ui;max-width:70em;margin:auto;padding:2em}td,th{padding:.4em;text-align:left;border-bottom:1px solid #ccc}tr{break-inside:avoid}</style><h1>Test analysis: Quiz &lt;b&gt;</h1>)g"
        R"g(<p>Version:  -1 · 2 administrations · Complete attempts: 3 of 4 · Mean score: 2.13 / 5.0 · Cronbach’s alpha: — (Too few &lt;n&gt;)</p>)g"
        R"g(<p>Only graded &amp; final.</p>)g"
        R"g(<p>Few &amp; far</p>)g"
        R"g(<h2>Distribution of total scores</h2><div>0.0–2.5: <meter min=0 max='4' value='1'></meter> 1</div><div>2.5–5.0: <meter min=0 max='4' value='3'></meter> 3</div>)g"
        R"g(<h2>Items</h2><table>)g"
        R"g(<tr><th>Item<th>N<th>p<th>Rit<th>Rir<th>Flags)g"
        R"g(<tr><td>1 =1+1<td>4<td>0.13<td>-0.25<td>— (Too few)<td>Low &quot;p&quot;; )g"
        R"g(<tr><td>2 &lt;b&gt;bold&lt;/b&gt;<td>4<td>0.53<td>—<td>0.50<td></table>)g"
        R"g(<h2>Method</h2>)g"
        R"g(<p>p is the mean score on an item divided by its maximum (0–1); a higher p means an easier item. Rit is the correlation between the item score and the total score, Rir the correlation between the item score and the score on the remaining items. Cronbach’s alpha describes the internal consistency of the test. Flags are prompts to look at an item again, not verdicts.</p><dl>)g"
        R"g(<dt>Use item scores from</dt><dd>All valid item scores</dd>)g"
        R"g(<dt>Passing score in points (blank = none)</dt><dd>—</dd>)g"
        R"g(<dt>Warn below N complete attempts</dt><dd>10</dd>)g"
        R"g(<dt>p: difficult / moderate cutoff</dt><dd>0.3</dd>)g"
        R"g(<dt>p: moderate / easy cutoff</dt><dd>0.7</dd>)g"
        R"g(<dt>p: easy / very easy cutoff</dt><dd>0.9</dd>)g"
        R"g(<dt>Rir: weak / modest cutoff</dt><dd>0.2</dd>)g"
        R"g(<dt>Rir: modest / fair cutoff</dt><dd>0.3</dd>)g"
        R"g(<dt>Rir: fair / strong cutoff</dt><dd>0.4</dd>)g"
        R"g(<dt>Warn at or above this fraction of missing scores</dt><dd>0.2</dd></dl></html>)g");
    // Here the language does affect the numbers: displayed decimals take a comma, as in 2,13 and
    // 0,0–2,5. The meter attributes are whole numbers and look the same in both versions. Title,
    // warning, reason and status text come from the document and stay in English, while labels and
    // the method section are translated.
    EXPECT_EQ(export_of("nl", "html"), std::string() +
        R"g(<!doctype html><html lang="nl"><meta charset=utf-8><title>Toetsanalyse</title><style>body{font:16px system-ui;max-width:70em;margin:auto;padding:2em}td,th{padding:.4em;text-align:left;border-bottom:1px solid #ccc}tr{break-inside:avoid}</style><h1>Toetsanalyse: Quiz &lt;b&gt;</h1>)g"
        R"g(<p>Versie:  -1 · 2 afnames · Volledige pogingen: 3 van 4 · Gemiddelde score: 2,13 / 5,0 · Cronbachs alfa: — (Too few &lt;n&gt;)</p>)g"
        R"g(<p>Only graded &amp; final.</p>)g"
        R"g(<p>Few &amp; far</p>)g"
        R"g(<h2>Verdeling van de totaalscores</h2><div>0,0–2,5: <meter min=0 max='4' value='1'></meter> 1</div><div>2,5–5,0: <meter min=0 max='4' value='3'></meter> 3</div>)g"
        R"g(<h2>Items</h2><table>)g"
        R"g(<tr><th>Item<th>N<th>p<th>Rit<th>Rir<th>Signalen)g"
        R"g(<tr><td>1 =1+1<td>4<td>0,13<td>-0,25<td>— (Too few)<td>Low &quot;p&quot;; )g"
        R"g(<tr><td>2 &lt;b&gt;bold&lt;/b&gt;<td>4<td>0,53<td>—<td>0,50<td></table>)g"
        R"g(<h2>Methode</h2>)g"
        R"g(<p>p is de gemiddelde score op een item gedeeld door het maximum (0–1); een hogere p betekent een makkelijker item. Rit is de correlatie tussen de itemscore en de totaalscore, Rir de correlatie tussen de itemscore en de score op de overige items. Cronbachs alfa beschrijft de interne consistentie van de toets. Signalen zijn een aanleiding om een item opnieuw te bekijken, geen oordeel.</p><dl>)g"
        R"g(<dt>Itemscores gebruiken van</dt><dd>Alle geldige itemscores</dd>)g"
        R"g(<dt>Cesuur in punten (leeg = geen)</dt><dd>—</dd>)g"
        R"g(<dt>Waarschuwen onder N volledige pogingen</dt><dd>10</dd>)g"
        R"g(<dt>p: grens moeilijk / gemiddeld</dt><dd>0,3</dd>)g"
        R"g(<dt>p: grens gemiddeld / makkelijk</dt><dd>0,7</dd>)g"
        R"g(<dt>p: grens makkelijk / zeer makkelijk</dt><dd>0,9</dd>)g"
        R"g(<dt>Rir: grens zwak / matig</dt><dd>0,2</dd>)g"
        R"g(<dt>Rir: grens matig / redelijk</dt><dd>0,3</dd>)g"
        R"g(<dt>Rir: grens redelijk / sterk</dt><dd>0,4</dd>)g"
        R"g(<dt>Waarschuwen vanaf dit aandeel ontbrekende scores</dt><dd>0,2</dd></dl></html>)g");
}

TEST(AnalysisExport, RefusalsAndValueRules)
{
    // Needed for the direct call further down, which does not go through export_of and so does not
    // set the language itself.
    qm::set_language("en");
    struct Case {
        const char* type;
        std::vector<std::string> visible;
        const char* error;
    };
    // Export types are case-sensitive. Item numbers are read as unsigned 32-bit integers:
    // 4294967296 is 2^32, one more than fits, and spaces or a minus sign are refused, although the
    // default list shows that a plus sign is accepted. "3" is a good number but names no item in
    // the sample. One bad entry refuses the whole export, even after a good one such as "1".
    const Case cases[] = {
        {"CSV", {}, "Unknown export type"},
        {"pdf", {}, "Unknown export type"},
        {"csv", {"3"}, "Item not found"},
        {"csv", {"1", ""}, "cannot parse integer from empty string"},
        {"csv", {" 1"}, "invalid digit found in string"},
        {"csv", {"-1"}, "invalid digit found in string"},
        {"csv", {"4294967296"}, "number too large to fit in target type"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(export_of("en", c.type, c.visible), std::string("error: ") + c.error) << c.type;
    // An object without an items list counts as no analysis, even for the JSON export and with
    // nothing asked to be visible.
    auto no_items = qm::json::Value::object();
    auto r = qm::analysis_export_bytes(no_items, "json", {});
    // Stops here if the export succeeds, as there would be no error to read below.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "No analysis");

    using qm::json::Value;
    // json_text gives the plain text of a value: null becomes an empty string, and a string
    // appears without its quotes and without the apostrophe that analysis_csv_cell adds.
    EXPECT_EQ(qm::json_text(Value()), "");
    EXPECT_EQ(qm::json_text(Value(1.0)), "1.0");
    EXPECT_EQ(qm::json_text(Value("-x")), "-x");
    // The apostrophe depends on the type as well as the first character. The string "-x" could be
    // taken for a formula by a spreadsheet and gets one, while the number -0.25 below must stay a
    // number and does not.
    EXPECT_EQ(qm::analysis_csv_cell(Value("-x")), "'-x");
    EXPECT_EQ(qm::analysis_csv_cell(Value("\tx")), "'\tx");
    EXPECT_EQ(qm::analysis_csv_cell(Value(-0.25)), "-0.25");
    EXPECT_EQ(qm::analysis_csv_cell(Value("@sum")), "'@sum");
    // The ampersands that escaping itself adds are not escaped again, so "<" becomes &lt; and not
    // &amp;lt;. The apostrophe is left as it is.
    EXPECT_EQ(qm::html_escape("a&b<c>\"d'e"), "a&amp;b&lt;c&gt;&quot;d'e");
    EXPECT_EQ(qm::html_number(Value(2.675)), "2.67");  // the double lies below 2.675
    // An integer gets the two decimals as well, so columns with mixed number types look alike.
    EXPECT_EQ(qm::html_number(Value(7)), "7.00");
    // A string is not treated as a number even if it reads like one; it gives the same dash as a
    // null, written here as its UTF-8 bytes.
    EXPECT_EQ(qm::html_number(Value("0.5")), "\xE2\x80\x94");
}

}  // namespace
