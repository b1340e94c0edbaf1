#ifndef KORVEL_FILES_TMAPPEDWINDOW_H
#define KORVEL_FILES_TMAPPEDWINDOW_H

#include <cstddef>

// A window of a regular file mapped read-only into memory, so that its text
// is parsed where the page cache holds it rather than copied out by read().
//
// A mapped file that another program cuts short under its reader would
// raise SIGBUS at the first page past its new end, which kills a process by
// default. While a window is mapped, a handler (installed once, the first
// time a window is mapped) puts a page of zeros where the page was and marks
// the window cut, so that the reading goes on to its end and the reader then
// sees Cut() and reads the file again the ordinary way. A SIGBUS outside
// every mapped window goes to the handler that was there before, or ends
// the process as it would have.
//
// At most kWindows windows are mapped at once in a process; Map refuses
// more, and the reader then reads with read() as before.
class TMappedWindow {
public:
    static const int kWindows = 256;

    TMappedWindow() = default;
    ~TMappedWindow();
    TMappedWindow(const TMappedWindow&) = delete;
    TMappedWindow& operator=(const TMappedWindow&) = delete;

    // Maps `length` bytes of file descriptor fd from `offset` (a multiple of
    // PageSize()), in place of the window mapped before; false, with
    // nothing mapped, when it cannot (no window left, or mmap fails).
    bool Map(int fd, unsigned long long offset, size_t length);
    void Unmap();

    const char* Data() const { return MbrPtrData; }
    size_t Size() const { return MbrLngSize; }
    // Whether a page of a window was gone when it was read, since the
    // window was made or Reset: the file was cut short under it, and what
    // was read there was zeros.
    bool Cut() const;
    void Reset();

    static size_t PageSize();

private:
    void Drop();

    int MbrIntSlot = -1;
    char* MbrPtrData = nullptr;
    size_t MbrLngSize = 0;
    bool MbrBolCut = false;  // a window mapped before was cut
};

#endif
