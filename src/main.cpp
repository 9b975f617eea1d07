// Quiremark: marks paper tests. See shell/entry.cpp for the command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/entry.h"

int main(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    int code = qm::run_main(words);
    // A worker may still be running (a print, a scan, a download): no static
    // destructor may pull the catalog, SQLite or a loaded library from under
    // it, so the process ends without running any.
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(code);
}
