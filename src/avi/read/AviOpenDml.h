// AviOpenDml.h - OpenDML indexes: the standard index chunks ("ix##",
// AVISTDINDEX) that a stream's super index points to, one per RIFF chunk or
// more, anywhere in a file of any size.
#ifndef QEL_AVI_AVIOPENDML_H
#define QEL_AVI_AVIOPENDML_H

#include "avi/format/AviFormat.h"
#include "avi/read/CAviChunkIndex.h"
#include "avi/read/CAviByteReader.h"
#include "avi/read/AviEntryCheck.h"

namespace qel::avi {

// Collects the entries of every standard index chunk that `superIndex`
// lists, one segment per chunk with its qwBaseOffset as base. Super index
// entries with qwOffset 0 are left out, and so are standard index entries
// with dwOffset 0; bit 31 (not a key frame) is cleared from the sizes. Field
// indexes (bIndexSubType AVI_INDEX_2FIELD) are read with 12-byte entries.
//
// A chunk's nEntriesInUse is cut to the entries its own size holds and the
// file holds after it, and
// the total to one entry per 8 bytes of file (more can only come from chunks
// listed over and over); a larger total fails the build. False, with the
// draft empty, when no entry remains or memory is short. Each entry kept
// goes through `check` when one is given.
bool CollectOpenDmlEntries(CAviByteReader& file, const AVI_SUPER_INDEX& superIndex, AVI_INDEX_DRAFT* draft,
                           CAviEntryCheck* check = nullptr);

}  // namespace qel::avi

#endif  // QEL_AVI_AVIOPENDML_H
