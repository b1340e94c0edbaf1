#include "driver/TAverageRun.h"

#include <atomic>
#include <cerrno>
#include <thread>

#include "driver/TOutputCommitter.h"
#include "driver/TSeriesReader.h"
#include "driver/TStreamPipeline.h"
#include "driver/TWindowWriter.h"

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

void TAverageRun::Print(const std::string& text) {
    errno = 0;
    std::fputs(text.c_str(), MbrPtrOut);
    Flush(MbrPtrOut);
}

void TAverageRun::Run() {
    const long long maps = MbrSettings.Maps();
    TSeriesReader reader(MbrSettings, MbrPtrErr);
    reader.Prepare();
    const TWindowWriter writer(MbrSettings);
    // Declared before the pipeline, whose threads hand it their outputs, so
    // that it outlives them; whatever it still holds when it goes is removed.
    TOutputCommitter committer(MbrSettings);
    TStreamPipeline pipeline(MbrSettings, MbrIntJobs, reader, writer, committer);

    Print("Loading map files ");
    pipeline.Load([&](long long i) { Print(MbrSettings.StepText(i) + " "); });
    for (const std::string& note : {reader.MissingNote(), pipeline.ProjectionNote()})
        if (!note.empty()) {
            std::fprintf(MbrPtrErr, "%s\n", note.c_str());
            std::fflush(MbrPtrErr);
        }
    Print("\nCalculating moving averages\n");
    // A window of 1 or less is refused as averaging refuses it (every shard
    // of such a run has read the whole series, as the run does).
    if (MbrSettings.RefusesWindow(maps))
        throw "Must have more than 2 maps to sum in TMapTools::Sum";
    if (const char* fault = pipeline.Fault()) throw fault;
    Print("Saving results ");
    for (long long k = MbrSettings.FirstWindow(); k < MbrSettings.EndWindow(); ++k) {
        pipeline.Wait(k);
        committer.Commit(k, [&](long long window) { Print(MbrSettings.StepText(MbrSettings.OutputStep(window)) + " "); });
    }
    Print("\n");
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
