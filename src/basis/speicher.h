// How the process's allocator hands memory back to the system.
#pragma once

namespace tavo::basis {

// Keeps up to 4 MiB of freed memory at the top of each heap instead of returning it at once.
// A month workbook opens a compression stream per sheet; with the allocator's default (128 KiB,
// adjusted on the fly) its buffers went back to the system and were faulted in again for each
// of 200 sheets, which made the workbook cost a quarter more. Called once at start, before
// threads run; the program and the report benchmark both call it, so the benchmark measures
// what the program does.
void SpeicherFreigabeAbstimmen();

}  // namespace tavo::basis
