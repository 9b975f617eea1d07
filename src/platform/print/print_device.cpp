// Choosing the back end of the print layer (see print_device.h).
#include "platform/print/print_device.h"

#include <algorithm>
#include <cstdlib>

namespace qm {

// Selects the back end from the environment at each call, and derives a raster resolution from
// what a queue reports.
Result<DeviceChoice> choose_print_device(uint64_t owner, const PrinterPicker& picker)
{
    const char* to = std::getenv("QUIREMARK_PRINT_TO");
    if (to && *to)
        return choose_file_device(to);
    return choose_cups_device(owner, picker);
}

int choose_print_resolution(std::optional<int> default_dpi, const std::vector<int>& supported)
{
    constexpr int highest = 600;
    if (default_dpi && *default_dpi > 0 && *default_dpi <= highest)
        return *default_dpi;
    int best = 0;
    for (int d : supported)
        if (d <= highest)
            best = std::max(best, d);
    // Supported 300, 600 and 1200 give 600; best stays 0 when the list has no positive value up to
    // 600.
    return best > 0 ? best : 300;
}

}  // namespace qm
