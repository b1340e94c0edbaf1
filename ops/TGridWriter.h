#ifndef KORVEL_OPS_TGRIDWRITER_H
#define KORVEL_OPS_TGRIDWRITER_H

#include <cstddef>
#include <string>
#include <vector>

#include "grid/TMap.h"
#include "util/TNumberFormat.h"

// Writes the text of a grid file, its header and its rows, to a sink (a
// stream, an atomic file, a gzip file): every writer of grid text goes
// through it, TARCGISFileTools::WriteARCGISFile to a stream or a file,
// TMapTools::WriteFlatFile and the tool's window writer.
//
// A row is each value followed by the separator, then a line end; values
// are written as printf %g (six significant digits), or %.<digits>g when
// digits are given (-9999 is written "-9999" at any precision). The text is
// formatted into a buffer that the caller may keep from grid to grid and
// handed to the sink whenever `chunk` bytes of it are ready (with chunk 0,
// after the header and after every row), and at Finish.
class TGridWriter {
public:
    // Takes `size` bytes of text at `data`; `target` is the writer's.
    using TSink = void (*)(void* target, const char* data, size_t size);

    // digits 0: printf %g.
    TGridWriter(TSink sink, void* target, size_t chunk, std::vector<char>& buffer, int digits = 0,
                char separator = ' ');

    void Header(const std::string& header);
    // count values, one row.
    void Row(const double* values, long count) {
        // The widest value takes 33 bytes with its separator.
        if (MbrPtrLimit - MbrPtrPos < count * 33 + 1) Reserve(static_cast<size_t>(count) * 33 + 1);
        MbrPtrPos = MbrIntDigits > 0
                        ? TNumberFormat::FormatGList(values, count, MbrIntDigits, MbrChrSeparator, MbrPtrPos)
                        : TNumberFormat::FormatG6List(values, count, MbrChrSeparator, MbrPtrPos);
        *MbrPtrPos++ = '\n';
        if (static_cast<size_t>(MbrPtrPos - MbrPtrText) >= MbrLngChunk) Hand();
    }
    // Every row of map, top row first.
    void Rows(TMap* map);
    // Hands the rest of the text to the sink.
    void Finish();

private:
    void Hand();
    // Room for `size` more bytes of text.
    void Reserve(size_t size);

    TSink MbrPtrSink;
    void* MbrPtrTarget;
    size_t MbrLngChunk;
    std::vector<char>& MbrVecBuffer;
    char* MbrPtrText;   // the buffer's text ..
    char* MbrPtrPos;    // .. up to here
    char* MbrPtrLimit;  // the end of the buffer
    int MbrIntDigits;
    char MbrChrSeparator;
};

#endif
