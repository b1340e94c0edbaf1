#include "files/TARCGISFileTools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "files/TFileError.h"
#include "files/TFileIO.h"
#include "files/TGridBand.h"
#include "files/TGzipReader.h"
#include "files/TMappedWindow.h"
#include "ops/TGridWriter.h"
#include "ops/TMapTools.h"
#include "util/TMessageStore.h"
#include "util/TNumberFormat.h"
#include "util/TNumberParse.h"

// The cells that a grid read from compressed data or a stream gets at once;
// a larger one grows as its values arrive. The fuzz build makes it tiny, so
// that the fuzzers take the growing path too.
#ifndef KORVEL_STAGE_CELLS
#define KORVEL_STAGE_CELLS (1ull << 20)
#endif

namespace {

const char* const kEndOfFile = "Unexpected end of file found in TARCGISFileTools::LoadARCGISFile";

const unsigned long long kStageCells = KORVEL_STAGE_CELLS;

inline bool IsSpace(char c) { return TNumberParse::IsSpace(c); }

// The header is read the way a formatted input stream reads it: a value that
// is not a number of its kind fails the stream, so every later read comes back
// empty, and a value read only in part leaves the rest as the next word.
class THeaderReader {
public:
    THeaderReader(const char* p, const char* end) : MbrPtrPos(p), MbrPtrEnd(end) {}

    std::string Word() {
        if (MbrBolFailed) return std::string();
        SkipSpace();
        const char* start = MbrPtrPos;
        while (MbrPtrPos < MbrPtrEnd && !IsSpace(*MbrPtrPos)) ++MbrPtrPos;
        if (start == MbrPtrPos) MbrBolFailed = true;
        return std::string(start, MbrPtrPos);
    }

    long Long() {
        if (MbrBolFailed) return 0;
        SkipSpace();
        const char* p = MbrPtrPos;
        if (p < MbrPtrEnd && *p == '+') ++p;
        long value = 0;
        const std::from_chars_result r = std::from_chars(p, MbrPtrEnd, value);
        if (r.ec != std::errc() || (p != MbrPtrPos && *p == '-')) {
            MbrBolFailed = true;
            return 0;
        }
        MbrPtrPos = r.ptr;
        return value;
    }

    double Double() {
        if (MbrBolFailed) return 0.0;
        SkipSpace();
        double value = 0.0;
        const char* stop = TNumberParse::ParseDecimal(MbrPtrPos, MbrPtrEnd, value);
        if (!stop) {
            MbrBolFailed = true;
            return 0.0;
        }
        MbrPtrPos = stop;
        return value;
    }

    void SkipSpace() {
        while (MbrPtrPos < MbrPtrEnd && IsSpace(*MbrPtrPos)) ++MbrPtrPos;
    }
    const char* Position() const { return MbrPtrPos; }

private:
    const char* MbrPtrPos;
    const char* MbrPtrEnd;
    bool MbrBolFailed = false;
};

// The token at `token` in single quotes, cut after 40 bytes; control
// characters in it (NUL bytes, escape sequences of binary junk) are shown as
// \xHH, so that a message stays one whole line of text.
std::string Quoted(const char* token, const char* end) {
    const char* stop = token;
    while (stop < end && !IsSpace(*stop) && stop - token < 40) ++stop;
    std::string text = "'";
    for (const char* c = token; c < stop; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte != 0x7F) {
            text += *c;
            continue;
        }
        static const char kHex[] = "0123456789ABCDEF";
        text += "\\x";
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    if (stop < end && !IsSpace(*stop)) text += "...";
    return text + "'";
}

[[noreturn]] void BadToken(const char* what, const char* token, const char* end, long row, long column) {
    std::string message = "File format error: invalid ";
    message += what;
    message += " " + Quoted(token, end);
    if (row > 0) message += " at row " + std::to_string(row) + ", column " + std::to_string(column);
    throw TMessageStore::Keep(message);
}

[[noreturn]] void HeaderFault(const std::string& what) { throw TMessageStore::Keep("File format error: " + what); }

// The longest word a grid file may hold. No header word or number comes near
// it; a longer one is binary data or a device (/dev/zero), and refusing it at
// once keeps the reader from buffering it until memory runs out.
const long kLongestWord = 4096;

[[noreturn]] void LongWord(const char* token, const char* end, long row, long column) {
    std::string message = "File format error: word longer than " + std::to_string(kLongestWord) + " bytes " +
                          Quoted(token, end);
    if (row > 0) message += " at row " + std::to_string(row) + ", column " + std::to_string(column);
    throw TMessageStore::Keep(message);
}

// Refuses a word longer than kLongestWord among the words a header may take
// (the body's words are measured as they are read).
void CheckHeaderWords(const char* p, const char* end, int words) {
    for (int i = 0; i < words; ++i) {
        while (p < end && IsSpace(*p)) ++p;
        if (p == end) return;
        const char* word = p;
        while (p < end && !IsSpace(*p)) ++p;
        if (p - word > kLongestWord) LongWord(word, end, 0, 0);
    }
}

// What a header declares, in the reader's terms: the lower-left corner of the
// grid, the no-data value (-9999 unless declared) and where the body starts.
struct TGridHeader {
    long MbrLngCols = 0;
    long MbrLngRows = 0;
    double MbrDblXll = 0.0;
    double MbrDblYll = 0.0;
    double MbrDblCellSize = 0.0;
    double MbrDblNoData = -9999.0;
    const char* MbrPtrBody = nullptr;
    // Every value of the header is a whole word: lenient reading takes the
    // header as it is, with the same values (a value run into the next tag,
    // "xllcorner 0yllcorner 0", is not).
    bool MbrBolWhole = true;
};

// Strict reading: the six tags in their order, spelt exactly.
TGridHeader ReadStrictHeader(const char* begin, const char* end) {
    TGridHeader grid;
    THeaderReader header(begin, end);
    auto whole = [&] {
        grid.MbrBolWhole = grid.MbrBolWhole && (header.Position() == end || IsSpace(*header.Position()));
    };
    std::string tag = header.Word();
    grid.MbrLngCols = header.Long();
    whole();
    if (tag != "ncols") throw "File format error: expected to find ncols tag";
    tag = header.Word();
    grid.MbrLngRows = header.Long();
    whole();
    if (tag != "nrows") throw "File format error: expectd to find nrows tag";
    tag = header.Word();
    grid.MbrDblXll = header.Double();
    whole();
    if (tag != "xllcorner") throw "File format error: expected to find xllcorner tag";
    tag = header.Word();
    grid.MbrDblYll = header.Double();
    whole();
    if (tag != "yllcorner") throw "File format error: expected to find yllcorner tag";
    tag = header.Word();
    grid.MbrDblCellSize = header.Double();
    whole();
    if (tag != "cellsize") throw "File format error: expected to find cellsize tag";
    tag = header.Word();
    if (tag != "NODATA_value" && tag != "nodata_value") throw "File format error: expected to find NODATA_value tag";

    header.SkipSpace();
    const char* p = header.Position();
    const char* stop = TNumberParse::ParseDecimal(p, end, grid.MbrDblNoData);
    if (p == end) throw kEndOfFile;
    if (!stop || (stop < end && !IsSpace(*stop))) BadToken("NODATA_value", p, end, 0, 0);
    grid.MbrPtrBody = stop;
    return grid;
}

// ---- Lenient reading ----

inline const char* TokenEnd(const char* p, const char* end) {
    while (p < end && !IsSpace(*p)) ++p;
    return p;
}

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One whole number token: whatever strict reading takes, or a variant.
// Returns the end of the token, or null.
const char* ParseLenientNumber(const char* p, const char* end, double& value) {
    const char* stop = TNumberParse::ParseDecimal(p, end, value);
    if (stop && (stop == end || IsSpace(*stop))) return stop;
    return TNumberParse::ParseVariant(p, end, value);
}

// A count (ncols, nrows): a whole number, written as an integer ("4", "+4")
// or as a number without a fraction ("4.0", "4e0"). Returns the end of the
// token, or null.
const char* ParseCount(const char* p, const char* end, long& count) {
    const char* digits = p < end && *p == '+' ? p + 1 : p;
    const std::from_chars_result r = std::from_chars(digits, end, count);
    if (r.ec == std::errc() && (digits == p || *digits != '-') && (r.ptr == end || IsSpace(*r.ptr))) return r.ptr;
    double value = 0.0;
    const char* stop = ParseLenientNumber(p, end, value);
    if (!stop || !(value == std::trunc(value)) || !(std::fabs(value) < 9.0e18)) return nullptr;
    count = static_cast<long>(value);
    return stop;
}

enum TKey { kNCols, kNRows, kXllCorner, kXllCenter, kYllCorner, kYllCenter, kCellSize, kDx, kDy, kNoData, kKeyCount };
const char* const kKeyNames[kKeyCount] = {"ncols",     "nrows",    "xllcorner", "xllcenter", "yllcorner",
                                          "yllcenter", "cellsize", "dx",        "dy",        "NODATA_value"};

// The header keyword that [p, stop) spells, letter case aside; kKeyCount for
// any other word.
int KeyOf(const char* p, const char* stop) {
    for (int key = 0; key < kKeyCount; ++key) {
        const char* name = kKeyNames[key];
        const char* q = p;
        while (q < stop && *name && Lower(*q) == Lower(*name)) ++q, ++name;
        if (q == stop && !*name) return key;
    }
    return kKeyCount;
}

// Which of the two registrations of an axis the header declares: exactly one.
int Registration(const bool* seen, int corner, int center) {
    if (seen[corner] && seen[center])
        HeaderFault(std::string("both ") + kKeyNames[corner] + " and " + kKeyNames[center] + " tags");
    if (!seen[corner] && !seen[center])
        HeaderFault(std::string("missing ") + kKeyNames[corner] + " or " + kKeyNames[center] + " tag");
    return seen[corner] ? corner : center;
}

// Lenient reading: keywords in any letter case and order, each at most once,
// up to the first word that is not one.
TGridHeader ReadLenientHeader(const char* begin, const char* end) {
    bool seen[kKeyCount] = {};
    double values[kKeyCount] = {};
    const char* tokens[kKeyCount] = {};
    long counts[2] = {0, 0};
    const char* p = begin;
    // Editors on Windows start a UTF-8 text with a byte order mark.
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    for (;;) {
        while (p < end && IsSpace(*p)) ++p;
        const char* stop = TokenEnd(p, end);
        const int key = KeyOf(p, stop);
        if (key == kKeyCount) break;
        if (seen[key]) HeaderFault(std::string("repeated ") + kKeyNames[key] + " tag");
        seen[key] = true;
        p = stop;
        while (p < end && IsSpace(*p)) ++p;
        if (p == end) throw kEndOfFile;
        tokens[key] = p;
        if (key == kNCols || key == kNRows) stop = ParseCount(p, end, counts[key]);
        else stop = ParseLenientNumber(p, end, values[key]);
        // Only the no-data value may be nan.
        if (!stop || (key != kNoData && std::isnan(values[key]))) BadToken(kKeyNames[key], p, end, 0, 0);
        p = stop;
    }

    TGridHeader grid;
    if (!seen[kNCols]) HeaderFault("missing ncols tag");
    if (!seen[kNRows]) HeaderFault("missing nrows tag");
    const int x = Registration(seen, kXllCorner, kXllCenter);
    const int y = Registration(seen, kYllCorner, kYllCenter);
    if (seen[kCellSize]) {
        if (seen[kDx] || seen[kDy]) HeaderFault(std::string("both cellsize and ") + (seen[kDx] ? "dx" : "dy") + " tags");
        grid.MbrDblCellSize = values[kCellSize];
    } else if (seen[kDx] && seen[kDy]) {
        if (values[kDx] != values[kDy])
            HeaderFault("dx " + Quoted(tokens[kDx], end) + " and dy " + Quoted(tokens[kDy], end) +
                        " differ, but cells must be square");
        grid.MbrDblCellSize = values[kDx];
    } else if (seen[kDx] || seen[kDy]) {
        HeaderFault(seen[kDx] ? "dx tag without dy tag" : "dy tag without dx tag");
    } else {
        HeaderFault("missing cellsize tag (or dx and dy tags)");
    }
    grid.MbrLngCols = counts[kNCols];
    grid.MbrLngRows = counts[kNRows];
    // A centre lies half a cell inside the corner.
    grid.MbrDblXll = x == kXllCorner ? values[x] : values[x] - grid.MbrDblCellSize / 2;
    grid.MbrDblYll = y == kYllCorner ? values[y] : values[y] - grid.MbrDblCellSize / 2;
    if (seen[kNoData]) grid.MbrDblNoData = values[kNoData];
    grid.MbrPtrBody = p;
    return grid;
}

// Strict reading's refusal of the body value at p, in row r and column k
// (from 0). With `refusal`, a variant number is read into `value` and the
// refusal kept in *refusal when it is the first, so that reading goes on
// as lenient reading would: the end of the value is returned. Kept out of
// the body loop, which it would slow down.
[[gnu::noinline, gnu::cold]] const char* Refuse(const char* p, const char* end, long r, long k, double& value,
                                                const char** refusal) {
    if (!refusal) BadToken("value", p, end, r + 1, k + 1);
    // A word that is no variant ends lenient reading too.
    const char* next = TNumberParse::ParseVariant(p, end, value);
    if (!next) BadToken("value", p, end, r + 1, k + 1);
    if (!*refusal) {
        try {
            BadToken("value", p, end, r + 1, k + 1);
        } catch (const char* message) {
            *refusal = message;
        }
    }
    return next;
}

// Reads the values of cells [k0, k1) of row r into row[k0..k1), going on in
// the source as the window [p, end) runs out. Runs of plain numbers go a
// block at a time; a number that the block reader leaves (at the end of a
// window, or not a plain number) one at a time. With `readOn`, strict
// reading keeps its refusal of a variant number and reads on (Refuse).
template <bool kLenient, class TSource>
inline void ParseCells(TSource& source, const char*& p, const char*& end, double* row, long r, long k0, long k1,
                       double nodata, const char** readOn) {
    for (long k = k0 + TNumberParse::ParseList(p, end, row + k0, k1 - k0); k < k1;
         k += 1 + TNumberParse::ParseList(p, end, row + k + 1, k1 - k - 1)) {
        for (;;) {
            while (p < end && IsSpace(*p)) ++p;
            if (p < end) break;
            if (!source.More(p, end)) throw kEndOfFile;
        }
        const char* next = TNumberParse::ParseDecimal(p, end, row[k]);
        if (next && next - p > kLongestWord) LongWord(p, end, r + 1, k + 1);
        if (!next || (next < end && !IsSpace(*next))) {
            if (TokenEnd(p, end) - p > kLongestWord) LongWord(p, end, r + 1, k + 1);
            if constexpr (kLenient) {
                next = TNumberParse::ParseVariant(p, end, row[k]);
                if (!next) BadToken("value", p, end, r + 1, k + 1);
                if (std::isnan(row[k])) row[k] = nodata;
            } else {
                next = Refuse(p, end, r, k, row[k], readOn);
            }
        }
        p = next;
    }
}

// Checks the header, reads the body and places the map. Lenient reading
// also takes the variant numbers in the body, and stores a NaN cell as the
// no-data value, so that it holds no data whatever value the header declares.
//
// With `lenientReads`, strict reading that meets a variant number in a body
// whose header lenient reading takes as it is keeps its format error in
// *refusal and reads on as lenient reading would; it throws the error at the
// end all the same, with *lenientReads true. Whatever stops it before (the
// caller then throws *refusal) stops lenient reading too.
template <bool kLenient, class TSource>
TMap* BuildMap(const TGridHeader& header, TSource& source, const char* end, TMap* reuse,
               bool* lenientReads = nullptr, const char** refusal = nullptr, TARCGISFileTools::TRows* rows = nullptr,
               TGridBand* band = nullptr) {
    const long ncols = header.MbrLngCols;
    const long nrows = header.MbrLngRows;
    const double cellsize = header.MbrDblCellSize;
    const double nodata = header.MbrDblNoData;
    const double xll = header.MbrDblXll;
    const double yll = header.MbrDblYll;
    const char* p = header.MbrPtrBody;

    if (ncols < 1) throw "File format error: ncols must be at least 1";
    if (nrows < 1) throw "File format error: nrows must be at least 1";
    if (!(cellsize > 0.0) || std::isinf(cellsize)) throw "File format error: cellsize must be greater than 0";

    // Every value takes at least one character and one separator, so a body
    // that claims more cells than that is short before anything is allocated.
    const unsigned long long room = source.Left(p, end) / 2 + 1;
    if (static_cast<unsigned long long>(ncols) > room ||
        static_cast<unsigned long long>(nrows) > room / static_cast<unsigned long long>(ncols))
        throw kEndOfFile;

    // Where strict reading keeps its refusal and reads on, if it does.
    const char** const readOn = lenientReads && header.MbrBolWhole ? refusal : nullptr;
    auto parseCells = [&](double* row, long r, long k0, long k1) {
        ParseCells<kLenient>(source, p, end, row, r, k0, k1, nodata, readOn);
    };

    // A map handed in for reuse keeps its memory, and its cells are not
    // filled first: the body writes every one of them.
    std::unique_ptr<TMap> fresh;
    TMap* map = reuse;
    if (band) {
        // The first band of a read in bands: the rows asked for after those
        // skipped, and where the reading stands. Once the last row is read,
        // the end is the caller's as for a whole map.
        const long skip = band->MbrLngSkip < nrows ? band->MbrLngSkip : nrows;
        const long keep = band->MbrLngAsked < 1 ? 1 : band->MbrLngAsked > nrows - skip ? nrows - skip : band->MbrLngAsked;
        std::vector<double> scratch(skip > 0 ? static_cast<size_t>(ncols) : 0);
        for (long r = 0; r < skip; ++r) parseCells(scratch.data(), r, 0, ncols);
        if (map) map->Reshape(cellsize, ncols, keep);
        else fresh.reset(map = new TMap(cellsize, ncols, keep));
        for (long r = 0; r < keep; ++r) parseCells(map->GetRowData(r), skip + r, 0, ncols);
        map->SetNoDataValue(nodata);
        band->MbrLngCols = ncols;
        band->MbrLngRows = nrows;
        band->MbrDblXll = xll;
        band->MbrDblYll = yll;
        band->MbrDblCell = cellsize;
        band->MbrDblNoData = nodata;
        band->MbrLngNextRow = skip + keep;
        band->MbrBolReadOn = readOn != nullptr;
        band->MbrPtrRefusal = readOn ? *readOn : nullptr;
        if (skip + keep < nrows) {
            source.Suspend(p, *band);
        } else if (readOn && *readOn) {
            *lenientReads = true;
            throw *readOn;
        }
        fresh.release();
        return map;
    }
    if (rows) {
        // Read by rows: the top rows asked for into the map, the others a
        // piece at a time to `rows`, so that the memory is that of the rows
        // kept whatever the header claims.
        long keep = rows->Header(ncols, nrows, xll, header.MbrDblYll, cellsize, nodata);
        keep = keep < 0 ? 0 : keep > nrows ? nrows : keep;
        if (map) map->Reshape(cellsize, ncols, keep);
        else fresh.reset(map = new TMap(cellsize, ncols, keep));
        for (long r = 0; r < keep; ++r) parseCells(map->GetRowData(r), r, 0, ncols);
        const long most = 4096;
        std::vector<double> piece(static_cast<size_t>(ncols < most ? ncols : most));
        for (long r = keep; r < nrows; ++r)
            for (long k0 = 0; k0 < ncols;) {
                const long k1 = ncols - k0 < most ? ncols : k0 + most;
                parseCells(piece.data() - k0, r, k0, k1);
                rows->Cells(r, k0, piece.data(), k1 - k0);
                k0 = k1;
            }
        map->SetNoDataValue(nodata);
        if (readOn && *readOn) {
            *lenientReads = true;
            throw *readOn;
        }
        fresh.release();
        return map;
    }
    const unsigned long long cells = static_cast<unsigned long long>(ncols) * static_cast<unsigned long long>(nrows);
    // The cells taken at once: all of them when the text that is there bounds
    // them (a plain file, text in memory); else as many as a map handed in
    // holds already, two for every byte of a compressed file, or kStageCells,
    // whichever is most.
    unsigned long long first = cells;
    if (!source.Measured()) {
        first = kStageCells;
        if (source.CellsHint() > first) first = source.CellsHint();
        if (map && static_cast<unsigned long long>(map->GetXDim()) * static_cast<unsigned long long>(map->GetYDim()) > first)
            first = static_cast<unsigned long long>(map->GetXDim()) * static_cast<unsigned long long>(map->GetYDim());
    }
    if (cells <= first) {
        if (!map) fresh.reset(map = new TMap(cellsize));
        map->ReshapeUnset(cellsize, ncols, nrows);
        for (long r = 0; r < nrows; ++r) parseCells(map->GetRowData(r), r, 0, ncols);
    } else {
        // Compressed data or a stream may claim far more cells than it holds:
        // the cells grow as the values arrive, to twice what they have proved
        // at most, so that a header's claim alone takes no memory. Meanwhile
        // the map is rows of `block` cells, whose block of memory holds the
        // grid's rows one after another.
        const unsigned long long block = kStageCells < 4096 ? kStageCells : 4096;
        const unsigned long long whole = (cells + block - 1) / block * block;
        unsigned long long have = (first + block - 1) / block * block;
        if (map) map->Reshape(cellsize, static_cast<long>(block), static_cast<long>(have / block));
        else fresh.reset(map = new TMap(cellsize));
        // A file's size bounds its cells (to what its compressed bytes can
        // hold): their address space, when the system gives it, lets them
        // grow without being moved.
        if (source.Sized()) {
            try {
                map->ReserveCells(static_cast<size_t>(whole));
            } catch (const std::bad_alloc&) {
            }
        }
        if (fresh) map->Reshape(cellsize, static_cast<long>(block), static_cast<long>(have / block));
        unsigned long long at = 0;  // the first cell not read yet
        for (long r = 0; r < nrows; ++r)
            for (long k0 = 0; k0 < ncols;) {
                if (at == have) {
                    have = have * 2 < whole ? have * 2 : whole;
                    map->Reshape(cellsize, static_cast<long>(block), static_cast<long>(have / block));
                }
                const unsigned long long room = have - at;
                const long k1 = static_cast<unsigned long long>(ncols - k0) < room ? ncols : k0 + static_cast<long>(room);
                double* row = map->GetRowData(0) + (at - static_cast<unsigned long long>(k0));
                parseCells(row, r, k0, k1);
                at += static_cast<unsigned long long>(k1 - k0);
                k0 = k1;
            }
        // The same block, cut into its rows.
        map->Reshape(cellsize, ncols, nrows);
    }
    map->SetNoDataValue(nodata);
    if (readOn && *readOn) {
        *lenientReads = true;
        throw *readOn;
    }

    std::unique_ptr<TAxis> yaxis(new TAxis(cellsize, nrows + 1));
    double y = yll;
    yaxis->SetPoint(nrows, new TPoint(xll, y));
    for (long k = nrows - 1; k >= 0; --k) {
        y = y + cellsize;
        yaxis->SetPoint(k, new TPoint(xll, y));
    }
    const double top = yaxis->GetPoint(0)->GetY();
    std::unique_ptr<TAxis> xaxis(new TAxis(cellsize, ncols + 1));
    double x = xll;
    for (long k = 0; k <= ncols; ++k) {
        xaxis->SetPoint(k, new TPoint(x, top));
        x = x + cellsize;
    }
    map->SetXAxisInterval(xaxis.get());
    map->SetYAxisInterval(yaxis.get());
    fresh.release();
    return map;
}

// A byte buffer that grows without zero-filling what it adds.
class TTextBuffer {
public:
    char* Data() { return MbrPtrData.get(); }
    const char* Data() const { return MbrPtrData.get(); }
    size_t Size() const { return MbrLngSize; }
    // Room for at least `size` bytes; what the buffer held may be dropped.
    void Reserve(size_t size) {
        if (size <= MbrLngSize) return;
        MbrPtrData.reset(new char[size]);
        MbrLngSize = size;
    }
    // Twice the room, keeping the first `used` bytes.
    void Grow(size_t used) {
        std::unique_ptr<char[]> bigger(new char[MbrLngSize * 2]);
        std::memcpy(bigger.get(), MbrPtrData.get(), used);
        MbrPtrData.swap(bigger);
        MbrLngSize *= 2;
    }

private:
    std::unique_ptr<char[]> MbrPtrData;
    size_t MbrLngSize = 0;
};

// The number of words in [p, end), counting no further than `most`.
int CountWords(const char* p, const char* end, int most) {
    int words = 0;
    while (words < most) {
        while (p < end && IsSpace(*p)) ++p;
        if (p == end) break;
        ++words;
        while (p < end && !IsSpace(*p)) ++p;
    }
    return words;
}

// The most words the header readers look at: lenient reading takes each of
// the ten keywords once with its value and stops at the next word, which is
// not a keyword or is a repeated one (strict reading needs 13).
const int kHeaderWords = 21;

// Grid text held whole in memory. The parser takes its text from a source:
// Start gives the first window [p, end) of the text, which holds at least the
// whole header when the text does; More moves to the next window once the
// parser has reached `end`, and is false at the end of the text; Left is an
// upper bound on the bytes from p to the end of the text, and Measured says
// whether it counts bytes that are there (not what compressed data or a
// stream may still bring); CellsHint is how many cells a grid may take before
// its values prove them. Restart readies the source to be read again from
// the start (false when it cannot be), and CanReplay says whether it can
// be without Finish; Finish reads a gzip source to its end.
class TTextSource {
public:
    TTextSource(const char* begin, const char* end) : MbrPtrBegin(begin), MbrPtrEnd(end) {}
    void Start(const char*& p, const char*& end) const {
        p = MbrPtrBegin;
        end = MbrPtrEnd;
    }
    bool More(const char*&, const char*&) const { return false; }
    unsigned long long Left(const char* p, const char* end) const { return static_cast<unsigned long long>(end - p); }
    bool Measured() const { return true; }
    unsigned long long CellsHint() const { return 0; }
    bool Sized() const { return true; }
    bool Restart() const { return true; }
    bool CanReplay() const { return false; }
    void Finish() const {}
    void Suspend(const char*, TGridBand&) const {}

private:
    const char* MbrPtrBegin;
    const char* MbrPtrEnd;
};

// Grid text read from a file a chunk at a time into a buffer small enough to
// stay in cache, so that the parser reads what read() has just copied. A
// window ends just after a white-space character, so that no word runs past
// it, or with the file; a file that shrinks or grows under read() simply
// ends sooner or later. (A large plain file read whole is mapped instead:
// TMappedSource.) A gzip file is decompressed into the same buffer, a chunk
// at a time.
//
// A regular file (its size known) reads again from its start. A stream (a
// pipe, a device, a file that gives no size) is read once: it starts again
// only from its first window, as long as the parser has not moved past it.
// Memory stays bounded whatever the text: runs of white space in the header
// window shrink to one character each, no word grows past kLongestWord, and
// the rest of a gzip file is read through the same buffer.
class TFileSource {
public:
    // A regular file of `size` bytes, read `chunk` bytes (of text) at a time.
    TFileSource(int fd, unsigned long long size, const std::string& name, bool gzip, size_t chunk = kChunk)
        : MbrIntFd(fd), MbrLngFileSize(size), MbrBolSized(true), MbrStrName(name), MbrBolGzip(gzip) {
        MbrBuffer.Reserve(chunk);
        Reset();
    }
    // A stream, whose first `size` bytes the caller has read already into
    // head (to tell gzip data by them).
    TFileSource(int fd, const std::string& name, const char* head, size_t size, size_t chunk = kChunk)
        : MbrIntFd(fd), MbrLngFileSize(0), MbrBolSized(false), MbrStrName(name),
          MbrBolGzip(TGzipReader::IsGzip(head, size)) {
        MbrBuffer.Reserve(chunk > size ? chunk : size);
        Reset();
        if (MbrPtrGzip) {
            MbrPtrGzip->Prepend(head, size);
        } else {
            std::memcpy(MbrBuffer.Data(), head, size);
            MbrLngUsed = size;
        }
    }

    // The source of a file read in bands, going on where `band` stopped: fd
    // is the file opened again (a regular file) or the stream kept open.
    TFileSource(int fd, TGridBand& band)
        : MbrIntFd(fd), MbrLngFileSize(band.MbrLngFileSize), MbrBolSized(band.MbrBolRegular),
          MbrStrName(band.MbrStrName), MbrBolGzip(band.MbrBolGzip) {
        const size_t chunk = MbrBolGzip || !MbrBolSized ? TARCGISFileTools::kBandText : kChunk;
        const size_t left = band.MbrStrLeft.size();
        // The text left and what follows it, in no more room than a band
        // started with, so that what a band leaves stays bounded.
        MbrBuffer.Reserve(chunk > left ? chunk : left);
        MbrLngUsed = band.MbrStrLeft.copy(MbrBuffer.Data(), left);
        MbrLngOffset = band.MbrLngOffset;
        MbrBolMoved = true;
        if (MbrBolGzip) {
            MbrPtrGzip = std::move(band.MbrPtrGzip);
            MbrPtrGzip->Resume(fd);
            MbrBolEnd = band.MbrBolEnd;
        } else if (MbrBolSized) {
            if (::lseek(fd, static_cast<off_t>(band.MbrLngOffset), SEEK_SET) < 0)
                throw TFileError("Unable to read file ", MbrStrName, errno);
        } else {
            MbrBolEnd = band.MbrBolEnd;
        }
        band.MbrStrLeft.clear();
        band.MbrStrLeft.shrink_to_fit();
    }

    // The first window of a source going on where a band stopped.
    void Resume(const char*& p, const char*& end) {
        while (!MbrBolEnd && WindowEnd() == MbrBuffer.Data()) Read();
        p = MbrBuffer.Data();
        end = WindowEnd();
    }

    // Leaves the reading at p, where a band ends, for the next band to go on
    // from: the text not read yet of a gzip file or a stream, the
    // decompressor, and the offset in the text.
    void Suspend(const char* p, TGridBand& band) {
        const char* data = MbrBuffer.Data();
        const size_t in = static_cast<size_t>(p - data);
        band.MbrLngOffset = MbrLngOffset + in + Dropped(in);
        band.MbrLngFileSize = MbrLngFileSize;
        band.MbrBolRegular = MbrBolSized;
        band.MbrBolGzip = MbrBolGzip;
        band.MbrBolEnd = MbrBolEnd;
        band.MbrStrLeft.clear();
        if (MbrPtrGzip || !MbrBolSized) band.MbrStrLeft.assign(p, MbrLngUsed - in);
        band.MbrStrLeft.shrink_to_fit();
        if (MbrPtrGzip) {
            MbrPtrGzip->Suspend();
            band.MbrPtrGzip = std::move(MbrPtrGzip);
        }
    }

    void Start(const char*& p, const char*& end) {
        if (MbrBolReplay) {
            MbrBolReplay = false;
        } else {
            for (;;) {
                Read();
                if (MbrBolEnd || Cut() || CountWords(MbrBuffer.Data(), WindowEnd(), kHeaderWords) >= kHeaderWords) break;
                // Fewer words than a header may need: more text, in the room
                // that the runs of white space took.
                if (!Squeeze()) break;
            }
        }
        p = MbrBuffer.Data();
        end = WindowEnd();
    }

    bool More(const char*& p, const char*& end) {
        if (MbrBolEnd) return false;
        MbrBolMoved = true;
        // Keep what follows the window (the start of a word) and read on.
        char* data = MbrBuffer.Data();
        const size_t from = static_cast<size_t>(p - data);
        std::memmove(data, data + from, MbrLngUsed - from);
        MbrLngUsed -= from;
        MbrLngOffset += from + Dropped(from);
        size_t kept = 0;
        for (const TDrop& drop : MbrVecDropped)
            if (drop.MbrLngAt >= from) MbrVecDropped[kept++] = TDrop{drop.MbrLngAt - from, drop.MbrLngBytes};
        MbrVecDropped.resize(kept);
        do Read();
        while (!MbrBolEnd && WindowEnd() == MbrBuffer.Data());
        p = MbrBuffer.Data();
        end = WindowEnd();
        return true;
    }

    // What the file's size leaves from p on, or what has been read of it if
    // that is more (the file has grown). For a gzip file, what has been
    // decompressed from p on and, before its end, the most text that the
    // compressed bytes not yet decompressed can hold. For a stream before
    // its end, more than any grid can need.
    unsigned long long Left(const char* p, const char*) const {
        // The text as read: the white space that Squeeze dropped counts.
        const size_t in = static_cast<size_t>(p - MbrBuffer.Data());
        const unsigned long long before = Dropped(in);
        const unsigned long long at = MbrLngOffset + in + before;
        const unsigned long long read = MbrLngUsed - in + (Dropped(MbrLngUsed) - before);
        if (MbrBolEnd) return read;
        if (!MbrBolSized) return kUnbounded;
        if (MbrPtrGzip) return read + MbrPtrGzip->MostLeft(MbrLngFileSize);
        return MbrLngFileSize > at + read ? MbrLngFileSize - at : read;
    }
    bool Measured() const { return MbrBolEnd || (MbrBolSized && !MbrPtrGzip); }
    // The cells a grid may take before its values prove them: two for every
    // byte of a compressed file (grid text seldom packs tighter), none for a
    // stream.
    unsigned long long CellsHint() const { return MbrBolSized && MbrPtrGzip ? 2 * MbrLngFileSize : 0; }
    // Whether Left is bounded by the size of a file.
    bool Sized() const { return MbrBolSized || MbrBolEnd; }

    bool Restart() {
        if (!MbrBolSized) {
            if (MbrBolMoved) return false;
            MbrBolReplay = true;
            return true;
        }
        if (::lseek(MbrIntFd, 0, SEEK_SET) != 0) throw TFileError("Unable to read file ", MbrStrName, errno);
        Reset();
        return true;
    }
    bool CanReplay() const { return !MbrBolSized && !MbrBolMoved; }

    // Once the map is read, or the text refused: a gzip file is
    // decompressed to its end, so that its check sums are checked and a
    // damaged or truncated file is refused as such, even when what is left
    // of it only follows the values.
    void Finish() {
        if (!MbrPtrGzip) return;
        while (MbrPtrGzip->Read(MbrBuffer.Data(), MbrBuffer.Size()) > 0) {
        }
        MbrLngUsed = 0;
        MbrBolEnd = true;
        MbrBolMoved = true;
    }

private:
    static const size_t kChunk = TFileIO::kReadChunk;
    // Left for a stream: bytes enough for any grid whose cells (eight bytes
    // each) a 64-bit size can count.
    static const unsigned long long kUnbounded = 1ull << 56;

    void Reset() {
        MbrPtrGzip.reset(MbrBolGzip ? new TGzipReader(MbrIntFd, MbrStrName) : nullptr);
        MbrLngUsed = 0;
        MbrLngOffset = 0;
        MbrVecDropped.clear();
        MbrBolEnd = false;
        MbrBolMoved = false;
        MbrBolReplay = false;
    }

    void Read() {
        if (MbrLngUsed == MbrBuffer.Size()) MbrBuffer.Grow(MbrLngUsed);
        char* into = MbrBuffer.Data() + MbrLngUsed;
        const size_t room = MbrBuffer.Size() - MbrLngUsed;
        const size_t got = MbrPtrGzip ? MbrPtrGzip->Read(into, room) : TFileIO::ReadSome(MbrIntFd, into, room, MbrStrName);
        MbrLngUsed += got;
        if (got == 0) MbrBolEnd = true;
    }

    // Shrinks every run of white space in the buffer to its first character,
    // which changes no word and none of the values' rows and columns; the
    // bytes dropped are kept count of where they were (Left counts them, so
    // that it is what it would be had they stayed). False when the buffer
    // holds a word longer than any word may be, which the header check
    // refuses.
    bool Squeeze() {
        char* data = MbrBuffer.Data();
        std::vector<TDrop> dropped;
        size_t next = 0;  // the first earlier drop not yet passed
        size_t to = 0;
        size_t word = 0;
        bool fits = true;
        for (size_t from = 0; from < MbrLngUsed; ++from) {
            // The bytes of the text that this byte stands for, beyond itself.
            unsigned long long more = 0;
            if (next < MbrVecDropped.size() && MbrVecDropped[next].MbrLngAt == from) more = MbrVecDropped[next++].MbrLngBytes;
            const char c = data[from];
            if (IsSpace(c)) {
                if (word > size_t(kLongestWord)) fits = false;
                word = 0;
                if (to > 0 && IsSpace(data[to - 1])) {
                    if (dropped.empty() || dropped.back().MbrLngAt != to - 1) dropped.push_back(TDrop{to - 1, 0});
                    dropped.back().MbrLngBytes += 1 + more;
                    continue;
                }
            } else {
                ++word;
            }
            if (more > 0) dropped.push_back(TDrop{to, more});
            data[to++] = c;
        }
        MbrLngUsed = to;
        MbrVecDropped.swap(dropped);
        return fits;
    }

    // The bytes dropped after the white space before buffer position `in`.
    unsigned long long Dropped(size_t in) const {
        unsigned long long bytes = 0;
        for (const TDrop& drop : MbrVecDropped)
            if (drop.MbrLngAt < in) bytes += drop.MbrLngBytes;
        return bytes;
    }

    // The window ends after the last white space read, or with the file;
    // when the word at the end is already longer than any word may be, the
    // window ends inside it, so that the parser refuses it instead of the
    // buffer growing to hold it whole.
    const char* WindowEnd() const {
        const char* data = MbrBuffer.Data();
        const char* q = data + MbrLngUsed;
        if (MbrBolEnd) return q;
        const char* stop = MbrLngUsed > size_t(kLongestWord) ? q - kLongestWord - 1 : data;
        while (q > stop && !IsSpace(q[-1])) --q;
        return q == stop && stop != data ? data + MbrLngUsed : q;
    }
    bool Cut() const { return !MbrBolEnd && MbrLngUsed > 0 && !IsSpace(MbrBuffer.Data()[MbrLngUsed - 1]) &&
                              WindowEnd() == MbrBuffer.Data() + MbrLngUsed; }

    int MbrIntFd;
    unsigned long long MbrLngFileSize;
    bool MbrBolSized;
    const std::string& MbrStrName;
    bool MbrBolGzip;
    std::unique_ptr<TGzipReader> MbrPtrGzip;
    TTextBuffer MbrBuffer;
    size_t MbrLngUsed = 0;
    unsigned long long MbrLngOffset = 0;
    // Where Squeeze dropped white space: after the buffer's byte MbrLngAt,
    // MbrLngBytes bytes; at most one for every word of a header.
    struct TDrop {
        size_t MbrLngAt;
        unsigned long long MbrLngBytes;
    };
    std::vector<TDrop> MbrVecDropped;
    bool MbrBolEnd = false;
    // The parser has gone past the first window.
    bool MbrBolMoved = false;
    // Start hands out the first window again, as it is in the buffer.
    bool MbrBolReplay = false;
};

// The text of a regular plain file, mapped into memory a window at a time
// (TMappedWindow) instead of read into a buffer, which saves copying every
// byte out of the page cache. A window ends just after its last white
// space, as a buffer's does, or with the file; the next one is mapped from
// the page that holds the word the parser stands at. Only files whose first
// window holds a whole header are read so (Open): the header of a file that
// runs of white space stretch further is read by TFileSource, which shrinks
// them.
//
// The text is the file as it was when its size was taken. A file that
// changes size while it is mapped (or is cut short under a window, which
// TMappedWindow survives with zeros) is read again by the caller through
// TFileSource (Changed), so that what it reads is what read() would.
class TMappedSource {
public:
    // Bytes mapped at a time: a few megabytes, so that a window's pages
    // count for little in a reader's memory whatever the file's size, and
    // few enough windows that mapping them costs little.
    static const size_t kWindow = TARCGISFileTools::kMapWindow;

    TMappedSource(int fd, unsigned long long size, const std::string& name)
        : MbrIntFd(fd), MbrLngFileSize(size), MbrStrName(name) {}

    // Maps the first window; false when the file is to be read otherwise.
    bool Open() {
        if (!Place(0, false)) return false;
        return MbrBolLast || CountWords(MbrWindow.Data(), WindowEnd(), kHeaderWords) >= kHeaderWords;
    }

    void Start(const char*& p, const char*& end) {
        if (MbrLngAt != 0) Place(0, true);
        p = MbrWindow.Data();
        end = WindowEnd();
    }

    bool More(const char*& p, const char*& end) {
        if (MbrBolLast) return false;
        const unsigned long long at = MbrLngAt + static_cast<unsigned long long>(p - MbrWindow.Data());
        Place(at - at % TMappedWindow::PageSize(), true);
        p = MbrWindow.Data() + (at - MbrLngAt);
        end = WindowEnd();
        return true;
    }

    unsigned long long Left(const char* p, const char*) const {
        return MbrLngFileSize - MbrLngAt - static_cast<unsigned long long>(p - MbrWindow.Data());
    }
    bool Measured() const { return true; }
    unsigned long long CellsHint() const { return 0; }
    bool Sized() const { return true; }
    bool Restart() {
        Place(0, true);
        return true;
    }
    bool CanReplay() const { return false; }
    void Finish() const {}
    void Suspend(const char*, TGridBand&) const {}

    // Whether the file is not as it was mapped: cut short under a window, or
    // of another size now.
    bool Changed() const {
        if (MbrWindow.Cut()) return true;
        struct stat info;
        return ::fstat(MbrIntFd, &info) != 0 || static_cast<unsigned long long>(info.st_size) != MbrLngFileSize;
    }

private:
    // Maps the window from `at`; a failure is a read failure when `must`.
    bool Place(unsigned long long at, bool must) {
        const unsigned long long left = MbrLngFileSize - at;
        const size_t length = left < kWindow ? static_cast<size_t>(left) : kWindow;
        if (!MbrWindow.Map(MbrIntFd, at, length)) {
            if (must) throw TFileError("Unable to read file ", MbrStrName, errno ? errno : ENOMEM);
            return false;
        }
        MbrLngAt = at;
        MbrBolLast = at + length == MbrLngFileSize;
        return true;
    }

    // As TFileSource's: after the last white space, or with the file; inside
    // the last word when that is already longer than any word may be.
    const char* WindowEnd() const {
        const char* data = MbrWindow.Data();
        const char* q = data + MbrWindow.Size();
        if (MbrBolLast) return q;
        const char* stop = MbrWindow.Size() > size_t(kLongestWord) ? q - kLongestWord - 1 : data;
        while (q > stop && !IsSpace(q[-1])) --q;
        return q == stop && stop != data ? data + MbrWindow.Size() : q;
    }

    int MbrIntFd;
    unsigned long long MbrLngFileSize;
    const std::string& MbrStrName;
    TMappedWindow MbrWindow;
    unsigned long long MbrLngAt = 0;  // the file offset of the window
    bool MbrBolLast = false;          // the window reaches the end of the file
};

// Decompresses the gzip data [data, data + size) whole.
size_t Inflate(const char* data, size_t size, TTextBuffer& text, const std::string& name) {
    TGzipReader gzip(data, data + size, name);
    text.Reserve(size_t(1) << 16);
    size_t used = 0;
    for (;;) {
        if (used == text.Size()) text.Grow(used);
        const size_t got = gzip.Read(text.Data() + used, text.Size() - used);
        if (got == 0) return used;
        used += got;
    }
}

// Whether lenient reading reads the text of a source from [p, end), the
// first window, which strict reading has refused in its header: nothing of
// the source is consumed yet, so this goes on with the same pass.
template <class TSource>
[[gnu::noinline]] bool ReadsLeniently(TSource& source, const char* p, const char* end, TMap* reuse,
                                      TARCGISFileTools::TRows* rows) {
    // Read by rows, the values go nowhere: only whether they read counts.
    struct TNowhere : TARCGISFileTools::TRows {
        long Header(long, long, double, double, double, double) override { return 0; }
        void Cells(long, long, const double*, long) override {}
    } nowhere;
    try {
        CheckHeaderWords(p, end, kHeaderWords);
        TMap* map = BuildMap<true>(ReadLenientHeader(p, end), source, end, reuse, nullptr, nullptr,
                                   rows ? &nowhere : nullptr);
        if (map != reuse) delete map;
        return true;
    } catch (...) {
        return false;
    }
}

// Reads the text of a source, strictly or leniently. After a format error,
// the source is finished unless `keep` and it can be read again as it is.
// With `lenientReads`, a strict read that refuses the text with a format
// error tells there whether lenient reading would read it, learned in the
// same pass.
template <class TSource>
TMap* ParseGrid(TSource& source, TARCGISFileTools::TReadMode mode, TMap* reuse, bool keep,
                bool* lenientReads = nullptr, TARCGISFileTools::TRows* rows = nullptr, TGridBand* band = nullptr) {
    const char* p;
    const char* end;
    source.Start(p, end);
    // Strict headers are thirteen words; a longer word after them is a body
    // value, refused with its row and column.
    TMap* map;
    const char* refusal = nullptr;  // a strict refusal that strict reading read on after
    try {
        CheckHeaderWords(p, end, mode == TARCGISFileTools::TReadMode::Strict ? 13 : kHeaderWords);
        if (mode == TARCGISFileTools::TReadMode::Strict) {
            TGridHeader header;
            try {
                header = ReadStrictHeader(p, end);
            } catch (const char*) {
                if (lenientReads) *lenientReads = ReadsLeniently(source, p, end, reuse, rows);
                throw;
            }
            map = BuildMap<false>(header, source, end, reuse, lenientReads, &refusal, rows, band);
        } else {
            map = BuildMap<true>(ReadLenientHeader(p, end), source, end, reuse, nullptr, nullptr, rows, band);
        }
    } catch (const char*) {
        // Damaged gzip data reads as text with faults in it: the damage is
        // what to report.
        if (refusal || !(keep && source.CanReplay())) source.Finish();
        if (refusal) throw refusal;
        throw;
    } catch (...) {
        // A file that fails as strict reading reads on after its refusal
        // fails lenient reading; the refusal is the error.
        if (!refusal) throw;
        source.Finish();
        throw refusal;
    }
    std::unique_ptr<TMap> fresh(map == reuse ? nullptr : map);
    source.Finish();
    fresh.release();
    return map;
}

// Reads a source in the mode asked for. Whatever strict reading takes,
// lenient reading takes too, such as a header value run into the next tag
// ("xllcorner 0yllcorner 0"), which strict reading reads the way a stream
// does: when lenient reading refuses a text, strict reading has its turn
// (from the start of the text again), and when that fails too, the lenient
// message stands. A stream that lenient reading refused past its first window
// has no second turn: strict reading, which differs from lenient only in the
// header, would refuse it too.
template <class TSource>
TMap* ParseInMode(TARCGISFileTools::TReadMode mode, TSource& source, TMap* reuse = nullptr,
                  bool* lenientReads = nullptr, TARCGISFileTools::TRows* rows = nullptr, TGridBand* band = nullptr) {
    if (mode == TARCGISFileTools::TReadMode::Strict) return ParseGrid(source, mode, reuse, false, lenientReads, rows, band);
    if (band) band->MbrMode = mode;
    try {
        return ParseGrid(source, mode, reuse, true, nullptr, rows, band);
    } catch (const char*) {
        if (source.Restart()) {
            try {
                if (band) band->MbrMode = TARCGISFileTools::TReadMode::Strict;
                return ParseGrid(source, TARCGISFileTools::TReadMode::Strict, reuse, false, nullptr, rows, band);
            } catch (const char*) {
            }
        }
        throw;
    }
}

void AppendLine(std::string& out, const char* tag, const char* begin, const char* end, int width) {
    out += tag;
    for (long pad = width - (end - begin); pad > 0; --pad) out += ' ';
    out.append(begin, end);
    out += '\n';
}

}  // namespace

TMap* TARCGISFileTools::ParseARCGISText(const char* begin, const char* end) {
    return ParseARCGISText(begin, end, TReadMode::Strict);
}

TMap* TARCGISFileTools::ParseARCGISText(const char* begin, const char* end, TReadMode mode) {
    TTextSource source(begin, end);
    return ParseInMode(mode, source);
}

TMap* TARCGISFileTools::LoadARCGISFile(std::istream& stream) { return LoadARCGISFile(stream, TReadMode::Strict); }

TMap* TARCGISFileTools::LoadARCGISFile(std::istream& stream, TReadMode mode) {
    std::string text;
    char block[1 << 16];
    while (stream.read(block, sizeof block) || stream.gcount() > 0) text.append(block, static_cast<size_t>(stream.gcount()));
    if (!TGzipReader::IsGzip(text.data(), text.size())) return ParseARCGISText(text.data(), text.data() + text.size(), mode);
    TTextBuffer plain;
    const size_t length = Inflate(text.data(), text.size(), plain, "(stream)");
    return ParseARCGISText(plain.Data(), plain.Data() + length, mode);
}

TMap* TARCGISFileTools::LoadARCGISFile(std::string name) { return LoadARCGISFile(std::move(name), TReadMode::Strict); }

TMap* TARCGISFileTools::LoadARCGISFile(std::string name, TReadMode mode) { return LoadARCGISFile(std::move(name), mode, nullptr); }

TMap* TARCGISFileTools::LoadARCGISFile(std::string name, TReadMode mode, TMap* reuse) {
    return LoadARCGISFile(std::move(name), mode, reuse, nullptr);
}

TMap* TARCGISFileTools::LoadARCGISFile(std::string name, TReadMode mode, TMap* reuse, bool* lenientReads) {
    return LoadFile(std::move(name), mode, reuse, lenientReads, nullptr);
}

TMap* TARCGISFileTools::LoadARCGISRows(std::string name, TReadMode mode, TMap* reuse, TRows& rows, bool* lenientReads) {
    return LoadFile(std::move(name), mode, reuse, lenientReads, &rows);
}

TMap* TARCGISFileTools::ReadFirstBand(std::string name, TReadMode mode, TMap* reuse, long rows, bool* lenientReads,
                                       TGridBand& band) {
    band.MbrStrName = name;
    band.MbrMode = mode;
    band.MbrLngSkip = 0;
    band.MbrLngAsked = rows;
    return LoadFile(std::move(name), mode, reuse, lenientReads, nullptr, &band);
}

namespace {

// The rows [first, first + count) of a file read in bands, from the window
// [p, end) of its source on.
template <bool kLenient>
void ReadBandRows(TFileSource& source, const char*& p, const char*& end, TGridBand& band, TMap* map, long first,
                  long count, const char** readOn) {
    const long ncols = band.Cols();
    for (long r = 0; r < count; ++r)
        ParseCells<kLenient>(source, p, end, map->GetRowData(r), first + r, 0, ncols, band.NoData(), readOn);
}

}  // namespace

TMap* TARCGISFileTools::ReadNextBand(TGridBand& band, TMap* reuse, long rows, bool* lenientReads) {
    if (lenientReads) *lenientReads = false;
    const long first = band.MbrLngNextRow;
    const long count = rows < 1 ? 1 : rows > band.MbrLngRows - first ? band.MbrLngRows - first : rows;
    if (count <= 0) throw kEndOfFile;
    // A regular file is opened again; a stream was kept open.
    int fd = band.MbrIntFd;
    if (band.MbrBolRegular) {
        fd = ::open(band.MbrStrName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw TFileError("Unable to open file ", band.MbrStrName, errno);
    } else {
        band.MbrIntFd = -1;
    }
    struct TClose {
        int MbrIntFd;
        ~TClose() {
            if (MbrIntFd >= 0) ::close(MbrIntFd);
        }
    } close{fd};
    std::unique_ptr<TMap> fresh;
    TMap* map = reuse;
    if (map) map->Reshape(band.MbrDblCell, band.MbrLngCols, count);
    else fresh.reset(map = new TMap(band.MbrDblCell, band.MbrLngCols, count));
    TFileSource source(fd, band);
    const char* p;
    const char* end;
    const char* refusal = band.MbrPtrRefusal;
    const char** readOn = band.MbrBolReadOn ? &refusal : nullptr;
    const bool lenient = band.MbrMode == TReadMode::Lenient;
    try {
        source.Resume(p, end);
        if (lenient) ReadBandRows<true>(source, p, end, band, map, first, count, nullptr);
        else ReadBandRows<false>(source, p, end, band, map, first, count, readOn);
    } catch (const char* message) {
        // Damaged gzip data reads as text with faults in it: the damage is
        // what to report.
        source.Finish();
        if (refusal) {
            if (lenientReads) *lenientReads = true;
            throw refusal;
        }
        // Lenient reading that fails has strict reading take the file from
        // its start, as when it is read whole; its message stands when that
        // fails too.
        if (lenient && band.MbrBolRegular) {
            TGridBand strict;
            strict.MbrLngSkip = first;
            strict.MbrLngAsked = count;
            strict.MbrStrName = band.MbrStrName;
            try {
                TMap* read = LoadFile(band.MbrStrName, TReadMode::Strict, map, nullptr, nullptr, &strict);
                strict.MbrMode = TReadMode::Strict;
                band.MbrMode = TReadMode::Strict;
                band.MbrLngNextRow = strict.MbrLngNextRow;
                band.MbrLngOffset = strict.MbrLngOffset;
                band.MbrBolEnd = strict.MbrBolEnd;
                band.MbrPtrGzip = std::move(strict.MbrPtrGzip);
                band.MbrStrLeft.swap(strict.MbrStrLeft);
                band.MbrPtrRefusal = nullptr;
                band.MbrBolReadOn = false;
                fresh.release();
                return read;
            } catch (const char*) {
            }
        }
        throw message;
    } catch (...) {
        if (!refusal) throw;
        source.Finish();
        if (lenientReads) *lenientReads = true;
        throw refusal;
    }
    band.MbrLngNextRow = first + count;
    band.MbrPtrRefusal = refusal;
    if (band.MbrLngNextRow < band.MbrLngRows) {
        source.Suspend(p, band);
        if (!band.MbrBolRegular) {
            band.MbrIntFd = fd;
            close.MbrIntFd = -1;
        }
    } else {
        // The end of the file, as for a whole map.
        source.Finish();
        if (refusal) {
            if (lenientReads) *lenientReads = true;
            throw refusal;
        }
    }
    map->SetNoDataValue(band.MbrDblNoData);
    fresh.release();
    return map;
}

TMap* TARCGISFileTools::LoadFile(std::string name, TReadMode mode, TMap* reuse, bool* lenientReads, TRows* rows,
                                 TGridBand* band) {
    if (lenientReads) *lenientReads = false;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw TFileError("Unable to open file ", name, errno);
    struct TClose {
        int MbrIntFd;
        ~TClose() {
            if (MbrIntFd >= 0) ::close(MbrIntFd);
        }
    } close{fd};
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    if (known && S_ISDIR(info.st_mode)) throw TFileError("Unable to open file ", name, EISDIR);
    // Parsed as it is read, and decompressed when it starts with the gzip
    // magic, whatever its name. A regular file is read from its start again,
    // should lenient reading hand it to strict reading; anything else (a
    // pipe, a device, a file that gives no size) is read once.
    if (known && S_ISREG(info.st_mode) && info.st_size > 0) {
        const bool gzip = TGzipReader::IsGzip(fd);
        // A plain file of more than a read's worth, read whole, is mapped;
        // should it change while it is read, it is read again as it is then.
        if (!gzip && !band && !rows && static_cast<unsigned long long>(info.st_size) > TFileIO::kReadChunk) {
            TMappedSource mapped(fd, static_cast<unsigned long long>(info.st_size), name);
            if (mapped.Open()) {
                TMap* map = nullptr;
                std::exception_ptr failure;
                try {
                    map = ParseInMode(mode, mapped, reuse, mode == TReadMode::Strict ? lenientReads : nullptr);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!mapped.Changed()) {
                    if (failure) std::rethrow_exception(failure);
                    return map;
                }
                if (map != reuse) delete map;
                if (lenientReads) *lenientReads = false;
                if (::fstat(fd, &info) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
                    throw TFileError("Unable to read file ", name, errno);
            }
        }
        // A band keeps the text of a gzip file not read yet: a small window.
        TFileSource source(fd, static_cast<unsigned long long>(info.st_size), name, gzip,
                           band && gzip ? kBandText : TFileIO::kReadChunk);
        return ParseInMode(mode, source, reuse, mode == TReadMode::Strict ? lenientReads : nullptr, rows, band);
    }
    char head[2];
    size_t got = 0;
    while (got < sizeof head) {
        const size_t more = TFileIO::ReadSome(fd, head + got, sizeof head - got, name);
        if (more == 0) break;
        got += more;
    }
    TFileSource source(fd, name, head, got, band ? kBandText : TFileIO::kReadChunk);
    TMap* map = ParseInMode(mode, source, reuse, nullptr, rows, band);
    // A stream read in bands stays open for the next band.
    if (band && band->MbrLngNextRow < band->MbrLngRows) {
        band->MbrIntFd = fd;
        close.MbrIntFd = -1;
    }
    return map;
}

std::vector<TMap*> TARCGISFileTools::LoadFileList(std::vector<std::string> names) {
    return LoadFileList(std::move(names), TReadMode::Strict);
}

std::vector<TMap*> TARCGISFileTools::LoadFileList(std::vector<std::string> names, TReadMode mode) {
    std::vector<std::unique_ptr<TMap>> loaded;
    loaded.reserve(names.size());
    for (const std::string& name : names) loaded.emplace_back(LoadARCGISFile(name, mode));
    std::vector<TMap*> maps;
    maps.reserve(loaded.size());
    for (std::unique_ptr<TMap>& map : loaded) maps.push_back(map.release());
    return maps;
}

std::string TARCGISFileTools::FormatHeader(TMap* map) { return FormatHeader(map, map->GetNoDataValue()); }

std::string TARCGISFileTools::FormatHeader(TMap* map, double nodata) {
    TAxis* xi = map->GetXAxisInterval();
    TAxis* yi = map->GetYAxisInterval();
    if (!xi || !yi) throw "Map has no axes in TARCGISFileTools::WriteARCGISFile";
    // The lower-left corner: the west end of the X boundaries and the south
    // end of the Y boundaries, whichever way the axes run.
    const double x0 = xi->GetPoint(0)->GetX();
    const double x1 = xi->GetPoint(xi->GetSize() - 1)->GetX();
    const double y0 = yi->GetPoint(0)->GetY();
    const double y1 = yi->GetPoint(yi->GetSize() - 1)->GetY();
    return FormatHeader(map->GetXDim(), map->GetYDim(), x1 < x0 ? x1 : x0, y0 < y1 ? y0 : y1, map->GetResolution(),
                        nodata);
}

std::string TARCGISFileTools::FormatHeader(long ncols, long nrows, double xll, double yll, double cellsize,
                                           double nodata) {
    std::string out;
    char number[40];
    AppendLine(out, "ncols ", number, TNumberFormat::FormatLong(ncols, number), 0);
    AppendLine(out, "nrows ", number, TNumberFormat::FormatLong(nrows, number), 0);
    AppendLine(out, "xllcorner ", number, TNumberFormat::FormatG15(xll, number), 8);
    AppendLine(out, "yllcorner ", number, TNumberFormat::FormatG15(yll, number), 8);
    AppendLine(out, "cellsize ", number, TNumberFormat::FormatG15(cellsize, number), 0);
    AppendLine(out, "NODATA_value ", number, TNumberFormat::FormatG6(nodata, number), 0);
    return out;
}

namespace {

void WriteToStream(void* stream, const char* data, size_t size) {
    std::ostream& out = *static_cast<std::ostream*>(stream);
    out.write(data, static_cast<std::streamsize>(size));
    out.flush();
}

void WriteToFile(void* file, const char* data, size_t size) { static_cast<TAtomicFile*>(file)->Write(data, size); }

}  // namespace

// The header is flushed by itself, then each row (WriteFlatFile), as the
// stream writer always has.
void TARCGISFileTools::WriteARCGISFile(TMap* map, std::ostream& stream) {
    const std::string header = FormatHeader(map);
    std::vector<char> buffer;
    TGridWriter writer(WriteToStream, &stream, 0, buffer);
    writer.Header(header);
    TMapTools::WriteFlatFile(map, stream, ' ');
}

// Written a megabyte at a time.
void TARCGISFileTools::WriteARCGISFile(TMap* map, TAtomicFile& file) {
    const std::string header = FormatHeader(map);
    std::vector<char> buffer;
    TGridWriter writer(WriteToFile, &file, size_t(1) << 20, buffer);
    writer.Header(header);
    writer.Rows(map);
    writer.Finish();
}

void TARCGISFileTools::WriteARCGISFile(TMap* map, std::string name) {
    FormatHeader(map);  // a map that cannot be written never touches the file
    TAtomicFile file(name);
    WriteARCGISFile(map, file);
    file.Commit();
}

void TARCGISFileTools::WriteFileList(std::vector<TMap*> maps, std::vector<std::string> names) {
    if (maps.size() != names.size())
        throw "Size of map list and filename list do not match in TARCGISFileTools::WriteFileList";
    for (size_t i = 0; i < maps.size(); ++i) WriteARCGISFile(maps[i], names[i]);
}
