// Every limit the kit puts on what a file can make it do, with its reason.
#pragma once

#include <cstdint>

namespace kit {

// Largest picture: 2^28 pixels is 768 MiB at 24 bits, already more than a
// desktop preview tool should hold twice (source and resampled copy).
inline constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 28;

// Longest side. Wider than any camera or scanner produces, small enough
// that width * 4 and row strides never come near 32-bit overflow.
inline constexpr std::uint32_t kMaxDimension = 1u << 18;

// Largest picture read row by row into a shrunk copy (CxImage::LoadResized)
// that is never held whole: only the copy must fit kMaxPixels, the sides
// still kMaxDimension. 2^32 is about what JPEG's 16-bit sides allow, and
// reading that many pixels takes about a minute: the longest one picture of
// a batch should keep the job.
inline constexpr std::uint64_t kMaxStreamedPixels = std::uint64_t(1) << 32;

// A picture file is read whole into memory before decoding.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

// EXIF and ICC blocks kept for writing back; real ones are well below this.
inline constexpr std::uint64_t kMaxMetadataBytes = std::uint64_t(16) << 20;

// A file's own thumbnail is shown while its picture loads; one that says it
// is larger than this is no thumbnail (and could take as long as the
// picture), so it is not decoded. Cameras write 160 x 120, phones 320 or 512.
inline constexpr std::uint32_t kMaxThumbnailSide = 2048;

// Palette pictures hold at most 256 entries (8 bits per pixel).
inline constexpr unsigned kMaxPaletteEntries = 256;

// Records a metafile may play before the player gives up (endless files).
inline constexpr std::uint64_t kMaxMetafileRecords = 1u << 22;

// A metafile whose records draw nothing is white at any size, and its
// header alone can declare the largest picture; it is drawn no larger than
// this (3 MiB at 24 bits), keeping its proportions.
inline constexpr std::uint64_t kMaxBlankMetafilePixels = std::uint64_t(1) << 20;

// AV1 pictures (grid tiles, alpha) in one AVIF file: libavif opens an AV1
// decoder for each before decoding any, at about half a megabyte apiece,
// so past this the decoders alone would cost more than a large picture.
// Cameras' grids have a few dozen tiles.
inline constexpr unsigned kMaxAvifPictures = 256;

} // namespace kit
