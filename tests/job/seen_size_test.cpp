// The job sizes a picture as it is seen: a phone picture stored on its side
// with an EXIF orientation gets the width the user asked for as seen, and
// its copy keeps the stored pixels' orientation and the tag.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "imagekit/CxImage.h"
#include "imagekit/internal/codec.h"
#include "job_fixture.h"

namespace jobtest {
namespace {

// The tag of a saved copy as ImageMagick reads it ("RightTop" for 6...).
std::string MagickOrientation(const std::string& hostPath)
{
    std::string out;
    if (FILE* p = popen(("identify-im6.q16 -format %[orientation] '" + hostPath + "' 2>/dev/null").c_str(), "r")) {
        char buf[64];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

class SeenSize : public ResampleJob {
protected:
    // A 64 x 32 JPEG in C:\pics whose EXIF block holds only `orientation`.
    void Phone(const std::string& name, int orientation)
    {
        kit::Picture stored;
        ASSERT_TRUE(stored.Create(64, 32, 24));
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 64; ++x)
                std::fill_n(stored.Row(y) + 3 * x, 3, std::uint8_t(x * 4));
        // "Exif\0\0", then little-endian TIFF data with one entry: the orientation.
        stored.exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                       std::uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
        std::FILE* f = std::fopen(Host(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string error;
        ASSERT_TRUE(kit::EncodeJpeg(stored, f, error)) << error;
        std::fclose(f);
    }
};

TEST_F(SeenSize, EachOrientationGetsTheWidthAsSeenAndKeepsItsTag)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=th_");
    std::vector<std::string> names;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        names.push_back("phone" + std::to_string(orientation) + ".jpg");
        Phone(names.back(), orientation);
    }
    // Stored 64 x 32: seen as 64 x 32 for 1 to 4, 32 x 64 for 5 to 8. Width
    // 16 as seen is 16 x 8 stored, or 16 x 32 seen, which is 32 x 16 stored.
    Run(names, [](CResampleDlg& d) { TypeWidth(d, "16"); });
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string copy = "th_phone" + std::to_string(orientation) + ".jpg";
        EXPECT_EQ(Size(copy), orientation >= 5 ? "32x16" : "16x8");
        CxImage back(("C:\\pics\\" + copy).c_str(), CXIMAGE_FORMAT_JPG);
        ASSERT_TRUE(back.IsValid());
        EXPECT_EQ(back.GetExifOrientation(), orientation);
    }
    EXPECT_EQ(MagickOrientation(Host("th_phone6.jpg")), "RightTop");
}

// A picture the kit loads whole before resizing (a grey JPEG) follows the
// same rule as one shrunk while it streams; so does the box.
TEST_F(SeenSize, PicturesLoadedWholeAndTheBoxFollowTheSameRule)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=th_");
    // ImageMagick keeps the EXIF block when it makes the picture grey.
    Phone("colour.jpg", 6);
    ASSERT_EQ(std::system(("convert-im6.q16 '" + Host("colour.jpg") + "' -colorspace gray '" + Host("grey.jpg") + "'").c_str()),
              0);
    ASSERT_EQ(MagickOrientation(Host("grey.jpg")), "RightTop");
    Phone("phone.jpg", 8);
    Run({"grey.jpg", "phone.jpg"}, [](CResampleDlg& d) {
        d.PressButton(IDC_RADIO_FIT);
        d.GetDlgItem(IDC_EDIT_WIDTH)->SetWindowText("100");
        d.GetDlgItem(IDC_EDIT_HEIGHT)->SetWindowText("16");
        d.PressButton(IDOK);
    });
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    // Seen 32 x 64 in a 100 x 16 box: 8 x 16 seen, 16 x 8 stored.
    EXPECT_EQ(Size("th_grey.jpg"), "16x8");
    EXPECT_EQ(Size("th_phone.jpg"), "16x8");
    EXPECT_EQ(MagickOrientation(Host("th_grey.jpg")), "RightTop");
}

} // namespace
} // namespace jobtest
