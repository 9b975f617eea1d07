// Page images are megabytes each (a page at 150 dpi is 6.5 MB, at 300 dpi
// 26 MB), and a scan makes and drops several for every page. By default the
// C library gives each one back to the system when it is freed and the next
// page asks for it again: fresh pages, zeroed by the kernel, faulted in one
// by one, which costs a scan about a tenth of its time. The program keeps
// freed memory for the next page instead and gives it back once a scan is
// over.
#pragma once

namespace qm {

// At process start: blocks up to 32 MB come from the heap and freed memory
// stays with the process up to 128 MB (glibc; elsewhere nothing).
void keep_page_memory();

// After a job that handled page images: free memory back to the system.
void release_page_memory();

}  // namespace qm
