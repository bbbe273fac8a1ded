// DvInfoRecord.h - the DVINFO record of a type-1 stream format, taken from a
// stored DV frame: the AAUX source and source-control packs of each half of
// the frame's DIF sequences and the VAUX source and source-control packs,
// each as its four payload bytes (PC1 in the low byte), as DirectShow's DV
// splitter reads them.
#ifndef QEL_AVI_WRITER_DV_INFO_RECORD_H
#define QEL_AVI_WRITER_DV_INFO_RECORD_H

#include <cstdint>

namespace qel::avi::writer {

constexpr uint32_t kDvInfoBytes = 32;

// Fills dvInfo from the frame (size bytes: whole DIF sequences of 12000
// bytes). A pack the frame lacks reads 0xFFFFFFFF, the payload of a
// "no information" pack; the two reserved fields are zero.
void DvInfoOfFrame(const uint8_t* frame, uint32_t size, uint8_t (&dvInfo)[kDvInfoBytes]);

}  // namespace qel::avi::writer

#endif  // QEL_AVI_WRITER_DV_INFO_RECORD_H
