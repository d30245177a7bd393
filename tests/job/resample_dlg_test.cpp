// The size dialog: what it shows from section Resample, how its radio
// buttons enable the boxes, what OK writes and in which order, and that
// Cancel writes nothing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/seams.h"
#include "res/resource.h"
#include "job/ResampleDlg.h"
#include "support/temp_dir.h"
#include "unopenable.h"

using namespace plat;
using testsupport::TempDir;

namespace {

// Every case writes this section ahead of the one under test and then compares the whole file
// text, so any change to it or to its \r\n line ends shows up as a failure.
const std::string kOther = "[Path]\r\nStartupPath=C:\\\r\n";

// Builds the section with its four keys in the order OK must write them; the expected text is
// compared byte for byte. Section("120", "160", "50.000000", "1") gives
// "[Resample]\r\nHeightPixel=120\r\nWidthPixel=160\r\nPercentOfOriginal=50.000000\r\nResampleSizeType=1\r\n".
std::string Section(const std::string& height, const std::string& width, const std::string& percent,
                    const std::string& type)
{
    return "[Resample]\r\nHeightPixel=" + height + "\r\nWidthPixel=" + width + "\r\nPercentOfOriginal=" + percent +
           "\r\nResampleSizeType=" + type + "\r\n";
}

class SizeDialog : public ::testing::Test {
protected:
    // The dialog's moravel.ini is then the one in the temp directory, which Write and Ini() use.
    void SetUp() override { m_dir.MakeCurrent(); }
    // Clears the hook even when a failed assertion leaves Run early, so a later test's dialog is
    // not driven by a lambda whose captures are gone.
    void TearDown() override { SetModalHook({}); }

    // Runs m_dlg modally and hands it to drive while it is open. Every drive in this file ends
    // with OK, Cancel or a close, and DoModal returns that button's id. The dynamic_cast skips any
    // other CDialog that goes modal while the hook is set.
    int Run(const std::function<void(CResampleDlg&)>& drive)
    {
        // The hook captures drive by reference, so it is valid only during this DoModal call; that
        // is why it is cleared again before Run returns.
        SetModalHook([&](CDialog& d) {
            if (auto* r = dynamic_cast<CResampleDlg*>(&d))
                drive(*r);
        });
        int result = m_dlg.DoModal();
        SetModalHook({});
        return result;
    }

    static std::string Text(CResampleDlg& d, int id) { return d.GetDlgItem(id)->GetWindowText(); }
    static bool Enabled(CResampleDlg& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
    static void Type(CResampleDlg& d, int id, const std::string& text) { d.GetDlgItem(id)->SetWindowText(text); }

    // Which radio is checked and which box is enabled, as one size type each;
    // 0 when the dialog shows anything but one of each.
    static int CheckedType(CResampleDlg& d)
    {
        // IsDlgButtonChecked gives 1 for a checked button, so the sum counts the checked radios.
        // With only the height radio checked: 0+0+1+0 = 1, so the result is 3. Two checked gives a
        // sum of 2 and so 0.
        int ratio = d.IsDlgButtonChecked(IDC_RADIO_RATIO), width = d.IsDlgButtonChecked(IDC_RADIO_WIDTH),
            height = d.IsDlgButtonChecked(IDC_RADIO_HEIGHT), fit = d.IsDlgButtonChecked(IDC_RADIO_FIT);
        return ratio + width + height + fit != 1 ? 0 : ratio ? 1 : width ? 2 : height ? 3 : 4;
    }
    // The box uses both pixel boxes and no other.
    static int EnabledType(CResampleDlg& d)
    {
        // The fit case is tested first because it enables two boxes, and the one-box count below
        // would map it to 0. With p false and w and h true the result is 4.
        bool p = Enabled(d, IDC_EDIT_PERCENT), w = Enabled(d, IDC_EDIT_WIDTH), h = Enabled(d, IDC_EDIT_HEIGHT);
        if (w && h && !p)
            return 4;
        return int(p) + int(w) + int(h) != 1 ? 0 : p ? 1 : w ? 2 : 3;
    }

    // Returns the whole file, so the tests can check both the written keys and the lines around
    // them.
    std::string Ini() const { return m_dir.Read("moravel.ini"); }

    TempDir m_dir;
    // The case loops reuse this one dialog, yet each DoModal shows the values of that case's file,
    // so the section is read again on each run.
    CResampleDlg m_dlg;
};

TEST_F(SizeDialog, ShowsTheStoredValuesAndTheirSizeType)
{
    // Percentages are shown with three decimals and at least six characters, so 5 shows as "
    // 5.000" and 100 as "100.000". A missing section, type 5, an unknown type and a type that is
    // not a number all fall back to the percentage (1).
    struct Case {
        const char* name;
        std::string section;
        const char* height;
        const char* width;
        const char* percent;
        int type;
    } cases[] = {
        {"no section", "", "0", "0", " 0.000", 1},
        {"percentage", Section("120", "160", "50.000000", "1"), "120", "160", "50.000", 1},
        {"fixed width", Section("0", "640", "100.000000", "2"), "0", "640", "100.000", 2},
        {"fixed height", Section("-3", "0", "5", "3"), "-3", "0", " 5.000", 3},
        {"fit within", Section("1080", "1920", "50", "4"), "1080", "1920", "50.000", 4},
        // The kit's own exact size is never offered.
        {"exact size", Section("1", "2", "3", "5"), "1", "2", " 3.000", 1},
        {"unknown type", Section("1", "2", "33.333", "7"), "1", "2", "33.333", 1},
        {"type not a number", Section("1", "2", "3", "x"), "1", "2", " 3.000", 1},
    };
    // Each case rewrites the file before its run, so nothing carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dir.Write("moravel.ini", kOther + "\r\n" + c.section);
        Run([&](CResampleDlg& d) {
            EXPECT_EQ(Text(d, IDC_EDIT_HEIGHT), c.height);
            EXPECT_EQ(Text(d, IDC_EDIT_WIDTH), c.width);
            EXPECT_EQ(Text(d, IDC_EDIT_PERCENT), c.percent);
            // The checked radio and the enabled boxes must name the same size type; EnabledType
            // returns 0 if more or fewer boxes are enabled.
            EXPECT_EQ(CheckedType(d), c.type);
            EXPECT_EQ(EnabledType(d), c.type);
            // Always ticked, never to be changed.
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_CHECK_ASPECT), 1);
            EXPECT_FALSE(Enabled(d, IDC_CHECK_ASPECT));
            // Cancel, so no case writes the file that the next case reads.
            d.PressButton(IDCANCEL);
        });
    }
}

TEST_F(SizeDialog, OkConvertsEveryBoxAndWritesTheFourKeysInOrder)
{
    // Case values convert as follows: leading digits count and the text after them is dropped
    // ("640px" is 640, "0.5abc" is 0.5). Text with no leading number gives 0, and "1e2" gives 100.
    // Pixels past the int range are clamped, as "99999999999" gives 2147483647. Percentages are
    // written with six decimals. The rule lists kind, percent, width and height.
    struct Case {
        const char* height;
        const char* width;
        const char* percent;
        std::string written;
        SizeRule rule;
    } cases[] = {
        {"0", "640px", "12.5", Section("0", "640", "12.500000", "1"), {SizeKind::Percent, 12.5, 640, 0}},
        {"x", "abc", "1e2", Section("0", "0", "100.000000", "1"), {SizeKind::Percent, 100, 0, 0}},
        {"-20", " 7", "0.5abc", Section("-20", "7", "0.500000", "1"), {SizeKind::Percent, 0.5, 7, -20}},
        {"99999999999", "-99999999999", "50.000", Section("2147483647", "-2147483648", "50.000000", "1"),
         {SizeKind::Percent, 50, INT_MIN, INT_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // With no Resample section the dialog opens on the percentage type. OK adds the section
        // after a blank line, as the expected text below shows.
        m_dir.Write("moravel.ini", kOther);
        int result = Run([&](CResampleDlg& d) {
            Type(d, IDC_EDIT_HEIGHT, c.height);
            Type(d, IDC_EDIT_WIDTH, c.width);
            Type(d, IDC_EDIT_PERCENT, c.percent);
            d.PressButton(IDOK);
        });
        // Under type 1 only the percentage box is checked, so the first case's height of "0" does
        // not stop OK.
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(Ini(), kOther + "\r\n" + c.written);
        // Rule() read after DoModal returns holds the values that OK converted.
        SizeRule r = m_dlg.Rule();
        EXPECT_EQ(r.kind, c.rule.kind);
        EXPECT_EQ(r.percent, c.rule.percent);
        EXPECT_EQ(r.widthPixel, c.rule.widthPixel);
        EXPECT_EQ(r.heightPixel, c.rule.heightPixel);
    }
}

TEST_F(SizeDialog, OkStaysOpenWhileTheChosenBoxCannotResizeAnything)
{
    // Only the box of the chosen size type is checked; the others may hold
    // anything, as they are not used.
    struct Case {
        // radio picks the size type, box is the box given bad text, and message is the one warning
        // expected.
        int radio;
        int box;
        const char* text;
        const char* message;
    } cases[] = {
        {IDC_RADIO_RATIO, IDC_EDIT_PERCENT, " 0.000", "The percentage of the original must be a number greater than 0."},
        {IDC_RADIO_RATIO, IDC_EDIT_PERCENT, "-50", "The percentage of the original must be a number greater than 0."},
        {IDC_RADIO_RATIO, IDC_EDIT_PERCENT, "abc", "The percentage of the original must be a number greater than 0."},
        {IDC_RADIO_RATIO, IDC_EDIT_PERCENT, "nan", "The percentage of the original must be a number greater than 0."},
        {IDC_RADIO_RATIO, IDC_EDIT_PERCENT, "1e400", "The percentage of the original must be a number greater than 0."},
        {IDC_RADIO_WIDTH, IDC_EDIT_WIDTH, "0", "The width must be a number of pixels greater than 0."},
        {IDC_RADIO_WIDTH, IDC_EDIT_WIDTH, "-640", "The width must be a number of pixels greater than 0."},
        {IDC_RADIO_HEIGHT, IDC_EDIT_HEIGHT, "px", "The height must be a number of pixels greater than 0."},
        // The box needs both sides; the message names the first that fails.
        {IDC_RADIO_FIT, IDC_EDIT_WIDTH, "0", "The width must be a number of pixels greater than 0."},
        {IDC_RADIO_FIT, IDC_EDIT_HEIGHT, "-1", "The height must be a number of pixels greater than 0."},
    };
    // The pixel boxes hold usable values, so that a box's other side is
    // never what is wrong.
    const std::string stored = kOther + "\r\n" + Section("300", "400", "0.000000", "1");
    // Each case starts from the same stored file, so only the typed box differs from usable
    // values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_dir.Write("moravel.ini", stored);
        // Records every message box; the hook answers IDOK as if the user had dismissed it.
        std::vector<MessageBoxRequest> told;
        bool focused = false;
        std::string selected;
        SetMessageBoxHook([&](const MessageBoxRequest& r) {
            told.push_back(r);
            return IDOK;
        });
        // focused and selected are set inside the drive because they must be read while the
        // refused dialog is still open.
        int result = Run([&](CResampleDlg& d) {
            // Pressing the radio enables the box this case types into. Fit cases use both pixel
            // boxes, and the stored side (width 400, height 300) stays usable.
            d.PressButton(c.radio);
            Type(d, c.box, c.text);
            d.PressButton(IDOK);
            // Still open, with the wrong box in focus and its text selected
            // for typing over.
            EXPECT_TRUE(d.IsWindowVisible());
            // Here the dialog item's window handle is a Qt widget, so it can be cast to the line
            // edit and queried directly.
            auto* edit = qobject_cast<QLineEdit*>(d.GetDlgItem(c.box)->GetSafeHwnd());
            // The window's focus child, whether or not the window is active.
            focused = edit->window()->focusWidget() == edit;
            selected = edit->selectedText().toStdString();
            // A usable value then closes it.
            Type(d, c.box, "25");
            d.PressButton(IDOK);
        });
        SetMessageBoxHook({});
        EXPECT_EQ(result, IDOK);
        // Exactly one warning: the first OK raised it and the second OK raised none.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text, c.message);
        EXPECT_EQ(told[0].type, unsigned(MB_OK | MB_ICONWARNING));
        EXPECT_TRUE(focused);
        // All of the typed text is selected, so typing replaces it, as the note in the drive says.
        EXPECT_EQ(selected, c.text);
        // The rule that OK stores passes the shared CheckSizeRule, so what the dialog accepts
        // matches that check.
        EXPECT_EQ(CheckSizeRule(m_dlg.Rule()), BadSizeValue::None);
    }

    // Cancel still cancels after a refused OK, and writes nothing.
    m_dir.Write("moravel.ini", stored);
    // The stored file has type 1 and a percentage of 0, so the first OK is refused; this hook
    // answers its warning.
    SetMessageBoxHook([](const MessageBoxRequest&) { return IDOK; });
    int result = Run([&](CResampleDlg& d) {
        d.PressButton(IDOK);
        d.PressButton(IDCANCEL);
    });
    SetMessageBoxHook({});
    // Cancel after a refused OK still gives IDCANCEL, and the file text is unchanged.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(Ini(), stored);
}

TEST_F(SizeDialog, DisabledBoxesAreWrittenTooAndStoredLinesKeepTheirPlaces)
{
    // A section after [Resample] shows that OK rewrites the Resample lines where they stand rather
    // than moving them to the end of the file.
    m_dir.Write("moravel.ini", kOther + "\r\n" + Section("1", "2", "3", "1") + "\r\n[Other]\r\nKey=v\r\n");
    Run([&](CResampleDlg& d) {
        // Only the height box is enabled after this, yet the width and percentage typed below are
        // still written.
        d.PressButton(IDC_RADIO_HEIGHT);
        EXPECT_EQ(EnabledType(d), 3);
        Type(d, IDC_EDIT_WIDTH, "800");
        Type(d, IDC_EDIT_PERCENT, "25");
        Type(d, IDC_EDIT_HEIGHT, "600");
        d.PressButton(IDOK);
    });
    // The width and percentage from the disabled boxes are saved, and [Other] keeps its place
    // after the section.
    EXPECT_EQ(Ini(), kOther + "\r\n" + Section("600", "800", "25.000000", "3") + "\r\n[Other]\r\nKey=v\r\n");
    // The public member holds the chosen type after OK.
    EXPECT_EQ(m_dlg.ResampleSizeType, SizeKind::FixedHeight);
}

TEST_F(SizeDialog, RadioButtonsAreOneChoiceAndLeaveTheTexts)
{
    // The file opens on type 3 (fixed height), so both presses below change the choice.
    m_dir.Write("moravel.ini", kOther + "\r\n" + Section("10", "20", "30", "3"));
    Run([&](CResampleDlg& d) {
        d.PressButton(IDC_RADIO_WIDTH);
        EXPECT_EQ(CheckedType(d), 2);
        EXPECT_EQ(EnabledType(d), 2);
        d.PressButton(IDC_RADIO_RATIO);
        EXPECT_EQ(CheckedType(d), 1);
        EXPECT_EQ(EnabledType(d), 1);
        // Switching radios leaves every box's text as shown; the percentage 30 shows as "30.000".
        EXPECT_EQ(Text(d, IDC_EDIT_HEIGHT), "10");
        EXPECT_EQ(Text(d, IDC_EDIT_WIDTH), "20");
        EXPECT_EQ(Text(d, IDC_EDIT_PERCENT), "30.000");
        d.PressButton(IDOK);
    });
    // The type comes from the last radio pressed, and the percentage is written with six decimals.
    EXPECT_EQ(Ini(), kOther + "\r\n" + Section("10", "20", "30.000000", "1"));
}

TEST_F(SizeDialog, FitWithinUsesBothPixelBoxesAndIsStoredAsFour)
{
    // The file starts on the percentage type, so the fit choice must come from the radio press.
    m_dir.Write("moravel.ini", kOther + "\r\n" + Section("10", "20", "30", "1"));
    Run([&](CResampleDlg& d) {
        EXPECT_EQ(Text(d, IDC_RADIO_FIT), "Fit within width and height");
        d.PressButton(IDC_RADIO_FIT);
        EXPECT_EQ(CheckedType(d), 4);
        EXPECT_EQ(EnabledType(d), 4);
        // And away again: one choice of four.
        d.PressButton(IDC_RADIO_HEIGHT);
        EXPECT_EQ(CheckedType(d), 3);
        EXPECT_EQ(EnabledType(d), 3);
        // Fit is chosen last, so its type 4 is what OK stores.
        d.PressButton(IDC_RADIO_FIT);
        Type(d, IDC_EDIT_WIDTH, "1920");
        Type(d, IDC_EDIT_HEIGHT, "1080");
        d.PressButton(IDOK);
    });
    // Fit is stored as 4, and the unused percentage box keeps its 30.
    EXPECT_EQ(Ini(), kOther + "\r\n" + Section("1080", "1920", "30.000000", "4"));
    const SizeRule r = m_dlg.Rule();
    EXPECT_EQ(r.kind, SizeKind::Fit);
    EXPECT_EQ(r.widthPixel, 1920);
    EXPECT_EQ(r.heightPixel, 1080);

    // The next dialog offers the box again.
    CResampleDlg again;
    SetModalHook([&](CDialog& d) {
        if (auto* r2 = dynamic_cast<CResampleDlg*>(&d)) {
            EXPECT_EQ(CheckedType(*r2), 4);
            EXPECT_EQ(EnabledType(*r2), 4);
            r2->PressButton(IDCANCEL);
        }
    });
    // Cancel, so this check writes nothing.
    EXPECT_EQ(again.DoModal(), IDCANCEL);
    SetModalHook({});
}

TEST_F(SizeDialog, EveryCheckBoxAndRadioTextFitsBesideItsMark)
{
    m_dir.Write("moravel.ini", kOther);
    std::vector<std::string> cut;
    Run([&](CResampleDlg& d) {
        for (int id : {IDC_RADIO_WIDTH, IDC_RADIO_HEIGHT, IDC_RADIO_RATIO, IDC_RADIO_FIT, IDC_CHECK_ASPECT}) {
            // The radios and the check box are Qt buttons behind their window handles.
            auto* b = static_cast<QAbstractButton*>(d.GetDlgItem(id)->GetSafeHwnd());
            // Where the style starts the text, and where the text then ends.
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
            // Asks the button's style where its label area starts, leaving room for the radio or
            // check mark.
            QRect text = b->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents,
                                                    &opt, b);
            // If the label's start plus the width of its text in the button's font passes the
            // button's right edge, the text is cut off; the label is recorded for the failure
            // message.
            if (text.left() + b->fontMetrics().horizontalAdvance(b->text()) > b->width())
                cut.push_back(d.GetDlgItem(id)->GetWindowText());
        }
        d.PressButton(IDCANCEL);
    });
    EXPECT_TRUE(cut.empty()) << "cut: " << ::testing::PrintToString(cut);
}

TEST_F(SizeDialog, CancelEscapeAndTheCloseBoxWriteNothing)
{
    const std::string stored = kOther + "\r\n" + Section("1", "2", "3", "2");
    // Three ways to close: the Cancel button, an IDCANCEL command (what Escape sends in a dialog),
    // and closing the window itself.
    const std::function<void(CResampleDlg&)> ways[] = {
        [](CResampleDlg& d) { d.PressButton(IDCANCEL); },
        [](CResampleDlg& d) { d.SendCommand(IDCANCEL); },
        [](CResampleDlg& d) { d.GetSafeHwnd()->close(); },
    };
    for (const auto& way : ways) {
        m_dir.Write("moravel.ini", stored);
        int result = Run([&](CResampleDlg& d) {
            // Changes the type and a box, so a write on closing would differ from the stored text.
            d.PressButton(IDC_RADIO_HEIGHT);
            Type(d, IDC_EDIT_HEIGHT, "999");
            way(d);
        });
        // Every way of closing returns IDCANCEL and leaves the file exactly as stored.
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(Ini(), stored);
    }
}

TEST_F(SizeDialog, AnUnreadableFileIsNotReplacedByTheSection)
{
    // Saving would replace it with a file of this one section.
    ASSERT_TRUE(testsupport::MakeUnopenable(m_dir / "moravel.ini"));
    // A file that cannot be read shows the defaults, so the percentage box reads " 0.000".
    int result = Run([&](CResampleDlg& d) {
        EXPECT_EQ(Text(d, IDC_EDIT_PERCENT), " 0.000");
        Type(d, IDC_EDIT_PERCENT, "40");
        d.PressButton(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // The path is still the socket: OK wrote nothing over it.
    EXPECT_TRUE(std::filesystem::is_socket(m_dir / "moravel.ini"));
    // The dialog member still holds the value that OK accepted, although nothing was saved.
    EXPECT_EQ(m_dlg.PercentOfOriginal, 40);
}

} // namespace
