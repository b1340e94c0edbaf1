#include "driver/TAverageRun.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/TBandStore.h"
#include "driver/TMemoryBudget.h"
#include "driver/TOutputCommitter.h"
#include "driver/TProgressLine.h"
#include "driver/TSeriesReader.h"
#include "driver/TStreamPipeline.h"
#include "driver/TWindowWriter.h"
#include "files/TProjectionFile.h"

TAverageRun::TAverageRun(const TRunSettings& settings, std::FILE* out, std::FILE* err)
    : MbrSettings(settings), MbrPtrOut(out), MbrPtrErr(err), MbrIntJobs(settings.MbrIntJobs) {
    if (MbrIntJobs < 1) {
        const unsigned hardware = std::thread::hardware_concurrency();
        MbrIntJobs = hardware > 0 ? static_cast<int>(hardware) : 1;
    }
}

namespace {
std::atomic<int> gOutputError{0};
}

void TAverageRun::Flush(std::FILE* out) {
    if (std::fflush(out) == 0 && !std::ferror(out)) return;
    int expected = 0;
    gOutputError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
}

int TAverageRun::OutputError() { return gOutputError; }

void TAverageRun::Run() {
    const long long maps = MbrSettings.Maps();
    // The projection for outputs whose window has none, read before anything
    // else, so that a bad one stops the run before any file of the series is.
    const std::string projection = MbrSettings.MbrStrProjection.empty()
                                       ? std::string()
                                       : TProjectionFile::LoadProjectionFile(MbrSettings.MbrStrProjection);
    // The whole maps of the windows being computed, or bands of their rows
    // when those do not fit in the memory budget; known from the first
    // map's header, before any other file is read.
    {
        long cols = 0, rows = 0;
        const TSeriesReader first(MbrSettings, [](const std::string&) {});
        if (MbrSettings.Turns() > 0 && first.FirstSize(cols, rows)) {
            const TMemoryBudget budget(MbrSettings);
            const long long slots = TStreamPipeline::Slots(MbrSettings, MbrIntJobs);
            if (TMemoryBudget::NeedWhole(MbrSettings, slots, MbrIntJobs, cols, rows) > budget.Bytes()) {
                // In bands, each input keeps where its reading stands.
                const unsigned long long held = TBandStore::HeldBytes(MbrSettings);
                const long band = budget.BandRows(MbrSettings, slots, MbrIntJobs, cols, rows, held);
                // The smallest budget: bands of one row, or the whole maps
                // where those take less (small maps, many inputs).
                if (band == 0)
                    throw TMemoryBudget::TRefusal{budget.Refusal(
                        std::min(TMemoryBudget::Need(MbrSettings, slots, MbrIntJobs, cols, 1) + held,
                                 TMemoryBudget::NeedWhole(MbrSettings, slots, MbrIntJobs, cols, rows)))};
                return RunBands(cols, rows, band, projection);
            }
        }
    }
    // Declared before the pipeline, whose threads hand it their outputs, so
    // that it outlives them; whatever it still holds when it goes is removed.
    TOutputCommitter committer(MbrSettings);
    // The line counts what this run reads and writes: a shard's maps and
    // windows, or the whole series' (a map read twice, across the end of a
    // cycle, counts once, as it is announced once).
    TProgressLine progress(MbrPtrOut, MbrPtrErr, TProgressLine::Wanted(MbrSettings.MbrProgress, MbrPtrErr),
                           std::min(MbrSettings.Reads(), MbrSettings.Maps()), MbrSettings.Turns(), [&committer] { return committer.Taken(); },
                           &TAverageRun::Flush);
    TSeriesReader reader(MbrSettings, [&progress](const std::string& line) { progress.Note(line); });
    reader.Prepare();
    const TWindowWriter writer(MbrSettings, projection);
    TStreamPipeline pipeline(MbrSettings, MbrIntJobs, reader, writer, committer);

    progress.Start();
    progress.Print("Loading map files ");
    pipeline.Load([&](long long i) {
        progress.MapRead();
        progress.Print(MbrSettings.StepText(i) + " ");
    });
    for (const std::string& note : {reader.MissingNote(), pipeline.ProjectionNote(), ProjectionNote(pipeline, projection)})
        if (!note.empty()) progress.Note(note);
    progress.Print("\nCalculating moving averages\n");
    // A window of 1 or less is refused as averaging refuses it (every shard
    // of such a run has read the whole series, as the run does).
    if (MbrSettings.RefusesWindow(maps))
        throw "Must have more than 2 maps to sum in TMapTools::Sum";
    if (const char* fault = pipeline.Fault()) throw fault;
    progress.Print("Saving results ");
    for (long long k = MbrSettings.FirstWindow(); k < MbrSettings.EndWindow(); ++k) {
        pipeline.Wait(k);
        Commit(committer, progress, k);
    }
    End(progress, writer, maps);
}

// The same run in bands of rows. Each band reads the next rows of every
// file, going on where the last band stopped, and streams them through the
// ring as a run without bands streams whole maps; every band stores its
// rows of every output, and once the last is done, the outputs are written
// from them and committed in order, as ever.
//
// Standard output and the notes are those of the run without bands. That
// run stops at the first input, in series order, that fails to read: a run
// in bands may meet a later input's fault in an earlier band, so it keeps
// the earliest failure met, reads the rest of the inputs before it in the
// bands that follow (computing nothing more), and only then prints the
// maps announced up to the failing one and reports that failure.
void TAverageRun::RunBands(long cols, long rows, long bandRows, const std::string& projection) {
    const long long maps = MbrSettings.Maps();
    TBandStore bands(MbrSettings, cols, rows, bandRows);
    TOutputCommitter committer(MbrSettings);
    TProgressLine progress(MbrPtrOut, MbrPtrErr, TProgressLine::Wanted(MbrSettings.MbrProgress, MbrPtrErr),
                           std::min(MbrSettings.Reads(), MbrSettings.Maps()), MbrSettings.Turns(), [&committer] { return committer.Taken(); },
                           &TAverageRun::Flush);
    TSeriesReader reader(MbrSettings, [&progress](const std::string& line) { progress.Note(line); });
    reader.Prepare(true);
    reader.SetBands(&bands);
    reader.SetDeferReports(true);
    TWindowWriter writer(MbrSettings, projection);
    writer.SetBands(&bands);
    // The first turn whose window failed in any band, and its failure.
    long long failedTurn = MbrSettings.Turns();
    std::exception_ptr failure;
    const auto computeBand = [&](TStreamPipeline& pipeline) {
        for (long long k = MbrSettings.FirstWindow(); k < MbrSettings.EndWindow(); ++k) {
            try {
                pipeline.Wait(k);
            } catch (...) {
                const long long turn = MbrSettings.TurnOfWindow(k);
                if (turn < failedTurn) {
                    failedTurn = turn;
                    failure = std::current_exception();
                }
            }
        }
    };
    // The first read that failed in any band, and its failure; the maps the
    // first band announced; what it found of the grids and projections.
    long long failedRead = MbrSettings.Reads();
    std::exception_ptr readFailure;
    std::vector<long long> announced;
    std::vector<std::string> notes;
    const char* fault = nullptr;
    const auto readFailed = [&](long long read) {
        if (read < failedRead) {
            failedRead = read;
            readFailure = std::current_exception();
        }
    };
    progress.Start();
    progress.Print("Loading map files ");
    for (long b = 0; b < bands.Bands(); ++b) {
        bands.SetBand(b);
        if (failedRead < MbrSettings.Reads() || fault || (b > 0 && MbrSettings.RefusesWindow(maps))) {
            // Nothing more is computed: the inputs before the failing one are
            // read on, to find a failure earlier in the series.
            std::unique_ptr<TMap> map;
            std::string ignored;
            for (long long read = 0; read < failedRead; ++read) {
                try {
                    TMap* got = reader.Read(MbrSettings.MapOfRead(read), map.get(), ignored);
                    if (got != map.get()) map.reset(got);
                } catch (...) {
                    readFailed(read);
                }
            }
            continue;
        }
        TOutputCommitter band(MbrSettings);
        TStreamPipeline pipeline(MbrSettings, MbrIntJobs, reader, writer, band);
        try {
            pipeline.Load([&](long long i) {
                if (b > 0) return;
                progress.MapRead();
                announced.push_back(i);
            });
        } catch (...) {
            readFailed(pipeline.Checked());
            continue;
        }
        if (b == 0) {
            fault = pipeline.Fault();
            for (const std::string& note : {reader.MissingNote(), pipeline.ProjectionNote(), ProjectionNote(pipeline, projection)})
                if (!note.empty()) notes.push_back(note);
            if (fault || MbrSettings.RefusesWindow(maps)) continue;
        }
        computeBand(pipeline);
    }
    // The announcements up to the failing map, as the run without bands
    // makes them.
    for (size_t i = 0; i < announced.size() && static_cast<long long>(i) <= failedRead; ++i)
        progress.Print(MbrSettings.StepText(announced[i]) + " ");
    if (readFailure) {
        reader.SetDeferReports(false);
        reader.Report(readFailure);
    }
    for (const std::string& note : notes) progress.Note(note);
    progress.Print("\nCalculating moving averages\n");
    if (MbrSettings.RefusesWindow(maps)) throw "Must have more than 2 maps to sum in TMapTools::Sum";
    if (fault) throw fault;
    progress.Print("Saving results ");

    // The outputs, a turn at a time on every thread, committed in window
    // order by this one, which formats too while it waits.
    std::mutex mutex;
    std::condition_variable change;
    long long next = 0, claimed = 0, done = 0;
    long long stopTurn = failedTurn;
    std::exception_ptr stopFailure = failure;
    bool quit = false;
    // Formats one turn if one is left; called and returning with the lock held.
    const auto step = [&](std::unique_lock<std::mutex>& lock, TWindowWriter::TScratch& scratch) {
        if (next > stopTurn || next >= MbrSettings.Turns()) return false;
        const long long turn = next++;
        ++claimed;
        TWindowWriter::TBatch batch;
        if (turn == failedTurn && failure) {
            batch.MbrFailure = failure;
        } else {
            lock.unlock();
            batch = writer.Format(turn, scratch);
            lock.lock();
        }
        if (batch.MbrFailure && turn < stopTurn) {
            stopTurn = turn;
            stopFailure = batch.MbrFailure;
        }
        committer.Take(turn, 1, batch);
        ++done;
        change.notify_all();
        return true;
    };
    std::vector<std::thread> threads;
    const auto stopThreads = [&] {
        {
            std::lock_guard<std::mutex> guard(mutex);
            quit = true;
        }
        change.notify_all();
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    };
    struct TJoin {
        const std::function<void()> MbrFncStop;
        ~TJoin() { MbrFncStop(); }
    } join{stopThreads};
    try {
        for (int t = 1; t < MbrIntJobs && t < MbrSettings.Turns(); ++t)
            threads.emplace_back([&] {
                TWindowWriter::TScratch scratch;
                std::unique_lock<std::mutex> lock(mutex);
                while (!quit)
                    if (!step(lock, scratch)) change.wait(lock);
            });
    } catch (const std::system_error&) {
    }
    TWindowWriter::TScratch scratch;
    for (long long k = MbrSettings.FirstWindow(); k < MbrSettings.EndWindow(); ++k) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            const long long turn = MbrSettings.TurnOfWindow(k);
            while (!committer.Has(k)) {
                // A window after the first that failed is never made.
                if (turn > stopTurn && claimed == done && (next > stopTurn || next >= MbrSettings.Turns())) {
                    if (stopFailure) std::rethrow_exception(stopFailure);
                    throw "Unexpected error: a window was never computed";
                }
                if (!step(lock, scratch)) change.wait(lock);
            }
        }
        Commit(committer, progress, k);
    }
    End(progress, writer, maps);
}

// Commits window k's output, naming its number on standard output.
void TAverageRun::Commit(TOutputCommitter& committer, TProgressLine& progress, long long k) const {
    committer.Commit(
        k, [&](long long window) { progress.Print(MbrSettings.StepText(MbrSettings.OutputStep(window)) + " "); });
}

// The end of a run that committed its outputs: the progress line's, and the
// notes on what it wrote.
void TAverageRun::End(TProgressLine& progress, const TWindowWriter& writer, long long maps) const {
    progress.Print("\n");
    progress.Finish();
    NoteEmptyRun(maps);
    NoteCollisions(writer);
}

// Data that reads back as no-data is lost to whoever reads the outputs: the
// run says so once, with the first output that has such cells.
void TAverageRun::NoteCollisions(const TWindowWriter& writer) const {
    const long long count = writer.Collisions();
    if (count == 0) return;
    const std::string value = MbrSettings.MbrStrNoData.empty() ? "-9999" : MbrSettings.MbrStrNoData;
    std::fprintf(MbrPtrErr,
                 "korvel: %lld data cell%s equal%s the no-data value %s that the outputs declare and read%s back as "
                 "no data (the first in %s); --nodata=VALUE declares another\n",
                 count, count == 1 ? "" : "s", count == 1 ? "s" : "", value.c_str(), count == 1 ? "s" : "",
                 MbrSettings.OutputName(writer.FirstCollision()).c_str());
    std::fflush(MbrPtrErr);
}

// With --projection, when the inputs carry a projection of their own that
// differs from the file's: the outputs of their windows keep it.
std::string TAverageRun::ProjectionNote(const TStreamPipeline& pipeline, const std::string& projection) const {
    const long long first = pipeline.FirstProjectionMap();
    if (projection.empty() || first < 0 || TProjectionFile::Same(pipeline.FirstProjection(), projection))
        return std::string();
    return "korvel: " + TProjectionFile::ExistingName(MbrSettings.InputName(first)) + " differs from --projection " +
           MbrSettings.MbrStrProjection + "; outputs whose window has a projection file keep that one";
}

// A run that writes nothing is no error, but it is rarely what was meant.
void TAverageRun::NoteEmptyRun(long long maps) const {
    const long long w = MbrSettings.WindowSize();
    if (maps >= w || MbrSettings.Windows() > 0) {
        // A shard of a run with fewer windows than shards may get none.
        if (MbrSettings.Windows() > 0 && MbrSettings.Turns() == 0) {
            const long long windows = MbrSettings.Windows(), shards = MbrSettings.MbrLngShards;
            std::fprintf(MbrPtrErr,
                         "korvel: no output written: shard %lld/%lld has no window, as the series has %lld window%s"
                         " for %lld shards\n",
                         MbrSettings.MbrLngShard, shards, windows, windows == 1 ? "" : "s", shards);
            std::fflush(MbrPtrErr);
        }
        return;
    }
    if (MbrSettings.MbrIntStart > MbrSettings.MbrIntEnd)
        std::fprintf(MbrPtrErr, "korvel: no output written: start_num %d is above end_num %d, so the series is empty\n",
                     MbrSettings.MbrIntStart, MbrSettings.MbrIntEnd);
    else
        std::fprintf(MbrPtrErr, "korvel: no output written: the series has %lld map%s, fewer than window_size %lld\n",
                     maps, maps == 1 ? "" : "s", w);
    std::fflush(MbrPtrErr);
}
