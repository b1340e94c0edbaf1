#include "driver/TOutputCommitter.h"

TOutputCommitter::TOutputCommitter(const TRunSettings& settings)
    : MbrSettings(settings), MbrLngFirst(settings.FirstWindow()),
      MbrVecFiles(static_cast<size_t>(settings.EndWindow() - MbrLngFirst)), MbrVecProjections(MbrVecFiles.size()),
      MbrVecFailures(MbrVecFiles.size()), MbrVecDone(MbrVecFiles.size(), 0) {}

void TOutputCommitter::Take(long long first, size_t count, TWindowWriter::TBatch& batch) {
    for (size_t i = 0; i < count; ++i) {
        const size_t k = static_cast<size_t>(MbrSettings.WindowOfTurn(first + static_cast<long long>(i)) - MbrLngFirst);
        if (i < batch.MbrVecFiles.size()) {
            MbrVecFiles[k] = std::move(batch.MbrVecFiles[i]);
            MbrVecProjections[k] = std::move(batch.MbrVecProjections[i]);
        } else {
            // The failed window and the ones after it in the batch, which
            // are never made: each carries the failure, so that every
            // window claimed counts as done and frees the maps it held (the
            // commit stops at the first of them all the same).
            MbrVecFailures[k] = batch.MbrFailure;
        }
        MbrVecDone[k] = 1;
    }
    MbrLngTaken.fetch_add(static_cast<long long>(count), std::memory_order_relaxed);
}

void TOutputCommitter::Commit(long long window, const std::function<void(long long)>& announce) {
    const size_t k = static_cast<size_t>(window - MbrLngFirst);
    announce(window);
    if (MbrVecFailures[k]) std::rethrow_exception(MbrVecFailures[k]);
    // The projection first, so that the grid is never seen without it.
    std::unique_ptr<TAtomicFile> projection = std::move(MbrVecProjections[k]);
    std::unique_ptr<TAtomicFile> file = std::move(MbrVecFiles[k]);
    if (projection) projection->Commit();
    file->Commit();
}
