// JPEG through libjpeg(-turbo). Its error handler must not return, so
// every call into the library happens inside one setjmp frame (ReadInside,
// WriteInside) whose locals have no destructors; C++ buffers live in the
// callers and the library state in the RAII owners below.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "imagekit/LoadStop.h"
#include "imagekit/codecs/pixel_rows.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"

namespace kit {
namespace {

// Working memory libjpeg may take besides our picture: the coefficient
// buffers of a progressive 4:4:4 colour file of about 170 megapixels. The
// library has no backing store, so a file needing more fails cleanly.
constexpr long kMaxWorkMemory = 1L << 30;

// Progressive files may repeat scans without end; real encoders use a few
// dozen at most.
constexpr int kMaxScans = 500;

// Rows handed to libjpeg per call, to save calls without a big buffer.
constexpr int kRowBatch = 16;

const char kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 16];
    bool sawEof;
    bool dataMustLast;   // compressed data that ends before the picture does is fatal
};

[[noreturn]] void Fail(j_common_ptr cinfo, const char* text)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "JPEG: %s", text);
    std::longjmp(err->jump, 1);
}

[[noreturn]] void OnErrorExit(j_common_ptr cinfo)
{
    if (cinfo->err->msg_code == JERR_NO_BACKING_STORE || cinfo->err->msg_code == JERR_OUT_OF_MEMORY)
        Fail(cinfo, "picture is too large");
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    Fail(cinfo, text);
}

// Warnings let damaged data through, as libjpeg intends, except running out
// of file in the middle of the compressed data: that picture is cut short.
// The end of the file alone is no proof of it, since the decoder reads ahead
// and a missing end marker is harmless. A picture beyond the kit's limit
// (`dataMustLast`) gets no grey fill at all: a marker in the middle of its
// data ends the read, so a small file cannot make it decode a gigapixel of
// nothing.
void OnMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        err->sawEof = true;
    else if (cinfo->err->msg_code == JWRN_HIT_MARKER && (err->sawEof || err->dataMustLast))
        Fail(cinfo, "file is truncated");
}

void OnProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        Fail(cinfo, "too many scans");
    // libjpeg reports progress on every call for rows and every input pass.
    if (StopAsked())
        Fail(cinfo, kStoppedText);
}

void InitError(JpegError& err)
{
    jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnErrorExit;
    err.mgr.emit_message = OnMessage;
    err.message[0] = 0;
    err.sawEof = false;
    err.dataMustLast = false;
}

class Decompressor {
public:
    explicit Decompressor(JpegError& err) { m_info.err = &err.mgr; }
    ~Decompressor()
    {
        if (m_created)
            jpeg_destroy_decompress(&m_info);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    jpeg_decompress_struct& info() { return m_info; }
    void SetCreated() { m_created = true; }

private:
    jpeg_decompress_struct m_info{};
    bool m_created = false;
};

class Compressor {
public:
    explicit Compressor(JpegError& err) { m_info.err = &err.mgr; }
    ~Compressor()
    {
        if (m_created)
            jpeg_destroy_compress(&m_info);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    jpeg_compress_struct& info() { return m_info; }
    void SetCreated() { m_created = true; }

private:
    jpeg_compress_struct m_info{};
    bool m_created = false;
};

// ---------------------------------------------------------------- reading

// Bytes read from a file per call, when the reader takes the file in pieces.
constexpr std::size_t kFileChunk = 64 * 1024;

// Where the compressed data comes from: bytes in memory, or an open file of
// `length` bytes read a chunk at a time into `chunk`.
struct Input {
    std::span<const std::uint8_t> data;
    std::FILE* file = nullptr;
    std::uint64_t length = 0;
    std::uint8_t* chunk = nullptr;
};

// libjpeg's source over a file, ending it as the memory source does: with a
// warning and an end marker when the file runs out (a file with nothing in
// it at all is an error). A read error is fatal.
struct FileSource {
    jpeg_source_mgr mgr;
    std::FILE* file;
    JOCTET* chunk;
    bool readAny;
};

void NoOp(j_decompress_ptr) {}

boolean FillFromFile(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    std::size_t n = std::fread(src->chunk, 1, kFileChunk, src->file);
    if (n == 0) {
        if (std::ferror(src->file))
            Fail(reinterpret_cast<j_common_ptr>(cinfo), "cannot read the file");
        if (!src->readAny)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->chunk[0] = 0xFF;
        src->chunk[1] = JPEG_EOI;
        n = 2;
    }
    src->readAny = true;
    src->mgr.next_input_byte = src->chunk;
    src->mgr.bytes_in_buffer = n;
    return TRUE;
}

void SkipInFile(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0)
        return;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        FillFromFile(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= std::size_t(count);
}

struct ReadScratch {
    std::vector<std::uint8_t> cmykRow;
    unsigned char* icc = nullptr;       // from jpeg_read_icc_profile, malloc'd
    unsigned int iccLength = 0;
    ~ReadScratch() { std::free(icc); }
};

// CMYK to BGR. Adobe's files store the inks inverted (0 is full ink),
// which is what nearly every CMYK JPEG in the wild is.
void CmykToBgr(const std::uint8_t* in, std::uint32_t width, bool inverted, std::uint8_t* out)
{
    for (std::uint32_t x = 0; x < width; ++x) {
        unsigned c = in[4 * x], m = in[4 * x + 1], y = in[4 * x + 2], k = in[4 * x + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[3 * x] = std::uint8_t((y * k + 127) / 255);
        out[3 * x + 1] = std::uint8_t((m * k + 127) / 255);
        out[3 * x + 2] = std::uint8_t((c * k + 127) / 255);
    }
}

void KeepMarkers(jpeg_decompress_struct& cinfo, Picture& out)
{
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && out.exif.empty() && m->data_length >= sizeof kExifId
            && std::memcmp(m->data, kExifId, sizeof kExifId) == 0)
            out.exif.assign(m->data, m->data + m->data_length);
    }
}

bool ReadInside(Decompressor& d, JpegError& err, const Input& input, Picture& out, ReadScratch& scratch,
                RowSink* sink)
{
    jpeg_decompress_struct& cinfo = d.info();
    jpeg_progress_mgr progress{};
    FileSource fileSource{};
    if (setjmp(err.jump))
        return false;

    jpeg_create_decompress(&cinfo);
    d.SetCreated();
    cinfo.mem->max_memory_to_use = kMaxWorkMemory;
    progress.progress_monitor = OnProgress;
    cinfo.progress = &progress;
    if (input.file) {
        fileSource.mgr.init_source = NoOp;
        fileSource.mgr.fill_input_buffer = FillFromFile;
        fileSource.mgr.skip_input_data = SkipInFile;
        fileSource.mgr.resync_to_restart = jpeg_resync_to_restart;
        fileSource.mgr.term_source = NoOp;
        fileSource.file = input.file;
        fileSource.chunk = input.chunk;
        cinfo.src = &fileSource.mgr;
    } else {
        jpeg_mem_src(&cinfo, input.data.data(), static_cast<unsigned long>(input.data.size()));
    }
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "no picture in the file");
    // A picture beyond the kit's limit is read only into a sink that
    // shrinks its rows as they come, and only from one sequential Huffman
    // scan: several scans (progressive files) would hold every coefficient
    // of the picture in libjpeg's memory.
    const bool whole = SizeAllowed(cinfo.image_width, cinfo.image_height);
    if (!whole
        && (!sink || !StreamedSizeAllowed(cinfo.image_width, cinfo.image_height) || cinfo.arith_code
            || jpeg_has_multiple_scans(&cinfo)))
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "picture is too large");
    // Huffman-coded data spends at least one bit on every MCU, so a file
    // too small for its size is cut short: refused before the picture and
    // libjpeg's buffers are allocated. (Arithmetic coding has no such floor.)
    // Beyond the limit the floor is the one of a whole sequential scan: a
    // block takes at least two codes (its DC difference and the end of its
    // AC run), a bit each, so a 40000 x 25000 4:2:0 picture needs at least
    // 5.9 MB and its data must last to its end (dataMustLast).
    if (!cinfo.arith_code && cinfo.max_h_samp_factor > 0 && cinfo.max_v_samp_factor > 0) {
        const std::uint64_t mcuW = 8u * unsigned(cinfo.max_h_samp_factor), mcuH = 8u * unsigned(cinfo.max_v_samp_factor);
        const std::uint64_t mcus = (cinfo.image_width + mcuW - 1) / mcuW * ((cinfo.image_height + mcuH - 1) / mcuH);
        std::uint64_t blocksPerMcu = 0;
        for (int c = 0; c < cinfo.num_components; ++c)
            blocksPerMcu += std::uint64_t(cinfo.comp_info[c].h_samp_factor) * unsigned(cinfo.comp_info[c].v_samp_factor);
        const std::uint64_t leastBits = whole ? mcus : 2 * mcus * blocksPerMcu;
        if ((input.file ? input.length : std::uint64_t(input.data.size())) * 8 < leastBits)
            Fail(reinterpret_cast<j_common_ptr>(&cinfo), "file is truncated");
    }
    err.dataMustLast = !whole;

    std::uint16_t bpp = 24;
    bool cmyk = false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        bpp = 8;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = JCS_EXT_BGR;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default:
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "colour space not supported");
    }

    if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
        if (cinfo.density_unit == 1) {
            out.dpiX = cinfo.X_density;
            out.dpiY = cinfo.Y_density;
        } else if (cinfo.density_unit == 2) {
            out.dpiX = rows::DpiFrom(cinfo.X_density, 2.54);
            out.dpiY = rows::DpiFrom(cinfo.Y_density, 2.54);
        }
    }
    KeepMarkers(cinfo, out);
    if (jpeg_read_icc_profile(&cinfo, &scratch.icc, &scratch.iccLength) && scratch.iccLength <= kMaxMetadataBytes)
        out.icc.assign(scratch.icc, scratch.icc + scratch.iccLength);

    // Wanted smaller: libjpeg's scaled decoding at the smallest eighth that
    // keeps both sides at or above the size wanted; the sink shrinks the
    // rest of the way. The inverse transform at a reduced size averages
    // each block, so nothing is dropped the way skipping pixels would.
    const NewSize wanted = sink ? sink->ReducedSize(cinfo.image_width, cinfo.image_height) : NewSize{};
    if (IsUsableSize(wanted)) {
        constexpr unsigned kEighths = 8;
        const auto scaled = [](std::uint64_t side, unsigned eighths) { return (side * eighths + kEighths - 1) / kEighths; };
        for (unsigned m = 1; m <= kEighths; ++m) {
            if (scaled(cinfo.image_width, m) >= std::uint64_t(wanted.width)
                && scaled(cinfo.image_height, m) >= std::uint64_t(wanted.height)) {
                cinfo.scale_num = m;
                cinfo.scale_denom = kEighths;
                break;
            }
        }
    }
    jpeg_start_decompress(&cinfo);
    const bool reduced = cinfo.scale_num != cinfo.scale_denom;
    if (reduced ? cinfo.output_width > cinfo.image_width || cinfo.output_height > cinfo.image_height
                : cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height)
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "unexpected output size");
    const bool streaming = sink && sink->Begin(cinfo.output_width, cinfo.output_height, bpp, false);
    if (!whole && !streaming)
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "picture is too large");   // not shrunk, or not 24 bits
    if (streaming) {
        out.width = cinfo.output_width;
        out.height = cinfo.output_height;
        out.bpp = bpp;
        if (bpp == 8)
            rows::SetGreyRamp(out);
    } else {
        if (!out.Create(cinfo.output_width, cinfo.output_height, bpp))
            Fail(reinterpret_cast<j_common_ptr>(&cinfo), "not enough memory");
        if (bpp == 8)
            rows::SetGreyRamp(out);
    }

    const std::uint32_t h = cinfo.output_height;
    JSAMPROW batch[kRowBatch];
    std::uint8_t* noAlpha[kRowBatch];
    if (cmyk) {
        scratch.cmykRow.resize(std::size_t(cinfo.output_width) * 4);
        JSAMPROW row = scratch.cmykRow.data();
        while (cinfo.output_scanline < h) {
            const std::uint32_t y = cinfo.output_scanline;
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
                Fail(reinterpret_cast<j_common_ptr>(&cinfo), "file is truncated");
            if (streaming) {
                sink->Reserve(1, batch, noAlpha);
                CmykToBgr(row, cinfo.output_width, cinfo.saw_Adobe_marker, batch[0]);
                sink->Deliver(h - 1 - y);
            } else {
                CmykToBgr(row, cinfo.output_width, cinfo.saw_Adobe_marker, out.Row(h - 1 - y));
            }
        }
    } else {
        // Straight into the picture (or the sink's rows): scanline y lands
        // in row h - 1 - y.
        static_assert(kRowBatch <= int(RowSink::kMaxReservedRows));
        while (cinfo.output_scanline < h) {
            const std::uint32_t first = cinfo.output_scanline;
            const std::uint32_t n = h - first < std::uint32_t(kRowBatch) ? h - first : kRowBatch;
            if (streaming) {
                sink->Reserve(n, batch, noAlpha);
            } else {
                for (std::uint32_t i = 0; i < n; ++i)
                    batch[i] = out.Row(h - 1 - (first + i));
            }
            const JDIMENSION got = jpeg_read_scanlines(&cinfo, batch, n);
            if (got == 0)
                Fail(reinterpret_cast<j_common_ptr>(&cinfo), "file is truncated");
            if (streaming) {
                for (JDIMENSION i = 0; i < got; ++i)
                    sink->Deliver(h - 1 - (first + i));
            }
        }
    }
    // The rest of the file (normally just the end marker) is not needed.
    return true;
}

bool Decode(const Input& input, Picture& out, std::string& error, RowSink* sink)
{
    out = Picture{};
    JpegError err;
    InitError(err);
    Decompressor d(err);
    ReadScratch scratch;
    if (!ReadInside(d, err, input, out, scratch, sink)) {
        error = err.message[0] ? err.message : "JPEG: cannot read the file";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- writing

// Creates the compressor and writes everything before the first row: the
// settings, resolution, EXIF and ICC profile of `p` (its pixels are not
// read). Raises through the error manager's jump.
void StartCompress(Compressor& c, const Picture& p, std::FILE* file)
{
    jpeg_compress_struct& cinfo = c.info();
    jpeg_create_compress(&cinfo);
    c.SetCreated();
    cinfo.mem->max_memory_to_use = kMaxWorkMemory;
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = p.width;
    cinfo.image_height = p.height;
    const bool grey = p.bpp <= 8;
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, p.jpegQuality < 1 ? 1 : p.jpegQuality > 100 ? 100 : p.jpegQuality, TRUE);
    if (p.dpiX > 0 || p.dpiY > 0) {
        const std::int32_t x = p.dpiX > 0 ? p.dpiX : p.dpiY, y = p.dpiY > 0 ? p.dpiY : p.dpiX;
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(x > 65535 ? 65535 : x);
        cinfo.Y_density = UINT16(y > 65535 ? 65535 : y);
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!p.exif.empty() && p.exif.size() <= 65533)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, p.exif.data(), static_cast<unsigned int>(p.exif.size()));
    if (!p.icc.empty() && p.icc.size() <= kMaxMetadataBytes)
        jpeg_write_icc_profile(&cinfo, p.icc.data(), static_cast<unsigned int>(p.icc.size()));
}

bool WriteInside(Compressor& c, JpegError& err, const Picture& p, std::FILE* file, std::uint8_t* greyRow,
                 bool greyDirect)
{
    jpeg_compress_struct& cinfo = c.info();
    if (setjmp(err.jump))
        return false;
    StartCompress(c, p, file);

    const bool grey = p.bpp <= 8;
    const std::uint32_t h = p.height;
    if (grey && !greyDirect) {
        while (cinfo.next_scanline < h) {
            const std::uint8_t* src = p.Row(h - 1 - cinfo.next_scanline);
            rows::UnpackIndices(src, p.width, p.bpp, greyRow);
            for (std::uint32_t x = 0; x < p.width; ++x)
                greyRow[x] = greyRow[x] < p.palette.size() ? p.palette[greyRow[x]].r : 0;
            JSAMPROW row = greyRow;
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
    } else {
        // libjpeg only reads the rows it is given, whatever the pointer type says.
        JSAMPROW batch[kRowBatch];
        while (cinfo.next_scanline < h) {
            const std::uint32_t first = cinfo.next_scanline;
            const std::uint32_t n = h - first < std::uint32_t(kRowBatch) ? h - first : kRowBatch;
            for (std::uint32_t i = 0; i < n; ++i)
                batch[i] = const_cast<JSAMPROW>(p.Row(h - 1 - (first + i)));
            jpeg_write_scanlines(&cinfo, batch, n);
        }
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

// The same file as EncodeJpeg writes for a 24-bit picture, fed one row at a
// time. Every libjpeg call sits behind its own jump target.
class JpegRowWriter final : public RowEncoder {
public:
    JpegRowWriter() : m_c((InitError(m_err), m_err)) {}

    bool Start(const Picture& header, std::FILE* file)
    {
        m_file = file;
        if (setjmp(m_err.jump))
            return Failed();
        StartCompress(m_c, header, file);
        return true;
    }

    bool WriteRow(const std::uint8_t* bgr) override
    {
        if (m_failed)
            return false;
        if (setjmp(m_err.jump))
            return Failed();
        // libjpeg only reads the row, whatever the pointer type says.
        JSAMPROW row = const_cast<JSAMPROW>(bgr);
        jpeg_write_scanlines(&m_c.info(), &row, 1);
        return true;
    }

    bool End(std::string& error) override
    {
        if (!m_failed) {
            if (setjmp(m_err.jump)) {
                Failed();
            } else {
                jpeg_finish_compress(&m_c.info());
                if (std::fflush(m_file) != 0 || std::ferror(m_file))
                    m_failed = true;
            }
        }
        if (m_failed)
            error = m_err.message[0] ? m_err.message : "JPEG: cannot write the file";
        return !m_failed;
    }

private:
    bool Failed()
    {
        m_failed = true;
        return false;
    }

    JpegError m_err;
    Compressor m_c;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};

} // namespace

std::unique_ptr<RowEncoder> StartJpegRows(const Picture& header, std::FILE* file, std::string& error)
{
    auto writer = std::make_unique<JpegRowWriter>();
    if (!writer->Start(header, file)) {
        writer->End(error);
        return nullptr;
    }
    return writer;
}

bool DecodeJpeg(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    return DecodeJpegRows(data, out, error, nullptr);
}

bool DecodeJpegRows(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink)
{
    return Decode(Input{data}, out, error, sink);
}

bool DecodeJpegFileRows(std::FILE* file, std::uint64_t length, Picture& out, std::string& error, RowSink* sink)
{
    std::vector<std::uint8_t> chunk(kFileChunk);
    Input input;
    input.file = file;
    input.length = length;
    input.chunk = chunk.data();
    return Decode(input, out, error, sink);
}

bool EncodeJpeg(const Picture& picture, std::FILE* file, std::string& error)
{
    if (picture.width == 0 || picture.height == 0 || picture.bits.size() < picture.Stride() * picture.height) {
        error = "JPEG: nothing to save";
        return false;
    }
    // Any palette of grey entries is written as grey samples (a black and
    // white picture, a 16-level grey PNG); colour palettes are refused.
    bool greyEntries = true;
    for (const PaletteEntry& e : picture.palette)
        greyEntries = greyEntries && e.r == e.g && e.g == e.b;
    if (picture.bpp <= 8 && (picture.palette.empty() || !greyEntries)) {
        error = "JPEG can save only RGB or GreyScale images";
        return false;
    }
    // An 8-bit picture whose entries are their own grey level needs no copy.
    bool greyDirect = picture.bpp == 8 && picture.palette.size() == 256;
    for (std::size_t i = 0; greyDirect && i < 256; ++i)
        greyDirect = picture.palette[i] == PaletteEntry{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    std::vector<std::uint8_t> greyRow(picture.bpp <= 8 ? picture.width : 0);

    JpegError err;
    InitError(err);
    Compressor c(err);
    if (!WriteInside(c, err, picture, file, greyRow.data(), greyDirect)) {
        error = err.message[0] ? err.message : "JPEG: cannot write the file";
        return false;
    }
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = "JPEG: cannot write the file";
        return false;
    }
    return true;
}

} // namespace kit
