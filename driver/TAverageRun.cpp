#include "driver/TAverageRun.h"

#include <atomic>
#include <cerrno>
#include <thread>

#include "driver/TOutputCommitter.h"
#include "driver/TProgressLine.h"
#include "driver/TSeriesReader.h"
#include "driver/TStreamPipeline.h"
#include "driver/TWindowWriter.h"
#include "files/TProjectionFile.h"

TAverageRun::TAverageRun(const TCommandLine& settings, std::FILE* out, std::FILE* err)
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
    const long long maps = TStreamPipeline::Maps(MbrSettings);
    const long long windows = TStreamPipeline::Windows(MbrSettings);
    const long long offset = MbrSettings.OutputOffset();
    // The projection for outputs whose window has none, read before anything
    // else, so that a bad one stops the run before any file of the series is.
    const std::string projection = MbrSettings.MbrStrProjection.empty()
                                       ? std::string()
                                       : TProjectionFile::LoadProjectionFile(MbrSettings.MbrStrProjection);
    // Declared before the pipeline, whose threads hand it their outputs, so
    // that it outlives them; whatever it still holds when it goes is removed.
    TOutputCommitter committer(windows);
    TProgressLine progress(MbrPtrOut, MbrPtrErr, TProgressLine::Wanted(MbrSettings.MbrProgress, MbrPtrErr), maps,
                           windows, [&committer] { return committer.Taken(); }, &TAverageRun::Flush);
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
    // A window of 1 or less is refused as averaging refuses it, once there is
    // a window's worth of maps or the window is empty.
    if (MbrSettings.MbrIntWindow < 2 && maps - MbrSettings.MbrIntWindow >= 0)
        throw "Must have more than 2 maps to sum in TMapTools::Sum";
    if (const char* fault = pipeline.Fault()) throw fault;
    progress.Print("Saving results ");
    for (long long k = 0; k < windows; ++k) {
        pipeline.Wait(k);
        committer.Commit(k, [&](long long window) { progress.Print(MbrSettings.StepText(offset + window) + " "); });
    }
    progress.Print("\n");
    progress.Finish();
    NoteEmptyRun(maps);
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
    const long long w = MbrSettings.MbrIntWindow;
    if (maps >= w) return;
    if (MbrSettings.MbrIntStart > MbrSettings.MbrIntEnd)
        std::fprintf(MbrPtrErr, "korvel: no output written: start_num %d is above end_num %d, so the series is empty\n",
                     MbrSettings.MbrIntStart, MbrSettings.MbrIntEnd);
    else
        std::fprintf(MbrPtrErr, "korvel: no output written: the series has %lld map%s, fewer than window_size %lld\n",
                     maps, maps == 1 ? "" : "s", w);
    std::fflush(MbrPtrErr);
}
