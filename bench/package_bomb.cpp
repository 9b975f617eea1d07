// Peak memory of the test package reader on ZIP bombs: a package whose one
// image inflates to 512 MB, once with honest headers and once with headers
// that declare a few bytes. Each read runs in a fresh process (this program
// started again) so that its peak resident size is its own. The goal: the
// reader never holds much more than its 128,000,000-byte budget.
//
//   build-release/bench/package_bomb
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authoring/maker.h"
#include "platform/files.h"
#include "core/i18n.h"

extern char** environ;

namespace {

uint32_t le32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}
uint16_t le16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
void put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Every entry's central and local headers declare `size` uncompressed bytes.
std::string lie_about_sizes(std::string zip, uint32_t size)
{
    size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
    size_t count = le16(zip, eocd + 10), at = le32(zip, eocd + 16);
    for (size_t i = 0; i < count; ++i) {
        size_t name = le16(zip, at + 28), extra = le16(zip, at + 30), comment = le16(zip, at + 32);
        if (zip.compare(at + 46, name, "assets/bomb.png") == 0) {
            put32(zip, at + 24, size);
            put32(zip, le32(zip, at + 42) + 22, size);
        }
        at += 46 + name + extra + comment;
    }
    return zip;
}

int read_one(const char* path)
{
    qm::set_language("en");
    auto bytes = qm::fs::read_file(path);
    if (!bytes.ok())
        return 2;
    auto start = std::chrono::steady_clock::now();
    auto r = qm::read_test_package(*bytes);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // VmHWM belongs to this address space: unlike ru_maxrss it does not
    // carry the peak of the process that started us across exec.
    double peak_mb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                peak_mb = std::atof(line + 6) / 1024.0;
        std::fclose(f);
    }
    std::printf("  %-40s %8.1f ms  peak RSS %7.1f MB  -> %s\n", path + std::string(path).rfind('/') + 1, ms, peak_mb,
                r.ok() ? "read" : r.error().text().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "read") == 0)
        return read_one(argv[2]);
    qm::set_language("en");
    auto dir = qm::fs::TempDir::create();
    if (!dir.ok())
        return 1;

    qm::Draft d;
    d.title = "Bomb";
    d.exam_id = "0000000000000000";
    qm::Q q = qm::default_question();
    q.kind = "open";
    q.text = "x";
    q.image_path = "assets/bomb.png";
    d.questions = {q};
    std::string zeros(512u << 20, '\0');
    std::memcpy(zeros.data(), "\x89PNG\r\n\x1a\n", 8);
    d.assets[q.image_path] = std::move(zeros);
    auto zip = qm::write_test_package(d, "1");
    d.assets.clear();
    if (!zip.ok()) {
        std::fprintf(stderr, "%s\n", zip.error().text().c_str());
        return 1;
    }
    std::printf("package of %zu bytes inflating to 512 MB; budget %zu bytes\n", zip->size(), qm::package_read_budget);
    std::fflush(stdout);

    const std::string honest = (dir->path() / "bomb-honest-headers.zip").string();
    const std::string liar = (dir->path() / "bomb-headers-declare-100-bytes.zip").string();
    if (!qm::fs::write_file_atomic(honest, *zip, true).ok() ||
        !qm::fs::write_file_atomic(liar, lie_about_sizes(*zip, 100), true).ok())
        return 1;
    for (const std::string& file : {honest, liar}) {
        char* args[] = {argv[0], const_cast<char*>("read"), const_cast<char*>(file.c_str()), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0)
            return 1;
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return 0;
}
