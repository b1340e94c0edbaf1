// Text output of maps: the rows of values of a grid file (and the row
// formatters the writers use), and the CSV list of a map's cells.

#include "ops/TMapTools.h"

#include <ios>
#include <string>
#include <vector>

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

}  // namespace

void TMapTools::FormatRow(TMap* map, long LngY, char separator, std::string& text) {
    if (LngY < 0 || LngY >= map->GetYDim()) throw "Y-ordinate is out of range in TMap::GetPointVal";
    if (map->GetRowLength(LngY) < map->GetXDim()) throw "X-ordinate is out of range in TMap::GetPointVal";
    FormatValues(map->GetRowData(LngY), map->GetXDim(), separator, text);
}

char* TMapTools::FormatValues(const double* values, long count, char separator, char* out) {
    out = TNumberFormat::FormatG6List(values, count, separator, out);
    *out++ = '\n';
    return out;
}

char* TMapTools::FormatValues(const double* values, long count, char separator, int digits, char* out) {
    out = TNumberFormat::FormatGList(values, count, digits, separator, out);
    *out++ = '\n';
    return out;
}

void TMapTools::FormatValues(const double* values, long count, char separator, std::string& text) {
    // Formatted in a reused buffer and appended, rather than into a string
    // grown (and zero-filled) by the room the worst case needs.
    thread_local std::vector<char> stage;
    const size_t room = static_cast<size_t>(count) * 33 + 1;
    if (stage.size() < room) stage.resize(room);
    const char* end = FormatValues(values, count, separator, stage.data());
    text.append(stage.data(), static_cast<size_t>(end - stage.data()));
}

void TMapTools::WriteFlatFile(TMap* map, std::ostream& stream, char separator) {
    const bool plain = IsPlainStream(stream);
    std::string text;
    for (long y = 0; y < map->GetYDim(); ++y) {
        if (plain) {
            text.clear();
            FormatRow(map, y, separator, text);
            stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        } else {
            for (long x = 0; x < map->GetXDim(); ++x) stream << map->GetPointVal(x, y) << separator;
            stream << '\n';
        }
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
