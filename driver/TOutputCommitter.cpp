#include "driver/TOutputCommitter.h"

TOutputCommitter::TOutputCommitter(long long windows)
    : MbrVecFiles(static_cast<size_t>(windows)), MbrVecFailures(static_cast<size_t>(windows)),
      MbrVecDone(static_cast<size_t>(windows), 0) {}

void TOutputCommitter::Take(long long first, size_t count, TWindowWriter::TBatch& batch) {
    for (size_t i = 0; i < count; ++i) {
        const size_t k = static_cast<size_t>(first) + i;
        if (i < batch.MbrVecFiles.size()) {
            MbrVecFiles[k] = std::move(batch.MbrVecFiles[i]);
        } else {
            // The failed window; the ones after it are never made.
            MbrVecFailures[k] = batch.MbrFailure;
            MbrVecDone[k] = 1;
            return;
        }
        MbrVecDone[k] = 1;
    }
}

void TOutputCommitter::Commit(long long window, const std::function<void(long long)>& announce) {
    const size_t k = static_cast<size_t>(window);
    announce(window);
    if (MbrVecFailures[k]) std::rethrow_exception(MbrVecFailures[k]);
    std::unique_ptr<TAtomicFile> file = std::move(MbrVecFiles[k]);
    file->Commit();
}
