#ifndef KORVEL_DRIVER_TSTREAMPIPELINE_H
#define KORVEL_DRIVER_TSTREAMPIPELINE_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/TRunSettings.h"
#include "driver/TOutputCommitter.h"
#include "driver/TSeriesReader.h"
#include "driver/TWindowCheck.h"
#include "driver/TWindowWriter.h"
#include "grid/TMap.h"

// Streams a run's series through a bounded ring of map buffers, so that its
// memory depends on the window and the threads, never on the series:
//
// It works in the reads and turns of TRunSettings: read i is a map of the
// series (a circular run reads its first maps once more after the last),
// turn t a window (a circular run computes the windows across its start
// last), and each turn takes consecutive reads.
//
//   reading (TSeriesReader)  read i into slot i mod S, reusing the slot's
//                            buffer, while at most R = window_size +
//                            2 x threads + 2 maps are held (for statistics
//                            that slide over long windows, R grows by what
//                            24 MiB of maps hold, so that batches are long);
//   checking (Load, on the   each read in order: its number is announced
//   calling thread)          (once a map), and it is compared with the maps
//                            it shares windows with (TWindowCheck);
//   computing (TWindowWriter) a few consecutive turns whose maps are all
//                            read and checked, to closed temporaries handed
//                            to the commit stage (TOutputCommitter).
//
// A run that is a shard of several reads and computes only its own reads
// and turns (TRunSettings); its windows keep their numbers in the series.
//
// A pool of threads takes the work, the calling thread among them whenever
// it waits (so one job runs on one thread): computing a window when one is
// ready (it frees ring slots), else reading the next file when a slot is
// free. A map leaves the ring once every window that needs it is done. The
// calling thread commits the outputs in order once Load has returned, with
// Wait telling when each is ready.
//
// What a run observes is that of reading the whole series first: Load
// announces every map in order and throws the first load error (after
// announcing that map), whatever windows came before it; an inconsistent
// window is only reported, by Fault, once every map is read. After a fault
// or a failed window no further window is computed.
class TStreamPipeline {
public:
    TStreamPipeline(const TRunSettings& settings, int jobs, const TSeriesReader& reader, const TWindowWriter& writer,
                    TOutputCommitter& committer);
    ~TStreamPipeline();

    TStreamPipeline(const TStreamPipeline&) = delete;
    TStreamPipeline& operator=(const TStreamPipeline&) = delete;

    // The map buffers a run with `jobs` threads makes: every one of them may
    // come to hold a map.
    static long long Slots(const TRunSettings& settings, int jobs);

    // Reads and checks every map; `announce` gets each map's index in order,
    // once.
    void Load(const std::function<void(long long)>& announce);
    // The first inconsistent window in window order, or null.
    const char* Fault() const { return MbrPtrFault; }
    // The reads checked so far: after Load stops at a failure, the read that failed.
    long long Checked() const { return MbrLngChecked; }
    // A line for standard error when maps that share no window carry
    // different projections (of those that have one); empty when they agree,
    // and when maps of one window differ, which is a fault.
    const std::string& ProjectionNote() const { return MbrBolProjectionFault ? MbrStrEmpty : MbrStrProjectionNote; }
    // The first map that has a projection text, and that text; -1 and empty
    // when none has.
    long long FirstProjectionMap() const {
        return MbrLngFirstProjection < 0 ? -1 : MbrSettings.MapOfRead(MbrLngFirstProjection);
    }
    const std::string& FirstProjection() const { return MbrStrFirstProjection; }
    // Waits until the outcome of window k is with the committer; throws the
    // first failure of the run when window k is never computed because a
    // window of an earlier turn failed.
    void Wait(long long k);

private:
    void Stop();
    void Settle(const TMap* first);
    void Work();
    bool Step(std::unique_lock<std::mutex>& lock, TWindowWriter::TScratch& scratch);
    long long Claim() const;
    bool CanCompute() const;
    bool CanRead();
    long long Free();
    bool ClaimedDone();
    void Check(long long i, const TMap* map);
    void CheckProjection(long long i, const std::string& projection);

    const TRunSettings& MbrSettings;
    const TSeriesReader& MbrReader;
    const TWindowWriter& MbrWriter;
    TOutputCommitter& MbrCommitter;
    // The reads of the run and its windows, counted in turns.
    const long long MbrLngReads, MbrLngWindows, MbrLngWindow;
    long long MbrLngThreads = 1;
    long long MbrLngRing = 1;      // how many maps may be in memory at once
    long long MbrLngSlots = 1;     // the slots made, at least MbrLngRing
    long long MbrLngBatch = 1;     // windows a thread computes at a time
    long long MbrLngLongBatch = 0; // the batch a sliding statistic would like

    std::mutex MbrMutex;
    std::condition_variable MbrChange;
    std::vector<std::unique_ptr<TMap>> MbrVecSlots;
    std::vector<long long> MbrVecSlotMap;  // the map a slot holds, read; -1 while none
    std::vector<std::exception_ptr> MbrVecSlotFailure;
    std::vector<std::string> MbrVecSlotProjection;  // the projection text of the map a slot holds
    long long MbrLngNextRead = 0;
    long long MbrLngChecked = 0;
    long long MbrLngNextWindow = 0;
    long long MbrLngLowest = 0;  // the first window claimed and not yet done
    bool MbrBolStopped = false;  // no further window is computed
    std::exception_ptr MbrStopFailure;  // the failure of the first turn that failed
    long long MbrLngStopTurn = 0;
    bool MbrBolReadStop = false;
    bool MbrBolQuit = false;
    std::vector<std::thread> MbrVecThreads;

    // The checking thread's own: the grids of the last window_size - 1 maps
    // and the first fault found.
    std::deque<TWindowCheck::TGrid> MbrDeqGrids;
    TWindowWriter::TScratch MbrScratch;  // for the work the calling thread does
    const char* MbrPtrFault = nullptr;
    long long MbrLngFirstProjection = -1;  // the first map that has a projection text
    std::string MbrStrFirstProjection, MbrStrProjectionNote;
    long long MbrLngFaultWindow = -1;
    long long MbrLngLastProjection = -1;  // the last map checked that has a projection text
    std::string MbrStrLastProjection;
    bool MbrBolProjectionFault = false;
    const std::string MbrStrEmpty;
};

#endif
