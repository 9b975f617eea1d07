// The resident memory of this process as /proc reports it, for benchmarks
// that give the peak of one call: reset the peak, make the call, read it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qmbench {

// A "Vm...:" field of /proc/self/status in MB ("VmRSS:" now, "VmHWM:" the
// peak); 0 when it cannot be read.
inline double field_mb(const char* name)
{
    double mb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(name);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, name, n) == 0)
                mb = std::atof(line + n) / 1024.0;
        std::fclose(f);
    }
    return mb;
}

// Resets the peak (VmHWM) to the current resident size, so that each call's
// own peak can be read afterwards.
inline void reset_peak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

}  // namespace qmbench
