#include "driver/TBandStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/TFileError.h"

// Takes the rows of a map being read: the band's into the map, the others
// into the map's region of the file, gathered into long writes.
class TBandStore::TSink : public TARCGISFileTools::TRows {
public:
    TSink(const TBandStore& store, size_t region) : MbrStore(store), MbrLngRegion(region) {}

    long Header(long ncols, long nrows, double xll, double yll, double cellsize, double nodata) override {
        MbrGrid = TWindowCheck::TGrid{ncols, nrows, xll, yll, cellsize};
        MbrDblNoData = nodata;
        MbrVecBuffer.clear();
        // A map of another size is kept nowhere: the check of its windows
        // refuses it before any of them is computed.
        MbrBolFits = ncols == MbrStore.MbrLngCols && nrows == MbrStore.MbrLngRows;
        return MbrBolFits ? MbrStore.BandRows() : 0;
    }
    void Cells(long row, long col, const double* values, long count) override {
        if (!MbrBolFits) return;
        const unsigned long long at =
            MbrStore.InputOffset(MbrLngRegion, row) + static_cast<unsigned long long>(col) * sizeof(double);
        const size_t bytes = static_cast<size_t>(count) * sizeof(double);
        if (!MbrVecBuffer.empty() && (at != MbrLngAt + MbrVecBuffer.size() || MbrVecBuffer.size() + bytes > kBuffer))
            Flush();
        if (MbrVecBuffer.empty()) MbrLngAt = at;
        const char* data = reinterpret_cast<const char*>(values);
        MbrVecBuffer.insert(MbrVecBuffer.end(), data, data + bytes);
    }
    void Flush() {
        if (MbrVecBuffer.empty()) return;
        MbrStore.WriteAt(MbrVecBuffer.data(), MbrVecBuffer.size(), MbrLngAt);
        MbrVecBuffer.clear();
    }

    TWindowCheck::TGrid MbrGrid{0, 0, 0.0, 0.0, 0.0};
    double MbrDblNoData = -9999.0;

private:
    static const size_t kBuffer = size_t(256) << 10;
    const TBandStore& MbrStore;
    const size_t MbrLngRegion;
    bool MbrBolFits = false;
    std::vector<char> MbrVecBuffer;
    unsigned long long MbrLngAt = 0;
};

TBandStore::TBandStore(const TRunSettings& settings, long cols, long rows, long bandRows)
    : MbrLngCols(cols), MbrLngRows(rows), MbrLngBandRows(std::max(1L, bandRows)) {
    MbrLngMaps = std::max(1LL, settings.Maps());
    MbrLngFirstMap = settings.Reads() > 0 ? settings.MapOfRead(0) : 0;
    MbrVecMaps.resize(static_cast<size_t>(std::max(1LL, std::min(settings.Reads(), settings.Maps()))));
    MbrLngOutputs = InputOffset(MbrVecMaps.size(), MbrLngBandRows);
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

unsigned long long TBandStore::InputOffset(size_t region, long row) const {
    const unsigned long long below = static_cast<unsigned long long>(MbrLngRows > MbrLngBandRows ? MbrLngRows - MbrLngBandRows : 0);
    const unsigned long long line = static_cast<unsigned long long>(MbrLngCols) * sizeof(double);
    return (static_cast<unsigned long long>(region) * below + static_cast<unsigned long long>(row - MbrLngBandRows)) * line;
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

TMap* TBandStore::Parse(long long index, const std::string& name, TARCGISFileTools::TReadMode mode, TMap* map,
                        bool* lenientReads) {
    const size_t region = Region(index);
    TSink sink(*this, region);
    TMap* read = TARCGISFileTools::LoadARCGISRows(name, mode, map, sink, lenientReads);
    std::unique_ptr<TMap> fresh(read == map ? nullptr : read);
    sink.Flush();
    {
        std::lock_guard<std::mutex> guard(MbrMutex);
        TMapRecord& record = MbrVecMaps[region];
        record.MbrChrKind = 1;
        record.MbrGrid = sink.MbrGrid;
        record.MbrDblNoData = sink.MbrDblNoData;
    }
    fresh.release();
    return read;
}

void TBandStore::Missing(long long index, const TWindowCheck::TGrid& grid, double nodata) {
    std::lock_guard<std::mutex> guard(MbrMutex);
    TMapRecord& record = MbrVecMaps[Region(index)];
    record.MbrChrKind = 2;
    record.MbrGrid = grid;
    record.MbrDblNoData = nodata;
}

void TBandStore::Projection(long long index, const std::string& projection) {
    std::lock_guard<std::mutex> guard(MbrMutex);
    MbrVecMaps[Region(index)].MbrStrProjection = projection;
}

TMap* TBandStore::Load(long long index, TMap* map, std::string& projection) const {
    const TMapRecord& record = MbrVecMaps[Region(index)];
    std::unique_ptr<TMap> fresh;
    if (!map) fresh.reset(map = new TMap(record.MbrGrid.MbrDblCell));
    const long rows = BandRows();
    if (record.MbrChrKind == 2) {
        map->Init(record.MbrGrid.MbrDblCell, MbrLngCols, rows, record.MbrDblNoData);
    } else {
        map->Reshape(record.MbrGrid.MbrDblCell, MbrLngCols, rows);
        ReadAt(reinterpret_cast<char*>(map->GetRowData(0)),
               static_cast<size_t>(rows) * static_cast<size_t>(MbrLngCols) * sizeof(double),
               InputOffset(Region(index), FirstRow()));
        map->SetNoDataValue(record.MbrDblNoData);
    }
    projection = record.MbrStrProjection;
    fresh.release();
    return map;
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
}
