// The image kit's picture object: one picture, used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imagekit/ImageFormat.h"

class CDrawSurface;
namespace kit { struct Picture; }

class CxImage {
public:
    CxImage();
    // Reads the file at a program path ("C:\Pics\cat.jpg") with the reader
    // of `format` alone. Check IsValid afterwards.
    CxImage(const char* path, ImageFormat format);
    ~CxImage();
    CxImage(const CxImage&) = delete;
    CxImage& operator=(const CxImage&) = delete;

    bool IsValid() const;
    // The reader's or writer's message; empty when the file could not be opened.
    const char* GetLastError() const;

    std::uint32_t GetWidth() const;
    std::uint32_t GetHeight() const;
    std::uint16_t GetBpp() const;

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
    std::unique_ptr<kit::Picture> m_picture;   // null while invalid
    std::string m_lastError;
};
