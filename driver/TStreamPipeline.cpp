#include "driver/TStreamPipeline.h"

#include <algorithm>
#include <system_error>

#include "files/TProjectionFile.h"
#include "ops/TWindowStatistics.h"
#include "util/TMessageStore.h"

TStreamPipeline::TStreamPipeline(const TRunSettings& settings, int jobs, const TSeriesReader& reader,
                                 const TWindowWriter& writer, TOutputCommitter& committer)
    : MbrSettings(settings), MbrReader(reader), MbrWriter(writer), MbrCommitter(committer),
      MbrLngReads(settings.Reads()), MbrLngWindows(settings.Turns()), MbrLngWindow(settings.WindowSize()) {
    const long long threads = std::max(1, jobs);
    const long long windows = MbrLngWindows;
    // Room for the maps of the windows being computed and for the maps being
    // read ahead; batches of consecutive windows share their rows in cache
    // while leaving at least `threads` slots to read into.
    MbrLngThreads = threads;
    MbrLngRing = (windows > 0 ? MbrLngWindow : 0) + 2 * threads + 2;
    MbrLngBatch = std::max(1LL, (threads + 3) / threads);
    // A statistic that slides from window to window sorts or scans a long
    // window once a batch, so longer batches cost far less a window: up to
    // 32 windows, at most a quarter of the window. They need more maps in
    // memory than the ring holds, which small maps can afford: the slots are
    // made ready for them here, and how many may be used is settled once the
    // first map shows how large the maps are (Settle).
    if (windows > 0 && MbrLngWindow > 16 &&
        TWindowStatistics::Slides(settings.MbrStatistic, static_cast<size_t>(MbrLngWindow),
                                  settings.MbrStatisticOptions)) {
        MbrLngLongBatch = std::min({32LL, MbrLngWindow / 4, (windows + threads - 1) / threads});
    }
    MbrLngSlots = Slots(settings, jobs);
    MbrVecSlots.resize(static_cast<size_t>(MbrLngSlots));
    MbrVecSlotMap.assign(static_cast<size_t>(MbrLngSlots), -1);
    MbrVecSlotFailure.resize(static_cast<size_t>(MbrLngSlots));
    MbrVecSlotProjection.resize(static_cast<size_t>(MbrLngSlots));
    // The calling thread works too whenever it waits, so one job needs no
    // thread of its own; a thread that cannot be started (a process limit)
    // leaves the work to the others.
    const long long work = MbrLngReads + MbrLngWindows;
    const long long started = std::min(threads - 1, work);
    try {
        for (long long t = 0; t < started; ++t) MbrVecThreads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
}

TStreamPipeline::~TStreamPipeline() { Stop(); }

long long TStreamPipeline::Slots(const TRunSettings& settings, int jobs) {
    const long long threads = std::max(1, jobs);
    const long long windows = settings.Turns(), w = settings.WindowSize();
    const long long ring = (windows > 0 ? w : 0) + 2 * threads + 2;
    if (windows > 0 && w > 16 &&
        TWindowStatistics::Slides(settings.MbrStatistic, static_cast<size_t>(w), settings.MbrStatisticOptions)) {
        const long long batch = std::min({32LL, w / 4, (windows + threads - 1) / threads});
        return std::max(ring, w + threads * batch + 2);
    }
    return ring;
}

void TStreamPipeline::Stop() {
    {
        std::lock_guard<std::mutex> guard(MbrMutex);
        MbrBolQuit = true;
    }
    MbrChange.notify_all();
    for (std::thread& thread : MbrVecThreads)
        if (thread.joinable()) thread.join();
    MbrVecThreads.clear();
}

// Longer batches for a sliding statistic, as far as the memory of a run
// allows: the ring may grow by what 24 MiB of maps of this size hold (the
// run's bound leaves window_size + 2 x threads + 2 maps and 64 MiB for
// everything else). Called once, when the run's first map is read, before
// any window is claimed (the first needs window_size maps checked).
void TStreamPipeline::Settle(const TMap* first) {
    if (MbrLngLongBatch <= MbrLngBatch) return;
    const double bytes = 8.0 * static_cast<double>(first->GetXDim()) * static_cast<double>(first->GetYDim());
    const long long extra = static_cast<long long>((24.0 * 1048576.0) / std::max(bytes, 1.0));
    const long long ring = std::min(MbrLngSlots, MbrLngRing + extra);
    // Each thread's batch and the maps read ahead must fit in the ring.
    const long long batch = std::min(MbrLngLongBatch, (ring - MbrLngWindow - 2) / MbrLngThreads);
    if (batch <= MbrLngBatch) return;
    MbrLngBatch = batch;
    MbrLngRing = ring;
}

// Whether every turn claimed is done.
bool TStreamPipeline::ClaimedDone() {
    while (MbrLngLowest < MbrLngNextWindow && MbrCommitter.Has(MbrSettings.WindowOfTurn(MbrLngLowest))) ++MbrLngLowest;
    return MbrLngLowest == MbrLngNextWindow;
}

// The reads below this one are no longer needed by any window.
long long TStreamPipeline::Free() {
    if (MbrLngWindows == 0) return MbrLngChecked;
    if (ClaimedDone() && MbrBolStopped) return MbrLngChecked;
    if (MbrLngLowest >= MbrLngWindows) return MbrLngChecked;
    return std::min(MbrSettings.FirstReadOf(MbrLngLowest), MbrLngChecked);
}

// The windows the next batch takes: MbrLngBatch, or fewer at the end of the
// run, once every map is read, so that the last windows go to every thread
// rather than to one while the others wait. Not for a statistic that slides
// over long windows: each batch of it orders its first window from scratch,
// which costs far more than sliding on, so that shorter batches would cost
// more than the wait.
long long TStreamPipeline::Claim() const {
    const long long left = MbrLngWindows - MbrLngNextWindow;
    if (MbrLngLongBatch > 0) return std::min(MbrLngBatch, left);
    if (MbrLngChecked < MbrLngReads && left > MbrLngBatch) return MbrLngBatch;
    const long long share = (left + MbrLngThreads - 1) / MbrLngThreads;
    return std::max(1LL, std::min({MbrLngBatch, left, share}));
}

bool TStreamPipeline::CanCompute() const {
    if (MbrBolStopped || MbrLngNextWindow >= MbrLngWindows) return false;
    return MbrSettings.LastReadOf(MbrLngNextWindow + Claim() - 1) < MbrLngChecked;
}

bool TStreamPipeline::CanRead() {
    return !MbrBolReadStop && MbrLngNextRead < MbrLngReads && MbrLngNextRead < Free() + MbrLngRing;
}

void TStreamPipeline::Work() {
    TWindowWriter::TScratch scratch;
    std::unique_lock<std::mutex> lock(MbrMutex);
    while (!MbrBolQuit)
        if (!Step(lock, scratch)) MbrChange.wait(lock);
}

// Does one piece of work, if there is one: computing windows first (they
// free ring slots), else reading the next map. Called with the lock held,
// returns with it held.
bool TStreamPipeline::Step(std::unique_lock<std::mutex>& lock, TWindowWriter::TScratch& scratch) {
    {
        if (CanCompute()) {
            const long long first = MbrLngNextWindow;
            const size_t count = static_cast<size_t>(Claim());
            MbrLngNextWindow += static_cast<long long>(count);
            std::vector<TMap*> maps;
            std::vector<const std::string*> projections;
            TWindowWriter::TBatch batch;
            try {
                const long long last = first + static_cast<long long>(count) - 1;
                for (long long j = MbrSettings.FirstReadOf(first); j <= MbrSettings.LastReadOf(last); ++j) {
                    const size_t slot = static_cast<size_t>(j % MbrLngSlots);
                    maps.push_back(MbrVecSlots[slot].get());
                    projections.push_back(&MbrVecSlotProjection[slot]);
                }
                lock.unlock();
                batch = MbrWriter.Write(first, count, maps, projections, scratch);
            } catch (...) {
                batch.MbrVecFiles.clear();
                batch.MbrFailure = std::current_exception();
            }
            if (!lock.owns_lock()) lock.lock();
            if (batch.MbrFailure) {
                MbrBolStopped = true;
                const long long failed = first + static_cast<long long>(batch.MbrVecFiles.size());
                if (!MbrStopFailure || failed < MbrLngStopTurn) {
                    MbrStopFailure = batch.MbrFailure;
                    MbrLngStopTurn = failed;
                }
            }
            MbrCommitter.Take(first, count, batch);
            MbrChange.notify_all();
            return true;
        }
        if (CanRead()) {
            const long long i = MbrLngNextRead++;
            const size_t slot = static_cast<size_t>(i % MbrLngSlots);
            std::unique_ptr<TMap> map = std::move(MbrVecSlots[slot]);
            std::string projection = std::move(MbrVecSlotProjection[slot]);
            MbrVecSlotMap[slot] = -1;
            lock.unlock();
            std::exception_ptr failure;
            try {
                TMap* read = MbrReader.Read(MbrSettings.MapOfRead(i), map.get(), projection);
                if (!map) map.reset(read);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            MbrVecSlots[slot] = std::move(map);
            MbrVecSlotProjection[slot] = std::move(projection);
            if (i == 0 && !failure) Settle(MbrVecSlots[slot].get());
            MbrVecSlotMap[slot] = i;
            MbrVecSlotFailure[slot] = failure;
            if (failure) MbrBolReadStop = true;
            MbrChange.notify_all();
            return true;
        }
    }
    return false;
}

// Compares read i with the first map of every window that holds it, keeping
// the fault that comes first in the order the windows are computed (for a
// plain run, the order of a run that reads the whole series, then checks
// window after window).
void TStreamPipeline::Check(long long i, const TMap* map) {
    const TWindowCheck::TGrid grid = MbrReader.GridOf(MbrSettings.MapOfRead(i), map);
    const long long w = MbrLngWindow;
    const long long from = MbrSettings.FirstTurnOf(i);
    // Not a window that read i starts, nor a window after a fault.
    const long long to = std::min(MbrSettings.LastTurnOf(i), MbrLngFaultWindow < 0 ? i + w : MbrLngFaultWindow - 1);
    long long compared = -1;  // clipped windows share their first map
    for (long long k = from; k <= to; ++k) {
        const long long head = MbrSettings.FirstReadOf(k);
        if (head >= i) break;
        if (head == compared) continue;
        compared = head;
        const TWindowCheck::TGrid& first = MbrDeqGrids[static_cast<size_t>(head - (i - static_cast<long long>(MbrDeqGrids.size())))];
        if (const char* fault = TWindowCheck::Compare(first, MbrSettings.InputName(MbrSettings.MapOfRead(head)), grid,
                                                      MbrSettings.InputName(MbrSettings.MapOfRead(i)))) {
            MbrPtrFault = fault;
            MbrLngFaultWindow = k;
            break;
        }
    }
    MbrDeqGrids.push_back(grid);
    if (static_cast<long long>(MbrDeqGrids.size()) > w - 1) MbrDeqGrids.pop_front();
}

// Compares the projection of map i with that of the last map before it
// that has one. Maps that share a window must agree; and when every map
// before i agrees with each map it shares a window with, the last one stands
// for all of them: any earlier one shares a window with it too. The fault
// belongs to the first window that holds both maps.
void TStreamPipeline::CheckProjection(long long i, const std::string& projection) {
    const long long k = MbrSettings.FirstTurnOf(i);
    if (k <= MbrSettings.LastTurnOf(i) && MbrLngLastProjection >= MbrSettings.FirstReadOf(k) &&
        (MbrLngFaultWindow < 0 || k < MbrLngFaultWindow) && !TProjectionFile::Same(MbrStrLastProjection, projection)) {
        MbrPtrFault = TMessageStore::Keep(
            "Maps of one window have different projections: " +
            TProjectionFile::ExistingName(MbrSettings.InputName(MbrSettings.MapOfRead(MbrLngLastProjection))) +
            " and " + TProjectionFile::ExistingName(MbrSettings.InputName(MbrSettings.MapOfRead(i))) + " differ");
        MbrLngFaultWindow = k;
        MbrBolProjectionFault = true;
    }
    MbrLngLastProjection = i;
    MbrStrLastProjection = projection;
}

void TStreamPipeline::Load(const std::function<void(long long)>& announce) {
    const long long maps = MbrSettings.Maps();
    for (long long i = 0; i < MbrLngReads; ++i) {
        const size_t slot = static_cast<size_t>(i % MbrLngSlots);
        std::exception_ptr failure;
        {
            std::unique_lock<std::mutex> lock(MbrMutex);
            while (MbrVecSlotMap[slot] != i)
                if (!Step(lock, MbrScratch)) MbrChange.wait(lock);
            failure = MbrVecSlotFailure[slot];
        }
        // A map read a second time (the start of a circular series) is not
        // announced again.
        if (i < maps) announce(MbrSettings.MapOfRead(i));
        if (failure) MbrReader.Report(failure);
        // The slot stays as it is until this map is checked.
        if (MbrLngWindows > 0) Check(i, MbrVecSlots[slot].get());
        const std::string& projection = MbrVecSlotProjection[slot];
        if (MbrLngWindows > 0 && !projection.empty()) CheckProjection(i, projection);
        if (!projection.empty() && MbrLngFirstProjection < 0) {
            MbrLngFirstProjection = i;
            MbrStrFirstProjection = projection;
        } else if (!projection.empty() && MbrStrProjectionNote.empty() &&
                   !TProjectionFile::Same(projection, MbrStrFirstProjection)) {
            MbrStrProjectionNote = "korvel: the maps carry different projections (" +
                                   TProjectionFile::ExistingName(MbrSettings.InputName(MbrSettings.MapOfRead(MbrLngFirstProjection))) +
                                   " and " + TProjectionFile::ExistingName(MbrSettings.InputName(MbrSettings.MapOfRead(i))) +
                                   " differ); each output gets that of the first map of its window that has one";
        }
        {
            std::lock_guard<std::mutex> guard(MbrMutex);
            if (MbrPtrFault) MbrBolStopped = true;
            MbrLngChecked = i + 1;
        }
        MbrChange.notify_all();
    }
}

void TStreamPipeline::Wait(long long k) {
    std::unique_lock<std::mutex> lock(MbrMutex);
    const long long turn = MbrSettings.TurnOfWindow(k);
    // A window that is never computed waits until every window claimed is
    // done, so that the first failure in turn order is known.
    while (!MbrCommitter.Has(k) && !(MbrBolStopped && turn >= MbrLngNextWindow && ClaimedDone()))
        if (!Step(lock, MbrScratch)) MbrChange.wait(lock);
    if (MbrCommitter.Has(k)) return;
    // A window whose turn comes after the first that failed (the windows of a
    // circular run across its start are computed last) fails as that one did.
    if (MbrStopFailure) std::rethrow_exception(MbrStopFailure);
    throw "Unexpected error: a window was never computed";
}
