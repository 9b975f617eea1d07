// Filled-in, scanned answer booklets: the test, the class and its library,
// the students' marks and the scanner (see filled_sheets.h).
#include "support/filled_sheets.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "core/sqlite.h"
#include "library/workspace.h"
#include "scan/recognition.h"
#include "support/scanner.h"

namespace qmtest {

namespace {

constexpr double pi = std::numbers::pi;

// ---- The test -----------------------------------------------------------------------------

qm::Q choice(uint32_t n, std::string kind, std::string text, std::vector<std::string> options,
             std::vector<std::string> correct, double points = 1.0)
{
    qm::Q q = qm::default_question();
    q.number = n;
    q.kind = std::move(kind);
    q.text = std::move(text);
    q.options.clear();
    // Labels follow the position of an option: the first becomes "A", the second "B", and so on.
    // The strings in `correct` must be these letters, so reordering the options of a question
    // means changing its answer key as well.
    for (size_t i = 0; i < options.size(); ++i)
        q.options[std::string(1, char('A' + i))] = std::move(options[i]);
    q.correct = std::move(correct);
    q.max_points = points;
    return q;
}

// A small bar chart of monthly rainfall, as a teacher pastes one in.
std::string rainfall_chart_png()
{
    // OpenCV draws over a white 480 x 240 canvas. The baseline is at y = 210 and the bars grow
    // upwards from it, which in image coordinates means towards smaller y.
    cv::Mat img(240, 480, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::line(img, {40, 210}, {460, 210}, cv::Scalar(0, 0, 0), 2);
    cv::line(img, {40, 20}, {40, 210}, cv::Scalar(0, 0, 0), 2);
    const int mm[12] = {80, 60, 70, 45, 50, 65, 75, 85, 70, 95, 110, 90};
    // A bar is 24 pixels wide on a pitch of 34, so the twelfth runs from x = 426 to 450, within
    // the axis that ends at 460. Heights are scaled so that 110 mm takes 170 pixels: its bar
    // starts at y = 40, and the 45 mm bar (69 pixels after integer division) starts at y = 141.
    for (int i = 0; i < 12; ++i)
        cv::rectangle(img, cv::Point(52 + 34 * i, 210 - mm[i] * 170 / 110), cv::Point(76 + 34 * i, 209),
                      cv::Scalar(150, 110, 60), cv::FILLED);
    std::vector<uchar> buf;
    cv::imencode(".png", img, buf);
    // PNG data contains zero bytes, so the string is built from the range and not from a C string
    // pointer, which would end at the first zero.
    return std::string(buf.begin(), buf.end());
}

}  // namespace

// Builds a test of 22 questions: 13 single choice, 7 multiple choice, one open (number 8) and one
// drawing (number 15). Option counts run from two to six and one option is long enough to wrap, so
// boxes land at varied heights. Question numbers must stay unique, because painting finds a
// question again by its number.
qm::Draft realistic_draft()
{
    qm::Draft d;
    d.title = "Geography: rivers, climate and maps";
    d.exam_id = "GEO-3B-2031";
    d.subject = "Geography";
    d.version_label = "2";
    auto& qs = d.questions;
    qs.push_back(choice(1, "single", "Which river flows through Paris?", {"The Rhine", "The Seine", "The Loire", "The Danube"},
                        {"B"}));
    qs.push_back(choice(2, "single", "The source of a river is always higher than its mouth.", {"True", "False"}, {"A"}));
    qs.push_back(choice(3, "multiple", "Which of these are tributaries of the Rhine?",
                        {"The Moselle", "The Main", "The Thames", "The Neckar"}, {"A", "B", "D"}, 2.0));
    qs.push_back(choice(4, "single", "What do we call the area drained by one river and its tributaries?",
                        {"A delta", "A basin", "A meander"}, {"B"}));
    qs.push_back(choice(5, "single", "Why does a river deposit sand and clay near its mouth?",
                        {"Because the water flows faster there",
                         "Because the river slows down where it meets the sea, so it can no longer carry the "
                         "particles it took along upstream and drops them on the bottom",
                         "Because the tide brings the sand in", "Because of the wind", "Because of erosion"},
                        {"B"}));
    qs.push_back(choice(6, "multiple", "Which factors make a climate colder?",
                        {"A greater height above sea level", "A greater distance from the equator",
                         "A warm ocean current along the coast", "Winds from the polar regions",
                         "More hours of sunshine"},
                        {"A", "B", "D"}, 2.0));
    qs.push_back(choice(7, "single", "In which month does this town get the most rain?",
                        {"January", "August", "November", "December"}, {"C"}));
    // The path must be the same string as the key in `assets`, since that key is how the draft
    // carries the picture's bytes.
    qs.back().image_path = "assets/rainfall.png";
    d.assets["assets/rainfall.png"] = rainfall_chart_png();
    {
        qm::Q q = qm::default_question();
        q.number = 8;
        q.kind = "open";
        q.text = "Explain in your own words how a meander forms and why it moves downstream over the years.";
        q.options.clear();
        // paint_booklet reads this count to work out where the answer area starts, at 6.5 mm a
        // line, so four lines make an area of 26 mm.
        q.answer_lines = 4;
        q.max_points = 3;
        q.model_answer = "Erosion on the outer bend, deposition on the inner bend.";
        qs.push_back(q);
    }
    qs.push_back(choice(9, "single", "Which of these is the longest river in Europe?",
                        {"The Volga", "The Danube", "The Ural", "The Dnieper", "The Rhine", "The Elbe"}, {"A"}));
    qs.push_back(choice(10, "multiple", "Which of these cities lie on the Danube?", {"Vienna", "Budapest", "Prague"},
                        {"A", "B"}));
    {
        qm::Q q = choice(11, "single", "According to the text, what happened to the village?",
                         {"It was flooded", "It was moved uphill", "It was abandoned", "It was rebuilt on a dike"},
                         {"B"});
        q.source_text =
            "# The village on the river\n"
            "For centuries the village stood on the low bank of the river. After the **great flood** of 1953\n"
            "the inhabitants decided to rebuild their houses on the hill, *two kilometres* further inland.";
        qs.push_back(q);
    }
    qs.push_back(choice(12, "multiple", "Which of these belong to the water cycle?",
                        {"Evaporation", "Condensation", "Precipitation", "Erosion", "Infiltration", "Sedimentation"},
                        {"A", "B", "C", "E"}, 2.0));
    qs.push_back(choice(13, "single", "A map has the scale 1:50 000. How far apart are two places 4 cm apart on the map?",
                        {"200 m", "2 km", "20 km"}, {"B"}));
    qs.push_back(choice(14, "multiple", "Which of these are lines of latitude?", {"The equator", "The prime meridian"},
                        {"A"}));
    {
        qm::Q q = qm::default_question();
        q.number = 15;
        q.kind = "drawing";
        q.text = "Draw a cross-section of a river valley in its upper course and label the slopes.";
        q.options.clear();
        // The size of the drawing area is also read when the sketch is painted: the curve and its
        // layer are scaled to this width and height.
        q.drawing_width_mm = 120;
        q.drawing_height_mm = 45;
        q.drawing_grid = "5mm";
        q.max_points = 2;
        qs.push_back(q);
    }
    qs.push_back(choice(16, "single", "Which climate zone has hot summers and mild, wet winters?",
                        {"Polar", "Mediterranean", "Tropical rainforest", "Continental"}, {"B"}));
    qs.push_back(choice(17, "multiple", "Which of these can cause a river to flood?",
                        {"Heavy rain", "Melting snow", "A long dry period", "A storm surge at the mouth"},
                        {"A", "B", "D"}, 2.0));
    qs.push_back(choice(18, "single", "On a map, contour lines that lie close together show",
                        {"a flat area", "a steep slope", "a lake", "a river", "a road"}, {"B"}));
    qs.push_back(choice(19, "single", "The Nile flows from south to north.", {"True", "False"}, {"A"}));
    qs.push_back(choice(20, "multiple", "Which of these countries does the Rhine flow through?",
                        {"Switzerland", "France", "Germany", "The Netherlands", "Belgium"}, {"A", "B", "C", "D"},
                        2.0));
    qs.push_back(choice(21, "single", "Which instrument measures air pressure?",
                        {"A thermometer", "A barometer", "A hygrometer", "An anemometer", "A rain gauge",
                         "A wind vane"},
                        {"B"}));
    qs.push_back(choice(22, "single", "Where does a river usually flow fastest?",
                        {"In its upper course", "In its middle course", "In its lower course", "In its delta"},
                        {"A"}));
    return d;
}

// Makes a class with repeatable students: the same count gives the same ids, numbers and names,
// without a random generator. The draft is moved into the result, and the students come back
// sorted by name, not in the order of their numbers.
ClassSheets make_class(qm::Draft draft, uint32_t students)
{
    static const char* const first[] = {"Anna", "Bram", "Chloé", "Daan", "Eva", "Finn", "Guus", "Hanna", "Isa",
                                        "Jesse", "Kiki", "Lars", "Mila", "Noah", "Olivia", "Pim"};
    static const char* const last[] = {"de Vries", "Jansen", "Bakker", "Visser", "Smit", "Meijer", "de Boer",
                                       "Mulder", "de Groot", "Bos", "Vos", "Peters", "Hendriks", "van Dijk",
                                       "Dekker", "Brouwer"};
    ClassSheets c;
    c.draft = std::move(draft);
    for (uint32_t i = 0; i < students; ++i) {
        const char* hex = "0123456789abcdef";
        // The id is 14 fixed digits plus two hex digits of i + 1: the first student ends in 01,
        // the sixteenth in 10. Two digits keep ids distinct for up to 256 students; after that
        // they repeat.
        std::string id = "00000000000005";
        id += hex[((i + 1) >> 4) & 15];
        id += hex[(i + 1) & 15];
        // Stepping through the 16 last names by 7, which shares no factor with 16, pairs each of
        // the first 16 students with a different last name. From the seventeenth on, the full
        // names repeat and the numbers (101 + i) tell the students apart.
        c.students.push_back({id, std::to_string(101 + i),
                              std::string(first[i % std::size(first)]) + " " + last[(i * 7) % std::size(last)]});
    }
    // Names can be equal in a class of more than 16, so number and id decide the ties and the
    // order doesn't depend on how std::sort treats equal elements. The comparison is by bytes, not
    // by the rules of a language.
    std::sort(c.students.begin(), c.students.end(), [](const qm::Participant& a, const qm::Participant& b) {
        return std::tie(a.name, a.number, a.student_id) < std::tie(b.name, b.number, b.student_id);
    });
    return c;
}

// The students to print are passed apart from the class, so a test can print booklets for some of
// them or in another order, while the draft, administration, class name and date still come from
// `cls`.
qm::Result<qm::SheetSet> print_booklets(const ClassSheets& cls, const std::vector<qm::Participant>& who)
{
    return qm::make_sheets_pdf(cls.draft, cls.administration_id, cls.class_name, cls.date, who,
                               qm::fs::Path(QM_DIST_DIR) / "windows");
}

// Creates a library in `folder` that already holds the class, its students, the exam and an
// administration of it, and returns the path of the database. The first step that fails ends the
// function with its error.
qm::Result<qm::fs::Path> make_fixture_library(const qm::fs::Path& folder, const ClassSheets& cls,
                                              const qm::Model& model)
{
    const qm::fs::Path path = folder / "Library.db";
    QM_TRY_ASSIGN(auto lib, qm::create_library(path));
    // `c` refers to the connection that `conn` holds, so `conn` has to stay alive until the last
    // statement has run.
    auto conn = lib->borrow();
    qm::sql::Connection& c = **conn;
    // The same JSON goes into the exam and into its administration, so both rows describe the
    // layout that the booklets were printed with.
    const std::string model_json = qm::model_to_json(model);
    // The rows go in under one transaction: another connection sees none of them before COMMIT.
    QM_TRY(c.execute("BEGIN IMMEDIATE"));
    QM_TRY(c.execute("INSERT INTO classes VALUES (?1,?2,'2030-2031','2030-09-01 08:00:00')",
                     {cls.class_id, cls.class_name}));
    for (const qm::Participant& p : cls.students) {
        QM_TRY(c.execute("INSERT INTO students VALUES (?1,?2,?3,?4,1)",
                         {p.student_id, cls.class_id, p.number, p.name}));
        // The administration gets its own copy of each student's number and name, next to the row
        // in `students`. Both use the same student_id, so the two tables can be joined.
        QM_TRY(c.execute("INSERT INTO administration_students VALUES (?1,?2,?3,?4)",
                         {cls.administration_id, p.student_id, p.number, p.name}));
    }
    QM_TRY(c.execute("INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at,subject,"
                     "version_label,model_json) VALUES (?1,?2,'','',?3,'2030-09-02 08:00:00',?4,?5,?6)",
                     {cls.draft.exam_id, cls.draft.title, int64_t(model.pages_per_student), cls.draft.subject,
                      cls.draft.version_label, model_json}));
    QM_TRY(c.execute("INSERT INTO administrations(administration_id,exam_id,class_id,title,administration_date,"
                     "status,created_at,model_json) VALUES (?1,?2,?3,?4,?5,'exported','2031-03-01 09:00:00',?6)",
                     {cls.administration_id, cls.draft.exam_id, cls.class_id, cls.draft.title + " " + cls.class_name,
                      cls.date, model_json}));
    QM_TRY(c.execute("COMMIT"));
    return path;
}

// ---- Marks ------------------------------------------------------------------------------

const char* mark_name(Mark m)
{
    switch (m) {
    case Mark::Pencil: return "pencil";
    case Mark::BallpointHatch: return "ballpoint hatch";
    case Mark::BallpointScribble: return "ballpoint scribble";
    case Mark::Tick: return "tick";
    case Mark::Cross: return "cross";
    case Mark::Faint: return "faint";
    case Mark::Half: return "half-filled";
    case Mark::CrossedOut: return "crossed out";
    case Mark::Erased: return "erased";
    case Mark::Shading: return "light shading";
    case Mark::Smudge: return "smudge";
    case Mark::HalfErased: return "half-erased";
    }
    return "?";
}

// A readable name for test output. A shading gets its grey added, for example "light shading 170".
// A tick that isn't plain is called large from size 1.3 and slanted below that, even if just its
// lift differs: size 0.9, slant 0 and lift 0.5 gives "slanted tick".
std::string mark_label(const MarkStyle& m)
{
    std::string s = mark_name(m.kind);
    if (m.kind == Mark::Shading)
        s += " " + std::to_string(m.grey);
    if (m.kind == Mark::Tick && !is_plain_tick(m))
        s = m.size >= 1.3 ? "large tick" : "slanted tick";
    return s;
}

// These are the same three kinds that clear_mark draws from; a new kind of clear fill has to be
// added in both places.
bool is_clear(Mark m) { return m == Mark::Pencil || m == Mark::BallpointHatch || m == Mark::BallpointScribble; }

// Compares exactly, with no tolerance. That suits ticks made straight from the kind, whose size,
// slant and lift were not touched; the random values that any_tick sets will practically never
// match.
bool is_plain_tick(const MarkStyle& m)
{
    return m.kind == Mark::Tick && m.size == 1 && m.slant == 0 && m.lift == 0;
}

const char* expect_name(Expect e)
{
    switch (e) {
    case Expect::Certain: return "certain";
    case Expect::Review: return "review";
    case Expect::Either: return "either";
    }
    return "?";
}

namespace {

// A situation: what the student did on one question, and what that means.
struct Situation {
    const char* name;
    // What the reading should make of the question: sure of itself, left to the teacher, or either
    // of the two. fill_in copies it to the filled question.
    Expect expect;
    // Fills marks and truth for a question with these options.
    std::function<void(FilledQuestion&, const std::vector<std::string>&, std::mt19937&)> make;
};

// Half of the clear fills are pencil (r is 0 or 1), a quarter ballpoint hatch and a quarter
// scribble.
Mark clear_mark(std::mt19937& rng)
{
    const uint32_t r = rng() % 4;
    return r < 2 ? Mark::Pencil : r == 2 ? Mark::BallpointHatch : Mark::BallpointScribble;
}

// `count` different options, in random order.
std::vector<std::string> pick(const std::vector<std::string>& options, size_t count, std::mt19937& rng)
{
    // Shuffles a copy, so the caller's options keep their printed order. When there are fewer
    // options than asked for, the result is shorter; callers that use p[0] and p[1] therefore need
    // a question with at least two options.
    std::vector<std::string> o = options;
    std::shuffle(o.begin(), o.end(), rng);
    o.resize(std::min(count, o.size()));
    return o;
}

// Puts a mark on an option. With `meant` false the mark is still painted but the option stays out
// of the truth, which is how smudges, erasures and cancelled answers are told from answers. Use a
// label once per question: a second call would replace the mark and add the label to the truth
// again.
void one(FilledQuestion& q, const std::string& label, MarkStyle m, bool meant = true)
{
    q.marks[label] = m;
    if (meant)
        q.truth.push_back(label);
}

MarkStyle shading(std::mt19937& rng, const std::vector<uint8_t>& greys)
{
    MarkStyle m(Mark::Shading);
    // The list must not be empty, because its size is the divisor here; fill_in checks this before
    // it builds the situations.
    m.grey = greys[rng() % greys.size()];
    return m;
}

// A tick of any size and slant, a little off the centre.
MarkStyle any_tick(std::mt19937& rng, double smallest, double largest)
{
    MarkStyle m(Mark::Tick);
    // Size is a factor on the plain tick, slant is in degrees and lift is in millimetres.
    // paint_mark adds the lift to y, which runs down the page, so a positive lift lowers the tick.
    m.size = std::uniform_real_distribution<double>(smallest, largest)(rng);
    m.slant = std::uniform_real_distribution<double>(-35, 35)(rng);
    m.lift = std::uniform_real_distribution<double>(-0.8, 0.8)(rng);
    return m;
}

MarkStyle smudge_or_half_erased(std::mt19937& rng) { return rng() % 2 ? Mark::Smudge : Mark::HalfErased; }

// One single-choice booklet's worth of situations, clear fills most often
// as on real sheets; every doubtful kind once.
std::vector<Situation> single_situations(const std::vector<uint8_t>& greys)
{
    using O = std::vector<std::string>;
    // The light shading entry keeps a reference to `greys`, so the returned list must not outlive
    // the caller's vector. Each lambda adds to the question it is given, and expects it without
    // marks or truth.
    return {
        {"pencil", Expect::Certain, [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], Mark::Pencil); }},
        {"pencil", Expect::Certain, [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], Mark::Pencil); }},
        {"ballpoint hatch", Expect::Certain,
         [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], Mark::BallpointHatch); }},
        {"ballpoint scribble", Expect::Certain,
         [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], Mark::BallpointScribble); }},
        // What an eraser leaves has the greys of a chosen light shading:
        // the reading may leave it to the teacher.
        {"erased, then filled", Expect::Either,
         [](FilledQuestion& q, const O& o, std::mt19937& r) {
             // pick returns two different options, so the erased one and the filled one can't
             // coincide, and the truth holds just the second.
             auto p = pick(o, 2, r);
             one(q, p[0], Mark::Erased, false);
             one(q, p[1], clear_mark(r));
         }},
        {"faint", Expect::Review, [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], Mark::Faint); }},
        {"half-filled", Expect::Review,
         [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], Mark::Half); }},
        {"crossed out, then filled", Expect::Review,
         [](FilledQuestion& q, const O& o, std::mt19937& r) {
             // Both options carry ink here, but the crossed-out one is not meant, so the truth has
             // a single label.
             auto p = pick(o, 2, r);
             one(q, p[0], Mark::CrossedOut, false);
             one(q, p[1], clear_mark(r));
         }},
        {"double marks", Expect::Review,
         [](FilledQuestion& q, const O& o, std::mt19937& r) {
             // Both marks are meant, so the truth of this single-choice question has two labels,
             // which no single answer can stand for.
             auto p = pick(o, 2, r);
             one(q, p[0], clear_mark(r));
             one(q, p[1], clear_mark(r));
         }},
        {"empty", Expect::Review, [](FilledQuestion&, const O&, std::mt19937&) {}},
        {"tick or cross", Expect::Either,
         [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], r() % 2 ? Mark::Tick : Mark::Cross); }},
        {"cancelled, left blank", Expect::Review,
         [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], Mark::CrossedOut, false); }},
        {"light shading", Expect::Either,
         [&greys](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], shading(r, greys)); }},
        {"smudge, left blank", Expect::Review,
         [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], Mark::Smudge, false); }},
        {"a fill and a smudge", Expect::Either,
         [](FilledQuestion& q, const O& o, std::mt19937& r) {
             // The smudge goes on one option and the real fill on another, so a reading that takes
             // the smudge for an answer would report one label too many.
             auto p = pick(o, 2, r);
             one(q, p[0], smudge_or_half_erased(r), false);
             one(q, p[1], clear_mark(r));
         }},
        {"a tick reaching a neighbour", Expect::Either,
         [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], any_tick(r, 1.4, 2.4)); }},
    };
}

std::vector<Situation> multiple_situations(const std::vector<uint8_t>& greys)
{
    using O = std::vector<std::string>;
    // Fills one to three options and returns those it picked but left blank, for a further mark.
    // `reserve` options are kept free: with four options and a reserve of 1, n is 1 to 3 and one
    // option is returned. With a single option, that one is filled and the rest is empty, which is
    // why callers test for it.
    auto clear_marks = [](FilledQuestion& q, const O& o, std::mt19937& r, size_t reserve) {
        const size_t most = std::max<size_t>(1, std::min<size_t>(3, o.size() - reserve));
        const size_t n = 1 + r() % most;
        O p = pick(o, n + reserve, r);
        for (size_t i = 0; i < n; ++i)
            one(q, p[i], clear_mark(r));
        return O(p.begin() + long(std::min(n, p.size())), p.end());
    };
    // The lambdas capture by value, so each has its own copy of clear_marks, a local that is gone
    // once this function returns. `greys` is the exception: it is held by reference and must
    // outlive the list.
    return {
        {"clear marks", Expect::Certain, [=](FilledQuestion& q, const O& o, std::mt19937& r) { clear_marks(q, o, r, 0); }},
        {"clear marks", Expect::Certain, [=](FilledQuestion& q, const O& o, std::mt19937& r) { clear_marks(q, o, r, 0); }},
        {"erased and clear marks", Expect::Either,
         [=](FilledQuestion& q, const O& o, std::mt19937& r) {
             O rest = clear_marks(q, o, r, 1);
             if (!rest.empty())
                 one(q, rest[0], Mark::Erased, false);
         }},
        {"empty", Expect::Review, [](FilledQuestion&, const O&, std::mt19937&) {}},
        {"ticks and crosses", Expect::Either,
         [](FilledQuestion& q, const O& o, std::mt19937& r) {
             // One or two different options get a tick or a cross, chosen for each separately, so
             // both kinds can occur on one question. All of them count as meant.
             for (const std::string& l : pick(o, 1 + r() % 2, r))
                 one(q, l, r() % 2 ? Mark::Tick : Mark::Cross);
         }},
        {"clear marks and a tick", Expect::Either,
         [=](FilledQuestion& q, const O& o, std::mt19937& r) {
             O rest = clear_marks(q, o, r, 1);
             if (!rest.empty())
                 one(q, rest[0], r() % 2 ? Mark::Tick : Mark::Cross);
         }},
        {"crossed out among clear marks", Expect::Either,
         [=](FilledQuestion& q, const O& o, std::mt19937& r) {
             O rest = clear_marks(q, o, r, 1);
             if (!rest.empty())
                 one(q, rest[0], Mark::CrossedOut, false);
         }},
        {"clear marks and a light shading", Expect::Either,
         [=, &greys](FilledQuestion& q, const O& o, std::mt19937& r) {
             O rest = clear_marks(q, o, r, 1);
             if (!rest.empty())
                 one(q, rest[0], shading(r, greys));
         }},
        {"light shadings", Expect::Either,
         [&greys](FilledQuestion& q, const O& o, std::mt19937& r) {
             for (const std::string& l : pick(o, 1 + r() % 2, r))
                 one(q, l, shading(r, greys));
         }},
        {"clear marks and a smudge", Expect::Either,
         [=](FilledQuestion& q, const O& o, std::mt19937& r) {
             O rest = clear_marks(q, o, r, 1);
             if (!rest.empty())
                 one(q, rest[0], smudge_or_half_erased(r), false);
         }},
        // Two neighbouring options ticked: the tail of one may reach into
        // the other's box or beside it.
        {"adjacent ticks", Expect::Either,
         [](FilledQuestion& q, const O& o, std::mt19937& r) {
             // Takes the options in printed order, not shuffled, because the pair has to be
             // neighbours. k stops one short of the last option: with two options it is 0, with
             // five it is 0 to 3. The question needs at least two options.
             const size_t k = r() % (o.size() - 1);
             one(q, o[k], any_tick(r, 0.8, 2.2));
             one(q, o[k + 1], any_tick(r, 0.8, 2.2));
         }},
        {"a tick reaching a neighbour", Expect::Either,
         [](FilledQuestion& q, const O& o, std::mt19937& r) { one(q, pick(o, 1, r)[0], any_tick(r, 1.4, 2.4)); }},
    };
}

}  // namespace

std::vector<uint8_t> visible_shading_greys() { return {150, 160, 170, 180, 190, 200}; }

// Decides what one student does on each question and what that means, without painting anything;
// paint_booklet puts the marks on the pages later. The result has one entry per question, in the
// order of the model. For the same library, model and greys, a generator in the same state gives
// the same answers.
std::vector<FilledQuestion> fill_in(const qm::Model& model, std::mt19937& rng, const std::vector<uint8_t>& greys)
{
    if (greys.empty())
        throw std::invalid_argument("no greys for the light shadings");
    // Both lists refer to `greys`, which lives as long as this call, and they are used up before
    // it returns.
    std::vector<Situation> singles = single_situations(greys);
    std::vector<Situation> multiples = multiple_situations(greys);
    // The situations are shuffled once and then dealt like cards, not drawn at random per
    // question. So none comes back before its whole list has been dealt: 13 single-choice
    // questions get 13 different entries out of 16.
    std::shuffle(singles.begin(), singles.end(), rng);
    std::shuffle(multiples.begin(), multiples.end(), rng);
    size_t next_single = 0, next_multiple = 0;
    std::vector<FilledQuestion> out;
    for (const qm::Question& q : model.questions) {
        FilledQuestion f;
        f.number = q.number;
        f.kind = q.kind;
        if (q.kind == "single" || q.kind == "multiple") {
            std::vector<Situation>& list = q.kind == "single" ? singles : multiples;
            // A reference, so the increment below moves the counter that belongs to the list in
            // use. Single and multiple choice advance independently.
            size_t& next = q.kind == "single" ? next_single : next_multiple;
            // After the last entry the dealing starts again in the same order: the seventeenth
            // single-choice question gets the situation of the first.
            const Situation& s = list[next++ % list.size()];
            f.situation = s.name;
            f.expect = s.expect;
            s.make(f, q.options, rng);
            // pick returns options in random order; sorting gives the truth a fixed order that can
            // be compared directly with another sorted list of labels.
            std::sort(f.truth.begin(), f.truth.end());
        } else {
            // No box is marked for these kinds and the truth stays empty. They are left for review
            // because there is no option to read.
            f.situation = q.kind == "open" ? "handwriting" : "sketch";
            f.expect = Expect::Review;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// ---- Painting marks ------------------------------------------------------------------------

namespace {

struct Ink {
    uint8_t r = 0, g = 0, b = 0;
};

Ink pencil_ink(std::mt19937& rng)
{
    const uint8_t v = uint8_t(60 + rng() % 51);  // graphite, grey 60..110
    return {v, v, v};
}

Ink ballpoint_ink(std::mt19937& rng)
{
    const int j = int(rng() % 21) - 10;
    // Red, green and blue shift together, from (25, 45, 160) to (35, 55, 180). Blue stays at least
    // 135 above red and 115 above green, far beyond the differences by which box_evidence
    // recognises blue.
    return {uint8_t(30 + j / 2), uint8_t(50 + j / 2), uint8_t(170 + j)};
}

// Ink laid on the page in a rectangle of pixels: a coverage per pixel that
// strokes and fills add to, then multiplied into the paper (ink absorbs
// light; black print under pencil stays black).
class InkLayer {
public:
    // The layer covers (cx, cy) +- (half_w, half_h), millimetres.
    InkLayer(qm::PageImage& page, double px_per_mm, double cx_mm, double cy_mm, double half_w, double half_h)
        : page_(page), k_(px_per_mm)
    {
        // The rectangle is rounded outwards to whole pixels and clipped to the page. The centre in
        // cx_ and cy_ is not clipped, so a mark near the edge loses the part outside the page but
        // isn't moved.
        x0_ = std::max(0, int(std::floor((cx_mm - half_w) * k_)));
        y0_ = std::max(0, int(std::floor((cy_mm - half_h) * k_)));
        const int x1 = std::min(int(page.width()), int(std::ceil((cx_mm + half_w) * k_)));
        const int y1 = std::min(int(page.height()), int(std::ceil((cy_mm + half_h) * k_)));
        // At least one pixel each way, so the matrix is not empty even if the rectangle has no
        // area left after clipping.
        cover_ = cv::Mat::zeros(std::max(1, y1 - y0_), std::max(1, x1 - x0_), CV_32F);
        cx_ = cx_mm;
        cy_ = cy_mm;
    }

    // A pen line through points given in millimetres from the centre.
    void stroke(const std::vector<cv::Point2d>& pts, double width_mm, double alpha, bool closed = false)
    {
        // The whole path is drawn into one mask first, so a line that crosses itself isn't darker
        // at the crossing. Separate calls do add up where they overlap.
        cv::Mat mask = cv::Mat::zeros(cover_.size(), CV_8U);
        std::vector<cv::Point> ip;
        for (const cv::Point2d& p : pts)
            ip.emplace_back(int(std::lround(((cx_ + p.x) * k_ - x0_) * 16)),
                            int(std::lround(((cy_ + p.y) * k_ - y0_) * 16)));
        // Widths become whole pixels: 0.35 mm at 11.81 pixels per mm is 4.13, so 4. The points are
        // finer: polylines is told that coordinates have 4 fractional bits, hence the factor 16
        // above, by which 25.5 pixels becomes 408.
        const int thickness = std::max(1, int(std::lround(width_mm * k_)));
        cv::polylines(mask, std::vector<std::vector<cv::Point>>{ip}, closed, cv::Scalar(255), thickness, cv::LINE_AA, 4);
        add(mask, alpha);
    }

    // Shading of a region: `inside` gives the coverage (0..1) of the pixel
    // whose centre lies at (x, y) mm from the mark's centre.
    void shade(const std::function<double(double, double)>& inside, double alpha, const cv::Mat* grain = nullptr)
    {
        for (int y = 0; y < cover_.rows; ++y)
            for (int x = 0; x < cover_.cols; ++x) {
                // Measured from the middle of the pixel (the 0.5) and relative to the centre of
                // the layer, so shapes such as blob can be written around (0, 0) in millimetres.
                const double mx = (x0_ + x + 0.5) / k_ - cx_, my = (y0_ + y + 0.5) / k_ - cy_;
                double a = inside(mx, my) * alpha;
                if (grain)
                    a *= grain->at<float>(y, x);
                if (a > 0) {
                    float& c = cover_.at<float>(y, x);
                    // Covers a share of what was still bare: 0.5 on top of 0.5 gives 0.75. The
                    // coverage can't pass 1, and the order in which strokes and fills are added
                    // makes no difference beyond rounding.
                    c = float(1 - (1 - c) * (1 - std::min(1.0, a)));
                }
            }
    }

    // Paper grain as graphite shows it: streaks along `angle` every
    // `period_mm`, broken up by noise; values about lo..1.
    cv::Mat grain(double angle, double period_mm, double lo, std::mt19937& rng) const
    {
        // The result has the size of this layer and is read pixel by pixel in shade, so a grain
        // must be used with the layer that made it.
        cv::Mat noise(cover_.size(), CV_32F);
        std::uniform_real_distribution<float> u(0, 1);
        for (int y = 0; y < noise.rows; ++y)
            for (int x = 0; x < noise.cols; ++x)
                noise.at<float>(y, x) = u(rng);
        // The slight blur lets neighbouring pixels share their noise, which gives small specks
        // instead of single-pixel dots.
        cv::GaussianBlur(noise, noise, cv::Size(0, 0), 0.7);
        const double ca = std::cos(angle), sa = std::sin(angle);
        const double phase = u(rng) * 2 * pi;
        cv::Mat g(cover_.size(), CV_32F);
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.cols; ++x) {
                const double t = ((x0_ + x) * ca + (y0_ + y) * sa) / k_;
                const double streak = 0.5 + 0.5 * std::sin(2 * pi * t / period_mm + phase);
                // With the noise at its middle, 0.5, v runs from 0.45 between the streaks to 1 on
                // them; for lo = 0.62 that is a grain of about 0.79 to 1. Noise of 0 between
                // streaks brings v to 0 and the grain to lo itself, and everything above 1 is cut
                // off below.
                const double v = 0.55 * streak + 0.45 * (noise.at<float>(y, x) - 0.5) * 2 + 0.45;
                g.at<float>(y, x) = float(std::clamp(lo + (1 - lo) * v, 0.0, 1.0));
            }
        return g;
    }

    // Lays the ink on the page and starts a new layer.
    void lay(Ink ink)
    {
        for (int y = 0; y < cover_.rows; ++y)
            for (int x = 0; x < cover_.cols; ++x) {
                const float a = cover_.at<float>(y, x);
                if (a <= 0)
                    continue;
                uint8_t* p = page_.pixel(uint32_t(x0_ + x), uint32_t(y0_ + y));
                const uint8_t inks[3] = {ink.r, ink.g, ink.b};
                // Scales the pixel that is there instead of replacing it. Paper of 200 under ink
                // of 102 at half coverage becomes 200 * (1 - 0.5 * 0.6) = 140. A black pixel stays
                // 0, so printed lines remain visible under a mark.
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(std::lround(p[c] * (1 - a * (1 - inks[c] / 255.0))));
            }
        // A layer has one coverage and takes one ink at a time. Clearing it here lets the same
        // layer be used again for a second ink, as the erased mark does.
        cover_.setTo(0);
    }

private:
    // Combines a mask of 0..255 with the coverage by the same rule as shade.
    void add(const cv::Mat& mask, double alpha)
    {
        for (int y = 0; y < mask.rows; ++y)
            for (int x = 0; x < mask.cols; ++x) {
                const double a = mask.at<uint8_t>(y, x) / 255.0 * alpha;
                if (a > 0) {
                    float& c = cover_.at<float>(y, x);
                    c = float(1 - (1 - c) * (1 - a));
                }
            }
    }

    // Held by reference: lay changes the caller's page directly, and the page must outlive the
    // layer. Until lay is called, nothing on it has changed.
    qm::PageImage& page_;
    // Pixels per millimetre.
    double k_;
    // The page pixel that the top left corner of the coverage stands for.
    int x0_ = 0, y0_ = 0;
    // The centre of the mark in millimetres on the page; points passed to stroke and shade are
    // relative to it.
    double cx_ = 0, cy_ = 0;
    cv::Mat cover_;
};

// The coverage of a wobbly ellipse (radius r mm, wobble from the phases)
// at (x, y), anti-aliased over one pixel of `px_mm`.
std::function<double(double, double)> blob(double rx, double ry, double tilt, double w1, double w2, double px_mm,
                                           double ox = 0, double oy = 0)
{
    // Copies its parameters, so the function can be kept after blob returns. Here `px_mm` is the
    // size of a pixel in millimetres, the inverse of the value with the same name in paint_mark.
    return [=](double x, double y) {
        x -= ox;
        y -= oy;
        const double c = std::cos(tilt), s = std::sin(tilt);
        const double u = x * c + y * s, v = -x * s + y * c;
        const double phi = std::atan2(v, u);
        // Three and five waves around the outline push it in and out by at most 8.5 percent
        // together; w1 and w2 turn the waves, so that two blobs differ in shape.
        const double wob = 1 + 0.05 * std::sin(3 * phi + w1) + 0.035 * std::sin(5 * phi + w2);
        const double rr = std::hypot(u / rx, v / ry);
        const double r = std::min(rx, ry) * wob;
        // wob - rr is positive inside the outline and negative outside. Times the radius and
        // divided by the pixel size it is roughly a distance in pixels, so coverage rises from 0
        // half a pixel outside, through 0.5 on the outline, to 1 half a pixel inside.
        return std::clamp((wob - rr) * r / px_mm + 0.5, 0.0, 1.0);
    };
}

double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// A graphite fill of a box: the blob a student shades, a little past the
// printed outline, in streaky grain.
void pencil_fill(InkLayer& layer, double px_mm, double radius, double lo_grain, std::mt19937& rng)
{
    // This just adds coverage; the caller chooses the grey with lay. The radius varies from 0.98
    // to 1.12 of the one given. A lower `lo_grain` lets more paper show through between the
    // streaks.
    const double r = radius * uniform(rng, 0.98, 1.12);
    auto shape = blob(r * uniform(rng, 0.95, 1.05), r * uniform(rng, 0.95, 1.05), uniform(rng, 0, pi), uniform(rng, 0, 6),
                      uniform(rng, 0, 6), px_mm, uniform(rng, -0.2, 0.2), uniform(rng, -0.2, 0.2));
    const cv::Mat g = layer.grain(uniform(rng, 0.3, 1.3), uniform(rng, 0.22, 0.34), lo_grain, rng);
    layer.shade(shape, uniform(rng, 0.92, 1.0), &g);
}

// Back-and-forth ballpoint strokes across a disc of radius r.
std::vector<cv::Point2d> hatch_path(double r, double angle, double step, std::mt19937& rng)
{
    std::vector<cv::Point2d> pts;
    const double c = std::cos(angle), s = std::sin(angle);
    bool flip = false;
    // Walks across the disc in parallel lines, `step` apart, each as long as the chord at that
    // distance, give or take. With r = 2.3 and step = 0.5, t runs from -2.05 to 1.95, which makes
    // 9 lines.
    for (double t = -r + step / 2; t < r; t += step) {
        const double half = std::sqrt(std::max(0.0, r * r - t * t)) * uniform(rng, 0.9, 1.08);
        double a = -half, b = half;
        // Every second line runs the other way, so the end of one lies near the start of the next.
        // The points form one zigzag without long diagonals back across the disc.
        if (flip)
            std::swap(a, b);
        pts.emplace_back(a * c - t * s, a * s + t * c);
        pts.emplace_back(b * c - t * s, b * s + t * c);
        flip = !flip;
    }
    return pts;
}

// Circling ballpoint loops, wandering over a disc of radius r.
std::vector<cv::Point2d> scribble_path(double r, std::mt19937& rng)
{
    std::vector<cv::Point2d> pts;
    const double turns = uniform(rng, 7, 10);
    const double dir = rng() % 2 ? 1 : -1;
    const double p1 = uniform(rng, 0, 6), p2 = uniform(rng, 0, 6);
    for (int i = 0; i <= 400; ++i) {
        const double t = i / 400.0;
        const double a = dir * 2 * pi * turns * t;
        // The loops have a radius of 0.4 to 0.85 r around a centre that itself wanders by up to
        // 0.2 r in x and in y. The path thus covers the middle as well as the rim, and can pass r
        // slightly.
        const double rad = r * (0.4 + 0.45 * std::abs(std::sin(pi * 2.3 * t + p1)));
        const double cx = 0.2 * r * std::sin(2 * pi * 1.3 * t + p2), cy = 0.2 * r * std::cos(2 * pi * 0.9 * t + p1);
        pts.emplace_back(cx + rad * std::cos(a), cy + rad * std::sin(a));
    }
    return pts;
}

// A mark in the box centred at (cx, cy) mm; `radius` is half the box.
void paint_mark(qm::PageImage& page, double px_mm, double cx, double cy, double radius, const MarkStyle& style,
                std::mt19937& rng)
{
    const Mark m = style.kind;
    // A large or lowered tick reaches well past its box.
    const double reach = m == Mark::Tick ? std::max(radius + 4.5, 3.2 * radius / 2.3 * style.size + std::abs(style.lift) + 1)
                                         : radius + 4.5;
    // Ink outside the layer is cut off, so the reach has to contain the whole mark. For a tick
    // with radius 2.3, size 2.4 and lift 0.8 it is 7.68 + 0.8 + 1 = 9.48 mm, against 6.8 mm for
    // the other marks. A mark with a wider shape needs a larger reach here.
    InkLayer layer(page, px_mm, cx, cy, reach, reach);
    // The size of a pixel in millimetres, as blob and pencil_fill expect it; `px_mm` is pixels per
    // millimetre and must not be passed to them.
    const double px = 1 / px_mm;
    switch (m) {
    case Mark::Pencil:
        pencil_fill(layer, px, radius, 0.62, rng);
        layer.lay(pencil_ink(rng));
        break;
    case Mark::BallpointHatch:
        layer.stroke(hatch_path(radius * uniform(rng, 0.92, 1.05), uniform(rng, 0.2, 1.2), uniform(rng, 0.42, 0.55), rng),
                     uniform(rng, 0.32, 0.4), 0.95);
        layer.lay(ballpoint_ink(rng));
        break;
    case Mark::BallpointScribble:
        layer.stroke(scribble_path(radius * uniform(rng, 0.9, 1.0), rng), uniform(rng, 0.32, 0.4), 0.95);
        layer.lay(ballpoint_ink(rng));
        break;
    case Mark::Tick:
    case Mark::Cross: {
        // One choice decides width, darkness and ink together, so a thin blue line is never mixed
        // with pencil grey.
        const bool pen = rng() % 2;
        const double w = pen ? uniform(rng, 0.32, 0.4) : uniform(rng, 0.4, 0.55);
        const double s = radius / 2.3 * uniform(rng, 0.85, 1.05) * (m == Mark::Tick ? style.size : 1.0);
        const double ox = uniform(rng, -0.25, 0.25), oy = uniform(rng, -0.25, 0.25) + (m == Mark::Tick ? style.lift : 0.0);
        // Turned counter-clockwise on the page (whose y runs down).
        const double turn = m == Mark::Tick ? style.slant * pi / 180 : 0.0;
        // Points are turned first, then scaled, then shifted, so lift and the small offset stay in
        // millimetres whatever the size. At 90 degrees the point (1, 0) goes to (0, -1), which is
        // up on the page.
        const double c = std::cos(turn), sn = std::sin(turn);
        auto at = [&](double x, double y) {
            return cv::Point2d(ox + (x * c + y * sn) * s, oy + (-x * sn + y * c) * s);
        };
        if (m == Mark::Tick) {
            // A short stroke down and a long one up to the right. With radius 2.3 and size 2 the
            // tail ends about 3.8 mm to the right of the centre and as far above it, well outside
            // the box.
            layer.stroke({at(-1.5, 0.0), at(-0.5, 1.3), at(1.9, -1.9)}, w, pen ? 0.95 : 0.85);
        } else {
            layer.stroke({at(-1.7, -1.7), at(1.7, 1.7)}, w, pen ? 0.95 : 0.85);
            layer.stroke({at(-1.7, 1.7), at(1.7, -1.7)}, w, pen ? 0.95 : 0.85);
        }
        layer.lay(pen ? ballpoint_ink(rng) : pencil_ink(rng));
        break;
    }
    case Mark::Faint: {
        // A light touch of a hard pencil: the paper shows through, and no
        // pixel of the shading comes near a grey of 180.
        pencil_fill(layer, px, radius, 0.55, rng);
        const uint8_t v = uint8_t(200 + rng() % 16);
        layer.lay({v, v, v});
        break;
    }
    case Mark::Half: {
        // Shading from one side that stops 0.5..0.75 mm short of the
        // centre: about a third of the box.
        const double phi = uniform(rng, 0, 2 * pi), off = uniform(rng, 0.5, 0.75);
        // (nx, ny) points to the shaded side. A pixel gets ink if it lies further than `off` along
        // that direction and also inside the disc; the straight edge is softened over one pixel
        // like the outline.
        const double nx = std::cos(phi), ny = std::sin(phi);
        auto disc = blob(radius * 1.04, radius * 1.04, 0, uniform(rng, 0, 6), uniform(rng, 0, 6), px);
        const cv::Mat g = layer.grain(uniform(rng, 0.3, 1.3), 0.28, 0.62, rng);
        layer.shade([=](double x, double y) { return disc(x, y) * std::clamp((x * nx + y * ny - off) / px + 0.5, 0.0, 1.0); },
                    0.97, &g);
        layer.lay(pencil_ink(rng));
        break;
    }
    case Mark::CrossedOut: {
        // Filled first, then struck out with the same pen: a flat cross
        // well past the box on either side, only a little above and below
        // it (so that the neighbouring options stay clean).
        const bool pen = rng() % 2;
        // The fill and both strokes are added to the same layer and laid once, in one ink. Where
        // they cross, coverage saturates instead of darkening the paper twice.
        if (pen)
            layer.stroke(hatch_path(radius, uniform(rng, 0.2, 1.2), 0.48, rng), 0.36, 0.95);
        else
            pencil_fill(layer, px, radius, 0.62, rng);
        const double e = radius + uniform(rng, 0.8, 1.8), v = radius + uniform(rng, 0.0, 0.4);
        layer.stroke({{-e, -v}, {e, v * 0.95}}, pen ? 0.4 : 0.5, 0.95);
        layer.stroke({{-e * 0.96, v * 0.97}, {e, -v}}, pen ? 0.4 : 0.5, 0.95);
        layer.lay(pen ? ballpoint_ink(rng) : pencil_ink(rng));
        break;
    }
    case Mark::Erased: {
        // What an eraser leaves of a pencil fill: a smudge a little larger
        // than the box, grey 225..240.
        pencil_fill(layer, px, radius * 1.15, 0.4, rng);
        const uint8_t v = uint8_t(225 + rng() % 16);
        layer.lay({v, v, v});
        // A second, very thin layer of grey 120 spreads beyond the first as a veil: at a coverage
        // of 0.06 it takes white paper from 255 to 247. It needs its own lay, because its ink
        // differs from that of the rubbed-out fill.
        layer.shade(blob(radius * 1.5, radius * 1.3, uniform(rng, 0, pi), 1, 2, px), 0.06);
        layer.lay({120, 120, 120});
        break;
    }
    case Mark::Shading: {
        // A pale pencil pressed lightly: the grain of the paper shows
        // through, so the shading is lighter than its pencil's grey.
        pencil_fill(layer, px, radius, 0.62, rng);
        // The grey is the ink at full coverage. Coverage stays below that in most of the grain, so
        // white paper under it mostly ends up lighter than this value.
        layer.lay({style.grey, style.grey, style.grey});
        break;
    }
    case Mark::Smudge: {
        // Graphite from the side of the hand: a soft, elongated smear,
        // off the centre and often larger than the box, darkest in its middle.
        const double rx = radius * uniform(rng, 0.9, 1.6), ry = rx * uniform(rng, 0.45, 0.9);
        const double tilt = uniform(rng, 0, pi);
        // The centre moves by up to 0.6 of the radius in x and in y, so the darkest part of the
        // smear need not lie in the middle of the box.
        const double ox = radius * uniform(rng, -0.6, 0.6), oy = radius * uniform(rng, -0.6, 0.6);
        const cv::Mat g = layer.grain(uniform(rng, 0, pi), uniform(rng, 0.3, 0.6), 0.5, rng);
        layer.shade(
            [=](double x, double y) {
                const double u = (x - ox) * std::cos(tilt) + (y - oy) * std::sin(tilt);
                const double v = -(x - ox) * std::sin(tilt) + (y - oy) * std::cos(tilt);
                // The squared distance, 1 on the rim of the ellipse. Coverage falls from 1 in the
                // middle to 0 there without an edge: halfway out rr is 0.25 and 0.75 is left.
                const double rr = (u / rx) * (u / rx) + (v / ry) * (v / ry);
                return std::clamp(1 - rr, 0.0, 1.0);
            },
            uniform(rng, 0.45, 0.85), &g);
        const uint8_t v = uint8_t(90 + rng() % 61);
        layer.lay({v, v, v});
        break;
    }
    case Mark::HalfErased: {
        // A pencil fill with an eraser taken to most of it: within the
        // eraser's sweep a fifth to two fifths of the graphite is left, and
        // a crescent on the far side keeps all of it.
        const double r = radius * uniform(rng, 0.98, 1.1);
        auto shape = blob(r, r, uniform(rng, 0, pi), uniform(rng, 0, 6), uniform(rng, 0, 6), px);
        const double phi = uniform(rng, 0, 2 * pi), off = radius * uniform(rng, 0.2, 0.45);
        const double ex = off * std::cos(phi), ey = off * std::sin(phi), er = radius * uniform(rng, 0.75, 0.95);
        const double left = uniform(rng, 0.2, 0.4);
        const cv::Mat g = layer.grain(uniform(rng, 0.3, 1.3), uniform(rng, 0.22, 0.34), 0.62, rng);
        layer.shade(
            [=](double x, double y) {
                // 1 inside the eraser's disc and 0 outside it, with a soft edge. With `left` at
                // 0.3 the graphite under the eraser is multiplied by 0.3; the disc is smaller than
                // the fill and off its centre, so the far side keeps its full coverage.
                const double inside = std::clamp((er - std::hypot(x - ex, y - ey)) / px + 0.5, 0.0, 1.0);
                return shape(x, y) * (1 - inside * (1 - left));
            },
            uniform(rng, 0.92, 1.0), &g);
        layer.lay(pencil_ink(rng));
        break;
    }
    }
}

// Lines of joined-up handwriting between x0 and x1 mm on a baseline.
void handwriting(qm::PageImage& page, double px_mm, double x0, double x1, double baseline, Ink ink, bool pen,
                 std::mt19937& rng)
{
    const double mid = (x0 + x1) / 2;
    // The layer extends 2 mm past the line on both sides and 5 mm above and below the baseline,
    // which leaves room for the tallest letters, just under 4 mm.
    InkLayer layer(page, px_mm, mid, baseline, (x1 - x0) / 2 + 2, 5);
    double x = x0 + uniform(rng, 0, 3);
    // No word starts in the last 12 mm. A word can be up to 22 mm long and may run over the end,
    // where the layer cuts it off 2 mm past x1.
    while (x < x1 - 12) {
        const double len = uniform(rng, 6, 22);
        std::vector<cv::Point2d> pts;
        const double p = uniform(rng, 0, 6);
        for (double t = 0; t <= len; t += 0.12) {
            // A wave of 1.4 mm per letter, 0.1 to 2.1 mm high, with 1.6 mm added now and then for
            // a tall letter. The height is negated below because y runs down the page.
            const double h = 1.1 + 1.0 * std::sin(2 * pi * t / 1.4 + p) + (std::sin(t * 2.7 + p) > 0.93 ? 1.6 : 0);
            pts.emplace_back(x + t - mid, -std::max(0.0, h) + 0.15 * std::sin(t * 9));
        }
        layer.stroke(pts, pen ? 0.35 : 0.45, pen ? 0.95 : 0.85);
        x += len + uniform(rng, 2, 4);
    }
    layer.lay(ink);
}

// Returns null if the draft has no question with this number. The pointer refers into the draft
// and is valid while its questions aren't changed.
const qm::Q* draft_question(const qm::Draft& d, uint32_t number)
{
    for (const qm::Q& q : d.questions)
        if (q.number == number)
            return &q;
    return nullptr;
}

}  // namespace

// Paints one student's answers onto the pages of that student's booklet, in place. Each answer is
// matched by question number to the model, which gives page and positions, and for open and
// drawing questions also to the draft, which gives the size of the answer area. Answers without a
// match are passed over.
void paint_booklet(std::vector<qm::PageImage>& pages, double scale, const qm::Draft& draft, const qm::Model& model,
                   const std::vector<FilledQuestion>& answers, std::mt19937& rng)
{
    // `scale` is in pixels per PDF point, of which there are 72 to an inch. At 300 dpi it is 300 /
    // 72, which gives 11.81 pixels per mm. Positions in the model are in points and are converted
    // to millimetres with pt_mm.
    const double px_mm = scale * 72 / 25.4;
    const double pt_mm = 25.4 / 72;
    for (const FilledQuestion& f : answers) {
        const qm::Question* q = nullptr;
        for (const qm::Question& m : model.questions)
            if (m.number == f.number)
                q = &m;
        // Page numbers count from 1 within `pages`, and 0 is skipped along with numbers past the
        // end. Without this test the subtraction below would index outside the vector.
        if (!q || q->geometry.page_number == 0 || q->geometry.page_number > pages.size())
            continue;
        qm::PageImage& page = pages[q->geometry.page_number - 1];
        if (q->kind == "single" || q->kind == "multiple") {
            // Half the box in millimetres; single choice has slightly larger boxes than multiple
            // choice.
            const double radius = q->kind == "single" ? 2.3 : 2.1;
            for (const auto& [label, mark] : f.marks) {
                auto y = q->geometry.option_positions.find(label);
                if (y == q->geometry.option_positions.end())
                    continue;
                // The boxes are centred 29 mm from the left edge, whatever the question.
                // box_evidence looks at the same column: 29 mm is 171 pixels at 150 dpi. If the
                // layout moves the boxes, both must follow.
                paint_mark(page, px_mm, 29.0, y->second * pt_mm, radius, mark, rng);
            }
            continue;
        }
        // The answer area ends 4 mm above the closing rule, which lies
        // 0.4 mm below the crop box.
        const qm::Q* dq = draft_question(draft, f.number);
        if (!dq || q->geometry.crop_box.size() != 4)
            continue;
        // The lower edge of the crop box, brought from points to millimetres and then to the end
        // of the answer area: 720 points is 254 mm, so the area ends at 250.4 mm.
        const double bottom = q->geometry.crop_box[3] * pt_mm + 0.4 - 4;
        const bool pen = rng() % 2;
        const Ink ink = pen ? ballpoint_ink(rng) : pencil_ink(rng);
        if (q->kind == "open") {
            const double top = bottom - dq->answer_lines * 6.5;
            // Two or three lines of writing, or fewer if the question has fewer lines. The last
            // one stops at 120 mm instead of 186, as the end of a paragraph does, and the
            // baselines lie 1.4 mm above the ruled lines.
            const uint32_t lines = std::min<uint32_t>(dq->answer_lines, 2 + rng() % 2);
            for (uint32_t j = 1; j <= lines; ++j)
                handwriting(page, px_mm, 23, j == lines ? 120 : 186, top + j * 6.5 - 1.4, ink, pen, rng);
        } else if (q->kind == "drawing") {
            // The drawing area starts 20 mm from the left edge. The layer is centred on it, so the
            // points below are fractions of its width and height around (0, 0).
            const double top = bottom - dq->drawing_height_mm, left = 20, w = dq->drawing_width_mm;
            const double cx = left + w / 2, cy = top + dq->drawing_height_mm / 2;
            InkLayer layer(page, px_mm, cx, cy, w / 2 + 2, dq->drawing_height_mm / 2 + 2);
            const double h = dq->drawing_height_mm;
            std::vector<cv::Point2d> valley;
            for (double t = -0.42; t <= 0.42; t += 0.01)
                valley.emplace_back(t * w, -0.3 * h + 0.55 * h * std::exp(-t * t * 40) + uniform(rng, -0.1, 0.1));
            layer.stroke(valley, pen ? 0.35 : 0.5, 0.9);
            layer.stroke({{-0.2 * w, 0.3 * h}, {-0.1 * w, 0.1 * h}}, 0.3, 0.9);
            layer.stroke({{0.2 * w, 0.3 * h}, {0.1 * w, 0.1 * h}}, 0.3, 0.9);
            layer.lay(ink);
        }
    }
}

// ---- The scanner ------------------------------------------------------------------------

qm::PageImage scan_page(const qm::PageImage& page, const ScanSettings& s, uint32_t seed)
{
    constexpr double px_mm_300 = 300 / 25.4;
    // Works on a copy, so one painted page can be scanned several times with different settings.
    // Steps whose setting is neutral are left out, and the order of the rest matters: paper colour
    // first, then position, then optics and resolution, with noise on the finished pixels.
    qm::PageImage img = page.copy();
    if (s.paper < 255 || s.tint != std::array<uint8_t, 3>{255, 255, 255}) {
        std::vector<uint8_t> px = img.pixels();
        for (size_t i = 0; i < px.size(); ++i) {
            // The paper's grey times its tint per channel, as a multiplier for the pixel; adding
            // 127 rounds the division. Paper 240 with tint 250 gives 235, so white becomes 235 and
            // black stays 0. Pixels are three bytes each, so i % 3 is the channel.
            const uint32_t tone = (uint32_t(s.paper) * s.tint[i % 3] + 127) / 255;
            px[i] = uint8_t((px[i] * tone + 127) / 255);
        }
        img = qm::PageImage::adopt(std::move(px), img.width(), img.height());
    }
    // The shift is converted at 300 dpi, so the page must come in at that resolution, and this
    // step has to precede the change of resolution below.
    if (s.degrees != 0 || s.scale != 1 || s.dx_mm != 0 || s.dy_mm != 0)
        img = affine(img, s.degrees, s.scale, s.dx_mm * px_mm_300, s.dy_mm * px_mm_300);
    if (s.blur > 0)
        img = blurred(img, s.blur);
    if (s.dpi != 300) {
        cv::Mat out;
        // Sizes are rounded up: a width of 2481 pixels at 150 dpi becomes 1241. INTER_AREA
        // averages the pixels that fall together, much as a coarser sensor would.
        const double k = s.dpi / 300.0;
        cv::resize(as_mat(img), out, cv::Size(int(std::ceil(img.width() * k)), int(std::ceil(img.height() * k))), 0, 0,
                   cv::INTER_AREA);
        img = from_mat(out);
    }
    if (s.brightness != 1) {
        std::vector<uint8_t> px = img.pixels();
        for (uint8_t& v : px)
            v = uint8_t(std::clamp<long>(std::lround(v * s.brightness), 0, 255));
        img = qm::PageImage::adopt(std::move(px), img.width(), img.height());
    }
    // Noise comes after the resizing, which would average it away, and after the brightness, which
    // would scale it. `seed` has an effect in this step alone.
    if (s.noise > 0)
        img = noisy(img, s.noise, seed);
    // Turning last means that the shift and the skew above are relative to the upright page, also
    // for a page fed in sideways.
    if (s.quarter)
        img = quarter_turned(img, s.quarter);
    return img;
}

std::string scanned_booklet_pdf(const std::vector<qm::PageImage>& pages, int quality)
{
    // The pointers refer to the caller's pages and are used within this call, so no page is copied
    // here. The order of the pages is kept.
    std::vector<const qm::PageImage*> ptrs;
    for (const qm::PageImage& p : pages)
        ptrs.push_back(&p);
    return scanned_pdf(ptrs, quality);
}

// ---- Evidence ------------------------------------------------------------------------------

BoxEvidence box_evidence(const qm::PageImage& upright, double y_points, int32_t dx)
{
    // Pixels per point at 150 dpi: the page must be upright and at that resolution, because the
    // column positions below are fixed in pixels. `dx` moves them all for a page that lies off to
    // one side.
    constexpr double s = 150.0 / 72;
    BoxEvidence e;
    const int32_t cy = int32_t(y_points * s);
    e.dark = qm::dark_fraction(upright, 171 + dx, cy, 7, 180);
    // Negative values become 0 before the conversion, because converting a negative double to an
    // unsigned type is undefined. Others are cut to whole pixels.
    auto sat = [](double v) { return v <= 0 ? 0u : uint32_t(v); };
    // A band of 7 points above and below the option: for y_points = 300 that is rows 610 up to but
    // not including 639. It ends at the bottom of the page if the option is close to it.
    const uint32_t r0 = sat((y_points - 7) * s), r1 = std::min(upright.height(), sat((y_points + 7) * s));
    const std::pair<uint32_t, uint32_t> windows[2] = {
        {sat(dx + 125.00000000000001), std::min(upright.width(), sat(dx + 166.66666666666669))},
        {sat(dx + 187.5), std::min(upright.width(), sat(dx + 225.00000000000003))}};
    for (uint32_t y = r0; y < r1; ++y)
        for (const auto& [a, b] : windows)
            for (uint32_t x = a; x < b; ++x) {
                const uint8_t* p = upright.pixel(x, y);
                // Counts a pixel as blue if blue exceeds red by 25 and green by 8, and neither red
                // nor blue is close to white. Ballpoint ink of (30, 50, 170) passes; pencil and
                // print have equal channels and fail. The differences are computed as int, so they
                // can be negative.
                if (p[2] - p[0] >= 25 && p[2] - p[1] >= 8 && p[0] <= 224 && p[2] <= 249)
                    ++e.blue;
            }
    return e;
}

}  // namespace qmtest
