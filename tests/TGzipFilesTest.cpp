// gzip grid files (read by content, written by name), the gzip reader and
// writer themselves, and projection files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/TARCGISFileTools.h"
#include "files/TAtomicFile.h"
#include "files/TGzipReader.h"
#include "files/TGzipWriter.h"
#include "files/TProjectionFile.h"
#include "tests/TestSupport.h"

using testsupport::Exists;
using testsupport::ListDir;
using testsupport::MessageOf;
using testsupport::Quote;
using testsupport::ReadText;
using testsupport::RunKorvel;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;
using TReadMode = TARCGISFileTools::TReadMode;

namespace {

// Expected when a gzip file's header claims more cells than its compressed bytes could hold: that
// load fails with this end-of-file message, not with the damaged-gzip one.
const char* const kEndOfFile = "Unexpected end of file found in TARCGISFileTools::LoadARCGISFile";

// What a shell command prints on standard output; a failure of the test
// that says what to install when its program is missing.
std::string Capture(const std::string& command) {
    std::string out;
    // MissingTool gives a non-empty message naming what to install when the command's program
    // cannot be found; the test is failed with it, and an empty string comes back without running
    // anything.
    const std::string missing = testsupport::MissingTool(command);
    if (!missing.empty()) {
        ADD_FAILURE() << missing;
        return out;
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    // Output is gathered 16 KiB at a time until fread returns 0. The exit status from pclose is
    // not looked at, so a failing command shows only as short or empty output in the comparison
    // that follows.
    char block[1 << 14];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
    ::pclose(pipe);
    return out;
}

// text compressed by a gzip tool from a file, which keeps the file's name in
// the header as gzip does: `tool` is "gzip -6", "pigz -b 32", ...
std::string Compressed(const std::string& text, const std::string& tool = "gzip -6") {
    // The text has to be in a file because the tool compresses files and records the name t.asc in
    // the gzip header; -c sends the result to standard output and leaves t.asc in the scratch
    // directory.
    TScratchDir dir;
    WriteText(dir / "t.asc", text);
    return Capture(tool + " -c " + Quote(dir / "t.asc"));
}

// A grid of `rows` x `cols` values that do not repeat much.
std::string Grid(int cols, int rows, unsigned seed = 12345) {
    std::string text = "ncols " + std::to_string(cols) + "\nnrows " + std::to_string(rows) +
                       "\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n";
    // Each value comes from the next state of a linear congruential step: the state without its
    // lowest 8 bits, taken modulo 100000 and divided by 100, lies between 0 and 999.99.
    // std::to_string writes six decimals and substr(0, 6) cuts that, so 123.45 becomes "123.45"
    // and 5.5 becomes "5.5000". A fixed seed gives the same text on every run.
    unsigned state = seed;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            state = state * 1103515245u + 12345u;
            text += std::to_string((state >> 8) % 100000 / 100.0).substr(0, 6) + " ";
        }
        text += "\n";
    }
    return text;
}

// The text that TGzipReader gives for `data` from a file read `chunk` bytes
// at a time, into `room` bytes at a time.
std::string Inflated(const std::string& data, size_t chunk, size_t room) {
    TScratchDir dir;
    WriteText(dir / "d.gz", data);
    // The name passed in is only what error messages show, which is why every damage message below
    // ends in d.gz. The descriptor is closed here both after the last read and when Read throws,
    // and the exception is passed on so MessageOf sees the reader's own message.
    const int fd = ::open((dir / "d.gz").c_str(), O_RDONLY);
    TGzipReader reader(fd, "d.gz", chunk);
    std::string text;
    std::vector<char> block(room);
    try {
        // Read returns 0 only when no text is left; each call must give no more than room bytes,
        // so a room of 1 makes every byte a separate call.
        for (size_t got; (got = reader.Read(block.data(), room)) > 0;) {
            EXPECT_LE(got, room);
            text.append(block.data(), got);
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return text;
}

std::string InflatedFromMemory(const std::string& data) {
    // Reads from the byte range [begin, end) in memory and carries the same name d.gz into its
    // messages.
    TGzipReader reader(data.data(), data.data() + data.size(), "d.gz");
    std::string text;
    char block[4096];
    for (size_t got; (got = reader.Read(block, sizeof block)) > 0;) text.append(block, got);
    return text;
}

std::string Written(TMap* map) {
    // Maps are compared through their written text, so two loads agree when the writer prints them
    // alike.
    std::ostringstream out;
    TARCGISFileTools::WriteARCGISFile(map, out);
    return out.str();
}

// The map in a file as the writer writes it, or "error: " and the message.
std::string Loaded(const std::string& name, TReadMode mode) {
    // Errors arrive both as C strings and as std::string; both become "error: " plus the message,
    // so a success and a failure can be compared with one EXPECT_EQ. The unique_ptr frees the
    // loaded map once it is written out.
    try {
        std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(name, mode));
        return Written(map.get());
    } catch (const char* message) {
        return std::string("error: ") + message;
    } catch (const std::string& message) {
        return "error: " + message;
    }
}

}  // namespace

TEST(TGzipReader, GivesTheTextOfEveryMemberAcrossChunksOfAnySize) {
    const std::string a = Grid(30, 20), b = Grid(7, 3);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"one member with the file name in its header", Compressed(a)},
        {"two members, as cat a.gz b.gz", Compressed(a) + Compressed(b, "gzip -1")},
        {"an empty member between two", Compressed(a) + Compressed("") + Compressed(b)},
        {"zero padding after the last member", Compressed(a) + Compressed(b) + std::string(37, '\0')},
    };
    // Each case must give the texts joined: an empty member adds nothing, and zero bytes after the
    // last member are passed over.
    std::vector<std::string> expected = {a, a + b, a + b, a + b};
    // pigz cuts the text into blocks, ended with empty stored blocks.
    const std::string big = Grid(300, 200);
    cases.emplace_back("pigz with small blocks", Compressed(big, "pigz -p 2 -b 32"));
    expected.push_back(big);
    cases.emplace_back("pigz --independent, then gzip", Compressed(big, "pigz -p 2 -i -b 32") + Compressed(a));
    expected.push_back(big + a);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(InflatedFromMemory(cases[i].second), expected[i]);
        // Read sizes of 1, 5 and 61 bytes (and 0) against output room of 1, 7 and 65536 bytes put
        // member headers, trailers and block ends at every kind of position relative to both
        // buffers; every pair must give the same text.
        for (size_t chunk : {size_t(1), size_t(5), size_t(61), size_t(0)})
            for (size_t room : {size_t(1), size_t(7), size_t(1) << 16}) {
                // The pigz grids (300 × 200 values of up to 7 bytes each) pass 100000 bytes, and
                // at one byte in and one out they cost a call per byte for nothing the other pairs
                // miss.
                if (chunk == 1 && room == 1 && expected[i].size() > 100000) continue;  // slow, adds nothing
                SCOPED_TRACE("chunk " + std::to_string(chunk) + ", room " + std::to_string(room));
                EXPECT_EQ(Inflated(cases[i].second, chunk, room), expected[i]);
            }
    }
}

TEST(TGzipReader, RefusesDamagedTruncatedAndForeignData) {
    const std::string first = Compressed(Grid(30, 20)), second = Compressed(Grid(7, 3));
    // Two members back to back, so damage can be placed in the first, in the second or after both.
    const std::string good = first + second;
    const size_t n = good.size();
    auto flipped = [&](size_t at) {
        std::string data = good;
        // XOR with 0x10 changes exactly one bit of one byte. A gzip trailer is the CRC-32 and then
        // the length, four bytes each, so offset first.size() - 8 starts the first member's CRC-32
        // and n - 2 falls in the last length, while offset 2 is the header's method byte.
        data[at] = static_cast<char>(data[at] ^ 0x10);
        return data;
    };
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"cut inside the first header", good.substr(0, 5)},
        {"cut inside the first member's data", good.substr(0, first.size() / 2)},
        {"cut inside the first member's trailer", good.substr(0, first.size() - 3)},
        {"cut inside the second header", good.substr(0, first.size() + 4)},
        {"cut before the last byte", good.substr(0, n - 1)},
        {"a byte of compressed data changed", flipped(first.size() / 2)},
        {"the first CRC-32 changed", flipped(first.size() - 8)},
        {"the last length changed", flipped(n - 2)},
        {"the compression method changed", flipped(2)},
        {"text after the last member", good + "x"},
        {"text after zero padding", good + std::string(3, '\0') + "x"},
        {"a member and a stray magic", good + "\x1f\x8b"},
        {"no gzip at all", "ncols 1\n"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gives one message naming d.gz, from memory and from a file read 1, 61 or 0
        // bytes at a time: text or a lone magic pair after the last member, and even an empty
        // input, count as damage rather than as an end of data.
        EXPECT_EQ(MessageOf([&] { InflatedFromMemory(c.data); }), "Damaged gzip data in file d.gz");
        for (size_t chunk : {size_t(1), size_t(61), size_t(0)})
            EXPECT_EQ(MessageOf([&] { Inflated(c.data, chunk, 4096); }), "Damaged gzip data in file d.gz");
    }
}

TEST(TGzipReader, RecognisesTheMagicBytesOnly) {
    EXPECT_TRUE(TGzipReader::IsGzip("\x1f\x8b", 2));
    // The buffer form looks at the first two bytes: a single byte is too short, and the same two
    // bytes in the other order are refused.
    EXPECT_FALSE(TGzipReader::IsGzip("\x1f", 1));
    EXPECT_FALSE(TGzipReader::IsGzip("\x8b\x1f", 2));
    EXPECT_FALSE(TGzipReader::IsGzip("ncols", 5));
    TScratchDir dir;
    WriteText(dir / "a", "\x1f\x8bxyz");
    const int fd = ::open((dir / "a").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char first;
    ASSERT_EQ(::read(fd, &first, 1), 1);
    // The descriptor form judges the file from its first byte even after one byte was already
    // read, and leaves the offset where it found it, at 1.
    EXPECT_TRUE(TGzipReader::IsGzip(fd));  // from the start, whatever the offset
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1);
    ::close(fd);
}

TEST(TGzipWriter, WritesGzipThatGzipReadsInChunksOfAnySize) {
    const std::string text = Grid(200, 150);
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        // 1 MiB pieces hand over the whole text at once; 4093 and 3 bytes split it at odd places,
        // and the tiny pieces are tried only at kLevel.
        for (size_t piece : {size_t(1) << 20, size_t(4093), size_t(3)}) {
            if (piece < 10 && level != TGzipWriter::kLevel) continue;
            TGzipWriter writer(level);
            std::string out;
            for (size_t at = 0; at < text.size(); at += piece)
                ASSERT_TRUE(writer.Write(text.data() + at, std::min(piece, text.size() - at), out));
            ASSERT_TRUE(writer.Finish(out));
            TScratchDir dir;
            WriteText(dir / "w.gz", out);
            // The gzip tool must decompress the result as well as TGzipReader does, so the output
            // is standard gzip and not only something this reader accepts.
            EXPECT_EQ(Capture("gzip -dc " + Quote(dir / "w.gz") + " 2>/dev/null"), text);
            EXPECT_EQ(InflatedFromMemory(out), text);
            if (level == TGzipWriter::kLevel) {
                // At the writer's default level the grid must shrink to under half its size.
                EXPECT_LT(out.size(), text.size() / 2);
            }
        }
    }
    TGzipWriter empty;
    std::string out;
    // Finish on a writer that was given nothing still makes a stream that reads back as empty
    // text.
    ASSERT_TRUE(empty.Finish(out));
    EXPECT_EQ(InflatedFromMemory(out), "");
}

TEST(TARCGISFileToolsGzip, ReadsGzipContentWhateverTheNameInEitherMode) {
    TScratchDir dir;
    // 700 × 400 values are far more than one read chunk, so the gzip path has to join reads
    // together.
    const std::string text = Grid(700, 400);  // more than one read chunk
    WriteText(dir / "plain.asc", text);
    // The plain file's load is the reference, and it must be a map, not an error.
    const std::string expected = Loaded(dir / "plain.asc", TReadMode::Strict);
    ASSERT_EQ(expected.compare(0, 6, "ncols "), 0) << expected;
    const std::string gz = Compressed(text);
    // Splitting at byte 1001 puts the member boundary inside a row, so a value can run across two
    // members.
    const std::string multi = Compressed(text.substr(0, 1001)) + Compressed(text.substr(1001));
    // The names g.asc and g give no sign of gzip: the content decides, in both modes.
    for (const char* name : {"g.asc.gz", "g.asc", "g"}) {
        SCOPED_TRACE(name);
        WriteText(dir / name, gz);
        EXPECT_EQ(Loaded(dir / name, TReadMode::Strict), expected);
        EXPECT_EQ(Loaded(dir / name, TReadMode::Lenient), expected);
        WriteText(dir / name, multi);
        EXPECT_EQ(Loaded(dir / name, TReadMode::Strict), expected);
        // Removed so the next name starts with no earlier copy in the directory.
        std::remove((dir / name).c_str());
    }
    // Lenient reading reads the file again when it hands it to strict
    // reading: a header value run into the next tag.
    const std::string runTogether = "ncols 3nrows 2\nxllcorner 10yllcorner 20\ncellsize 5NODATA_value -9999\n1 2 3\n4 5 6\n";
    WriteText(dir / "r.asc", runTogether);
    WriteText(dir / "r.asc.gz", Compressed(runTogether));
    // Lenient reading hands the file on to strict reading, which reads it a second time, so the
    // gzip text must be decompressed again; the result has to match the plain file's and be a map.
    EXPECT_EQ(Loaded(dir / "r.asc.gz", TReadMode::Lenient), Loaded(dir / "r.asc", TReadMode::Lenient));
    EXPECT_EQ(Loaded(dir / "r.asc.gz", TReadMode::Lenient).compare(0, 6, "ncols "), 0);
    // The lenient variants.
    const std::string variant = "NCOLS 2\nnrows 1\nxllcenter 2.5\nyllcorner 0\ncellsize 5\n1,5 nan\n";
    WriteText(dir / "v.asc", variant);
    WriteText(dir / "v.asc.gz", Compressed(variant));
    // An upper-case tag, xllcenter, a comma decimal and nan: whatever each mode makes of these,
    // the gzip copy must give the same result as the plain one.
    EXPECT_EQ(Loaded(dir / "v.asc.gz", TReadMode::Lenient), Loaded(dir / "v.asc", TReadMode::Lenient));
    EXPECT_EQ(Loaded(dir / "v.asc.gz", TReadMode::Strict), Loaded(dir / "v.asc", TReadMode::Strict));
}

TEST(TARCGISFileToolsGzip, FormatErrorsReadAsInPlainFiles) {
    TScratchDir dir;
    const std::string header = "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n";
    const std::string texts[] = {
        header + "1 2 3\n4 5x 6\n",        // a bad value: row 2, column 2
        header + "1 2 3\n4 5\n",           // short body
        "",                                // empty
        "ncols 3\nnrows 2\nxllcorner 10\n",  // short header
        "NCOLS 1\n",
    };
    // Each text fails as a plain file in both modes, and its gzip copy must fail with the same
    // message, so decompression adds no message of its own to format errors.
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        WriteText(dir / "p.asc", text);
        WriteText(dir / "g.asc", Compressed(text));
        for (TReadMode mode : {TReadMode::Strict, TReadMode::Lenient}) {
            const std::string plain = Loaded(dir / "p.asc", mode);
            EXPECT_EQ(plain.compare(0, 7, "error: "), 0) << plain;
            EXPECT_EQ(Loaded(dir / "g.asc", mode), plain);
        }
    }
    WriteText(dir / "g.asc", Compressed(header + "1 2 3\n4 5x 6\n"));
    // Rows and columns are counted from 1 in the message: 5x is the second value of the second
    // body row.
    EXPECT_EQ(Loaded(dir / "g.asc", TReadMode::Strict), "error: File format error: invalid value '5x' at row 2, column 2");
}

TEST(TARCGISFileToolsGzip, DamagedGzipFilesAreRefusedNamingTheFile) {
    TScratchDir dir;
    const std::string good = Compressed(Grid(40, 30));
    std::string crc = good;
    // The last eight bytes of a gzip member are its CRC-32 and its length, so six bytes from the
    // end lies in the CRC-32.
    crc[crc.size() - 6] = static_cast<char>(crc[crc.size() - 6] ^ 1);
    std::string data = good;
    data[good.size() / 2] = static_cast<char>(data[good.size() / 2] ^ 4);
    // The values are all there when only the trailer is cut or changed: the
    // file is decompressed to its end all the same.
    // Damage that shows as a fault in the text is reported as damage: here
    // a bad value in the first member, and a second member cut short.
    const std::string second = Compressed("7 8 9\n");
    const std::string faulty = Compressed("ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 x\n") +
                               second.substr(0, second.size() - 3);
    // Cutting four bytes drops the length; cutting in half ends inside the compressed data. Every
    // file, in both modes, reports damage naming the file, even faulty, whose bad value comes
    // before the cut: the damage is reported in place of the format error.
    for (const std::string& damaged :
         {good.substr(0, good.size() - 4), good.substr(0, good.size() / 2), crc, data, faulty}) {
        WriteText(dir / "in_1.asc.gz", damaged);
        for (TReadMode mode : {TReadMode::Strict, TReadMode::Lenient})
            EXPECT_EQ(Loaded(dir / "in_1.asc.gz", mode), "error: Damaged gzip data in file " + dir / "in_1.asc.gz");
    }
    // A map handed in for reuse stays the caller's when the damage shows
    // only after its values were read into it, and reads the next file.
    WriteText(dir / "good.asc.gz", good);
    // nullptr asks for a new map; that map is then offered for reuse.
    std::unique_ptr<TMap> reused(TARCGISFileTools::LoadARCGISFile(dir / "good.asc.gz", TReadMode::Strict, nullptr));
    WriteText(dir / "in_1.asc.gz", good.substr(0, good.size() - 4));
    // The damage shows only after the values were read into reused, yet the map stays with the
    // caller, who still owns it through the unique_ptr.
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadARCGISFile(dir / "in_1.asc.gz", TReadMode::Strict, reused.get()); }),
              "Damaged gzip data in file " + dir / "in_1.asc.gz");
    // A map handed in comes back as the result, the same pointer, and after reading the good file
    // its text equals a fresh load of that file.
    EXPECT_EQ(TARCGISFileTools::LoadARCGISFile(dir / "good.asc.gz", TReadMode::Strict, reused.get()), reused.get());
    EXPECT_EQ(Written(reused.get()), Loaded(dir / "good.asc.gz", TReadMode::Strict));
}

TEST(TARCGISFileToolsGzip, AHeaderMayClaimNoMoreCellsThanTheCompressedBytesHold) {
    TScratchDir dir;
    // A few hundred bytes cannot hold 10^10 cells: refused before anything
    // is reserved for them.
    WriteText(dir / "big.asc.gz",
              Compressed("ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3\n"));
    EXPECT_EQ(Loaded(dir / "big.asc.gz", TReadMode::Strict), std::string("error: ") + kEndOfFile);
    // Text that compresses a thousandfold still reads.
    std::string zeros = "ncols 2000\nnrows 1000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    zeros.reserve(zeros.size() + 4000000);
    // 2000 × 1000 = 2,000,000 values of "0 " make 4,000,000 bytes of body.
    for (int k = 0; k < 2000000; ++k) zeros += "0 ";
    const std::string gz = Compressed(zeros, "gzip -9");
    // At least a 500-fold shrink is asserted, and the file must still load at its full 2000 × 1000
    // size, so the refusal above must not catch text that truly compresses this well.
    ASSERT_LT(gz.size() * 500, zeros.size());
    WriteText(dir / "zeros.asc.gz", gz);
    std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(dir / "zeros.asc.gz"));
    EXPECT_EQ(map->GetXDim(), 2000);
    EXPECT_EQ(map->GetYDim(), 1000);
}

TEST(TARCGISFileToolsGzip, ReadsGzipFromStreamsAndPipes) {
    const std::string text = Grid(50, 40);
    // An empty member follows the text, which the stream form must pass over.
    const std::string gz = Compressed(text) + Compressed("");
    std::istringstream plainStream(text), gzStream(gz);
    std::unique_ptr<TMap> plain(TARCGISFileTools::LoadARCGISFile(plainStream));
    std::unique_ptr<TMap> fromStream(TARCGISFileTools::LoadARCGISFile(gzStream));
    EXPECT_EQ(Written(fromStream.get()), Written(plain.get()));

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The pipe is fed from a thread so a write larger than the pipe's buffer cannot stall the
    // reading in this thread; the reader gets the data once and cannot seek back in it.
    std::thread writer([&] {
        const ssize_t written = ::write(fds[1], gz.data(), gz.size());
        EXPECT_EQ(written, static_cast<ssize_t>(gz.size()));
        ::close(fds[1]);
    });
    // /dev/fd/N opens the read end by name, so the file-name path is fed from a pipe.
    const std::string name = "/dev/fd/" + std::to_string(fds[0]);
    EXPECT_EQ(Loaded(name, TReadMode::Strict), Written(plain.get()));
    writer.join();
    ::close(fds[0]);

    std::istringstream cut(gz.substr(0, gz.size() / 2));
    // A stream has no file name, so the message names (stream); delete frees the map in case the
    // load does not throw.
    EXPECT_EQ(MessageOf([&] { delete TARCGISFileTools::LoadARCGISFile(cut); }), "Damaged gzip data in file (stream)");
}

TEST(TAtomicFileGzip, WritesGzipForNamesEndingInGz) {
    TScratchDir dir;
    const std::string grid = Grid(300, 200);
    // ParseARCGISText reads a map from a text range in memory.
    std::unique_ptr<TMap> map(TARCGISFileTools::ParseARCGISText(grid.data(), grid.data() + grid.size()));
    TARCGISFileTools::WriteARCGISFile(map.get(), dir / "plain.asc");
    TARCGISFileTools::WriteARCGISFile(map.get(), dir / "out.asc.gz");
    const std::string plain = ReadText(dir / "plain.asc");
    const std::string gz = ReadText(dir / "out.asc.gz");
    ASSERT_TRUE(TGzipReader::IsGzip(gz.data(), gz.size()));
    EXPECT_LT(gz.size(), plain.size() / 2);
    // gzip -t checks the whole stream and prints nothing itself, so intact appears only when it
    // succeeds; zcat must give back exactly the plain file's bytes.
    EXPECT_EQ(Capture("gzip -t " + Quote(dir / "out.asc.gz") + " && echo intact"), "intact\n");
    EXPECT_EQ(Capture("zcat " + Quote(dir / "out.asc.gz")), plain);
    EXPECT_EQ(Loaded(dir / "out.asc.gz", TReadMode::Strict), Written(map.get()));
    // Only the two outputs are left, with no temporary files beside them.
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"out.asc.gz", "plain.asc"}));

    // Only a final ".gz" compresses.
    for (const char* name : {"a.gz.asc", "a.gzip", "a.GZ"}) {
        // a.GZ shows the match is case-sensitive; each of these names gets the plain text.
        TARCGISFileTools::WriteARCGISFile(map.get(), dir / name);
        EXPECT_EQ(ReadText(dir / name), plain) << name;
    }

    // The streaming writer's way: chunks of text, then Commit.
    const std::string text = Grid(900, 500);
    {
        TAtomicFile file(dir / "chunks.asc.gz");
        // Chunks of 999999 bytes, then an empty write, which must be accepted.
        for (size_t at = 0; at < text.size(); at += 999999) file.Write(text.data() + at, std::min<size_t>(999999, text.size() - at));
        file.Write("", 0);
        // Until Commit the target name does not exist.
        EXPECT_FALSE(Exists(dir / "chunks.asc.gz"));
        file.Commit();
    }
    EXPECT_EQ(Capture("zcat " + Quote(dir / "chunks.asc.gz")), text);
}

TEST(TAtomicFileGzip, AGzipOutputThatIsNotCommittedLeavesNothing) {
    TScratchDir dir;
    WriteText(dir / "old.asc.gz", "old");
    {
        // Neither file is committed: leaving the block must drop the new file entirely and leave
        // old.asc.gz as it was, with no temporary files beside it.
        TAtomicFile fresh(dir / "new.asc.gz");
        TAtomicFile replacing(dir / "old.asc.gz");
        fresh.Write("ncols 1\n", 8);
        replacing.Write("ncols 1\n", 8);
    }
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"old.asc.gz"});
    EXPECT_EQ(ReadText(dir / "old.asc.gz"), "old");
    const std::string grid = Grid(2, 2);
    std::unique_ptr<TMap> map(TARCGISFileTools::ParseARCGISText(grid.data(), grid.data() + grid.size()));
    // A target whose directory does not exist fails on opening and names the full path.
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::WriteARCGISFile(map.get(), dir / "no/such/dir.asc.gz"); }),
              "Unable to open file " + dir / "no/such/dir.asc.gz");
}

TEST(TProjectionFile, NamesTheProjectionFileAsGdalDoes) {
    const struct {
        const char* grid;
        const char* projection;
    } cases[] = {
        {"in_1.asc", "in_1.prj"},
        {"in_1.asc.gz", "in_1.prj"},
        {"in_1.gz", "in_1.prj"},
        {"in_1", "in_1.prj"},
        {"dir.v2/in_1", "dir.v2/in_1.prj"},
        {"dir.v2/in_1.asc.gz", "dir.v2/in_1.prj"},
        {"/data/rain.2020.asc", "/data/rain.2020.prj"},
        {"in_1.", "in_1.prj"},
        {"dir/.asc", "dir/.asc.prj"},
        {"a.tar.gz", "a.prj"},
        {"a.gz.gz", "a.prj"},
    };
    // The projection name drops one final .gz, then the last extension of the final path part, and
    // adds .prj: a.tar.gz and a.gz.gz both give a.prj, dots in directory names stay, and a name
    // that is only .asc keeps it whole.
    for (const auto& c : cases) EXPECT_EQ(TProjectionFile::ProjectionName(c.grid), c.projection) << c.grid;
}

TEST(TProjectionFile, LoadsTheProjectionBesideAGrid) {
    TScratchDir dir;
    const std::string wkt = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]]]\n";
    // No projection file gives an empty string, not an error.
    EXPECT_EQ(TProjectionFile::LoadProjection(dir / "in_1.asc"), "");  // none
    WriteText(dir / "in_1.prj", wkt);
    EXPECT_EQ(TProjectionFile::LoadProjection(dir / "in_1.asc"), wkt);
    // in_1.asc.gz looks for the same in_1.prj.
    EXPECT_EQ(TProjectionFile::LoadProjection(dir / "in_1.asc.gz"), wkt);
    WriteText(dir / "in_2.PRJ", "upper");
    // With no in_2.prj, an upper-case in_2.PRJ is read.
    EXPECT_EQ(TProjectionFile::LoadProjection(dir / "in_2.asc"), "upper");
    ASSERT_EQ(::mkdir((dir / "in_3.prj").c_str(), 0755), 0);
    // A directory under the projection name cannot be opened as a file.
    EXPECT_EQ(MessageOf([&] { TProjectionFile::LoadProjection(dir / "in_3.asc"); }), "Unable to open file " + dir / "in_3.prj");
    WriteText(dir / "in_4.prj", std::string(TProjectionFile::kMostSize + 1, 'x'));
    // One byte over kMostSize is refused as unreadable.
    EXPECT_EQ(MessageOf([&] { TProjectionFile::LoadProjection(dir / "in_4.asc"); }), "Unable to read file " + dir / "in_4.prj");
}

TEST(TProjectionFile, WritesTheProjectionWhenCommitted) {
    TScratchDir dir;
    {
        // Dropped without Commit: nothing reaches the directory.
        std::unique_ptr<TAtomicFile> dropped(TProjectionFile::WriteProjection(dir / "a.asc", "dropped"));
    }
    EXPECT_TRUE(ListDir(dir.Path()).empty());
    WriteText(dir / "avg_4.prj", "old");
    std::unique_ptr<TAtomicFile> file(TProjectionFile::WriteProjection(dir / "avg_4.asc.gz", "PROJCS[]"));
    // Until Commit the old projection stays in place.
    EXPECT_EQ(ReadText(dir / "avg_4.prj"), "old");
    file->Commit();
    EXPECT_EQ(ReadText(dir / "avg_4.prj"), "PROJCS[]");
    EXPECT_EQ(TProjectionFile::LoadProjection(dir / "avg_4.asc"), "PROJCS[]");
    // a.asc left nothing behind, and avg_4.asc.gz wrote avg_4.prj.
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"avg_4.prj"});
}

TEST(KorvelGzip, ReadsAndWritesGzipSeries) {
    TScratchDir dir;
    for (int n = 1; n <= 4; ++n) {
        const std::string text = Grid(5, 4, static_cast<unsigned>(n));
        WriteText(dir / ("p_" + std::to_string(n) + ".asc"), text);
        // Names with and without .gz, and a file in two members.
        const std::string gz = n == 3 ? Compressed(text.substr(0, 50)) + Compressed(text.substr(50)) : Compressed(text);
        WriteText(dir / ("g_" + std::to_string(n) + (n == 2 ? ".asc" : ".asc.gz")), gz);
    }
    ASSERT_EQ(::rename((dir / "g_2.asc").c_str(), (dir / "g_2.asc.gz").c_str()), 0);
    // The plain and gzip runs get the same numbers and differ only in prefixes and suffixes, so
    // what Korvel prints must be the same.
    const TRunResult plain = RunKorvel(dir.Path(), {"p_", "1", "4", ".asc", "3", "out_", ".asc"});
    const TRunResult gzip = RunKorvel(dir.Path(), {"g_", "1", "4", ".asc.gz", "3", "gz_", ".asc.gz"});
    EXPECT_EQ(gzip.MbrIntStatus, 0) << gzip.MbrStrOut;
    EXPECT_EQ(gzip.MbrStrOut, plain.MbrStrOut);
    // The gzip run writes gz_2 and gz_3, and each decompresses to the plain run's file of the same
    // number.
    EXPECT_EQ(ListDir(dir.Path(), "gz_"), (std::vector<std::string>{"gz_2.asc.gz", "gz_3.asc.gz"}));
    for (const char* n : {"2", "3"})
        EXPECT_EQ(Capture("zcat " + Quote(dir / (std::string("gz_") + n + ".asc.gz"))), ReadText(dir / (std::string("out_") + n + ".asc")));
}

TEST(KorvelGzip, ATruncatedGzipInputIsARunErrorWithNoOutput) {
    TScratchDir dir;
    for (int n = 1; n <= 3; ++n) {
        const std::string gz = Compressed(Grid(6, 5));
        // Only in_2 is cut, losing two bytes of its length.
        WriteText(dir / ("in_" + std::to_string(n) + ".asc.gz"), n == 2 ? gz.substr(0, gz.size() - 2) : gz);
    }
    const TRunResult result = RunKorvel(dir.Path(), {"in_", "1", "3", ".asc.gz", "2", "out_", ".asc.gz"});
    EXPECT_EQ(result.MbrIntStatus, 1);
    // The run stops at file 2: exit status 1, the loading progress and then the damage message
    // with the name as given, and no output file at all.
    EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 Damaged gzip data in file in_2.asc.gz\n");
    EXPECT_TRUE(ListDir(dir.Path(), "out_").empty());
}
