/*
 * Retries read and write whenever a signal interrupts them. ReadSome returns after one successful
 * read, which may be short, while WriteAll loops until every byte is written.
 */
#include "files/TFileIO.h"

#include <unistd.h>

#include <cerrno>

#include "files/TFileError.h"

size_t TFileIO::ReadSome(int fd, char* into, size_t room, const std::string& name) {
    for (;;) {
        const ssize_t got = ::read(fd, into, room);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) throw TFileError("Unable to read file ", name, errno);
    }
}

bool TFileIO::WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}
