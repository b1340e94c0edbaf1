#include "driver/TSeriesReader.h"

#include <sys/stat.h>

#include <memory>

#include "files/TARCGISFileTools.h"

namespace {

// Whether lenient reading reads the named file. Only a regular file is read
// again: a pipe would wait for a writer that has already gone.
bool LenientlyReadable(const std::string& name) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    try {
        std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(name, TARCGISFileTools::TReadMode::Lenient));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

TSeriesReader::TSeriesReader(const TCommandLine& settings, std::FILE* err) : MbrSettings(settings), MbrPtrErr(err) {}

TMap* TSeriesReader::Read(long long index, TMap* map) const {
    const std::string name = MbrSettings.InputName(MbrSettings.MbrIntStart + index);
    if (MbrSettings.MbrBolLenient)
        return TARCGISFileTools::LoadARCGISFile(name, TARCGISFileTools::TReadMode::Lenient, map);
    try {
        return TARCGISFileTools::LoadARCGISFile(name, TARCGISFileTools::TReadMode::Strict, map);
    } catch (const char* message) {
        if (LenientlyReadable(name)) throw TStrictRefusal{message, name};
        throw;
    }
}

void TSeriesReader::Report(const std::exception_ptr& failure) const {
    try {
        std::rethrow_exception(failure);
    } catch (const TStrictRefusal& refusal) {
        // The message goes to standard output as usual; the hint is one line
        // of its own on standard error.
        std::fprintf(MbrPtrErr,
                     "korvel: %s is a valid ESRI ASCII grid variant that strict reading refuses;"
                     " run with --lenient to read it\n",
                     refusal.MbrStrName.c_str());
        std::fflush(MbrPtrErr);
        throw refusal.MbrPtrMessage;
    }
}
