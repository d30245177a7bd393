// The small controls: check boxes and radio buttons, edit boxes and
// progress bars.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>

#include "platform/window/on_widget_p.h"
#include "platform/window/text.h"
#include "platform/window/wnd.h"

namespace plat {

namespace {

// A progress bar steps by 10 until it is told otherwise.
int StepOf(const QProgressBar& p)
{
    // SetStep stores the step as a dynamic property; until it is set, the step is 10.
    return p.property("step").isValid() ? p.property("step").toInt() : 10;
}

} // namespace

int CButton::GetCheck() const
{
    return OnWidget<QAbstractButton>(this, 0, [](QAbstractButton& b) { return b.isChecked() ? 1 : 0; });
}

void CButton::SetCheck(int check)
{
    OnWidget<QAbstractButton>(this, [&](QAbstractButton& b) { b.setChecked(check != 0); });
}

void CEdit::LimitText(int chars)
{
    // A limit of zero or less means 32767 characters.
    OnWidget<QLineEdit>(this, [&](QLineEdit& e) { e.setMaxLength(chars > 0 ? chars : 32767); });
}

void CEdit::SetSel(int start, int end)
{
    OnWidget<QLineEdit>(this, [&](QLineEdit& e) {
        const int length = e.text().size();
        // The start is clamped into the text, and a negative end selects to the end. With "hello",
        // SetSel(2, -1) selects 2..5, while SetSel(3, 1) clamps the end up to 3 and selects
        // nothing.
        const int from = std::clamp(start, 0, length);
        const int to = end < 0 ? length : std::clamp(end, from, length);
        e.setSelection(from, to - from);
    });
}

int CComboBox::AddString(const std::string& text)
{
    return OnWidget<QComboBox>(this, -1, [&](QComboBox& c) {
        // The raw bytes are kept as item data, so GetLBText returns them unchanged while the list
        // shows the converted text.
        c.addItem(ToQt(text), QByteArray(text.data(), qsizetype(text.size())));
        return c.count() - 1;
    });
}

int CComboBox::GetCount() const
{
    return OnWidget<QComboBox>(this, 0, [](QComboBox& c) { return c.count(); });
}

int CComboBox::GetCurSel() const
{
    return OnWidget<QComboBox>(this, -1, [](QComboBox& c) { return c.currentIndex(); });
}

int CComboBox::SetCurSel(int index)
{
    return OnWidget<QComboBox>(this, -1, [&](QComboBox& c) {
        // An index of -1 clears the selection; any other index out of range changes nothing and
        // returns -1.
        if (index < -1 || index >= c.count())
            return -1;
        c.setCurrentIndex(index);
        return index;
    });
}

// The bytes as they were added, whatever their encoding.
std::string CComboBox::GetLBText(int index) const
{
    return OnWidget<QComboBox>(this, std::string(), [&](QComboBox& c) {
        if (index < 0 || index >= c.count())
            return std::string();
        const QByteArray bytes = c.itemData(index).toByteArray();
        return std::string(bytes.constData(), std::size_t(bytes.size()));
    });
}

void CProgressCtrl::SetRange32(int lower, int upper)
{
    // An upper bound below the lower one collapses the range to the single value lower.
    OnWidget<QProgressBar>(this, [&](QProgressBar& p) { p.setRange(lower, std::max(lower, upper)); });
}

int CProgressCtrl::SetPos(int pos)
{
    return OnWidget<QProgressBar>(this, 0, [&](QProgressBar& p) {
        int old = p.value();
        // Returns the previous position; the new one is clamped into the range.
        p.setValue(std::clamp(pos, p.minimum(), p.maximum()));
        return old;
    });
}

int CProgressCtrl::GetPos() const
{
    return OnWidget<QProgressBar>(this, 0, [](QProgressBar& p) { return p.value(); });
}

int CProgressCtrl::SetStep(int step)
{
    return OnWidget<QProgressBar>(this, 0, [&](QProgressBar& p) {
        int old = StepOf(p);
        // Returns the previous step, which is 10 if none was set before.
        p.setProperty("step", step);
        return old;
    });
}

int CProgressCtrl::StepIt()
{
    return OnWidget<QProgressBar>(this, 0, [](QProgressBar& p) {
        int old = p.value();
        int next = old + StepOf(p);
        // A progress bar that steps past its end starts again from the start.
        if (next > p.maximum())
            next = p.minimum() + (next - p.maximum());
        // With range 0..100, value 95 and step 10, next is 105 and wraps to 5; the clamp still
        // holds when the overshoot is wider than the range.
        p.setValue(std::clamp(next, p.minimum(), p.maximum()));
        return old;
    });
}

} // namespace plat
