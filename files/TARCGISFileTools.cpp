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
#include <limits>
#include <memory>
#include <utility>

#include "files/TFileError.h"
#include "files/TFileIO.h"
#include "files/TGzipReader.h"
#include "ops/TGridWriter.h"
#include "ops/TMapTools.h"
#include "util/TMessageStore.h"
#include "util/TNumberFormat.h"
#include "util/TNumberParse.h"

namespace {

const char* const kEndOfFile = "Unexpected end of file found in TARCGISFileTools::LoadARCGISFile";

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
               bool* lenientReads = nullptr, const char** refusal = nullptr) {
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

    // A map handed in for reuse keeps its memory, and its cells are not
    // filled first: the body writes every one of them.
    std::unique_ptr<TMap> fresh;
    TMap* map = reuse;
    if (map) map->Reshape(cellsize, ncols, nrows);
    else fresh.reset(map = new TMap(cellsize, ncols, nrows));
    map->SetNoDataValue(nodata);
    // Where strict reading keeps its refusal and reads on, if it does.
    const char** const readOn = lenientReads && header.MbrBolWhole ? refusal : nullptr;
    for (long r = 0; r < nrows; ++r) {
        double* row = map->GetRowData(r);
        // Runs of plain numbers a block at a time; a number it leaves (at
        // the end of a window, or not a plain number) one at a time here.
        for (long k = TNumberParse::ParseList(p, end, row, ncols); k < ncols;
             k += 1 + TNumberParse::ParseList(p, end, row + k + 1, ncols - k - 1)) {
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
// upper bound on the bytes from p to the end of the text.
class TTextSource {
public:
    TTextSource(const char* begin, const char* end) : MbrPtrBegin(begin), MbrPtrEnd(end) {}
    void Start(const char*& p, const char*& end) const {
        p = MbrPtrBegin;
        end = MbrPtrEnd;
    }
    bool More(const char*&, const char*&) const { return false; }
    unsigned long long Left(const char* p, const char* end) const { return static_cast<unsigned long long>(end - p); }
    void Finish() const {}

private:
    const char* MbrPtrBegin;
    const char* MbrPtrEnd;
};

// Grid text read from a regular file a chunk at a time into a buffer small
// enough to stay in cache, so that the parser reads what read() has just
// copied. A window ends just after a white-space character, so that no word
// runs past it, or with the file. The file is never mapped: a mapped file
// that another program truncates kills the reader with SIGBUS, while a file
// that shrinks or grows under read() simply ends sooner or later. A gzip
// file is decompressed into the same buffer, a chunk at a time.
class TFileSource {
public:
    TFileSource(int fd, unsigned long long size, const std::string& name, bool gzip)
        : MbrIntFd(fd), MbrLngFileSize(size), MbrStrName(name), MbrPtrGzip(gzip ? new TGzipReader(fd, name) : nullptr) {
        MbrBuffer.Reserve(kChunk);
    }

    void Start(const char*& p, const char*& end) {
        do Read();
        while (!MbrBolEnd && !Cut() && CountWords(MbrBuffer.Data(), WindowEnd(), kHeaderWords) < kHeaderWords);
        p = MbrBuffer.Data();
        end = WindowEnd();
    }

    bool More(const char*& p, const char*& end) {
        if (MbrBolEnd) return false;
        // Keep what follows the window (the start of a word) and read on.
        char* data = MbrBuffer.Data();
        const size_t from = static_cast<size_t>(p - data);
        std::memmove(data, data + from, MbrLngUsed - from);
        MbrLngUsed -= from;
        MbrLngOffset += from;
        do Read();
        while (!MbrBolEnd && WindowEnd() == MbrBuffer.Data());
        p = MbrBuffer.Data();
        end = WindowEnd();
        return true;
    }

    // What the file's size leaves from p on, or what has been read of it if
    // that is more (the file has grown). For a gzip file, what has been
    // decompressed from p on and, before its end, the most text that the
    // compressed bytes not yet decompressed can hold.
    unsigned long long Left(const char* p, const char*) const {
        const unsigned long long at = MbrLngOffset + static_cast<unsigned long long>(p - MbrBuffer.Data());
        const unsigned long long read = MbrLngUsed - static_cast<unsigned long long>(p - MbrBuffer.Data());
        if (MbrPtrGzip) return MbrBolEnd ? read : read + MbrPtrGzip->MostLeft(MbrLngFileSize);
        return MbrLngFileSize > at + read ? MbrLngFileSize - at : read;
    }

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
    }

private:
    static const size_t kChunk = TFileIO::kReadChunk;

    void Read() {
        if (MbrLngUsed == MbrBuffer.Size()) MbrBuffer.Grow(MbrLngUsed);
        char* into = MbrBuffer.Data() + MbrLngUsed;
        const size_t room = MbrBuffer.Size() - MbrLngUsed;
        const size_t got = MbrPtrGzip ? MbrPtrGzip->Read(into, room) : TFileIO::ReadSome(MbrIntFd, into, room, MbrStrName);
        MbrLngUsed += got;
        if (got == 0) MbrBolEnd = true;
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
    const std::string& MbrStrName;
    std::unique_ptr<TGzipReader> MbrPtrGzip;
    TTextBuffer MbrBuffer;
    size_t MbrLngUsed = 0;
    unsigned long long MbrLngOffset = 0;
    bool MbrBolEnd = false;
};

// Reads a descriptor to its end (a pipe, a terminal, a file of unknown size).
// Reading stops early once the text ends in a word longer than any word may
// be (an endless device such as /dev/zero): the parser refuses that word, or
// has what it needs before it.
size_t ReadAll(int fd, TTextBuffer& buffer, const std::string& name) {
    buffer.Reserve(size_t(1) << 16);
    size_t used = 0;
    size_t word = 0;  // where the word at the end of the text starts
    for (;;) {
        if (used == buffer.Size()) buffer.Grow(used);
        const size_t got = TFileIO::ReadSome(fd, buffer.Data() + used, buffer.Size() - used, name);
        if (got == 0) return used;
        for (size_t i = used + got; i > used; --i)
            if (IsSpace(buffer.Data()[i - 1])) {
                word = i;
                break;
            }
        used += got;
        if (used - word > size_t(kLongestWord)) return used;
    }
}

// Reads on to the end of the descriptor after the `used` bytes that buffer
// holds; the number of bytes it then holds.
size_t ReadRest(int fd, TTextBuffer& buffer, size_t used, const std::string& name) {
    for (;;) {
        if (used == buffer.Size()) buffer.Grow(used);
        const size_t got = TFileIO::ReadSome(fd, buffer.Data() + used, buffer.Size() - used, name);
        if (got == 0) return used;
        used += got;
    }
}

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
[[gnu::noinline]] bool ReadsLeniently(TSource& source, const char* p, const char* end, TMap* reuse) {
    try {
        CheckHeaderWords(p, end, kHeaderWords);
        TMap* map = BuildMap<true>(ReadLenientHeader(p, end), source, end, reuse);
        if (map != reuse) delete map;
        return true;
    } catch (...) {
        return false;
    }
}

// Reads the text of a source, strictly or leniently. With `lenientReads`, a
// strict read that refuses the text with a format error tells there whether
// lenient reading would read it, learned in the same pass.
template <class TSource>
TMap* ParseGrid(TSource& source, TARCGISFileTools::TReadMode mode, TMap* reuse, bool* lenientReads = nullptr) {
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
                if (lenientReads) *lenientReads = ReadsLeniently(source, p, end, reuse);
                throw;
            }
            map = BuildMap<false>(header, source, end, reuse, lenientReads, &refusal);
        } else {
            map = BuildMap<true>(ReadLenientHeader(p, end), source, end, reuse);
        }
    } catch (const char*) {
        // Damaged gzip data reads as text with faults in it: the damage is
        // what to report.
        source.Finish();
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

// Reads a text in the mode asked for; makeSource gives a fresh source of the
// whole text each time it is called. Whatever strict reading takes, lenient
// reading takes too, such as a header value run into the next tag
// ("xllcorner 0yllcorner 0"), which strict reading reads the way a stream
// does: when lenient reading refuses a text, strict reading has its turn,
// and when that fails too, the lenient message stands.
template <class TMakeSource>
TMap* ParseInMode(TARCGISFileTools::TReadMode mode, TMakeSource makeSource, TMap* reuse = nullptr,
                  bool* lenientReads = nullptr) {
    if (mode == TARCGISFileTools::TReadMode::Strict) {
        auto source = makeSource();
        return ParseGrid(source, mode, reuse, lenientReads);
    }
    try {
        auto source = makeSource();
        return ParseGrid(source, mode, reuse);
    } catch (const char*) {
        try {
            auto source = makeSource();
            return ParseGrid(source, TARCGISFileTools::TReadMode::Strict, reuse);
        } catch (const char*) {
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
    return ParseInMode(mode, [&] { return TTextSource(begin, end); });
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
    if (lenientReads) *lenientReads = false;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw TFileError("Unable to open file ", name, errno);
    struct TClose {
        int MbrIntFd;
        ~TClose() { ::close(MbrIntFd); }
    } close{fd};
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    if (known && S_ISDIR(info.st_mode)) throw TFileError("Unable to open file ", name, EISDIR);
    // A regular file is parsed as it is read (from its start again, should
    // lenient reading hand it to strict reading); anything else (a pipe, a
    // terminal, a file that gives no size) is read whole first. Either is
    // decompressed when it starts with the gzip magic, whatever its name.
    if (known && S_ISREG(info.st_mode) && info.st_size > 0) {
        const unsigned long long size = static_cast<unsigned long long>(info.st_size);
        const bool gzip = TGzipReader::IsGzip(fd);
        return ParseInMode(mode, [&] {
            if (::lseek(fd, 0, SEEK_SET) != 0) throw TFileError("Unable to read file ", name, errno);
            return TFileSource(fd, size, name, gzip);
        }, reuse, mode == TReadMode::Strict ? lenientReads : nullptr);
    }
    TTextBuffer buffer;
    size_t used = ReadAll(fd, buffer, name);
    if (TGzipReader::IsGzip(buffer.Data(), used)) {
        // Compressed bytes are no words: all of them, then their text.
        used = ReadRest(fd, buffer, used, name);
        TTextBuffer plain;
        const size_t length = Inflate(buffer.Data(), used, plain, name);
        const char* text = plain.Data();
        return ParseInMode(mode, [&] { return TTextSource(text, text + length); }, reuse);
    }
    const char* text = buffer.Data();
    return ParseInMode(mode, [&] { return TTextSource(text, text + used); }, reuse);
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
    const double xll = x1 < x0 ? x1 : x0;
    const double yll = y0 < y1 ? y0 : y1;

    std::string out;
    char number[40];
    AppendLine(out, "ncols ", number, TNumberFormat::FormatLong(map->GetXDim(), number), 0);
    AppendLine(out, "nrows ", number, TNumberFormat::FormatLong(map->GetYDim(), number), 0);
    AppendLine(out, "xllcorner ", number, TNumberFormat::FormatG15(xll, number), 8);
    AppendLine(out, "yllcorner ", number, TNumberFormat::FormatG15(yll, number), 8);
    AppendLine(out, "cellsize ", number, TNumberFormat::FormatG15(map->GetResolution(), number), 0);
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
