/*
 * Implements TAtomicFile. The constructor chooses between in-place mode, for an existing target
 * that is not a regular file, and a hidden temporary file beside the resolved target that carries
 * the target's permissions. Write passes text through the optional gzip writer, and Store sends
 * the stored bytes either to the descriptor or to the in-memory buffer. Commit ends the gzip data,
 * then either closes the temporary and renames it over the target or writes the buffer into the
 * target in place. MbrBolDone makes any later call fail and keeps the destructor from discarding
 * twice.
 */
#include "files/TAtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/TFileError.h"
#include "files/TFileIO.h"
#include "files/TGzipWriter.h"
#include "files/TTempFiles.h"


namespace {

mode_t CreationMode() {
    // umask can only be read by setting it, so it is set and put back at once; the static keeps
    // the result for every later file.
    static mode_t mode = [] {
        const mode_t mask = umask(022);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

TAtomicFile::TAtomicFile(const std::string& name)
    : MbrPtrGzip(TGzipWriter::IsGzipName(name) ? new TGzipWriter : nullptr), MbrStrName(name), MbrStrTarget(name) {
    CreationMode();
    struct stat info;
    // An existing FIFO, terminal or device gets no temporary file and MbrIntFd stays -1; Store
    // buffers its text until Commit.
    if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        MbrBolInPlace = true;
        return;
    }
    mode_t mode = CreationMode();
    if (::stat(name.c_str(), &info) == 0) {
        // The 07777 mask keeps the setuid, setgid and sticky bits along with the permissions.
        mode = info.st_mode & 07777;
        struct stat link;
        // For a symbolic link the rename must land on the file it points to, or the link itself
        // would be replaced. If realpath fails, the target stays the given name.
        if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* real = ::realpath(name.c_str(), nullptr);
            if (real) {
                MbrStrTarget = real;
                std::free(real);
            }
        }
    }
    // A hidden name in the target's folder: a glob of the outputs (out_*)
    // never matches it, and the rename stays within one file system.
    const size_t slash = MbrStrTarget.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // For "data/out_2.asc" the pattern is "data/.out_2.asc.tmpXXXXXX".
    std::string pattern = MbrStrTarget.substr(0, base) + "." + MbrStrTarget.substr(base) + ".tmpXXXXXX";
    MbrIntFd = TTempFiles::Create(pattern);
    if (MbrIntFd < 0) throw TFileError("Unable to open file ", name, errno);
    MbrStrTemp = pattern;
    // rename keeps the temporary file's mode, so the file must already have the mode the target
    // should end with.
    if (::fchmod(MbrIntFd, mode) != 0) {
        const int error = errno;
        Discard();
        throw TFileError("Unable to open file ", name, error);
    }
}

TAtomicFile::~TAtomicFile() {
    if (!MbrBolDone) Discard();
}

// Can be called more than once: the descriptor and the temporary's name are cleared after use.
void TAtomicFile::Discard() {
    if (MbrIntFd >= 0) ::close(MbrIntFd);
    MbrIntFd = -1;
    if (!MbrStrTemp.empty()) TTempFiles::Remove(MbrStrTemp);
    MbrStrTemp.clear();
    MbrBolDone = true;
}

// Ends the compressed text of a gzip file: the rest of it and its trailer.
void TAtomicFile::EndGzip() {
    if (!MbrPtrGzip) return;
    MbrStrPacked.clear();
    if (!MbrPtrGzip->Finish(MbrStrPacked)) Fail(0);
    MbrPtrGzip.reset();
    Store(MbrStrPacked.data(), MbrStrPacked.size());
    // Swapping with an empty string frees the buffer instead of only emptying it.
    std::string().swap(MbrStrPacked);
}

void TAtomicFile::Close() {
    if (MbrBolDone) Fail(0);
    EndGzip();
    if (MbrBolInPlace || MbrIntFd < 0) return;
    const int fd = MbrIntFd;
    // The descriptor is cleared before close, so a failing close leads Fail and Discard to remove
    // the file without closing it a second time.
    MbrIntFd = -1;
    if (::close(fd) != 0) Fail(errno);
}

void TAtomicFile::Fail(int error) {
    Discard();
    throw TFileError("Unable to write file ", MbrStrName, error);
}

// Writes bytes of the file as it is stored (compressed, for a gzip file).
void TAtomicFile::Store(const char* data, size_t size) {
    if (MbrBolInPlace) {
        MbrStrInPlace.append(data, size);
        return;
    }
    if (!TFileIO::WriteAll(MbrIntFd, data, size)) Fail(errno);
}

void TAtomicFile::Write(const char* data, size_t size) {
    if (MbrBolDone) Fail(0);
    if (!MbrPtrGzip) {
        Store(data, size);
        return;
    }
    MbrStrPacked.clear();
    if (!MbrPtrGzip->Write(data, size, MbrStrPacked)) Fail(0);
    Store(MbrStrPacked.data(), MbrStrPacked.size());
}

void TAtomicFile::Commit() {
    if (MbrBolDone) Fail(0);
    if (MbrBolInPlace) {
        EndGzip();
        MbrBolDone = true;
        // MbrBolDone is already set, so a throw below leaves the destructor nothing to discard.
        const int fd = ::open(MbrStrName.c_str(), O_WRONLY | O_TRUNC | O_CREAT, CreationMode());
        if (fd < 0) throw TFileError("Unable to open file ", MbrStrName, errno);
        const bool written = TFileIO::WriteAll(fd, MbrStrInPlace.data(), MbrStrInPlace.size());
        int error = written ? 0 : errno;
        const bool closed = ::close(fd) == 0;
        if (written && !closed) error = errno;
        MbrStrInPlace.clear();
        if (!written || !closed) throw TFileError("Unable to write file ", MbrStrName, error);
        return;
    }
    Close();
    // If the rename fails, Fail removes the temporary and the target stays as it was.
    if (const int error = TTempFiles::Rename(MbrStrTemp, MbrStrTarget)) Fail(error);
    MbrStrTemp.clear();
    MbrBolDone = true;
}

