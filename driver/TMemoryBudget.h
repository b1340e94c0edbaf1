#ifndef KORVEL_DRIVER_TMEMORYBUDGET_H
#define KORVEL_DRIVER_TMEMORYBUDGET_H

#include <string>

#include "driver/TRunSettings.h"

// The memory a run may take (--memory) and how it keeps to it: the whole
// maps of today's ring when they fit, else bands of rows, each band read
// through a ring of maps that hold only its rows.
//
// What a run holds, in bytes, for maps of `cols` columns read in bands of R
// rows (R = rows for whole maps):
//
//   slots x R x cols x 8                     the ring of maps (TStreamPipeline)
//   + (threads + 1) x (kThread + cols x 320)  each thread's reading buffer,
//                                             gzip state, rows of a batch of
//                                             up to 32 windows, and output
//                                             text buffer
//   + reads x kPerMap + windows x kPerWindow  what is kept of every map and
//                                             every output until the commit
//   + held                                    in bands, where the reading of
//                                             every input stands (TGridBand:
//                                             a gzip file keeps its
//                                             decompressor, ~120 KiB)
//   + kFixed                                  the rest of the run's own
//
// and, for whole maps, (threads + 1) x TARCGISFileTools::kMapWindow (the
// text of a plain file is mapped a window at a time, except in bands). The
// budget must hold it all; the 64 MiB above the budget is left to the
// process itself (code, libraries, the allocator's slack). A run whose whole
// maps fit is today's run; else R is the largest that fits, and a budget
// that holds not even one row of each map is refused.
class TMemoryBudget {
public:
    // Thrown when the budget cannot hold one row of every map: the line to
    // print, and the run ends with status 2 as for a bad option.
    struct TRefusal {
        std::string MbrStrLine;
    };

    static const unsigned long long kFixed = 8ull << 20;
    static const unsigned long long kThread = 3ull << 20;
    static const unsigned long long kPerMap = 256;
    static const unsigned long long kPerWindow = 512;

    // Bytes with an optional K, M, G or T suffix (powers of 1024), at least
    // 1 and below 2^63; false, with the reason, for anything else.
    static bool Parse(const std::string& text, unsigned long long& bytes, std::string& reason);
    // Half of the memory the process may use: the physical memory, or the
    // limit of its cgroup (v2 memory.max, v1 memory.limit_in_bytes) when
    // that is lower.
    static unsigned long long Default();
    // The limit of the process's cgroup, 0 when none is set or readable.
    static unsigned long long CgroupLimit();

    // The budget of a run: --memory, or Default().
    explicit TMemoryBudget(const TRunSettings& settings);
    unsigned long long Bytes() const { return MbrLngBytes; }

    // The bytes a run of `slots` maps of `cols` columns in memory at once
    // needs for bands of `rows` rows, with `threads` threads.
    static unsigned long long Need(const TRunSettings& settings, long long slots, long long threads, long cols,
                                   long rows);
    // The bytes of today's run, whole maps of `rows` rows: Need, and the
    // window of text each reading thread maps of its file.
    static unsigned long long NeedWhole(const TRunSettings& settings, long long slots, long long threads, long cols,
                                        long rows);
    // The rows of a band that fit in the budget (at most `rows`, which is
    // today's run); 0 when not even one row does.
    // `held` is what a run in bands keeps of every input between bands.
    long BandRows(const TRunSettings& settings, long long slots, long long threads, long cols, long rows,
                  unsigned long long held = 0) const;
    // The line that refuses a budget too small for one row: it names the
    // smallest budget that does.
    std::string Refusal(unsigned long long least) const;

private:
    unsigned long long MbrLngBytes;
    bool MbrBolGiven;
    std::string MbrStrGiven;
};

#endif
