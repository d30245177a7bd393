// The image kit's picture object: one picture, used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imagekit/ImageFormat.h"
#include "imagekit/SizeRule.h"

class CDrawSurface;
namespace kit {
struct Picture;
class ShrinkingSink;
} // namespace kit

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
    bool KeepCopy();
    void DropCopy();
    // Writes what Save would write for `path` into a temporary file that
    // replaces nothing yet, and frees the pixels: the picture then has a
    // copy as LoadResizedWithCopy leaves it, for KeepCopy or DropCopy. False,
    // with the picture unchanged, when the picture has no pixels or a copy
    // already, or the file cannot be written now (Save later says why).
    bool PrepareCopy(const char* path, ImageFormat format);

    bool IsValid() const;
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

    std::uint8_t GetJpegQuality() const;
    void SetJpegQuality(std::uint8_t quality);

    // Mode 0 only. False, with the picture unchanged, for sizes of 0 or
    // below, beyond the kit's limits, or that cannot be allocated.
    bool Resample(long newWidth, long newHeight, int mode = 0);

    // Writes through a temporary file that replaces `path` only on success.
    bool Save(const char* path, ImageFormat format);

    // Stretches the whole picture into (x, y, cx, cy); a negative cx or cy
    // means the picture's own width or height. 1 when drawn, else 0.
    long Draw2(CDrawSurface* surface, long x, long y, long cx = -1, long cy = -1);

    // The decoded picture, for the kit's own tests and tools.
    kit::Picture* Picture() { return m_picture.get(); }
    const kit::Picture* Picture() const { return m_picture.get(); }

private:
    // Reads and decodes the file, rows going to `sink` when it takes them.
    void Load(const char* path, ImageFormat format, kit::ShrinkingSink* sink);
    // LoadResized through a sink of the caller's.
    bool LoadThrough(kit::ShrinkingSink& sink, const char* path, ImageFormat format, const SizeRule& rule,
                     NewSize* declaredSize);

    struct PendingCopy;
    std::unique_ptr<PendingCopy> m_copy;   // a copy written while loading, not yet kept
    std::unique_ptr<kit::Picture> m_picture;   // null while invalid
    std::string m_lastError;
    std::string m_openError;
};
