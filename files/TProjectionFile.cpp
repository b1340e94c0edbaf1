/*
 * Finds, reads, writes and compares the projection file that goes with a grid file. ProjectionName
 * derives the name. LoadProjection and ExistingName try that name and then its ".PRJ" form,
 * reading through ReadText, which tells a missing file apart from one that cannot be read. Same
 * compares texts after Canonical strips the white space that does not matter.
 */
#include "files/TProjectionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "files/TFileError.h"
#include "files/TFileIO.h"

namespace {

const char kSuffix[] = ".gz";

// The projection text of the file `name`; false when it does not exist.
bool ReadText(const std::string& name, std::string& text) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as no projection; any other open failure throws.
        if (errno == ENOENT) return false;
        throw TFileError("Unable to open file ", name, errno);
    }
    struct TClose {
        int MbrIntFd;
        ~TClose() { ::close(MbrIntFd); }
    } close{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0) throw TFileError("Unable to open file ", name, errno);
    // A folder can be opened read-only, so fstat is what turns it away.
    if (S_ISDIR(info.st_mode)) throw TFileError("Unable to open file ", name, EISDIR);
    char block[1 << 14];
    for (;;) {
        const size_t got = TFileIO::ReadSome(fd, block, sizeof block, name);
        if (got == 0) return true;
        text.append(block, got);
        // The check follows the append, so exactly kMostSize bytes pass and one byte more throws.
        if (text.size() > static_cast<size_t>(TProjectionFile::kMostSize)) throw TFileError("Unable to read file ", name, EFBIG);
    }
}

}  // namespace

std::string TProjectionFile::ProjectionName(const std::string& grid) {
    std::string name = grid;
    const size_t suffix = sizeof kSuffix - 1;
    if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kSuffix) == 0) name.resize(name.size() - suffix);
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    // The dot must come after the last slash and not first in that component: "dir.v2/in_1" and
    // ".hidden" keep their names.
    if (dot != std::string::npos && dot > start) name.resize(dot);
    return name + ".prj";
}

std::string TProjectionFile::LoadProjection(const std::string& grid) {
    const std::string name = ProjectionName(grid);
    std::string text;
    if (ReadText(name, text)) return text;
    // ReadText leaves text empty when the file is missing, so a second miss returns empty; the
    // size minus 4 drops ".prj".
    ReadText(name.substr(0, name.size() - 4) + ".PRJ", text);
    return text;
}

std::string TProjectionFile::LoadProjectionFile(const std::string& name) {
    std::string text;
    if (!ReadText(name, text)) throw TFileError("Unable to open file ", name, ENOENT);
    return text;
}

TAtomicFile* TProjectionFile::WriteProjection(const std::string& grid, const std::string& text) {
    // The unique_ptr deletes the file if Write throws; release hands it to the caller.
    std::unique_ptr<TAtomicFile> file(new TAtomicFile(ProjectionName(grid)));
    file->Write(text.data(), text.size());
    return file.release();
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The text without white space outside double quotes, and with each run of
// it inside them as one blank.
std::string Canonical(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (!IsBlank(c)) {
            result += c;
        } else if (quoted && !IsBlank(text[i - 1])) {
            result += ' ';
        }
    }
    return result;
}

}  // namespace

bool TProjectionFile::Same(const std::string& a, const std::string& b) {
    return a == b || Canonical(a) == Canonical(b);
}

std::string TProjectionFile::ExistingName(const std::string& grid) {
    const std::string name = ProjectionName(grid);
    if (::access(name.c_str(), F_OK) == 0) return name;
    const std::string upper = name.substr(0, name.size() - 4) + ".PRJ";
    return ::access(upper.c_str(), F_OK) == 0 ? upper : name;
}
