// Format code 9: WMF (placeable or plain) and EMF, told apart by content,
// played onto white at 96 dots per inch.
#include "imagekit/LoadStop.h"
#include "imagekit/codecs/metafile/reader.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "imagekit/codecs/metafile/formats.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"

namespace kit {

namespace mf {

namespace {

// The player draws a big picture in tiles of at most this many pixels a
// side, so cairo never needs more than 64 MiB beside the picture itself.
constexpr int kTile = 4096;
constexpr double kScreenDpi = 96;

struct Plan {
    Player::Family family = Player::Family::Wmf;
    double naturalWidth = 0, naturalHeight = 0;   // pixels at 96 dpi
    std::function<void(Player&, double width, double height)> setup;
};

bool PlanEmf(std::span<const std::uint8_t> data, EmfInfo& info, Plan& plan, std::string& error)
{
    if (!ReadEmfHeader(data, info, error))
        return false;
    plan.family = Player::Family::Emf;
    double pxPerMmX = 96 / 25.4, pxPerMmY = 96 / 25.4;
    if (info.devicePixels[0] > 0 && info.devicePixels[1] > 0 && info.deviceMm[0] > 0 && info.deviceMm[1] > 0) {
        pxPerMmX = double(info.devicePixels[0]) / info.deviceMm[0];
        pxPerMmY = double(info.devicePixels[1]) / info.deviceMm[1];
    }
    // The frame (hundredths of a millimetre) is the picture; files with an
    // empty frame still have their bounds in device pixels.
    double frameW = double(info.frame[2]) - info.frame[0], frameH = double(info.frame[3]) - info.frame[1];
    double left, top, refW, refH;
    if (frameW > 0 && frameH > 0) {
        plan.naturalWidth = frameW / 2540 * kScreenDpi;
        plan.naturalHeight = frameH / 2540 * kScreenDpi;
        left = info.frame[0] / 100.0 * pxPerMmX;
        top = info.frame[1] / 100.0 * pxPerMmY;
        refW = frameW / 100 * pxPerMmX;
        refH = frameH / 100 * pxPerMmY;
    } else {
        double boundsW = double(info.bounds[2]) - info.bounds[0] + 1;
        double boundsH = double(info.bounds[3]) - info.bounds[1] + 1;
        if (boundsW <= 0 || boundsH <= 0) {
            error = "EMF frame is empty";
            return false;
        }
        plan.naturalWidth = boundsW;
        plan.naturalHeight = boundsH;
        left = info.bounds[0];
        top = info.bounds[1];
        refW = boundsW;
        refH = boundsH;
    }
    plan.setup = [=](Player& p, double width, double height) {
        double sx = width / refW, sy = height / refH;
        p.SetFit(Affine{sx, 0, 0, sy, -left * sx, -top * sy});
        p.SetDeviceResolution(pxPerMmX, pxPerMmY);
        p.SetObjectTableSize(info.handles);
    };
    return true;
}

bool PlanWmf(std::span<const std::uint8_t> data, WmfInfo& info, Plan& plan, std::string& error)
{
    if (!ReadWmfHeader(data, info, error))
        return false;
    plan.family = Player::Family::Wmf;
    double orgX, orgY, extX, extY;
    if (info.placeable) {
        orgX = info.left;
        orgY = info.top;
        extX = info.right - info.left;
        extY = info.bottom - info.top;
        plan.naturalWidth = std::fabs(extX) * kScreenDpi / info.unitsPerInch;
        plan.naturalHeight = std::fabs(extY) * kScreenDpi / info.unitsPerInch;
    } else if (info.hasWindowExt) {
        orgX = info.windowOrg.x;
        orgY = info.windowOrg.y;
        extX = info.windowExt.x;
        extY = info.windowExt.y;
        plan.naturalWidth = std::fabs(extX);
        plan.naturalHeight = std::fabs(extY);
    } else {
        // No extent anywhere: one logical unit per pixel, over the pixels
        // the records' outlines pass through.
        Canvas measure;
        Player probe(measure, Player::Family::Wmf);
        probe.SetViewport(1, 1);
        probe.SetInitialWindow(0, 0, 1, 1);
        probe.SetObjectTableSize(info.objectCount);
        PlayWmf(data, info, probe);
        if (!measure.HasBounds()) {
            error = "WMF has no window extent and draws nothing";
            return false;
        }
        orgX = std::floor(measure.MinX());
        orgY = std::floor(measure.MinY());
        extX = std::floor(measure.MaxX()) - orgX + 1;
        extY = std::floor(measure.MaxY()) - orgY + 1;
        plan.naturalWidth = extX;
        plan.naturalHeight = extY;
    }
    std::uint16_t objects = info.objectCount;
    plan.setup = [=](Player& p, double width, double height) {
        p.SetViewport(width, height);
        p.SetInitialWindow(orgX, orgY, extX, extY);
        p.SetObjectTableSize(objects);
    };
    return true;
}

// The picture size for a natural size in pixels. Vector pictures scale: a
// size beyond the limits is drawn at the largest size that fits them,
// keeping its proportions.
void FitSize(double w, double h, std::uint64_t maxPixels, std::uint32_t& width, std::uint32_t& height)
{
    double scale = 1;
    double maxSide = kMaxDimension;
    scale = std::min({scale, maxSide / w, maxSide / h});
    if (w * h * scale * scale > double(maxPixels))
        scale = std::min(scale, std::sqrt(double(maxPixels) / (w * h)));
    width = std::uint32_t(std::clamp(std::round(w * scale), 1.0, maxSide));
    height = std::uint32_t(std::clamp(std::round(h * scale), 1.0, maxSide));
    while (std::uint64_t(width) * height > maxPixels) {   // rounding up can overshoot by a row
        if (width >= height && width > 1)
            --width;
        else if (height > 1)
            --height;
        else
            break;
    }
}

// Whether the records draw anything at all, found by playing them onto a
// canvas that only measures.
bool DrawsAnything(std::span<const std::uint8_t> data, const Plan& plan, const WmfInfo& wmf, const EmfInfo& emf,
                   std::uint32_t width, std::uint32_t height)
{
    Canvas measure;
    Player player(measure, plan.family);
    plan.setup(player, width, height);
    if (plan.family == Player::Family::Emf)
        PlayEmf(data, emf, player);
    else
        PlayWmf(data, wmf, player);
    return measure.HasBounds();
}

} // namespace

bool DecodeMetafileLimited(std::span<const std::uint8_t> data, Picture& out, std::string& error,
                           std::uint64_t maxPixels)
{
    Plan plan;
    WmfInfo wmf;
    EmfInfo emf;
    if (IsEmf(data)) {
        if (!PlanEmf(data, emf, plan, error))
            return false;
    } else if (IsWmf(data)) {
        if (!PlanWmf(data, wmf, plan, error))
            return false;
    } else {
        error = "Not a WMF or EMF file";
        return false;
    }

    const double w = plan.naturalWidth, h = plan.naturalHeight;
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) {
        error = "Metafile size is invalid";
        return false;
    }
    std::uint32_t width = 0, height = 0;
    FitSize(w, h, maxPixels, width, height);
    // Records that draw nothing leave a white picture, the same at any
    // size; a header of a few bytes must not make us fill gigabytes of it.
    if (std::uint64_t(width) * height > kMaxBlankMetafilePixels
        && !DrawsAnything(data, plan, wmf, emf, width, height))
        FitSize(w, h, std::min(maxPixels, kMaxBlankMetafilePixels), width, height);
    if (!out.Create(width, height, 24)) {
        error = "Not enough memory for the metafile picture";
        return false;
    }
    out.dpiX = out.dpiY = int(kScreenDpi);

    for (std::uint32_t ty = 0; ty < height; ty += kTile) {
        for (std::uint32_t tx = 0; tx < width; tx += kTile) {
            int tw = int(std::min<std::uint32_t>(kTile, width - tx));
            int th = int(std::min<std::uint32_t>(kTile, height - ty));
            if (StopAsked()) {
                error = kStoppedText;
                return false;
            }
            Canvas canvas(int(tx), int(ty), tw, th);
            if (!canvas.Ok()) {
                error = "Not enough memory for the metafile picture";
                return false;
            }
            Player player(canvas, plan.family);
            plan.setup(player, width, height);
            // Damage part-way keeps what was drawn before it.
            if (plan.family == Player::Family::Emf)
                PlayEmf(data, emf, player);
            else
                PlayWmf(data, wmf, player);
            const unsigned char* pixels = canvas.Pixels();
            int stride = canvas.Stride();
            if (!pixels) {
                error = "Not enough memory for the metafile picture";
                return false;
            }
            for (int j = 0; j < th; ++j) {
                auto* src = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(j) * stride);
                std::uint8_t* dst = out.Row(height - 1 - (ty + j)) + std::size_t(tx) * 3;
                for (int i = 0; i < tw; ++i) {
                    std::uint32_t v = src[i];
                    dst[3 * i] = std::uint8_t(v);
                    dst[3 * i + 1] = std::uint8_t(v >> 8);
                    dst[3 * i + 2] = std::uint8_t(v >> 16);
                }
            }
        }
    }
    return true;
}

} // namespace mf

bool DecodeMetafile(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    return mf::DecodeMetafileLimited(data, out, error, kMaxPixels);
}

} // namespace kit
