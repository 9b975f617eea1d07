// The results CSV: exact bytes (mark, delimiter, quoting, formula guard,
// numbers) in two languages, and the cases that write no file.
#include "library/results_csv.h"

#include "library/administrations.h"
#include "library/library_fixture.h"

using qmtest::err;
using qmtest::tr;

namespace {

class ResultsCsv : public qmtest::LibraryTest {
protected:
    void TearDown() override { qm::set_language("en"); }

    // An administration of a class whose students carry the given
    // (number, name) pairs; student ids are s1, s2, ... in that order.
    std::string administration(const std::vector<std::pair<std::string, std::string>>& students)
    {
        add_exam("e");
        exec("INSERT INTO classes VALUES ('c','K','2030','now')");
        int n = 0;
        for (const auto& [number, name] : students)
            exec("INSERT INTO students VALUES (?,'c',?,?,1)", {"s" + std::to_string(++n), number, name});
        auto id = qm::create_administration(*lib, "e", "c", "T", "2030-01-05");
        EXPECT_TRUE(id.ok()) << err(id);
        return *id;
    }

    void result(const std::string& admin, const std::string& student, int64_t question, qm::sql::Param points,
                int64_t reviewed = 1, qm::sql::Param pending = int64_t{0})
    {
        exec("INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,points,"
             "confidence,reviewed,note,updated_at,pending) VALUES (?,?,?,'A',?,1.0,?,'','now',?)",
             {admin, student, question, points, reviewed, pending});
    }

    std::string exported(const std::string& admin)
    {
        qm::fs::Path out = dir / "results.csv";
        auto r = qm::export_results_csv(*lib, admin, out);
        EXPECT_TRUE(r.ok()) << err(r);
        return r.ok() ? *qm::fs::read_file(out) : "";
    }
};

TEST(CsvCell, FormulaGuard)
{
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"Anna", "Anna"},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"-5", "'-5"},
        {"+31 6", "'+31 6"},
        {"@home", "'@home"},
        {" -x", "' -x"},
        {"\u00a0\u2003=x", "'\u00a0\u2003=x"},
        {"\tTab", "'\tTab"},
        {"\nLF", "'\nLF"},
        {"\rCR", "'\rCR"},
        {"\t", "'\t"},
        {" \t", " \t"},
        {"\t=x", "'\t=x"},
        {"Jan-Willem", "Jan-Willem"},
        {"a=b", "a=b"},
        {"'quoted", "'quoted"},
        {"\u2212minus sign", "\u2212minus sign"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::csv_cell(c.in), c.out) << "cell \"" << c.in << "\"";
}

TEST_F(ResultsCsv, GoldenBytesInEnglishAndDutch)
{
    std::string a = administration({
        {"1", "Anna"},            // s1
        {"-5", "=SUM(A1)"},       // s2
        {"7", " -Blank"},         // s3
        {"8", "\tTab"},           // s4
        {"9", "Semi;colon"},      // s5
        {"10", "Quote\"d"},       // s6
        {"11", "Jan-Willem"},     // s7
        {"12", "Line\nbreak"},    // s8
        {"13", "\rCR"},           // s9
        {"+14", "@home"},         // s10
        {"15", "Tenths"},         // s11
        {"16", "Zonder"},         // s12: no results at all
        {"17", "Twin"},           // s13
        {"17", "Twin"},           // s14
        {"18", "anna"},           // s15: lower case sorts after every capital
    });
    result(a, "s1", 1, 1.0);
    result(a, "s1", 2, 0.5);
    result(a, "s1", 4, nullptr, 0, nullptr);  // pending, no points yet: an empty cell, still a column
    result(a, "s2", 2, int64_t{2});           // an integer value in the REAL column
    result(a, "s3", 1, 0.0000001);
    result(a, "s4", 4, 123456789012.25);
    result(a, "s5", 1, 0.75, 0, int64_t{1});  // pending scores count in this export
    result(a, "s11", 1, 0.1);
    result(a, "s11", 2, 0.1);
    result(a, "s11", 4, 0.1);
    result(a, "s14", 1, 1.0);
    result(a, "s13", 2, 2.0);
    result(a, "s15", 4, -0.5);
    // A result of a student outside the snapshot is not read.
    result(a, "ghost", 9, 1.0);

    const std::string body =
        "8;'\tTab;;;123456789012.25;123456789012.25\n"
        "13;\"'\rCR\";;;;0\n"
        "7;' -Blank;0.0000001;;;0.0000001\n"
        "'-5;'=SUM(A1);;2;;2\n"
        "'+14;'@home;;;;0\n"
        "1;Anna;1;0.5;;1.5\n"
        "11;Jan-Willem;;;;0\n"
        "12;\"Line\nbreak\";;;;0\n"
        "10;\"Quote\"\"d\";;;;0\n"
        "9;\"Semi;colon\";0.75;;;0.75\n"
        "15;Tenths;0.1;0.1;0.1;0.30000000000000004\n"
        "17;Twin;;2;;2\n"
        "17;Twin;1;;;1\n"
        "16;Zonder;;;;0\n"
        "18;anna;;;-0.5;-0.5\n";
    EXPECT_EQ(exported(a), "\xEF\xBB\xBFstudent_number;name;question_1;question_2;question_4;total\n" + body);

    qm::set_language("nl");
    EXPECT_EQ(exported(a), "\xEF\xBB\xBF" + tr("work_csv_number") + ";" + tr("work_csv_name") + ";" +
                               tr("work_csv_question", "1") + ";" + tr("work_csv_question", "2") + ";" +
                               tr("work_csv_question", "4") + ";" + tr("work_csv_total") + "\n" + body);
    EXPECT_EQ(tr("work_csv_number") + ";" + tr("work_csv_name") + ";" + tr("work_csv_question", "1") + ";" +
                  tr("work_csv_total"),
              "leerlingnummer;naam;vraag_1;totaal");
}

TEST_F(ResultsCsv, NoResultsWritesNoFile)
{
    std::string a = administration({{"1", "Anna"}});
    qm::fs::Path out = dir / "results.csv";
    EXPECT_EQ(err(qm::export_results_csv(*lib, a, out)), tr("work_no_results"));
    EXPECT_EQ(err(qm::export_results_csv(*lib, "unknown", out)), tr("work_no_results"));
    EXPECT_FALSE(*qm::fs::exists(out));

    // An existing file stays as it was.
    qmtest::write_text(out, "old");
    EXPECT_EQ(err(qm::export_results_csv(*lib, a, out)), tr("work_no_results"));
    EXPECT_EQ(*qm::fs::read_file(out), "old");

    // Results of another administration's students do not count.
    exec("INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,points,"
         "confidence,reviewed,note,updated_at) VALUES ('other','s1',1,'A',1,1,1,'','now')");
    EXPECT_EQ(err(qm::export_results_csv(*lib, a, out)), tr("work_no_results"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"Library.db", "results.csv"}));
}

TEST_F(ResultsCsv, FileRulesAndUnreadableValues)
{
    std::string a = administration({{"1", "Anna"}});
    result(a, "s1", 1, 1.0);
    // Wrong extension: refused before anything is written.
    EXPECT_EQ(err(qm::export_results_csv(*lib, a, dir / "results.txt")), tr("work_choose_extension", "csv"));
    EXPECT_FALSE(*qm::fs::exists(dir / "results.txt"));
    // The extension is compared without regard to case; an existing file is replaced.
    qmtest::write_text(dir / "R.CSV", "old");
    ASSERT_TRUE(qm::export_results_csv(*lib, a, dir / "R.CSV").ok());
    EXPECT_EQ(*qm::fs::read_file(dir / "R.CSV"), "\xEF\xBB\xBFstudent_number;name;question_1;total\n1;Anna;1;1\n");

    exec("UPDATE question_results SET points='one'");
    EXPECT_EQ(err(qm::export_results_csv(*lib, a, dir / "R.CSV")), "Invalid column type Text at index: 4, name: points");
    exec("UPDATE question_results SET points=1, question_number=4294967296");
    EXPECT_EQ(err(qm::export_results_csv(*lib, a, dir / "R.CSV")), "Integer 4294967296 out of range at index 3");
    EXPECT_EQ(*qm::fs::read_file(dir / "R.CSV"), "\xEF\xBB\xBFstudent_number;name;question_1;total\n1;Anna;1;1\n");
}

}  // namespace
