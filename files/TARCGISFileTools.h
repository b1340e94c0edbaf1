#ifndef KORVEL_FILES_TARCGISFILETOOLS_H
#define KORVEL_FILES_TARCGISFILETOOLS_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "files/TAtomicFile.h"
#include "grid/TMap.h"

class TGridBand;

// Reader and writer of ESRI ASCII grid files. Strict reading, the default,
// takes a six-line header (ncols, nrows, xllcorner, yllcorner, cellsize,
// NODATA_value or nodata_value, in that order, tags compared exactly) and
// then nrows x ncols values, top row first, separated by any white space.
//
// Reading. Every body value and the no-data value must be one whole decimal
// number (optional sign, digits, fraction, exponent); any other token is a
// format error naming its row, column (both counted from 1) and text (its
// first 40 bytes, control characters shown as \xHH). ncols and nrows must be
// at least 1 and cellsize greater than 0. A header value that is not a
// number of its kind shows up as the next tag's format error.
// Text after the last needed value is ignored, and the last value may end the
// file without a line end. A body shorter than the header claims ends with
// "Unexpected end of file found in TARCGISFileTools::LoadARCGISFile"; memory
// is never reserved beyond what the file can hold.
//
// Writing. The corners and the cell size are written with up to fifteen
// significant digits (printf %.15g), so a map keeps the geometry its file
// declared; the corners are right-aligned in 8 characters. The no-data value
// and the cells are written as printf %g, six significant digits, each cell
// followed by one blank. A named file is replaced atomically (TAtomicFile).
//
// Lenient reading (TReadMode::Lenient) takes the variants of the format that
// other writers produce, and what strict reading takes:
// - header keywords in any letter case and any order, each at most once; the
//   header ends at the first word that is not one of them;
// - ncols, nrows, one of xllcorner/xllcenter, one of yllcorner/yllcenter, and
//   cellsize or both dx and dy (equal: cells are square) are required; a
//   centre lies half a cell inside the corner (xllcorner = xllcenter -
//   cellsize / 2); NODATA_value is optional and -9999 without it;
// - ncols and nrows may be written with a zero fraction ("4.0");
// - numbers may also be nan in any letter case with an optional sign, or
//   carry a decimal comma when they hold no point (",500E+02" is 50);
// - a NaN cell holds no data: it is stored as the declared no-data value, so
//   that with NODATA_value nan the map's no-data value is NaN and its NaN
//   cells are the no-data cells.
// Anything else is refused as in strict reading, with "File format error: ..."
// messages that name the keyword at fault. The writers are the same for both.
//
// gzip. A file or stream whose first bytes are the gzip magic (1f 8b) is
// decompressed as it is read, whatever its name, one or more members
// (TGzipReader), and a header may claim no more cells than the compressed
// bytes can hold. A named file whose name ends in ".gz" is written
// gzip-compressed (TAtomicFile).
//
// Memory. A named file, plain or gzip, regular or not (a pipe, a device), is
// read a chunk at a time through a buffer of fixed size: runs of white space
// of any length, in the header, between values or after the last one, are
// never held whole, and a word longer than 4096 bytes is refused, so that a
// file that is not a grid is refused after its first chunk or so (one of
// white space alone is read to its end). The cells of a plain regular file
// are taken at once, as its size bounds them. Those of a grid from compressed
// data or a stream are taken at once only up to two for every compressed
// byte, 2^20, or what a map handed in holds already; beyond that they grow as
// the values arrive, so that a header that claims more cells than the data
// holds takes no memory for them. Reading from an std::istream, or from text
// in memory, holds the whole text.
//
// Errors are message strings, except "Unable to open file <name>",
// "Unable to read file <name>", "Damaged gzip data in file <name>" and
// "Unable to write file <name>", which are TFileError, a std::string that
// also carries the file's name and the system's reason. Readers return new
// maps that the caller owns.
class TARCGISFileTools {
public:
    enum class TReadMode { Strict, Lenient };

    // Strict reading.
    static TMap* LoadARCGISFile(std::istream& stream);
    static TMap* LoadARCGISFile(std::string name);
    static std::vector<TMap*> LoadFileList(std::vector<std::string> names);
    // Parses the text of a whole grid file held in memory.
    static TMap* ParseARCGISText(const char* begin, const char* end);

    // The same, in the reading mode given.
    static TMap* LoadARCGISFile(std::istream& stream, TReadMode mode);
    static TMap* LoadARCGISFile(std::string name, TReadMode mode);
    // Reads the named file into `reuse` and returns it, keeping the memory
    // of its cells (a series read map by map into a few maps touches fresh
    // memory only for the first of them); a new map when `reuse` is null.
    // After a failure `reuse` stays the caller's and holds anything.
    static TMap* LoadARCGISFile(std::string name, TReadMode mode, TMap* reuse);
    // The same; when strict reading refuses a regular file with a format
    // error, *lenientReads tells whether lenient reading would read it,
    // found in the same pass over the file (the strict read goes on as a
    // lenient one would). False in every other case.
    static TMap* LoadARCGISFile(std::string name, TReadMode mode, TMap* reuse, bool* lenientReads);
    static std::vector<TMap*> LoadFileList(std::vector<std::string> names, TReadMode mode);
    static TMap* ParseARCGISText(const char* begin, const char* end, TReadMode mode);

    // Where a reader by rows puts what it reads: Header gets the grid as the
    // file declares it and answers how many of its top rows the map keeps
    // (0 to nrows); the values of every other row go to Cells, a piece of a
    // row at a time, in file order. A file that a lenient read refuses and
    // a strict one then takes is read twice, so that each call may come again.
    class TRows {
    public:
        virtual ~TRows() = default;
        virtual long Header(long ncols, long nrows, double xll, double yll, double cellsize, double nodata) = 0;
        virtual void Cells(long row, long col, const double* values, long count) = 0;
    };
    // LoadARCGISFile, with the same checks and errors, that keeps only the
    // rows Header asks for in the map it returns (ncols by those rows, the
    // file's no-data value, no axes) and hands the others to `rows`: a map
    // of any size is read in the memory of a few of its rows.
    static TMap* LoadARCGISRows(std::string name, TReadMode mode, TMap* reuse, TRows& rows, bool* lenientReads);

    // Reading a file in bands of rows, each band going on in the file where
    // the last one stopped (TGridBand). ReadFirstBand reads the header and
    // the first `rows` rows of the file with LoadARCGISFile's checks and
    // errors, into `reuse` or a new map of ncols by those rows (the file's
    // no-data value, no axes), and leaves `band` where the reading stands;
    // ReadNextBand reads the next `rows` rows. Once the last row is read, a
    // gzip file is read to its end and checked, and a strict refusal that
    // reading went on after (for *lenientReads) is thrown.
    static TMap* ReadFirstBand(std::string name, TReadMode mode, TMap* reuse, long rows, bool* lenientReads,
                               TGridBand& band);
    static TMap* ReadNextBand(TGridBand& band, TMap* reuse, long rows, bool* lenientReads);
    // The text a band state of a gzip file or a stream keeps at most.
    static const size_t kBandText = size_t(32) << 10;
    // A whole read of a plain file larger than a read's worth maps its text
    // this many bytes at a time, which its reader holds besides the map.
    static const size_t kMapWindow = size_t(8) << 20;

    static void WriteARCGISFile(TMap* map, std::ostream& stream);
    static void WriteARCGISFile(TMap* map, std::string name);
    static void WriteARCGISFile(TMap* map, TAtomicFile& file);
    static void WriteFileList(std::vector<TMap*> maps, std::vector<std::string> names);

    // The six header lines of map, as written; the second form declares
    // `nodata` in place of the map's own no-data value.
    static std::string FormatHeader(TMap* map);
    static std::string FormatHeader(TMap* map, double nodata);
    // The same for a grid given by its size, lower-left corner and cell.
    static std::string FormatHeader(long ncols, long nrows, double xll, double yll, double cellsize, double nodata);

private:
    static TMap* LoadFile(std::string name, TReadMode mode, TMap* reuse, bool* lenientReads, TRows* rows,
                          TGridBand* band = nullptr);
};

#endif
