// Tests and packages in the library: one transaction per save, a test in
// use is never changed, and a missing package reads as "work_no_package".
#include "library/exams.h"

#include "core/faults.h"
#include "library/library_fixture.h"

using qmtest::err;
using qmtest::tr;

namespace {

class Exams : public qmtest::LibraryTest {
protected:
    qm::Draft draft(const std::string& title = "Toets", const std::string& subject = "wiskunde")
    {
        // The exam id is fixed, so every save in a test after the first one meets the row that is
        // already there.
        qm::Draft d;
        d.exam_id = "e1";
        d.title = title;
        d.subject = subject;
        return d;
    }

    std::string state()
    {
        // The dump is compared before and after a save that must change nothing. rows() shows a
        // blob by its length, so the packages in those tests differ in size, such as "first" with
        // 5 bytes and "second" with 6.
        std::string out;
        for (const auto& r : rows("SELECT exam_id,title,subject,version_label,pages_per_student,model_json,"
                                  "created_at,pdf_path,model_path,package_path FROM exams"))
            out += r + "\n";
        for (const auto& r : rows("SELECT exam_id,kind,content FROM exam_files ORDER BY kind"))
            out += r + "\n";
        return out;
    }
};

TEST_F(Exams, SaveNewThenAgain)
{
    // The length is given because the package contains a zero byte, at which a plain literal would
    // end. The hex check below proves that all 7 bytes arrive. The spaces around the title are
    // kept too.
    ASSERT_TRUE(qm::save_exam(*lib, draft(" Toets "), std::string("zip\0one", 7), "1").ok());
    // In SQL, joining with NULL gives NULL, so this one comparison also shows that none of the
    // columns is NULL. The creation time varies and is reduced to 1 for "not empty".
    EXPECT_EQ(one("SELECT exam_id||'|'||title||'|'||subject||'|'||version_label||'|'||pages_per_student||'|'||"
                  "model_json||'|'||pdf_path||'|'||model_path||'|'||package_path||'|'||(created_at<>'') FROM exams"),
              "e1| Toets |wiskunde|1|0|||||1");
    EXPECT_EQ(rows("SELECT kind,hex(content) FROM exam_files"), std::vector<std::string>{"package|7A6970006F6E65"});

    // The editor stored a proof meanwhile; saving again drops it.
    exec("UPDATE exams SET model_json='{\"pages_per_student\":1}',pages_per_student=1,"
         "created_at='2001-01-01 00:00:00'");
    exec("INSERT INTO exam_files VALUES ('e1','pdf',x'25504446')");
    ASSERT_TRUE(qm::save_exam(*lib, draft("Nieuw", ""), "zip two", "2b").ok());
    EXPECT_EQ(one("SELECT title||'|'||subject||'|'||version_label||'|'||pages_per_student||'|'||model_json||'|'||"
                  "created_at FROM exams"),
              "Nieuw||2b|0||2001-01-01 00:00:00");
    EXPECT_EQ(rows("SELECT kind,content FROM exam_files"), std::vector<std::string>{"package|<blob 7>"});
    auto back = qm::load_exam_package(*lib, "e1");
    ASSERT_TRUE(back.ok()) << err(back);
    EXPECT_EQ(*back, "zip two");
}

TEST_F(Exams, ATestInUseIsNeverChanged)
{
    ASSERT_TRUE(qm::save_exam(*lib, draft(), "zip", "1").ok());
    exec("UPDATE exams SET model_json='{}',pages_per_student=2");
    add_class("c");
    // This row is what puts the test in use. The proof data set above would be reset by an
    // accepted save, so even a partial save would show in the state.
    exec("INSERT INTO administrations(administration_id,exam_id,class_id,title,administration_date,status,"
         "created_at) VALUES ('a','e1','c','T','2030-01-05','prepared','now')");
    std::string before = state();
    EXPECT_EQ(err(qm::save_exam(*lib, draft("Anders"), "other zip", "9")), tr("work_exam_in_use"));
    EXPECT_EQ(state(), before);
}

TEST_F(Exams, SaveLeavesNothingBehindWhenAnyStepFails)
{
    ASSERT_TRUE(qm::save_exam(*lib, draft(), "first", "1").ok());
    exec("INSERT INTO exam_files VALUES ('e1','pdf',x'00')");
    std::string before = state();
    // The loop fails the first checkpoint, then the second, and so on, until a save gets past them
    // all. A step added to save_exam is covered without a change here, as long as it has a
    // checkpoint.
    for (int at = 1;; ++at) {
        qm::faults::fail_at(at);
        auto r = qm::save_exam(*lib, draft("Tweede"), "second", "2");
        // Injection is switched off before the state is read, so that the checks themselves cannot
        // run into it.
        qm::faults::fail_at(0);
        if (r.ok())
            break;
        EXPECT_EQ(err(r), "injected failure");
        EXPECT_EQ(state(), before) << "failure at checkpoint " << at;
    }
    EXPECT_EQ(rows("SELECT title FROM exams"), std::vector<std::string>{"Tweede"});
}

TEST_F(Exams, MissingPackage)
{
    EXPECT_EQ(err(qm::load_exam_package(*lib, "nope")), tr("work_no_package") + ": Query returned no rows");
    add_exam("bare");
    EXPECT_EQ(err(qm::load_exam_package(*lib, "bare")), tr("work_no_package") + ": Query returned no rows");
    // A stored PDF is no substitute: the row has to be of the kind "package".
    exec("INSERT INTO exam_files VALUES ('bare','pdf',x'00')");
    EXPECT_EQ(err(qm::load_exam_package(*lib, "bare")), tr("work_no_package") + ": Query returned no rows");
    exec("INSERT INTO exam_files VALUES ('bare','package','text, not a blob')");
    EXPECT_EQ(err(qm::load_exam_package(*lib, "bare")),
              tr("work_no_package") + ": Invalid column type Text at index: 0, name: content");
}

}  // namespace
