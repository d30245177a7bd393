// The schema's [Resample] section: each size type as the dialog stores it,
// and a file from before the box reads as it did.
#include "settings/Schema.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A settings object that was never loaded holds no file: its text is set
// through its own writes.
CIniFile Fresh() { return CIniFile("unused-moravel.ini", 1); }

TEST(ResampleSection, EverySizeTypeSurvivesTheFile)
{
    for (const SizeRule& rule : {SizeRule{SizeKind::Percent, 33.5, 10, 20}, SizeRule{SizeKind::FixedWidth, 1, 640, 0},
                                 SizeRule{SizeKind::FixedHeight, 1, 0, 480}, SizeRule{SizeKind::Fit, 1, 1920, 1080}}) {
        SCOPED_TRACE(int(rule.kind));
        CIniFile ini = Fresh();
        settings::WriteSize(ini, rule);
        EXPECT_NE(ini.Text().find("ResampleSizeType=" + std::to_string(int(rule.kind)) + "\r\n"), std::string::npos);
        const SizeRule back = settings::ReadSize(ini);
        EXPECT_EQ(back.kind, rule.kind);
        EXPECT_EQ(back.percent, rule.percent);
        EXPECT_EQ(back.widthPixel, rule.widthPixel);
        EXPECT_EQ(back.heightPixel, rule.heightPixel);
    }
}

TEST(ResampleSection, TheBoxIsFourAndNothingElseReadsAsIt)
{
    struct Case {
        const char* stored;   // ResampleSizeType's line, or none
        SizeKind kind;
    } cases[] = {
        {nullptr, SizeKind::Percent},   // a file from before the size types
        {"1", SizeKind::Percent},
        {"2", SizeKind::FixedWidth},
        {"3", SizeKind::FixedHeight},
        {"4", SizeKind::Fit},
        {"5", SizeKind::Percent},       // the kit's exact size is not the file's
        {"0", SizeKind::Percent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        CIniFile ini = Fresh();
        ini.SetInt("Resample", "WidthPixel", 1920);
        ini.SetInt("Resample", "HeightPixel", 1080);
        if (c.stored)
            ini.SetString("Resample", "ResampleSizeType", c.stored);
        const SizeRule rule = settings::ReadSize(ini);
        EXPECT_EQ(rule.kind, c.kind);
        EXPECT_EQ(rule.widthPixel, 1920);
        EXPECT_EQ(rule.heightPixel, 1080);
    }
}

} // namespace
