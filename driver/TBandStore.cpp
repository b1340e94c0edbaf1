#include "driver/TBandStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/TFileError.h"
#include "files/TGzipReader.h"

TBandStore::TBandStore(const TRunSettings& settings, long cols, long rows, long bandRows)
    : MbrLngCols(cols), MbrLngRows(rows), MbrLngBandRows(std::max(1L, bandRows)) {
    MbrLngMaps = std::max(1LL, settings.Maps());
    MbrLngFirstMap = settings.Reads() > 0 ? settings.MapOfRead(0) : 0;
    MbrVecMaps.resize(static_cast<size_t>(std::max(1LL, std::min(settings.Reads(), settings.Maps()))));
    for (long long read = 0; read < settings.Reads(); ++read) ++MbrVecMaps[Region(settings.MapOfRead(read))].MbrIntReads;
    MbrLngOutputs = 0;
    // Beside the outputs, on the disk that is to hold them, rather than in
    // a /tmp that may be memory. Where the outputs' folder takes no file
    // (it does not exist, it is read-only), in $TMPDIR or /tmp: the run then
    // fails at its first output as it would without bands.
    const std::string output = settings.OutputName(settings.FirstWindow());
    const size_t slash = output.rfind('/');
    const char* tmp = std::getenv("TMPDIR");
    const std::string folders[] = {slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash),
                                   tmp && *tmp ? tmp : "/tmp", "/tmp"};
    int error = 0;
    for (const std::string& folder : folders) {
        const std::string name = folder + "/.korvel-bands";
#ifdef O_TMPFILE
        MbrIntFd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        if (MbrIntFd < 0) {
            std::string pattern = name + ".XXXXXX";
            MbrIntFd = ::mkostemp(&pattern[0], O_CLOEXEC);
            if (MbrIntFd >= 0) ::unlink(pattern.c_str());
        }
        if (MbrIntFd >= 0) {
            MbrStrName = name;
            return;
        }
        if (MbrStrName.empty()) {
            MbrStrName = name;
            error = errno;
        }
    }
    throw TFileError("Unable to open file ", MbrStrName, error);
}

TBandStore::~TBandStore() {
    if (MbrIntFd >= 0) ::close(MbrIntFd);
}

size_t TBandStore::Region(long long index) const {
    return static_cast<size_t>(((index - MbrLngFirstMap) % MbrLngMaps + MbrLngMaps) % MbrLngMaps) % MbrVecMaps.size();
}

void TBandStore::WriteAt(const char* data, size_t size, unsigned long long at) const {
    while (size > 0) {
        const ssize_t done = ::pwrite(MbrIntFd, data, size, static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) throw TFileError("Unable to write file ", MbrStrName, done < 0 ? errno : ENOSPC);
        data += done;
        size -= static_cast<size_t>(done);
        at += static_cast<unsigned long long>(done);
    }
}

void TBandStore::ReadAt(char* data, size_t size, unsigned long long at) const {
    while (size > 0) {
        const ssize_t done = ::pread(MbrIntFd, data, size, static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) throw TFileError("Unable to read file ", MbrStrName, done < 0 ? errno : EIO);
        data += done;
        size -= static_cast<size_t>(done);
        at += static_cast<unsigned long long>(done);
    }
}

void TBandStore::SetBand(long band) {
    MbrLngBand = band;
    for (TMapRecord& record : MbrVecMaps)
        if (record.MbrPtrNext) record.MbrPtrStart = std::move(record.MbrPtrNext);
}

TMap* TBandStore::Parse(long long index, const std::string& name, TARCGISFileTools::TReadMode mode, TMap* map,
                        bool* lenientReads) {
    TMapRecord& record = MbrVecMaps[Region(index)];
    if (MbrLngBand == 0) {
        std::unique_ptr<TGridBand> state(new TGridBand);
        TMap* read = TARCGISFileTools::ReadFirstBand(name, mode, map, BandRows(), lenientReads, *state);
        std::lock_guard<std::mutex> guard(MbrMutex);
        record.MbrChrKind = 1;
        record.MbrGrid = TWindowCheck::TGrid{state->Cols(), state->Rows(), state->Xll(), state->Yll(), state->Cell()};
        record.MbrDblNoData = state->NoData();
        // A map read twice in a band reads the same rows twice.
        if (!record.MbrPtrNext) record.MbrPtrNext = std::move(state);
        return read;
    }
    std::unique_ptr<TGridBand> state;
    {
        std::lock_guard<std::mutex> guard(MbrMutex);
        if (record.MbrIntReads > 1) state.reset(record.MbrPtrStart ? record.MbrPtrStart->Clone() : nullptr);
        else state = std::move(record.MbrPtrStart);
    }
    // A stream cannot be read twice, in bands or not.
    if (!state) throw TFileError("Unable to read file ", name, EIO);
    // The band's rows; a file of other rows than the maps' (which the checks
    // refuse) is read to its own end in the last band, so that the faults in
    // it are met as when it is read whole.
    long rows = state->Rows() - state->NextRow();
    if (MbrLngBand + 1 < Bands() && rows > BandRows()) rows = BandRows();
    TMap* read;
    if (rows > 0) {
        read = TARCGISFileTools::ReadNextBand(*state, map, rows, lenientReads);
    } else {
        std::unique_ptr<TMap> fresh;
        if (!map) fresh.reset(map = new TMap(state->Cell()));
        map->Init(state->Cell(), state->Cols(), BandRows(), state->NoData());
        fresh.release();
        read = map;
    }
    std::lock_guard<std::mutex> guard(MbrMutex);
    if (!record.MbrPtrNext) record.MbrPtrNext = std::move(state);
    return read;
}

void TBandStore::Missing(long long index, const TWindowCheck::TGrid& grid, double nodata) {
    std::lock_guard<std::mutex> guard(MbrMutex);
    TMapRecord& record = MbrVecMaps[Region(index)];
    record.MbrChrKind = 2;
    record.MbrGrid = grid;
    record.MbrDblNoData = nodata;
}

bool TBandStore::IsMissing(long long index) const {
    std::lock_guard<std::mutex> guard(MbrMutex);
    return MbrVecMaps[Region(index)].MbrChrKind == 2;
}

void TBandStore::Projection(long long index, const std::string& projection) {
    std::lock_guard<std::mutex> guard(MbrMutex);
    MbrVecMaps[Region(index)].MbrStrProjection = projection;
}

TMap* TBandStore::LoadMissing(long long index, TMap* map) const {
    const TMapRecord& record = MbrVecMaps[Region(index)];
    std::unique_ptr<TMap> fresh;
    if (!map) fresh.reset(map = new TMap(record.MbrGrid.MbrDblCell));
    map->Init(record.MbrGrid.MbrDblCell, MbrLngCols, BandRows(), record.MbrDblNoData);
    fresh.release();
    return map;
}

unsigned long long TBandStore::HeldBytes(const TRunSettings& settings) {
    // A gzip file or a stream keeps its decompressor and some text between
    // bands; a plain file where it stands. Told by their first bytes.
    unsigned long long bytes = 0;
    const long long reads = settings.Reads(), maps = std::min(reads, settings.Maps());
    for (long long read = 0; read < reads; ++read) {
        const std::string name = settings.InputName(settings.MapOfRead(read));
        bool small = false;
        struct stat info;
        if (::stat(name.c_str(), &info) != 0) {
            small = true;
        } else if (S_ISREG(info.st_mode)) {
            const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            small = fd < 0 || !TGzipReader::IsGzip(fd);
            if (fd >= 0) ::close(fd);
        }
        // A map read again in a band (a circular series) reads from a copy.
        const unsigned long long one = small ? sizeof(TGridBand) + name.size() + 64 : TGridBand::MostHeldBytes();
        bytes += read < maps ? one : 2 * one;
    }
    return bytes;
}

TWindowCheck::TGrid TBandStore::Grid(long long index) const {
    std::lock_guard<std::mutex> guard(MbrMutex);
    return MbrVecMaps[Region(index)].MbrGrid;
}

const std::string& TBandStore::ProjectionOf(long long index) const { return MbrVecMaps[Region(index)].MbrStrProjection; }

void TBandStore::StoreRows(long long turn, long row, long rows, const double* values) const {
    const unsigned long long line = static_cast<unsigned long long>(MbrLngCols) * sizeof(double);
    const unsigned long long at =
        MbrLngOutputs + (static_cast<unsigned long long>(turn) * static_cast<unsigned long long>(MbrLngRows) +
                         static_cast<unsigned long long>(row)) * line;
    WriteAt(reinterpret_cast<const char*>(values), static_cast<size_t>(rows) * line, at);
}

void TBandStore::LoadRows(long long turn, long row, long rows, double* values) const {
    const unsigned long long line = static_cast<unsigned long long>(MbrLngCols) * sizeof(double);
    const unsigned long long at =
        MbrLngOutputs + (static_cast<unsigned long long>(turn) * static_cast<unsigned long long>(MbrLngRows) +
                         static_cast<unsigned long long>(row)) * line;
    ReadAt(reinterpret_cast<char*>(values), static_cast<size_t>(rows) * line, at);
    // Each output's rows are read once, as the output is written: their room
    // on the disk goes back to it at once (where the file system can make a
    // hole), so that the store shrinks as the outputs grow, and the run takes
    // about the disk of its outputs, as without bands.
#ifdef FALLOC_FL_PUNCH_HOLE
    (void)::fallocate(MbrIntFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                      static_cast<off_t>(static_cast<unsigned long long>(rows) * line));
#endif
}
