#ifndef KORVEL_FILES_TATOMICFILE_H
#define KORVEL_FILES_TATOMICFILE_H

#include <memory>
#include <string>

class TGzipWriter;

// An output file that replaces its target atomically. The text goes to a
// hidden temporary file in the target's folder (".out_2.asc.tmpXXXXXX",
// which a glob of the outputs never matches, listed in TTempFiles while it
// exists); Commit renames it over the target, so a reader never sees a
// half-written file, and a write that fails, or an object destroyed without
// Commit, leaves the target as it was and removes the temporary file. The
// new file keeps the mode of the file it replaces (a new file gets 0666 less
// the umask); a symbolic link is kept and the file it points to is replaced.
//
// A target that exists and is not a regular file (a FIFO, a terminal,
// /dev/stdout) cannot be replaced: its text is kept in memory and written
// into it in place by Commit.
//
// A target whose name ends in ".gz" is written gzip-compressed
// (TGzipWriter): Write takes the text, and Close (or Commit) ends the
// compressed file before it is closed.
//
// Failures throw a TFileError, a std::string: "Unable to open file <name>"
// when the file cannot be created, "Unable to write file <name>" when a
// write, the close or the rename fails (a full disk, an I/O error); it also
// carries the system's reason.
class TAtomicFile {
public:
    explicit TAtomicFile(const std::string& name);
    ~TAtomicFile();

    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    void Write(const char* data, size_t size);
    // Ends the writing and closes the temporary file, which Commit then
    // renames by name: many written files can wait for their commit without
    // holding a descriptor each. Commit closes it itself when needed.
    void Close();
    void Commit();

private:
    [[noreturn]] void Fail(int error);
    void Discard();
    void Store(const char* data, size_t size);
    void EndGzip();

    std::unique_ptr<TGzipWriter> MbrPtrGzip;
    std::string MbrStrPacked;

    std::string MbrStrName;
    std::string MbrStrTarget;
    std::string MbrStrTemp;
    std::string MbrStrInPlace;
    int MbrIntFd = -1;
    bool MbrBolInPlace = false;
    bool MbrBolDone = false;
};

#endif
