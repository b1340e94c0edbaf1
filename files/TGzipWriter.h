#ifndef KORVEL_FILES_TGZIPWRITER_H
#define KORVEL_FILES_TGZIPWRITER_H

#include <cstddef>
#include <memory>
#include <string>

// Compresses a text into one gzip member as it is written, a chunk at a
// time, with ISA-L's igzip. The compressed bytes are appended to a string
// that the caller empties into its file.
class TGzipWriter {
public:
    // The compression level taken unless another is asked for: igzip's
    // highest, which on grid text is also its fastest (see the README).
    static const int kLevel = 3;

    // level: 0 to 3, as igzip numbers them.
    explicit TGzipWriter(int level = kLevel);
    ~TGzipWriter();

    TGzipWriter(const TGzipWriter&) = delete;
    TGzipWriter& operator=(const TGzipWriter&) = delete;

    // Compresses [data, data + size) and appends to out what is ready of
    // the compressed text; false if the compressor fails.
    bool Write(const char* data, size_t size, std::string& out);
    // Ends the member: appends the rest of the compressed text and the
    // trailer (CRC-32 and length); false if the compressor fails.
    bool Finish(std::string& out);

    // Whether a file of that name is written gzip-compressed: its name ends
    // in ".gz".
    static bool IsGzipName(const std::string& name);

private:
    struct TState;

    bool Run(std::string& out, bool last);

    std::unique_ptr<TState> MbrPtrState;
};

#endif
