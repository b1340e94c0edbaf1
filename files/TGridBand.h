#ifndef KORVEL_FILES_TGRIDBAND_H
#define KORVEL_FILES_TGRIDBAND_H

#include <memory>
#include <string>

#include "files/TARCGISFileTools.h"

class TGzipReader;

// Where the reading of one grid file stands between two bands of its rows
// (TARCGISFileTools::ReadFirstBand, ReadNextBand): the grid its header
// declares, the next row to read and where its text starts, so that each
// band goes on where the last one stopped and every byte of the file is read
// and decoded once.
//
// A regular plain file is closed between bands and read again from the
// offset of its next value. A gzip file is closed too, and its decompressor
// waits with its state (the last 32 KiB of text among it) and the text it
// made that was not read yet; it goes on from the compressed offset it had
// taken. A stream (a pipe, a device) stays open, with the text read from it
// that was not read yet. HeldBytes says what a band state holds meanwhile.
class TGridBand {
public:
    TGridBand();
    ~TGridBand();

    TGridBand(const TGridBand&) = delete;
    TGridBand& operator=(const TGridBand&) = delete;

    long Cols() const { return MbrLngCols; }
    long Rows() const { return MbrLngRows; }
    double Xll() const { return MbrDblXll; }
    double Yll() const { return MbrDblYll; }
    double Cell() const { return MbrDblCell; }
    double NoData() const { return MbrDblNoData; }
    // The first row the next band reads (Rows() once the file is read).
    long NextRow() const { return MbrLngNextRow; }

    // The memory this state holds between bands.
    size_t HeldBytes() const;
    // The bytes a state may hold between bands, at most, for a gzip file or
    // a stream; a plain regular file takes far less.
    static size_t MostHeldBytes();

    // A state that reads the same rows as this one, for a map read twice in
    // a band; null for a stream, which cannot be read twice.
    TGridBand* Clone() const;

    // Where the reading stands, kept by the grid reader (TARCGISFileTools).
    std::string MbrStrName;
    TARCGISFileTools::TReadMode MbrMode = TARCGISFileTools::TReadMode::Strict;
    long MbrLngCols = 0, MbrLngRows = 0;
    double MbrDblXll = 0.0, MbrDblYll = 0.0, MbrDblCell = 0.0, MbrDblNoData = -9999.0;
    long MbrLngNextRow = 0;
    // The offset in the text (decompressed, for gzip) of MbrStrLeft's first
    // byte, or of the next value when nothing is left.
    unsigned long long MbrLngOffset = 0;
    unsigned long long MbrLngFileSize = 0;
    bool MbrBolRegular = true;
    bool MbrBolGzip = false;
    bool MbrBolEnd = false;  // the source has given all of its text
    std::unique_ptr<TGzipReader> MbrPtrGzip;
    std::string MbrStrLeft;  // text read but not parsed yet (gzip, stream)
    int MbrIntFd = -1;       // a stream's descriptor, kept open
    // Strict reading's refusal of a variant number, kept while reading goes
    // on as lenient reading would (to tell whether --lenient would read the
    // file); thrown once the file is read.
    const char* MbrPtrRefusal = nullptr;
    bool MbrBolReadOn = false;
    // What the read under way asks for: the rows to skip (read and left)
    // and the rows to keep after them.
    long MbrLngSkip = 0, MbrLngAsked = 0;
};

#endif
