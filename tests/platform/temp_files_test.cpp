// Temporary files of atomic writes: named by their owner, and the debris of
// a writer that was killed removed by the next write into its folder, never
// the file of a writer that still runs.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>


#include "support/temp.h"

namespace {

using qm::fs::Path;
using qmtest::Scratch;

// The owner fields of a name made by this process: host, boot, pid, start.
struct Fields {
    std::string host, boot, pid, start;
};

Fields own_fields(const Path& folder)
{
    auto t = qm::fs::TempFile::create_in(folder);
    EXPECT_TRUE(t.ok());
    std::string name = t->path().filename().string();  // .qm-H-B-P-S-R.tmp
    std::vector<std::string> parts;
    size_t at = 4;
    for (int i = 0; i < 4; ++i) {
        size_t dash = name.find('-', at);
        parts.push_back(name.substr(at, dash - at));
        at = dash + 1;
    }
    return {parts[0], parts[1], parts[2], parts[3]};
}

std::string temp_name(const Fields& f, const std::string& rest = "abcd1234.db.tmp")
{
    return ".qm-" + f.host + "-" + f.boot + "-" + f.pid + "-" + f.start + "-" + rest;
}

// The id of a process that has ended (and been reaped).
std::string ended_pid()
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::to_string(child);
}

}  // namespace

TEST(TemporaryFiles, NamesTellTheirOwnerAndEndInTmp)
{
    Scratch dir;
    auto db = qm::fs::TempFile::create_in(dir.path(), ".db.tmp");
    auto pdf = qm::fs::TempFile::create_in(dir.path(), ".pdf");
    auto plain = qm::fs::TempFile::create_in(dir.path());
    ASSERT_TRUE(db.ok() && pdf.ok() && plain.ok());
    const std::string n = db->path().filename().string();
    EXPECT_TRUE(n.ends_with(".db.tmp")) << n;
    EXPECT_TRUE(pdf->path().filename().string().ends_with(".pdf.tmp"));
    EXPECT_TRUE(plain->path().filename().string().ends_with(".tmp"));
    EXPECT_NE(n.find("-" + std::to_string(::getpid()) + "-"), std::string::npos) << n;
    const Fields f = own_fields(dir.path());

    struct Case {
        std::string name;
        bool temporary;
    } cases[] = {
        {n, true},
        {n + "-journal", true},
        {n + "-wal", true},
        {n + "-shm", true},
        {temp_name(f, "k3j4h5g6.tmp"), true},
        {n + "-journal-journal", false},
        {n.substr(0, n.size() - 4), false},                  // without ".tmp"
        {".qm-k3j4h5g6a1b2.db.tmp", false},                  // no owner (an earlier edition's name)
        {temp_name({f.host, f.boot, "", f.start}), false},   // no process id
        {temp_name({"ABCDEF12", f.boot, f.pid, f.start}), false},
        {temp_name(f, "ABCD1234.db.tmp"), false},
        {temp_name({f.host, f.boot, "12345678901", f.start}), false},
        {"snapshot-17-0123456789abcdef.db", false},
        {"Library.db-journal", false},
        {"notes.tmp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::fs::is_temporary_name(c.name), c.temporary) << c.name;
}

TEST(TemporaryFiles, TheNextWriteRemovesOnlyDebrisOfGoneOwners)
{
    Scratch dir;
    const Fields self = own_fields(dir.path());
    const std::string gone = ended_pid();
    Fields other_host = self;
    other_host.host = self.host == "00000000" ? "11111111" : "00000000";
    Fields earlier_boot = self;
    earlier_boot.boot = self.boot == "12345678" ? "87654321" : "12345678";
    Fields reused = self;  // this process's id, but another process's start
    reused.start = self.start == "1" ? "2" : "1";

    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {temp_name({self.host, self.boot, gone, "99"}), true},
        {temp_name({self.host, self.boot, gone, "99"}) + "-journal", true},
        {temp_name({self.host, self.boot, gone, "99"}, "zzzz0000.tmp-wal"), true},  // a companion alone
        {temp_name(reused), true},
        {temp_name(earlier_boot), true},
        {temp_name(self, "live0000.db.tmp"), false},                  // this process: alive
        {temp_name({other_host.host, self.boot, gone, "99"}), false}, // another host's: cannot tell
        {temp_name({self.host, "00000000", gone, "99"}), false},      // boot unknown: cannot tell
        {temp_name({self.host, self.boot, gone, "99"}, "lock0000.db.tmp"), false},  // locked by a live process
        {".qm-k3j4h5g6a1b2.db.tmp", false},
        {"notes.tmp", false},
        {"Library.db", false},
        {"Library.db-journal", false},
    };
    for (const auto& c : cases)
        qmtest::write_text(dir / c.name, "x");
    // A folder of the temporary form is never touched.
    ASSERT_TRUE(qm::fs::create_directories(dir / temp_name({self.host, self.boot, gone, "99"}, "fold0000.tmp")).ok());
    // Someone holds the lock of this one, whatever its name says.
    int held = ::open((dir / temp_name({self.host, self.boot, gone, "99"}, "lock0000.db.tmp")).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(qm::fs::write_file_atomic(dir / "export.csv", "a;b\n", true).ok());
    for (const auto& c : cases)
        EXPECT_EQ(qm::fs::exists(dir / c.name).value(), !c.removed) << c.name;
    EXPECT_TRUE(qm::fs::is_directory(dir / temp_name({self.host, self.boot, gone, "99"}, "fold0000.tmp")));
    EXPECT_EQ(*qm::fs::read_file(dir / "export.csv"), "a;b\n");
    ::close(held);

    // Removal is best effort and counts what it removed.
    qmtest::write_text(dir / temp_name(earlier_boot, "late0000.tmp"), "x");
    EXPECT_EQ(qm::fs::remove_stale_temporaries(dir.path()), 2u);  // and the one unlocked just now
    EXPECT_EQ(qm::fs::remove_stale_temporaries(dir / "absent"), 0u);
}
