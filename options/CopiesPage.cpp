/*
 * Builds and reads the Copies options page. The format list holds the original's format at index
 * 0, then each writable format from ImageFormats() in table order, so list index i+1 stands for
 * Writers()[i]. Fill, Values and UpdateControlStates each rebuild that list to map indices both
 * ways, so the table's order must not change while the page is open. Fill sets the controls from
 * the settings and then refreshes the enabled state. Values reads them back and returns nothing
 * when the quality text fails ParseQuality.
 */
#include "options/CopiesPage.h"

#include <cctype>
#include <vector>

#include "imagekit/FormatInfo.h"
#include "res/resource.h"

using namespace plat;

namespace {

// The list's notification that the user chose another entry.
constexpr int kSelChange = 1;   // CBN_SELCHANGE

// The formats the list offers after the original's, in the table's order.
std::vector<const FormatInfo*> Writers()
{
    std::vector<const FormatInfo*> writers;
    for (const FormatInfo& f : ImageFormats())
        if (f.canWrite)
            writers.push_back(&f);
    return writers;
}

// A quality typed as digits alone, from 1 to 100.
std::optional<int> ParseQuality(const std::string& text)
{
    // Three characters at most keeps the value below 1000, so the sum below cannot overflow; this
    // matches LimitText(3) in OnInitDialog.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        // A sign or a space fails here, so "-5" and " 50" are rejected, while "007" passes as 7.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < settings::CopySettings::kMinQuality || value > settings::CopySettings::kMaxQuality)
        return std::nullopt;
    return value;
}

} // namespace

CCopiesPage::CCopiesPage(CWnd* parent) : CTabPage(IDD_COPIES_PAGE, parent) {}

const EventMap* CCopiesPage::GetEventMap() const
{
    static const EventMap map{CTabPage::GetEventMap(),
                              {
                                  OnCommandCodeEntry(kSelChange, IDC_COMBO_SAVEAS, &CCopiesPage::OnSaveAsChanged),
                              }};
    return &map;
}

void CCopiesPage::DoDataExchange(CDataExchange* dx)
{
    CTabPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_COMBO_SAVEAS, m_comboSaveAs);
    DDX_Control(dx, IDC_EDIT_QUALITY, m_editQuality);
    DDX_Control(dx, IDC_CHECK_NEVERENLARGE, m_checkNeverEnlarge);
    DDX_Control(dx, IDC_CHECK_KEEPDATE, m_checkKeepDate);
    DDX_Control(dx, IDC_RADIO_METADATA_KEEP, m_radioKeepAll);
    DDX_Control(dx, IDC_RADIO_METADATA_LOCATION, m_radioNoLocation);
    DDX_Control(dx, IDC_RADIO_METADATA_NONE, m_radioRemoveAll);
}

bool CCopiesPage::OnInitDialog()
{
    CTabPage::OnInitDialog();
    // The original's format must stay at index 0, because the other methods count writers from
    // index 1.
    m_comboSaveAs.AddString(kOriginalFormat);
    for (const FormatInfo* f : Writers())
        m_comboSaveAs.AddString(std::string(f->name) + " (." + f->extensions[0] + ")");
    m_comboSaveAs.SetCurSel(0);
    m_editQuality.LimitText(3);
    m_radioKeepAll.SetCheck(1);
    return true;
}

void CCopiesPage::Fill(const settings::CopySettings& copies)
{
    int index = 0;
    const std::vector<const FormatInfo*> writers = Writers();
    // An empty saveAs, or an extension that matches no writer, leaves index 0, the original's
    // format.
    const FormatInfo* chosen = copies.saveAs.empty() ? nullptr : FindFormatByExtension(copies.saveAs);
    for (std::size_t i = 0; i < writers.size(); ++i)
        if (writers[i] == chosen)
            index = int(i) + 1;
    m_comboSaveAs.SetCurSel(index);
    m_editQuality.SetWindowText(std::to_string(copies.quality));
    m_checkNeverEnlarge.SetCheck(copies.neverEnlarge ? 1 : 0);
    m_checkKeepDate.SetCheck(copies.keepDate ? 1 : 0);
    m_radioKeepAll.SetCheck(copies.metadata == settings::MetadataRule::KeepAll);
    m_radioNoLocation.SetCheck(copies.metadata == settings::MetadataRule::RemoveLocation);
    m_radioRemoveAll.SetCheck(copies.metadata == settings::MetadataRule::RemoveAll);
    UpdateControlStates();
}

std::optional<settings::CopySettings> CCopiesPage::Values()
{
    settings::CopySettings copies;
    const std::optional<int> quality = ParseQuality(m_editQuality.GetWindowText());
    if (!quality) {
        m_editQuality.SetSel(0, -1);
        return std::nullopt;
    }
    copies.quality = *quality;
    const int index = m_comboSaveAs.GetCurSel();
    const std::vector<const FormatInfo*> writers = Writers();
    // Index 0, or any index outside the writers, leaves saveAs as a default-constructed
    // CopySettings has it.
    if (index >= 1 && std::size_t(index) <= writers.size())
        copies.saveAs = writers[std::size_t(index) - 1]->extensions[0];
    copies.neverEnlarge = m_checkNeverEnlarge.GetCheck() == 1;
    copies.keepDate = m_checkKeepDate.GetCheck() == 1;
    // RemoveAll wins over RemoveLocation if both read checked; with neither checked, KeepAll.
    copies.metadata = m_radioRemoveAll.GetCheck() == 1        ? settings::MetadataRule::RemoveAll
                      : m_radioNoLocation.GetCheck() == 1     ? settings::MetadataRule::RemoveLocation
                                                              : settings::MetadataRule::KeepAll;
    return copies;
}

void CCopiesPage::UpdateControlStates()
{
    const int index = m_comboSaveAs.GetCurSel();
    const std::vector<const FormatInfo*> writers = Writers();
    // Index 0 never counts as lossless, so the original's format keeps the quality box enabled;
    // index 2 disables it only when writers[1] is not lossy.
    const bool lossless = index >= 1 && std::size_t(index) <= writers.size() && !writers[std::size_t(index) - 1]->isLossy;
    m_editQuality.EnableWindow(!lossless);
}

void CCopiesPage::OnSaveAsChanged() { UpdateControlStates(); }
