/*
 * Covers TGridBand's lifetime, memory accounting and copying. A stream's descriptor is closed with
 * its state. Clone copies the reading position of a regular or gzip file and duplicates the
 * suspended decompressor.
 */
#include "files/TGridBand.h"

#include <unistd.h>

#include "files/TGzipReader.h"

TGridBand::TGridBand() = default;

TGridBand::~TGridBand() {
    if (MbrIntFd >= 0) ::close(MbrIntFd);
}

size_t TGridBand::HeldBytes() const {
    return sizeof(TGridBand) + MbrStrName.capacity() + MbrStrLeft.capacity() +
           (MbrPtrGzip ? TGzipReader::SuspendedBytes() : 0);
}

size_t TGridBand::MostHeldBytes() {
    // The bound counts the left text at kBandText and the decompressor's suspended size.
    return sizeof(TGridBand) + 4096 + TARCGISFileTools::kBandText + TGzipReader::SuspendedBytes();
}

TGridBand* TGridBand::Clone() const {
    // Only a stream clears MbrBolRegular, and its text cannot be read a second time.
    if (!MbrBolRegular) return nullptr;
    std::unique_ptr<TGridBand> copy(new TGridBand);
    copy->MbrStrName = MbrStrName;
    copy->MbrMode = MbrMode;
    copy->MbrLngCols = MbrLngCols;
    copy->MbrLngRows = MbrLngRows;
    copy->MbrDblXll = MbrDblXll;
    copy->MbrDblYll = MbrDblYll;
    copy->MbrDblCell = MbrDblCell;
    copy->MbrDblNoData = MbrDblNoData;
    copy->MbrLngNextRow = MbrLngNextRow;
    copy->MbrLngOffset = MbrLngOffset;
    copy->MbrLngFileSize = MbrLngFileSize;
    copy->MbrBolRegular = MbrBolRegular;
    copy->MbrBolGzip = MbrBolGzip;
    copy->MbrBolEnd = MbrBolEnd;
    // The copy's decompressor is separate, so each state can resume on its own descriptor.
    if (MbrPtrGzip) copy->MbrPtrGzip.reset(MbrPtrGzip->Clone());
    copy->MbrStrLeft = MbrStrLeft;
    copy->MbrPtrRefusal = MbrPtrRefusal;
    copy->MbrBolReadOn = MbrBolReadOn;
    return copy.release();
}
