#include "imagekit/CxImage.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imagekit/CodecThreads.h"
#include "imagekit/FormatInfo.h"
#include "imagekit/LoadStop.h"
#include "imagekit/codecs/embedded_thumbnail.h"
#include "imagekit/codecs/exif_upright.h"
#include "imagekit/internal/copy_prep.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/file_bytes.h"
#include "imagekit/internal/limits.h"
#include "imagekit/internal/resample.h"
#include "imagekit/internal/shrinking_sink.h"
#include "platform/files/files.h"

namespace {

// Messages are shown in a message box; keep them to what fits.
constexpr std::size_t kMaxErrorLength = 255;

void SetError(std::string& target, std::string text)
{
    if (text.size() > kMaxErrorLength)
        text.resize(kMaxErrorLength);
    target = std::move(text);
}

// A decoder's result is trusted by the resampler, the writers and Draw2,
// which index its rows without further checks; a codec slip must show up
// as a failed load, never as a wild read later.
// A picture whose rows went straight into a copy has its size but no pixels.
bool Consistent(kit::Picture& p, bool pixelsWritten)
{
    if (p.bpp != 1 && p.bpp != 4 && p.bpp != 8 && p.bpp != 24)
        return false;
    if (!kit::SizeAllowed(p.width, p.height))
        return false;
    if (p.bits.size() != (pixelsWritten ? 0 : p.Stride() * p.height))
        return false;
    if (!p.alpha.empty() && p.alpha.size() != std::size_t(p.width) * p.height)
        return false;
    if (p.bpp <= 8) {
        std::size_t n = std::size_t(1) << p.bpp;
        if (p.palette.size() > n)
            return false;
        p.palette.resize(n);   // short palettes: missing entries are black
        if (p.transparentIndex >= int(n))
            p.transparentIndex = -1;
    } else {
        p.palette.clear();
        p.transparentIndex = -1;
    }
    if (p.transparentIndex < -1)
        p.transparentIndex = -1;
    return true;
}

// The metadata a copy keeps.
void FilterMetadata(std::vector<std::uint8_t>& exif, KeepMetadata keep)
{
    if (keep == KeepMetadata::None)
        exif.clear();
    else if (keep == KeepMetadata::NoLocation)
        kit::RemoveExifLocation(exif);
}

// The options onto the picture about to be written as `format`.
bool ApplySaveOptions(kit::Picture& p, const SaveOptions& options, ImageFormat format)
{
    p.jpegQuality = options.quality;
    p.lossless = p.lossless || options.lossless;
    const FormatInfo* info = FindFormatInfo(format);
    // A copy without the orientation tag shows its pixels as they are stored,
    // so they are turned first, as the tag asked.
    if ((options.metadata == KeepMetadata::None || (info && !info->storesExif)) && !kit::TurnUpright(p))
        return false;
    FilterMetadata(p.exif, options.metadata);
    return !options.fitWriter || !info || kit::FitForWriter(p, *info);
}

CxImage::TargetFor RuleTarget(const SizeRule& rule)
{
    // The tags before the pixels are read by the time the size is asked; a
    // reader that turns the pixels itself has set its tag upright.
    return [rule](const kit::Picture* decoding, std::uint32_t w, std::uint32_t h) {
        const int orientation = decoding ? kit::exif::BlockOrientation(decoding->exif) : kit::exif::kOrientationUpright;
        return ComputeNewSize(rule, w, h, orientation);
    };
}

int OrientationOf(const kit::Picture& p) { return kit::exif::BlockOrientation(p.exif); }

// The box a picture is shown in: reduced to fit, never enlarged.
SizeRule FrameRule(int frameWidth, int frameHeight)
{
    SizeRule rule = SizeRule::FitWithin(frameWidth, frameHeight);
    rule.neverEnlarge = true;
    return rule;
}

} // namespace

NewSize FitWithin(std::uint32_t width, std::uint32_t height, int frameWidth, int frameHeight)
{
    return ComputeNewSize(FrameRule(frameWidth, frameHeight), width, height);
}

CxImage::CxImage() = default;
CxImage::~CxImage() = default;

CxImage::CxImage(const char* path, ImageFormat format) { Load(path, format, nullptr); }

void CxImage::Load(const char* path, ImageFormat format, kit::ShrinkingSink* sink)
{
    m_picture.reset();
    m_copy.reset();
    m_lastError.clear();
    m_openError.clear();
    const kit::Codec* codec = kit::FindCodec(format);
    if (!codec) {
        SetError(m_lastError, "Unknown image format");
        return;
    }
    // A picture streamed to a sink is read in pieces where its reader can;
    // otherwise the file is read whole.
    const bool inPieces = sink && codec->decodeFileRows;
    kit::ByteBuffer data;
    kit::FilePtr file;
    std::uint64_t length = 0;
    const bool opened = path
        && (inPieces ? (file = kit::OpenPictureFile(path, kit::kMaxFileBytes, length)) != nullptr
                     : kit::ReadPictureFile(path, data, kit::kMaxFileBytes));
    if (!opened) {
        // The caller shows this text; a file that cannot be opened has none,
        // and the reason is kept apart for a caller that names the file.
        const int err = path ? errno : ENOENT;
        if (err == EFBIG)
            SetError(m_lastError, "File too large");
        else
            SetError(m_openError, plat::OpenErrorText(err));
        return;
    }
    std::unique_ptr<kit::Picture> picture;
    std::string error;
    try {
        picture = std::make_unique<kit::Picture>();
        if (sink)
            sink->SetDecoding(picture.get());
        // A sink shrinks on a thread of its own: one of this picture's share.
        const kit::CodecThreadScope share(sink ? kit::CodecThreads() - 1 : kit::CodecThreads());
        const bool decoded = inPieces                     ? codec->decodeFileRows(file.get(), length, *picture, error, sink)
                             : sink && codec->decodeRows ? codec->decodeRows(data, *picture, error, sink)
                                                         : codec->decode(data, *picture, error);
        file.reset();
        if (!decoded) {
            // A stopped reader fails wherever it was; the reason is the stop.
            if (kit::StopAsked())
                error = kit::kStoppedText;
            SetError(m_lastError, error.empty() ? std::string("Cannot read the picture") : error);
            return;
        }
        if (sink && sink->Streaming()) {
            bool outOfMemory = false;
            if (!sink->Finish(*picture, outOfMemory)) {
                SetError(m_lastError, outOfMemory ? std::string("Not enough memory to read the picture")
                                                  : std::string(FindFormatInfo(format)->name) + ": invalid picture");
                return;
            }
        }
    } catch (const std::bad_alloc&) {
        SetError(m_lastError, "Not enough memory to read the picture");
        return;
    }
    if (!Consistent(*picture, sink && sink->Writing())) {
        SetError(m_lastError, std::string(FindFormatInfo(format)->name) + ": invalid picture");
        return;
    }
    picture->jpegQuality = 75;
    m_picture = std::move(picture);
}

bool CxImage::LoadResized(const char* path, ImageFormat format, const SizeRule& rule, NewSize* declaredSize)
{
    m_copy.reset();
    kit::ShrinkingSink sink(rule);
    return LoadThrough(sink, path, format, RuleTarget(rule), declaredSize);
}

bool CxImage::LoadThrough(kit::ShrinkingSink& sink, const char* path, ImageFormat format, const TargetFor& target,
                          NewSize* declaredSize)
{
    Load(path, format, &sink);
    if (!m_picture)
        return false;
    // Readers that hand out no rows declare nothing: their size is the picture's.
    const NewSize declared = sink.RuleAsked() ? sink.Declared() : NewSize{int(m_picture->width), int(m_picture->height)};
    if (declaredSize)
        *declaredSize = declared;
    if (sink.Streaming())
        return true;
    // Loaded whole: resample as the caller would, its refusal included.
    const NewSize size = sink.RuleAsked() ? sink.Target() : target(m_picture.get(), m_picture->width, m_picture->height);
    Resample(size.width, size.height, 0);
    return true;
}

// A copy being written while its picture loads: the temporary file and the
// encoder, and what went wrong with either.
struct CxImage::PendingCopy {
    plat::AtomicFile file;
    std::unique_ptr<kit::RowEncoder> encoder;
    std::string error;
};

bool CxImage::LoadResizedWithCopy(const char* path, ImageFormat format, const SizeRule& rule, const char* copyPath,
                                  ImageFormat copyFormat, NewSize* declaredSize)
{
    m_copy.reset();
    auto copy = std::make_unique<PendingCopy>();
    kit::ShrinkingSink::OpenWriter openCopy;
    if (copyPath && (copyFormat == CXIMAGE_FORMAT_JPG || copyFormat == CXIMAGE_FORMAT_PNG)) {
        openCopy = [&, copyFormat](const kit::Picture& decoding, std::uint32_t width,
                                   std::uint32_t height) -> kit::RowWriter* {
            // A transparent colour is whitened before a JPEG is written, and
            // kept in a PNG's own chunk; rows on their way can do neither.
            if (decoding.hasTransparentColor)
                return nullptr;
            // Nor can they be turned upright, as a copy without EXIF needs:
            // a PNG keeps none, and a JPEG none when the metadata goes.
            const bool upright = kit::ExifOrientation(decoding) == kit::exif::kOrientationUpright;
            if (copyFormat == CXIMAGE_FORMAT_PNG) {
                // Only a PNG written in pieces can be written row by row.
                if (!upright || !kit::PngWritesInPieces(width, height))
                    return nullptr;
            } else if (m_saveOptions && m_saveOptions->metadata == KeepMetadata::None && !upright) {
                return nullptr;
            }
            if (!copy->file.Open(copyPath))
                return nullptr;   // the save after the question says why
            // What Save would write: the new size, the file's metadata and
            // the quality every loaded picture starts with.
            kit::Picture header;
            header.width = width;
            header.height = height;
            header.bpp = 24;
            header.dpiX = decoding.dpiX;
            header.dpiY = decoding.dpiY;
            header.exif = decoding.exif;
            header.icc = decoding.icc;
            header.jpegQuality = 75;
            if (m_saveOptions) {
                header.jpegQuality = m_saveOptions->quality;
                FilterMetadata(header.exif, m_saveOptions->metadata);
            }
            copy->encoder = copyFormat == CXIMAGE_FORMAT_PNG ? kit::StartPngRows(header, copy->file.Stream(), copy->error)
                                                             : kit::StartJpegRows(header, copy->file.Stream(), copy->error);
            if (!copy->encoder) {
                copy->file.Abort();
                return nullptr;
            }
            return copy->encoder.get();
        };
    }
    kit::ShrinkingSink sink(rule, std::move(openCopy));
    if (!LoadThrough(sink, path, format, RuleTarget(rule), declaredSize))
        return false;
    if (sink.Writing()) {
        std::string error;
        if (!copy->encoder->End(error))
            copy->error = error;
        // Done with: a copy waiting for its question holds its file alone.
        copy->encoder.reset();
        m_copy = std::move(copy);
    }
    return true;
}

// The EXIF block with its thumbnail sits in the first markers of a JPEG;
// the APP1 segment that holds it is at most 64 KB, and other segments before
// it are small.
constexpr std::size_t kJpegHeadBytes = 256 * 1024;

bool CxImage::LoadThumbnail(const char* path, ImageFormat format, NewSize* ownSize)
{
    m_picture.reset();
    m_copy.reset();
    m_lastError.clear();
    m_openError.clear();
    auto picture = std::make_unique<kit::Picture>();
    std::string error;
    std::uint32_t ownW = 0, ownH = 0;
    bool decoded = false;
    try {
        if (format == CXIMAGE_FORMAT_JPG) {
            std::uint64_t length = 0;
            kit::FilePtr file = path ? kit::OpenPictureFile(path, kit::kMaxFileBytes, length) : nullptr;
            if (!file)
                return false;
            std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(length, kJpegHeadBytes)));
            head.resize(std::fread(head.data(), 1, head.size(), file.get()));
            const kit::JpegHead jpeg = kit::ReadJpegHead(head);
            if (jpeg.thumbnail.empty() || jpeg.width == 0 || jpeg.height == 0)
                return false;
            const kit::JpegHead thumbnail = kit::ReadJpegHead(jpeg.thumbnail);
            if (thumbnail.width == 0 || thumbnail.height == 0 || thumbnail.width > kit::kMaxThumbnailSide
                || thumbnail.height > kit::kMaxThumbnailSide)
                return false;
            decoded = kit::DecodeJpeg(jpeg.thumbnail, *picture, error);
            // Shown turned as the picture is: the thumbnail has the picture's block.
            picture->exif.assign(jpeg.exif.begin(), jpeg.exif.end());
            ownW = jpeg.width;
            ownH = jpeg.height;
        } else if (format == CXIMAGE_FORMAT_HEIF) {
            kit::ByteBuffer data;
            if (!path || !kit::ReadPictureFile(path, data, kit::kMaxFileBytes))
                return false;
            decoded = kit::DecodeHeifThumbnail(data, *picture, error, ownW, ownH);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!decoded || !Consistent(*picture, false))
        return false;
    picture->jpegQuality = 75;
    m_picture = std::move(picture);
    if (ownSize)
        *ownSize = {int(std::min<std::uint32_t>(ownW, INT_MAX)), int(std::min<std::uint32_t>(ownH, INT_MAX))};
    return true;
}

bool CxImage::HasCopy() const { return m_copy != nullptr; }

bool CxImage::KeepCopy()
{
    std::unique_ptr<PendingCopy> copy = std::move(m_copy);
    if (!copy) {
        SetError(m_lastError, "No picture to save");
        return false;
    }
    if (!copy->error.empty()) {
        SetError(m_lastError, copy->error);
        return false;
    }
    if (!copy->file.Commit()) {
        SetError(m_lastError, std::string("Can't write the file: ") + std::strerror(errno));
        return false;
    }
    return true;
}

void CxImage::DropCopy() { m_copy.reset(); }

bool CxImage::IsValid() const { return m_picture != nullptr; }

const char* CxImage::GetLastError() const { return m_lastError.c_str(); }

const char* CxImage::GetOpenError() const { return m_openError.c_str(); }

std::uint32_t CxImage::GetWidth() const { return m_picture ? m_picture->width : 0; }

std::uint32_t CxImage::GetHeight() const { return m_picture ? m_picture->height : 0; }

std::uint16_t CxImage::GetBpp() const { return m_picture ? m_picture->bpp : 0; }

int CxImage::GetExifOrientation() const
{
    return m_picture ? OrientationOf(*m_picture) : int(kit::exif::kOrientationUpright);
}

bool CxImage::LoadToFit(const char* path, ImageFormat format, int frameWidth, int frameHeight, NewSize* ownSize)
{
    m_copy.reset();
    // The frame holds the picture as seen, its orientation applied.
    SizeRule frame = FrameRule(frameWidth, frameHeight);
    frame.upright = true;
    const TargetFor fit = RuleTarget(frame);
    kit::ShrinkingSink sink(fit, true);
    NewSize own;
    if (!LoadThrough(sink, path, format, fit, &own))
        return false;
    // A reader that finds the orientation only after the rows had them
    // fitted unturned: reduced again, never enlarged.
    const NewSize shown = fit(m_picture.get(), std::uint32_t(own.width), std::uint32_t(own.height));
    if (IsUsableSize(shown) && std::uint32_t(shown.width) <= m_picture->width
        && std::uint32_t(shown.height) <= m_picture->height)
        Resample(shown.width, shown.height, 0);
    if (ownSize)
        *ownSize = own;
    return true;
}

std::uint8_t CxImage::GetJpegQuality() const { return m_picture ? m_picture->jpegQuality : 75; }

void CxImage::SetJpegQuality(std::uint8_t quality)
{
    if (m_picture)
        m_picture->jpegQuality = quality;
}

bool CxImage::Resample(long newWidth, long newHeight, int mode)
{
    if (!m_picture || mode != 0)
        return false;
    return kit::Resample(*m_picture, newWidth, newHeight);
}

bool CxImage::PrepareCopy(const char* path, ImageFormat format)
{
    if (m_copy || !m_picture || m_picture->bits.size() != m_picture->Stride() * m_picture->height)
        return false;
    const kit::Codec* codec = kit::FindCodec(format);
    if (!codec || !path)
        return false;
    auto copy = std::make_unique<PendingCopy>();
    if (!copy->file.Open(path))
        return false;
    std::string error;
    bool encoded = false;
    try {
        // As Save does; the options give the same picture when Save applies
        // them again after a failure here.
        if (!m_saveOptions || ApplySaveOptions(*m_picture, *m_saveOptions, format))
            encoded = codec->encode(*m_picture, copy->file.Stream(), error);
    } catch (const std::bad_alloc&) {
    }
    // A failure here says nothing yet: Save, in its turn, tries again and
    // gives the message (a full disk may have room by then).
    if (!encoded || std::fflush(copy->file.Stream()) != 0)
        return false;
    m_copy = std::move(copy);
    // The copy holds the pixels now; the picture keeps its size alone.
    decltype(m_picture->bits)().swap(m_picture->bits);
    decltype(m_picture->alpha)().swap(m_picture->alpha);
    return true;
}

bool CxImage::Save(const char* path, ImageFormat format)
{
    // A picture whose rows went into its copy has no pixels to save again.
    if (!m_picture || m_picture->bits.size() != m_picture->Stride() * m_picture->height) {
        SetError(m_lastError, "No picture to save");
        return false;
    }
    const kit::Codec* codec = kit::FindCodec(format);
    if (!codec) {
        SetError(m_lastError, "Unknown image format");
        return false;
    }
    plat::AtomicFile file;
    if (!path || !file.Open(path)) {
        SetError(m_lastError, std::string("Can't create the file: ") + std::strerror(errno));
        return false;
    }
    std::string error;
    bool encoded = false;
    try {
        if (m_saveOptions && !ApplySaveOptions(*m_picture, *m_saveOptions, format))
            throw std::bad_alloc();
        encoded = codec->encode(*m_picture, file.Stream(), error);
    } catch (const std::bad_alloc&) {
        error = "Not enough memory to save the picture";
    }
    if (!encoded) {
        // The temporary file goes with `file`; the target was never touched.
        SetError(m_lastError, error.empty() ? std::string("Can't write the picture") : error);
        return false;
    }
    if (!file.Commit()) {
        SetError(m_lastError, std::string("Can't write the file: ") + std::strerror(errno));
        return false;
    }
    return true;
}
