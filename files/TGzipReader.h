#ifndef KORVEL_FILES_TGZIPREADER_H
#define KORVEL_FILES_TGZIPREADER_H

#include <cstddef>
#include <memory>
#include <string>

// Decompresses gzip data as it is read, a bounded chunk at a time: from a
// file descriptor (from its current offset on, in chunks of its own size) or
// from bytes held in memory. The data may hold several members one after the
// other, as `cat a.gz b.gz`, pigz and gzip --rsyncable write them; their
// texts follow one another. Zero bytes after the last member (the padding of
// a block device or a tape) are ignored.
//
// Every member's CRC-32 and length are checked. Data that is not gzip, is
// damaged, ends inside a member or is followed by anything other than
// another member throws a TFileError (a std::string) "Damaged gzip data in
// file <name>"; a failing read() throws "Unable to read file <name>", with
// the system's reason.
class TGzipReader {
public:
    // Reads the compressed bytes from fd, `chunk` bytes at a time (0: the
    // grid reader's chunk size); the descriptor stays open and is the
    // caller's.
    TGzipReader(int fd, const std::string& name, size_t chunk = 0);
    // Reads the compressed bytes [begin, end), which must outlive the reader.
    TGzipReader(const char* begin, const char* end, const std::string& name);
    ~TGzipReader();

    TGzipReader(const TGzipReader&) = delete;
    TGzipReader& operator=(const TGzipReader&) = delete;

    // Takes [head, head + size), compressed bytes that the caller has read
    // from the descriptor already (the magic bytes of a pipe, say), to be
    // decompressed before what follows them there; size at most the chunk
    // size, and only before the first Read.
    void Prepend(const char* head, size_t size);

    // Decompresses into [into, into + room) (room > 0): the number of bytes
    // given, at least one before the end of the text, 0 at its end.
    size_t Read(char* into, size_t room);

    // An upper bound on the bytes of text still to come when `size` bytes
    // of compressed data are all there is: deflate gives at most 1032 bytes
    // for every byte it reads (a 258-byte match in two bits), plus what the
    // decompressor holds already.
    unsigned long long MostLeft(unsigned long long size) const;

    // Between two bands of a grid's rows, the descriptor is closed: Suspend
    // lets go of the descriptor and of the compressed bytes read but not yet
    // decompressed, keeping only the decompressor's state and where in the
    // file it stopped taking bytes; Resume goes on from there with `fd`, the
    // same file opened again (a TFileError if it cannot seek there).
    void Suspend();
    void Resume(int fd);
    // A suspended reader's copy, which goes on from the same point.
    TGzipReader* Clone() const;
    // The memory a suspended reader holds.
    static size_t SuspendedBytes();

    // Whether data starts with the gzip magic bytes 1f 8b.
    static bool IsGzip(const char* data, size_t size);
    // Whether the file open at fd starts with them; reads without moving the
    // file offset (false when the file cannot be read there).
    static bool IsGzip(int fd);

private:
    struct TState;

    bool Refill();
    [[noreturn]] void Damaged() const;

    std::unique_ptr<TState> MbrPtrState;
    int MbrIntFd;
    size_t MbrLngChunk;
    const std::string MbrStrName;
};

#endif
