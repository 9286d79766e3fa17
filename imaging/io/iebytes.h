// Byte-order reads and writes of 16- and 32-bit values in file data, under the names the imaging
// libraries use: little-endian (BMP, ICO, the EXIF of Intel files), big-endian (JPEG markers,
// PSD, Motorola files) and either, for the TIFF structures that say their order in their header.
// They are the runtime's (platform/rtl/byteorder.h, which also has the bounded TByteView);
// callers check that the bytes lie inside their data before calling.
#pragma once

#include <cstdint>

#include "platform/rtl/byteorder.h"

inline uint16_t IELE16(const uint8_t* p) { return ReadLE16(p); }
inline uint32_t IELE32(const uint8_t* p) { return ReadLE32(p); }
inline uint16_t IEBE16(const uint8_t* p) { return ReadBE16(p); }
inline uint32_t IEBE32(const uint8_t* p) { return ReadBE32(p); }
inline uint16_t IEGet16(const uint8_t* p, bool Little) { return Read16(p, Little); }
inline uint32_t IEGet32(const uint8_t* p, bool Little) { return Read32(p, Little); }

// The low 16 / 32 bits of v.
inline void IEPutLE16(uint8_t* p, uint32_t v) { WriteLE16(p, v); }
inline void IEPutLE32(uint8_t* p, uint32_t v) { WriteLE32(p, v); }
inline void IEPut16(uint8_t* p, uint32_t v, bool Little) { Write16(p, v, Little); }
inline void IEPut32(uint8_t* p, uint32_t v, bool Little) { Write32(p, v, Little); }
