#ifndef KORVEL_DRIVER_TAVERAGERUN_H
#define KORVEL_DRIVER_TAVERAGERUN_H

#include <cstdio>
#include <string>

#include "driver/TRunSettings.h"
#include "driver/TWindowWriter.h"

class TStreamPipeline;

// The tool's whole job: read the numbered series, take the statistic of
// every window (the average unless the settings name another), round on
// request, and write each result under the number of the middle map of its
// window (or of the first or last, as the settings say), reporting progress
// on `out`:
//
//   Loading map files 1 2 3 4 5
//   Calculating moving averages
//   Saving results 2 3 4
//
// The series streams through memory (TStreamPipeline): windows are computed
// and written to temporaries while later files are still being read, and
// only the maps that some unfinished window needs are held. What the run
// prints and leaves behind is that of reading the whole series first, then
// averaging, then saving, whatever the number of threads: no output appears
// when any input is bad or any window inconsistent (the outputs are
// committed, in order, only once the last input is read and checked), a load
// error wins over an inconsistent window before it, and when an output
// cannot be written the ones before it stay and none after it is written.
//
// Input files are read strictly unless the settings ask for lenient reading.
// When strict reading refuses a file with a format error that lenient
// reading would read, one line on `err` says so and names --lenient; the
// error itself goes to `out` as every other. A run that completes without
// writing anything says why in one line on `err`.
//
// When the settings ask for it, or `err` is a terminal, a live progress line
// on `err` (TProgressLine) shows how far the run is; `out` gets the same
// bytes with it as without. With a projection file in the settings, every
// output whose window has no projection of its own gets that file's text.
class TAverageRun {
public:
    TAverageRun(const TRunSettings& settings, std::FILE* out, std::FILE* err = stderr);
    void Run();

    // Flushes `out`; a failure (a full disk, a closed pipe) is kept, the
    // first one only, for OutputError to tell once the run is over: the run
    // goes on and commits its outputs all the same.
    static void Flush(std::FILE* out);
    // The system's error of the first failed flush of standard output, 0
    // when none failed.
    static int OutputError();

private:
    // A run whose maps are read and computed in bands of `bandRows` rows of
    // maps of cols x rows (TBandStore), with the same outcome.
    void RunBands(long cols, long rows, long bandRows, const std::string& projection);
    void Commit(class TOutputCommitter& committer, class TProgressLine& progress, long long k) const;
    void End(class TProgressLine& progress, const TWindowWriter& writer, long long maps) const;
    void NoteEmptyRun(long long maps) const;
    std::string ProjectionNote(const TStreamPipeline& pipeline, const std::string& projection) const;
    void NoteCollisions(const TWindowWriter& writer) const;

    const TRunSettings& MbrSettings;
    std::FILE* MbrPtrOut;
    std::FILE* MbrPtrErr;
    int MbrIntJobs;
};

#endif
