/*
 * Compresses text into one gzip member with igzip, keeping one isal_zstream in TState across
 * calls, along with the working buffer its level needs. Write hands each chunk to Run without
 * ending the stream. Finish runs it once more with no input and end_of_stream set, which writes
 * the rest and the trailer. Run appends straight into the caller's string, growing it before each
 * isal_deflate call and trimming it to what was produced.
 */
#include "files/TGzipWriter.h"

#include <isa-l/igzip_lib.h>

#include <cstdint>

namespace {

// The working memory that igzip's level needs, as its defaults size it.
uint32_t LevelBufferSize(int level) {
    switch (level) {
        case 1: return ISAL_DEF_LVL1_DEFAULT;
        case 2: return ISAL_DEF_LVL2_DEFAULT;
        case 3: return ISAL_DEF_LVL3_DEFAULT;
        // Level 0 gets no buffer, and the constructor then leaves level_buf unset.
        default: return 0;
    }
}

}  // namespace

struct TGzipWriter::TState {
    isal_zstream MbrDeflate;
    std::unique_ptr<uint8_t[]> MbrPtrLevelBuffer;
};

TGzipWriter::TGzipWriter(int level) : MbrPtrState(new TState) {
    // A level out of range, such as -1, falls back to kLevel.
    if (level < 0 || level > ISAL_DEF_MAX_LEVEL) level = kLevel;
    isal_zstream& deflate = MbrPtrState->MbrDeflate;
    isal_deflate_init(&deflate);
    deflate.gzip_flag = IGZIP_GZIP;
    deflate.level = static_cast<uint32_t>(level);
    const uint32_t size = LevelBufferSize(level);
    if (size > 0) {
        MbrPtrState->MbrPtrLevelBuffer.reset(new uint8_t[size]);
        deflate.level_buf = MbrPtrState->MbrPtrLevelBuffer.get();
        deflate.level_buf_size = size;
    }
}

TGzipWriter::~TGzipWriter() = default;

bool TGzipWriter::IsGzipName(const std::string& name) {
    return name.size() >= 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

// Runs the compressor over its input, growing out for what it gives, until
// it has taken all the input (and, for the last call, ended the member).
bool TGzipWriter::Run(std::string& out, bool last) {
    isal_zstream& deflate = MbrPtrState->MbrDeflate;
    deflate.end_of_stream = last ? 1 : 0;
    deflate.flush = NO_FLUSH;
    for (;;) {
        const size_t used = out.size();
        // Room is half the pending input plus 64 KiB: 1000 bytes pending gives 500 + 65536 =
        // 66036.
        const size_t room = deflate.avail_in / 2 + (size_t(64) << 10);
        out.resize(used + room);
        deflate.next_out = reinterpret_cast<uint8_t*>(&out[used]);
        deflate.avail_out = static_cast<uint32_t>(room);
        const int status = isal_deflate(&deflate);
        out.resize(used + room - deflate.avail_out);
        if (status != COMP_OK) return false;
        // Before the end, taking all the input with room to spare means nothing is held back; a
        // full buffer goes round again with more room.
        if (last ? deflate.internal_state.state == ZSTATE_END : deflate.avail_in == 0 && deflate.avail_out > 0)
            return true;
    }
}

bool TGzipWriter::Write(const char* data, size_t size, std::string& out) {
    isal_zstream& deflate = MbrPtrState->MbrDeflate;
    // igzip counts its input in 32 bits: long texts go in slices.
    const size_t slice = size_t(1) << 30;
    while (size > 0) {
        const size_t part = size < slice ? size : slice;
        deflate.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
        deflate.avail_in = static_cast<uint32_t>(part);
        if (!Run(out, false)) return false;
        data += part;
        size -= part;
    }
    return true;
}

bool TGzipWriter::Finish(std::string& out) {
    isal_zstream& deflate = MbrPtrState->MbrDeflate;
    deflate.next_in = nullptr;
    deflate.avail_in = 0;
    return Run(out, true);
}
