// One decoder and one encoder per format, registered by format code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "imagekit/ImageFormat.h"
#include "imagekit/internal/picture.h"
#include "imagekit/internal/resample.h"
#include "imagekit/internal/row_sink.h"

namespace kit {

// A decoder reads a whole file held in memory. On failure it returns false
// with a short message; `out` is then unspecified and is discarded.
using DecodeFn = bool (*)(std::span<const std::uint8_t> data, Picture& out, std::string& error);

// An encoder writes to a seekable stream positioned at 0 (a temporary file
// that replaces the target only on success). On refusal or failure it
// returns false with the message the user will see.
using EncodeFn = bool (*)(const Picture& picture, std::FILE* out, std::string& error);

// A decoder that can deliver rows to `sink` (see RowSink); with a null sink
// it is the plain decoder.
using DecodeRowsFn = bool (*)(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink);

// A row decoder that reads the file itself, in pieces, from an open stream
// of `length` bytes: a picture streamed to a sink then never has its whole
// file in memory. It gives what DecodeRowsFn gives on the same bytes.
using DecodeFileRowsFn = bool (*)(std::FILE* file, std::uint64_t length, Picture& out, std::string& error,
                                  RowSink* sink);

// The reader and writer of one format; what the format is and can do is
// its row of the table of formats (FindFormatInfo).
struct Codec {
    ImageFormat format;
    DecodeFn decode;
    EncodeFn encode;
    DecodeRowsFn decodeRows;             // null where the reader cannot stream
    DecodeFileRowsFn decodeFileRows{};   // null where it reads whole files only
};

// A writer fed a 24-bit picture's rows, top row first, that gives the same
// file as the format's encoder; End finishes it, false with the message the
// user will see when anything failed.
class RowEncoder : public RowWriter {
public:
    virtual bool End(std::string& error) = 0;
};

// Starts a JPEG of header's size with header's metadata; null on failure.
std::unique_ptr<RowEncoder> StartJpegRows(const Picture& header, std::FILE* file, std::string& error);

// Whether EncodePng writes a 24-bit picture of this size in pieces; only
// such pictures can be written row by row.
bool PngWritesInPieces(std::uint32_t width, std::uint32_t height);
// Starts a PNG of header's size (24 bits, no transparent colour) with its
// resolution and profile, written as rows arrive top first: the same file
// EncodePng writes for the whole picture. Null on failure.
std::unique_ptr<RowEncoder> StartPngRows(const Picture& header, std::FILE* file, std::string& error);

// nullptr for codes above CXIMAGE_FORMAT_LAST.
const Codec* FindCodec(ImageFormat format);

bool DecodeBmp(std::span<const std::uint8_t>, Picture&, std::string&);
bool DecodeBmpRows(std::span<const std::uint8_t>, Picture&, std::string&, RowSink*);
bool DecodeJpegRows(std::span<const std::uint8_t>, Picture&, std::string&, RowSink*);
bool DecodeJpegFileRows(std::FILE*, std::uint64_t, Picture&, std::string&, RowSink*);
bool DecodePngFileRows(std::FILE*, std::uint64_t, Picture&, std::string&, RowSink*);
bool DecodePngRows(std::span<const std::uint8_t>, Picture&, std::string&, RowSink*);
bool DecodeTiffRows(std::span<const std::uint8_t>, Picture&, std::string&, RowSink*);
bool DecodeTgaRows(std::span<const std::uint8_t>, Picture&, std::string&, RowSink*);
bool DecodeWebpRows(std::span<const std::uint8_t>, Picture&, std::string&, RowSink*);
bool DecodeJxlRows(std::span<const std::uint8_t>, Picture&, std::string&, RowSink*);
bool EncodeBmp(const Picture&, std::FILE*, std::string&);
bool DecodeGif(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodeGif(const Picture&, std::FILE*, std::string&);
bool DecodeJpeg(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodeJpeg(const Picture&, std::FILE*, std::string&);
bool DecodePng(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodePng(const Picture&, std::FILE*, std::string&);
bool DecodeIco(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodeIco(const Picture&, std::FILE*, std::string&);
bool DecodeTiff(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodeTiff(const Picture&, std::FILE*, std::string&);
bool DecodeTga(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodeTga(const Picture&, std::FILE*, std::string&);
bool DecodePcx(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodePcx(const Picture&, std::FILE*, std::string&);
bool DecodeWbmp(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodeWbmp(const Picture&, std::FILE*, std::string&);
bool DecodeMetafile(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodeMetafile(const Picture&, std::FILE*, std::string&);
bool DecodeWebp(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodeWebp(const Picture&, std::FILE*, std::string&);
bool DecodeAvif(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodeAvif(const Picture&, std::FILE*, std::string&);
bool DecodeHeif(std::span<const std::uint8_t>, Picture&, std::string&);
bool DecodeHeifRows(std::span<const std::uint8_t>, Picture&, std::string&, RowSink*);
bool EncodeHeif(const Picture&, std::FILE*, std::string&);
bool DecodeJxl(std::span<const std::uint8_t>, Picture&, std::string&);
bool EncodeJxl(const Picture&, std::FILE*, std::string&);

} // namespace kit
