#include "files/TGzipReader.h"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "files/TFileError.h"
#include "files/TFileIO.h"

namespace {

// The most bytes of text that deflate makes of one byte of compressed data.
const unsigned long long kMostRatio = 1032;

}  // namespace

struct TGzipReader::TState {
    inflate_state MbrInflate;
    // The header of the member being read. It lives as long as the reader:
    // isal_inflate keeps a header split across two inputs in a header of its
    // own on the stack, which the second call finds undefined, so the header
    // is read here (isal_read_gzip_header), however it is split, and only
    // the deflate data and trailer go to isal_inflate.
    isal_gzip_header MbrHeader;
    bool MbrBolInHeader = false;
    std::unique_ptr<uint8_t[]> MbrPtrInput;
    // Where the compressed bytes held in memory are, for the second form.
    const char* MbrPtrBegin = nullptr;
    const char* MbrPtrEnd = nullptr;
    // The compressed bytes handed to the decompressor so far.
    unsigned long long MbrLngFed = 0;
    bool MbrBolInputEnd = false;
    bool MbrBolInMember = false;
    bool MbrBolAnyMember = false;
    bool MbrBolPadding = false;
    // Where a suspended reader stopped taking compressed bytes.
    unsigned long long MbrLngTaken = 0;
};

TGzipReader::TGzipReader(int fd, const std::string& name, size_t chunk)
    : MbrPtrState(new TState), MbrIntFd(fd), MbrLngChunk(chunk > 0 ? chunk : TFileIO::kReadChunk), MbrStrName(name) {
    MbrPtrState->MbrPtrInput.reset(new uint8_t[MbrLngChunk]);
    isal_inflate_init(&MbrPtrState->MbrInflate);
}

TGzipReader::TGzipReader(const char* begin, const char* end, const std::string& name)
    : MbrPtrState(new TState), MbrIntFd(-1), MbrLngChunk(0), MbrStrName(name) {
    MbrPtrState->MbrPtrBegin = begin;
    MbrPtrState->MbrPtrEnd = end;
    isal_inflate_init(&MbrPtrState->MbrInflate);
}

TGzipReader::~TGzipReader() = default;

void TGzipReader::Prepend(const char* head, size_t size) {
    TState& s = *MbrPtrState;
    if (size == 0 || !s.MbrPtrInput || size > MbrLngChunk) return;
    std::memcpy(s.MbrPtrInput.get(), head, size);
    s.MbrInflate.next_in = s.MbrPtrInput.get();
    s.MbrInflate.avail_in = static_cast<uint32_t>(size);
    s.MbrLngFed += size;
}

void TGzipReader::Damaged() const { throw TFileError("Damaged gzip data in file ", MbrStrName, 0); }

// Gives the decompressor its next compressed bytes; false at the end of them.
bool TGzipReader::Refill() {
    TState& s = *MbrPtrState;
    if (s.MbrBolInputEnd) return false;
    uint8_t* data;
    size_t got;
    if (MbrIntFd < 0) {
        data = reinterpret_cast<uint8_t*>(const_cast<char*>(s.MbrPtrBegin));
        got = static_cast<size_t>(s.MbrPtrEnd - s.MbrPtrBegin);
        // One slice at most of what an unsigned 32-bit count holds.
        const size_t most = size_t(1) << 30;
        if (got > most) got = most;
        s.MbrPtrBegin += got;
    } else {
        data = s.MbrPtrInput.get();
        got = TFileIO::ReadSome(MbrIntFd, reinterpret_cast<char*>(data), MbrLngChunk, MbrStrName);
    }
    if (got == 0) {
        s.MbrBolInputEnd = true;
        return false;
    }
    s.MbrInflate.next_in = data;
    s.MbrInflate.avail_in = static_cast<uint32_t>(got);
    s.MbrLngFed += got;
    return true;
}

size_t TGzipReader::Read(char* into, size_t room) {
    TState& s = *MbrPtrState;
    inflate_state& inflate = s.MbrInflate;
    if (room > (size_t(1) << 30)) room = size_t(1) << 30;
    for (;;) {
        if (!s.MbrBolInMember) {
            // Between members: the next one, zero padding, or the end.
            if (inflate.avail_in == 0 && !Refill()) {
                if (!s.MbrBolAnyMember) Damaged();
                return 0;
            }
            if (s.MbrBolPadding || inflate.next_in[0] == 0) {
                s.MbrBolPadding = true;
                for (uint32_t k = 0; k < inflate.avail_in; ++k)
                    if (inflate.next_in[k] != 0) Damaged();
                inflate.next_in += inflate.avail_in;
                inflate.avail_in = 0;
                continue;
            }
            uint8_t* next = inflate.next_in;
            const uint32_t avail = inflate.avail_in;
            isal_inflate_reset(&inflate);
            inflate.crc_flag = ISAL_GZIP_NO_HDR_VER;
            inflate.next_in = next;
            inflate.avail_in = avail;
            isal_gzip_header_init(&s.MbrHeader);
            s.MbrBolInHeader = true;
            s.MbrBolInMember = true;
            s.MbrBolAnyMember = true;
        }
        if (s.MbrBolInHeader) {
            const int header = isal_read_gzip_header(&inflate, &s.MbrHeader);
            if (header == ISAL_END_INPUT) {
                if (!Refill()) Damaged();
                continue;
            }
            if (header != ISAL_DECOMP_OK) Damaged();
            s.MbrBolInHeader = false;
        }
        const bool more = inflate.avail_in > 0 || Refill();
        const uint8_t* before = inflate.next_in;
        inflate.next_out = reinterpret_cast<uint8_t*>(into);
        inflate.avail_out = static_cast<uint32_t>(room);
        if (isal_inflate(&inflate) < 0) Damaged();
        const size_t got = room - inflate.avail_out;
        if (inflate.block_state == ISAL_BLOCK_FINISH) s.MbrBolInMember = false;
        if (got > 0) return got;
        // A member that the input ends inside, or that does not move on
        // although it has input and room, is damaged.
        if (s.MbrBolInMember && (!more || inflate.next_in == before)) Damaged();
    }
}

void TGzipReader::Suspend() {
    TState& s = *MbrPtrState;
    s.MbrLngTaken = s.MbrLngFed - s.MbrInflate.avail_in;
    s.MbrInflate.next_in = nullptr;
    s.MbrInflate.avail_in = 0;
    s.MbrInflate.next_out = nullptr;
    s.MbrInflate.avail_out = 0;
    s.MbrPtrInput.reset();
    MbrIntFd = -1;
}

void TGzipReader::Resume(int fd) {
    TState& s = *MbrPtrState;
    if (::lseek(fd, static_cast<off_t>(s.MbrLngTaken), SEEK_SET) < 0)
        throw TFileError("Unable to read file ", MbrStrName, errno);
    MbrIntFd = fd;
    if (MbrLngChunk == 0) MbrLngChunk = TFileIO::kReadChunk;
    s.MbrPtrInput.reset(new uint8_t[MbrLngChunk]);
    s.MbrInflate.next_in = s.MbrPtrInput.get();
    s.MbrInflate.avail_in = 0;
    s.MbrLngFed = s.MbrLngTaken;
    s.MbrBolInputEnd = false;
}

TGzipReader* TGzipReader::Clone() const {
    std::unique_ptr<TGzipReader> copy(new TGzipReader(nullptr, nullptr, MbrStrName));
    TState& s = *copy->MbrPtrState;
    const TState& from = *MbrPtrState;
    std::memcpy(static_cast<void*>(&s.MbrInflate), &from.MbrInflate, sizeof s.MbrInflate);
    std::memcpy(static_cast<void*>(&s.MbrHeader), &from.MbrHeader, sizeof s.MbrHeader);
    s.MbrBolInHeader = from.MbrBolInHeader;
    s.MbrLngFed = from.MbrLngFed;
    s.MbrBolInputEnd = from.MbrBolInputEnd;
    s.MbrBolInMember = from.MbrBolInMember;
    s.MbrBolAnyMember = from.MbrBolAnyMember;
    s.MbrBolPadding = from.MbrBolPadding;
    s.MbrLngTaken = from.MbrLngTaken;
    copy->MbrIntFd = -1;
    copy->MbrLngChunk = MbrLngChunk;
    return copy.release();
}

size_t TGzipReader::SuspendedBytes() { return sizeof(TGzipReader) + sizeof(TState); }

unsigned long long TGzipReader::MostLeft(unsigned long long size) const {
    const inflate_state& inflate = MbrPtrState->MbrInflate;
    const unsigned long long taken = MbrPtrState->MbrLngFed - inflate.avail_in;
    const unsigned long long unread = size > taken ? size - taken : 0;
    // What the decompressor holds: text it has made but not given yet, and
    // compressed bytes it has taken but not decoded yet.
    const unsigned long long held =
        sizeof inflate.tmp_out_buffer + (sizeof inflate.tmp_in_buffer + sizeof inflate.read_in) * kMostRatio + 258;
    return unread * kMostRatio + held;
}

bool TGzipReader::IsGzip(const char* data, size_t size) {
    return size >= 2 && static_cast<unsigned char>(data[0]) == 0x1f && static_cast<unsigned char>(data[1]) == 0x8b;
}

bool TGzipReader::IsGzip(int fd) {
    char magic[2];
    ssize_t got;
    do got = ::pread(fd, magic, sizeof magic, 0);
    while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof magic) && IsGzip(magic, sizeof magic);
}
