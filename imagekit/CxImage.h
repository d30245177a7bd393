// The image kit's picture object: one picture, used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "imagekit/ImageFormat.h"
#include "imagekit/SizeRule.h"

class CPixelBuffer;

// What a copy keeps of its picture's metadata. The ICC profile always stays:
// it is the colours' meaning, not information about the picture.
enum class KeepMetadata {
    All,          // EXIF as read
    NoLocation,   // EXIF without its GPS data
    None,         // no EXIF
};

// How the next Save, and a copy written while loading, encode the picture.
struct SaveOptions {
    std::uint8_t quality = 75;   // for every lossy writer, each on its library's own scale
    KeepMetadata metadata = KeepMetadata::All;
    bool lossless = false;       // WebP and JPEG XL write without loss (a lossless source)
    // The picture comes from another format: its transparency goes onto white
    // where the writer stores none, and its palette or depth becomes one the
    // writer takes (see FormatInfo).
    bool fitWriter = false;
    bool operator==(const SaveOptions&) const = default;
};

namespace kit {
struct Picture;
class ShrinkingSink;
} // namespace kit

// The size a width x height picture is shown at in a frame: its own when
// it fits, else reduced by the smaller of the frame's two scales, the side
// of that scale taking the frame's size exactly.
NewSize FitWithin(std::uint32_t width, std::uint32_t height, int frameWidth, int frameHeight);

class CxImage {
public:
    CxImage();
    // Reads the file at a program path ("C:\Pics\cat.jpg") with the reader
    // of `format` alone. Check IsValid afterwards.
    CxImage(const char* path, ImageFormat format);
    ~CxImage();
    CxImage(const CxImage&) = delete;
    CxImage& operator=(const CxImage&) = delete;

    // Loads the picture at `path` as the constructor does and resamples it
    // to the size `rule` gives for it, with exactly the result of loading it
    // and then calling Resample(newWidth, newHeight, 0): a size Resample
    // refuses (0, negative, beyond the kit's limits, more memory than there
    // is) leaves the picture at its loaded size, and its own size leaves it
    // unchanged. The rule is applied to the width and height the file's
    // header gives; `declaredSize`, when given, receives them.
    //
    // Returns IsValid(). On failure the picture is invalid and GetLastError
    // gives exactly the text a plain load of the file would give.
    //
    // Where the reader can hand out rows as it decodes them (baseline and
    // progressive JPEG, non-interlaced PNG, 24-bit BMP, true-colour TGA,
    // TIFF in strips) and the picture is a 24-bit one made smaller both
    // ways, the rows are shrunk on a second thread while the file is being
    // decoded, and the picture is never held at its full size. Everything
    // else is loaded whole and resampled within this call.
    bool LoadResized(const char* path, ImageFormat format, const SizeRule& rule, NewSize* declaredSize = nullptr);

    // As LoadResized; and where the picture streams and its copy can be
    // written as the rows come (a JPEG made smaller both ways, copied as a
    // JPEG), the copy is encoded while the picture loads, into a temporary
    // file beside `copyPath`, and the picture keeps its new size but no
    // pixels. HasCopy says whether that happened. KeepCopy puts the copy in
    // place as Save would (false, with GetLastError, where Save would have
    // failed); DropCopy throws it away, as does the next load or the end of
    // the picture.
    bool LoadResizedWithCopy(const char* path, ImageFormat format, const SizeRule& rule, const char* copyPath,
                             ImageFormat copyFormat, NewSize* declaredSize = nullptr);
    bool HasCopy() const;

    // Loads the picture at `path` reduced to fit within frameWidth x
    // frameHeight, never enlarged, with its proportions kept, for showing
    // it: the frame is as shown, so a picture that its EXIF orientation
    // turns a quarter is fitted turned (see FitWithin). Only the reduced
    // copy is kept; JPEG and WebP are decoded at a reduced size by their
    // libraries, the rows of the readers that stream are shrunk as they
    // come, and the rest are loaded whole and resampled. `ownSize` receives
    // the picture's own width and height, as stored. Returns IsValid().
    bool LoadToFit(const char* path, ImageFormat format, int frameWidth, int frameHeight, NewSize* ownSize = nullptr);

    // The thumbnail that the file carries (HEIF's thumbnail item, a JPEG's
    // EXIF thumbnail), loaded as a picture of its own; `ownSize` receives
    // the size of the picture it stands for, as LoadToFit gives it. False,
    // with nothing loaded, when there is none or it cannot be read.
    bool LoadThumbnail(const char* path, ImageFormat format, NewSize* ownSize = nullptr);
    bool KeepCopy();
    void DropCopy();
    // Writes what Save would write for `path` into a temporary file that
    // replaces nothing yet, and frees the pixels: the picture then has a
    // copy as LoadResizedWithCopy leaves it, for KeepCopy or DropCopy. False,
    // with the picture unchanged, when the picture has no pixels or a copy
    // already, or the file cannot be written now (Save later says why).
    bool PrepareCopy(const char* path, ImageFormat format);

    bool IsValid() const;

    // The new size for a picture of the size its reader declares, given the
    // picture being decoded (its metadata so far).
    using TargetFor = std::function<NewSize(const kit::Picture* decoding, std::uint32_t width, std::uint32_t height)>;
    // The reader's or writer's message; empty when the file could not be opened.
    const char* GetLastError() const;
    // Why the file could not be opened or read, when that was why the load
    // failed ("It is not a regular file..."); else empty.
    const char* GetOpenError() const;

    std::uint32_t GetWidth() const;
    std::uint32_t GetHeight() const;
    std::uint16_t GetBpp() const;

    // How the file's EXIF block says the stored pixels are to be turned or
    // mirrored for showing (its orientation, 1 to 8); 1 when it says nothing.
    // Saved copies keep the block, so they are shown the same way.
    int GetExifOrientation() const;

    // Kept across loads, until set again. Without it a copy is saved as the
    // picture was loaded (quality 75, its metadata, its own depth).
    void SetSaveOptions(const SaveOptions& options) { m_saveOptions = options; }

    std::uint8_t GetJpegQuality() const;
    void SetJpegQuality(std::uint8_t quality);

    // Mode 0 only. False, with the picture unchanged, for sizes of 0 or
    // below, beyond the kit's limits, or that cannot be allocated.
    bool Resample(long newWidth, long newHeight, int mode = 0);

    // Writes through a temporary file that replaces `path` only on success.
    bool Save(const char* path, ImageFormat format);

    // Stretches the whole picture into (x, y, cx, cy) of `target`, the part
    // inside it; a negative cx or cy means the picture's own width or
    // height. Pixels of the transparent colour are not drawn; partly clear
    // ones are blended over what the buffer holds. 1 when drawn (nothing
    // visible included), else 0: no picture, no target, cx or cy of 0.
    long Draw2(CPixelBuffer* target, long x, long y, long cx = -1, long cy = -1);

    // The decoded picture, for the kit's own tests and tools.
    kit::Picture* Picture() { return m_picture.get(); }
    const kit::Picture* Picture() const { return m_picture.get(); }

private:
    // Reads and decodes the file, rows going to `sink` when it takes them.
    void Load(const char* path, ImageFormat format, kit::ShrinkingSink* sink);
    // LoadResized through a sink of the caller's.
    bool LoadThrough(kit::ShrinkingSink& sink, const char* path, ImageFormat format, const TargetFor& target,
                     NewSize* declaredSize);

    struct PendingCopy;
    std::optional<SaveOptions> m_saveOptions;
    std::unique_ptr<PendingCopy> m_copy;   // a copy written while loading, not yet kept
    std::unique_ptr<kit::Picture> m_picture;   // null while invalid
    std::string m_lastError;
    std::string m_openError;
};
