// Quiremark: marks paper tests. See shell/entry.cpp for the command line.
#include <string>
#include <vector>

#include "shell/entry.h"

int main(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    return qm::run_main(words);
}
