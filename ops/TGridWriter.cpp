/*
 * Gathers grid text in a caller-owned buffer and passes it, with its target, to a sink function.
 * Header hands the text over once it reaches the chunk size, and each hand-over rewinds to the
 * buffer start; Finish passes whatever remains, so it must come last.
 */
#include "ops/TGridWriter.h"

#include <cstring>

TGridWriter::TGridWriter(TSink sink, void* target, size_t chunk, std::vector<char>& buffer, int digits, char separator)
    : MbrPtrSink(sink), MbrPtrTarget(target), MbrLngChunk(chunk), MbrVecBuffer(buffer), MbrPtrText(buffer.data()),
      MbrPtrPos(buffer.data()), MbrPtrLimit(buffer.data() + buffer.size()), MbrIntDigits(digits),
      MbrChrSeparator(separator) {}

void TGridWriter::Reserve(size_t size) {
    const size_t used = static_cast<size_t>(MbrPtrPos - MbrPtrText);
    if (MbrVecBuffer.size() < used + size) MbrVecBuffer.resize(used + size);
    // Resizing can move the buffer, so all three pointers are recomputed from its data.
    MbrPtrText = MbrVecBuffer.data();
    MbrPtrPos = MbrPtrText + used;
    MbrPtrLimit = MbrPtrText + MbrVecBuffer.size();
}

void TGridWriter::Hand() {
    MbrPtrSink(MbrPtrTarget, MbrPtrText, static_cast<size_t>(MbrPtrPos - MbrPtrText));
    MbrPtrPos = MbrPtrText;
}

void TGridWriter::Header(const std::string& header) {
    if (static_cast<size_t>(MbrPtrLimit - MbrPtrPos) < header.size()) Reserve(header.size());
    std::memcpy(MbrPtrPos, header.data(), header.size());
    MbrPtrPos += header.size();
    if (static_cast<size_t>(MbrPtrPos - MbrPtrText) >= MbrLngChunk) Hand();
}

void TGridWriter::Rows(TMap* map) {
    const long nx = map->GetXDim();
    for (long y = 0; y < map->GetYDim(); ++y) {
        // A row shorter than the X dimension throws GetPointVal's message before any of that row
        // is written.
        if (map->GetRowLength(y) < nx) throw "X-ordinate is out of range in TMap::GetPointVal";
        Row(map->GetRowData(y), nx);
    }
}

void TGridWriter::Finish() {
    if (MbrPtrPos > MbrPtrText) Hand();
}
