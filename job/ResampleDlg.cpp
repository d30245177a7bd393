#include "job/ResampleDlg.h"

#include <string>

#include "res/resource.h"
#include "platform/window/seams.h"
#include "settings/IniFile.h"

using namespace plat;

namespace {

const char kIniName[] = "moravel.ini";
const char kSection[] = "Resample";

} // namespace

CResampleDlg::CResampleDlg(CWnd* parent) : CDialog(IDD_RESAMPLE, parent) {}

const EventMap* CResampleDlg::GetEventMap() const
{
    static const EventMap map{CDialog::GetEventMap(),
                              {
                                  OnCommandEntry(IDC_RADIO_WIDTH, &CResampleDlg::OnRadioWidth),
                                  OnCommandEntry(IDC_RADIO_HEIGHT, &CResampleDlg::OnRadioHeight),
                                  OnCommandEntry(IDC_RADIO_RATIO, &CResampleDlg::OnRadioRatio),
                              }};
    return &map;
}

void CResampleDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_EDIT_WIDTH, m_editWidth);
    DDX_Control(dx, IDC_EDIT_HEIGHT, m_editHeight);
    DDX_Control(dx, IDC_EDIT_PERCENT, m_editPercent);
    DDX_Control(dx, IDC_CHECK_ASPECT, m_checkAspect);
}

bool CResampleDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CheckDlgButton(IDC_RADIO_RATIO, 1);

    // The stored values; a missing file or key leaves 0.
    HeightPixel = 0;
    WidthPixel = 0;
    PercentOfOriginal = 0;
    CIniFile ini(kIniName, 0);
    ini.GetInt(kSection, "HeightPixel", HeightPixel);
    ini.GetInt(kSection, "WidthPixel", WidthPixel);
    ini.GetDouble(kSection, "PercentOfOriginal", PercentOfOriginal);
    m_editHeight.SetWindowText(std::to_string(HeightPixel));
    m_editWidth.SetWindowText(std::to_string(WidthPixel));
    m_editPercent.SetWindowText(FormatPercent(PercentOfOriginal));

    // The proportions are always kept; the box only says so.
    m_checkAspect.SetCheck(1);

    // Anything but 2 or 3 is a percentage.
    int sizeType = 1;
    ini.GetInt(kSection, "ResampleSizeType", sizeType);
    ApplySizeType(sizeType == 2 || sizeType == 3 ? sizeType : 1);
    return true;
}

void CResampleDlg::ApplySizeType(int sizeType)
{
    ResampleSizeType = sizeType;
    CheckDlgButton(IDC_RADIO_RATIO, sizeType == 1);
    CheckDlgButton(IDC_RADIO_WIDTH, sizeType == 2);
    CheckDlgButton(IDC_RADIO_HEIGHT, sizeType == 3);
    m_editPercent.EnableWindow(sizeType == 1);
    m_editWidth.EnableWindow(sizeType == 2);
    m_editHeight.EnableWindow(sizeType == 3);
}

void CResampleDlg::OnRadioWidth() { ApplySizeType(2); }
void CResampleDlg::OnRadioHeight() { ApplySizeType(3); }
void CResampleDlg::OnRadioRatio() { ApplySizeType(1); }

void CResampleDlg::OnOK()
{
    // Every box counts, the disabled ones too.
    HeightPixel = TextToInt(m_editHeight.GetWindowText());
    WidthPixel = TextToInt(m_editWidth.GetWindowText());
    PercentOfOriginal = TextToDouble(m_editPercent.GetWindowText());

    // A size that resizes nothing would have the job write every picture
    // again at its own size, over the original where no prefix or folder is
    // set: the chosen box must hold a usable value before the dialog closes.
    const BadSizeValue bad = CheckSizeRule(Rule());
    if (bad != BadSizeValue::None) {
        MessageBox(BadSizeMessage(bad), MB_OK | MB_ICONWARNING);
        CEdit& box = bad == BadSizeValue::Percent ? m_editPercent : bad == BadSizeValue::Width ? m_editWidth : m_editHeight;
        box.SetFocus();
        box.SetSel(0, -1);
        return;
    }

    // A file that cannot be saved goes unreported: the job runs with the
    // values of this object all the same. One that cannot be read is left
    // alone, as saving would replace it with this section alone.
    CIniFile ini(kIniName, 1);
    if (ini.Load() == INI_OK) {
        ini.SetInt(kSection, "HeightPixel", HeightPixel);
        ini.SetInt(kSection, "WidthPixel", WidthPixel);
        ini.SetDouble(kSection, "PercentOfOriginal", PercentOfOriginal);
        ini.SetInt(kSection, "ResampleSizeType", ResampleSizeType);
        ini.Save();
    }
    CDialog::OnOK();
}
