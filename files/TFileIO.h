#ifndef KORVEL_FILES_TFILEIO_H
#define KORVEL_FILES_TFILEIO_H

#include <cstddef>
#include <string>

// The bytes read from a file at a time. The fuzz build makes it tiny, so
// that the fuzzers take every path across the ends of chunks.
#ifndef KORVEL_READ_CHUNK
#define KORVEL_READ_CHUNK (size_t(256) << 10)
#endif

// Reads and writes of a file descriptor that a signal does not cut short:
// an interrupted call (EINTR) is made again.
class TFileIO {
public:
    static const size_t kReadChunk = KORVEL_READ_CHUNK;

    // One read() into [into, into + room): the number of bytes read, 0 at
    // the end of the file; a failure is "Unable to read file <name>"
    // (TFileError).
    static size_t ReadSome(int fd, char* into, size_t room, const std::string& name);
    // Writes all `size` bytes; false, with errno set, when a write fails.
    static bool WriteAll(int fd, const char* data, size_t size);
};

#endif
