// Text output of maps: the rows of values of a grid file (and the row
// formatters the writers use), and the CSV list of a map's cells.

#include "ops/TMapTools.h"

#include <ios>
#include <string>
#include <vector>

#include "ops/TGridWriter.h"
#include "ops/TMapToolsInternal.h"
#include "util/TNumberFormat.h"

using namespace TMapToolsInternal;

namespace {

// True when the stream is in its default number format, so that printf %g
// text gives what operator<< would.
bool IsPlainStream(const std::ostream& stream) {
    return stream.flags() == (std::ios_base::dec | std::ios_base::skipws) && stream.precision() == 6 &&
           stream.width() == 0;
}


void WriteToStream(void* stream, const char* data, size_t size) {
    std::ostream& out = *static_cast<std::ostream*>(stream);
    out.write(data, static_cast<std::streamsize>(size));
    out.flush();
}

}  // namespace

// Each row is flushed as it is written.
void TMapTools::WriteFlatFile(TMap* map, std::ostream& stream, char separator) {
    if (IsPlainStream(stream)) {
        std::vector<char> buffer;
        TGridWriter writer(WriteToStream, &stream, 0, buffer, 0, separator);
        writer.Rows(map);
        return;
    }
    for (long y = 0; y < map->GetYDim(); ++y) {
        for (long x = 0; x < map->GetXDim(); ++x) stream << map->GetPointVal(x, y) << separator;
        stream << '\n';
        stream.flush();
    }
}

void TMapTools::WriteCSVFile(TMap* map, std::ostream& stream) {
    const long nx = map->GetXDim();
    const long ny = map->GetYDim();
    if (nx <= 0 || ny <= 0) return;
    const TAxis* xAxis = map->GetXAxis();
    const TAxis* yAxis = map->GetYAxis();
    if (!xAxis || !yAxis) throw "Map has no axes in TMap::GetPoint (long,long)";
    for (long y = 0; y < ny; ++y) ReadRow(map, y, nx);
    const bool plain = IsPlainStream(stream);
    char line[3 * 33 + 1];
    for (long x = 0; x < nx; ++x) {
        const double cx = xAxis->GetPoint(x)->GetX();
        for (long y = 0; y < ny; ++y) {
            const double cy = yAxis->GetPoint(y)->GetY();
            const double v = map->GetRowData(y)[x];
            if (plain) {
                char* out = TNumberFormat::FormatG6(cx, line);
                *out++ = ',';
                out = TNumberFormat::FormatG6(cy, out);
                *out++ = ',';
                out = TNumberFormat::FormatG6(v, out);
                *out++ = '\n';
                stream.write(line, out - line);
            } else {
                stream << cx << ',' << cy << ',' << v << '\n';
            }
            stream.flush();
        }
    }
}
