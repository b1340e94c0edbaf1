// libFuzzer target for the grid reader, fed from an input stream: any text
// must either give a map or raise one of the reader's messages (a
// `const char*`), never crash, hang, leak or touch memory it does not own.
// A map that is read must write out as a grid that reads back to a map which
// writes out to the very same text, and its size must be the header's.
// The same text written to a file must read the same through the named-file
// reader, which the fuzz build makes read a few bytes at a time, and so must
// the text read through a pipe. Lenient
// reading must agree between the stream and the file too, and must read
// whatever strict reading reads, to the same map. The same text compressed
// with gzip (unless it is gzip data already) must read the same through the
// named-file reader, decompressed a few bytes at a time, save that a plain
// file may be refused as too short where the gzip one shows a fault in its
// values; and an input that starts with the gzip magic is read as gzip data,
// which either gives a map or "Damaged gzip data in file ...", the same
// both ways.
//
//   CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
//     -DKORVEL_BUILD_FUZZ=ON -DKORVEL_BUILD_TESTS=OFF
//   cmake --build build-fuzz --target grid_reader_fuzz
//   mkdir -p /tmp/grid-corpus && ./build-fuzz/fuzz/grid_reader_fuzz -max_total_time=60 /tmp/grid-corpus fuzz/corpus/grid_reader
//
// New inputs go to the first folder named; the checked-in seeds are only read.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "files/TARCGISFileTools.h"
#include "files/TGzipWriter.h"

namespace {

const char* const kEndOfFile = "Unexpected end of file found in TARCGISFileTools::LoadARCGISFile";

std::string Written(TMap* map) {
    std::ostringstream out;
    TARCGISFileTools::WriteARCGISFile(map, out);
    return out.str();
}

// The file the named-file reader reads, in memory where /dev/shm allows
// (several times faster to rewrite than a file on disk), removed when the
// process exits.
const std::string& FileName() {
    static const std::string name = [] {
        for (std::string pattern : {"/dev/shm/korvel-fuzz-grid-XXXXXX", "/tmp/korvel-fuzz-grid-XXXXXX"}) {
            const int fd = ::mkstemp(&pattern[0]);
            if (fd < 0) continue;
            ::close(fd);
            return pattern;
        }
        std::abort();
    }();
    // Registered once the name is made, so that it runs before the name goes.
    static const bool registered = [] { return std::atexit([] { ::unlink(FileName().c_str()); }) == 0; }();
    (void)registered;
    return name;
}

// A gzip reading error names the file or the stream: only what it says of
// the data counts. Any other std::string escapes: a finding.
std::string GzipError(const std::string& message) {
    static const std::string kDamaged = "Damaged gzip data in file ";
    if (message.compare(0, kDamaged.size(), kDamaged) != 0) throw;
    return "error: damaged gzip data";
}

// The map as written, or "error: " and the message.
std::string FromFile(const std::uint8_t* data, std::size_t size, TARCGISFileTools::TReadMode mode) {
    const int fd = ::open(FileName().c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);
    try {
        std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(FileName(), mode));
        return Written(map.get());
    } catch (const char* message) {
        return std::string("error: ") + message;
    } catch (const std::string& message) {
        return GzipError(message);
    }
}

// FromFile for the text read through a pipe, which the reader reads once,
// without knowing its size.
std::string FromPipe(const std::uint8_t* data, std::size_t size, TARCGISFileTools::TReadMode mode) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    // The reader may stop before the end of the text: the writer then fails
    // with EPIPE once the read end is closed.
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t wrote = ::write(fds[1], data + done, size - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        ::close(fds[1]);
    });
    std::string result;
    try {
        std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile("/dev/fd/" + std::to_string(fds[0]), mode));
        result = Written(map.get());
    } catch (const char* message) {
        result = std::string("error: ") + message;
    } catch (const std::string& message) {
        result = GzipError(message);
    }
    ::close(fds[0]);
    writer.join();
    return result;
}

// Whether `other` is what reading gives where `file` is that of the plain
// file: the same, or an error where the file was refused as shorter than its
// header claims before its values were read (a source that bounds its text
// only loosely, or not at all, finds a fault in its values first).
bool Agrees(const std::string& other, const std::string& file) {
    return other == file || (file == std::string("error: ") + kEndOfFile && other.compare(0, 7, "error: ") == 0);
}

// FromFile for the text compressed with gzip.
std::string FromGzipFile(const std::uint8_t* data, std::size_t size, TARCGISFileTools::TReadMode mode) {
    TGzipWriter writer;
    std::string packed;
    if (!writer.Write(reinterpret_cast<const char*>(data), size, packed) || !writer.Finish(packed)) std::abort();
    return FromFile(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(), mode);
}

// The lenient reading of the text from a stream, as FromFile gives it.
std::string Lenient(const std::uint8_t* data, std::size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    try {
        std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(stream, TARCGISFileTools::TReadMode::Lenient));
        if (map->GetXDim() < 1 || map->GetYDim() < 1) std::abort();
        return Written(map.get());
    } catch (const char* message) {
        return std::string("error: ") + message;
    } catch (const std::string& message) {
        return GzipError(message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
    const std::string lenient = Lenient(data, size);
    if (FromFile(data, size, TARCGISFileTools::TReadMode::Lenient) != lenient) std::abort();
    const std::string fromFile = FromFile(data, size, TARCGISFileTools::TReadMode::Strict);
    if (!Agrees(FromPipe(data, size, TARCGISFileTools::TReadMode::Strict), fromFile)) std::abort();
    if (!Agrees(FromPipe(data, size, TARCGISFileTools::TReadMode::Lenient), lenient)) std::abort();
    // (An input that is gzip data already is read decompressed: its gzip
    // copy would be read as the compressed bytes.)
    const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    // A plain file may be refused as shorter than its header claims before
    // its values are read, where the gzip file's size bounds its text only
    // loosely and a fault in its values comes first.
    if (!gzip) {
        const std::string fromGzip = FromGzipFile(data, size, TARCGISFileTools::TReadMode::Strict);
        if (!Agrees(fromGzip, fromFile)) std::abort();
    }
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    std::unique_ptr<TMap> map;
    try {
        map.reset(TARCGISFileTools::LoadARCGISFile(stream));
    } catch (const char* message) {
        if (fromFile != std::string("error: ") + message) std::abort();
        return 0;
    } catch (const std::string& message) {
        if (fromFile != GzipError(message)) std::abort();
        return 0;
    }
    if (map->GetXDim() < 1 || map->GetYDim() < 1) std::abort();
    const std::string written = Written(map.get());
    if (fromFile != written || lenient != written) std::abort();
    std::istringstream back(written);
    std::unique_ptr<TMap> again(TARCGISFileTools::LoadARCGISFile(back));  // a refusal escapes: a finding
    if (again->GetXDim() != map->GetXDim() || again->GetYDim() != map->GetYDim()) std::abort();
    if (Written(again.get()) != written) std::abort();
    return 0;
}
