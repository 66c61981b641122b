// Fuzz target: the CDS1 reader on any bytes (sector by sector with dummy payloads, and whole),
// and, when the input is a whole number of raw sectors, the packer's round trip.
#include "pack/cds.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    static u8 apart[MIVO_CDS_SOUND];  // stands in for sound or video supplied apart
    u8 sector[MIVO_CD_SECTOR];
    mivo_cds_reader r;
    if (mivo_cds_read_begin(&r, data, size, true)) {
        if (mivo_cds_read_sound(&r) || mivo_cds_read_video(&r))
            mivo_cds_read_sector(&r, nullptr, sector);
        while (mivo_cds_read_sector(&r, apart, sector)) {
        }
    }
    size_t n = 0;
    mivo_free(mivo_cds_unpack(data, size, true, &n));

    u32 sectors = (u32)(size / MIVO_CD_SECTOR);
    if (sectors == 0 || sectors > 16) return 0;
    size_t packed = 0;
    u8 *s = mivo_cds_pack(data, sectors, &packed);
    u8 *back = mivo_cds_unpack(s, packed, true, &n);
    if (!back || n != (size_t)sectors * MIVO_CD_SECTOR || memcmp(back, data, n) != 0) abort();
    mivo_free(back);
    mivo_free(s);
    return 0;
}
