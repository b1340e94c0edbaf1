#ifndef KORVEL_DRIVER_TOUTPUTCOMMITTER_H
#define KORVEL_DRIVER_TOUTPUTCOMMITTER_H

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "driver/TRunSettings.h"
#include "driver/TWindowWriter.h"
#include "files/TAtomicFile.h"

// The commit stage of a run: holds the written, closed temporary of every
// window (or the error that window met) until the whole series has been read
// and checked, then renames them over their outputs strictly in window
// order. A run that fails before its commit, or between two commits, leaves
// no temporary behind: whatever is not committed is removed when the
// committer goes.
class TOutputCommitter {
public:
    // Room for every window of the run (of the shard); windows are numbered
    // as in the series.
    explicit TOutputCommitter(const TRunSettings& settings);

    // Takes the outcome of the windows of turns first .. first + count - 1.
    void Take(long long first, size_t count, TWindowWriter::TBatch& batch);
    bool Has(long long window) const { return MbrVecDone[static_cast<size_t>(window - MbrLngFirst)] != 0; }
    // How many windows it has taken so far; safe to ask from any thread.
    long long Taken() const { return MbrLngTaken.load(std::memory_order_relaxed); }

    // Commits the output of `window` (which Has), after `announce` has been
    // told its index; throws the error of a window that failed.
    void Commit(long long window, const std::function<void(long long)>& announce);

private:
    const TRunSettings& MbrSettings;
    const long long MbrLngFirst;  // the run's first window
    std::vector<std::unique_ptr<TAtomicFile>> MbrVecFiles;
    std::vector<std::unique_ptr<TAtomicFile>> MbrVecProjections;
    std::vector<std::exception_ptr> MbrVecFailures;
    std::vector<char> MbrVecDone;
    std::atomic<long long> MbrLngTaken{0};
};

#endif
