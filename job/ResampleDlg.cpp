#include "job/ResampleDlg.h"

#include <string>

#include "res/resource.h"
#include "platform/window/seams.h"
#include "settings/Schema.h"

using namespace plat;

CResampleDlg::CResampleDlg(CWnd* parent) : CDialog(IDD_RESAMPLE, parent) {}

const EventMap* CResampleDlg::GetEventMap() const
{
    static const EventMap map{CDialog::GetEventMap(),
                              {
                                  OnCommandEntry(IDC_RADIO_WIDTH, &CResampleDlg::OnRadioWidth),
                                  OnCommandEntry(IDC_RADIO_HEIGHT, &CResampleDlg::OnRadioHeight),
                                  OnCommandEntry(IDC_RADIO_RATIO, &CResampleDlg::OnRadioRatio),
                                  OnCommandEntry(IDC_RADIO_FIT, &CResampleDlg::OnRadioFit),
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
    const SizeRule stored = settings::ReadSize(CIniFile(settings::kFileName, 0));
    HeightPixel = stored.heightPixel;
    WidthPixel = stored.widthPixel;
    PercentOfOriginal = stored.percent;
    m_editHeight.SetWindowText(std::to_string(HeightPixel));
    m_editWidth.SetWindowText(std::to_string(WidthPixel));
    m_editPercent.SetWindowText(FormatPercent(PercentOfOriginal));

    // The proportions are always kept; the box only says so.
    m_checkAspect.SetCheck(1);

    ApplySizeType(stored.kind);
    return true;
}

void CResampleDlg::ApplySizeType(SizeKind kind)
{
    ResampleSizeType = kind;
    CheckDlgButton(IDC_RADIO_RATIO, kind == SizeKind::Percent);
    CheckDlgButton(IDC_RADIO_WIDTH, kind == SizeKind::FixedWidth);
    CheckDlgButton(IDC_RADIO_HEIGHT, kind == SizeKind::FixedHeight);
    CheckDlgButton(IDC_RADIO_FIT, kind == SizeKind::Fit);
    m_editPercent.EnableWindow(kind == SizeKind::Percent);
    m_editWidth.EnableWindow(kind == SizeKind::FixedWidth || kind == SizeKind::Fit);
    m_editHeight.EnableWindow(kind == SizeKind::FixedHeight || kind == SizeKind::Fit);
}

void CResampleDlg::OnRadioWidth() { ApplySizeType(SizeKind::FixedWidth); }
void CResampleDlg::OnRadioHeight() { ApplySizeType(SizeKind::FixedHeight); }
void CResampleDlg::OnRadioRatio() { ApplySizeType(SizeKind::Percent); }
void CResampleDlg::OnRadioFit() { ApplySizeType(SizeKind::Fit); }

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
    CIniFile ini(settings::kFileName, 1);
    if (ini.Load() == INI_OK) {
        settings::WriteSize(ini, Rule());
        ini.Save();
    }
    CDialog::OnOK();
}
