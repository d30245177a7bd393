// The status bar: parts along the bottom of a dialog, each a sunken panel
// with a text.
#include <QAccessible>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/controls_p.h"
#include "platform/window/on_widget_p.h"
#include "platform/window/text.h"
#include "platform/window/threads.h"
#include "platform/window/wnd.h"

namespace plat {

namespace {

class StatusBarWidget : public QWidget {
public:
    // Screen readers are told this widget is a status bar.
    explicit StatusBarWidget(QWidget* parent) : QWidget(parent) { SetAccessibleRole(this, QAccessible::StatusBar); }

    // Right edge of each part in pixels; a negative edge runs the part to the widget's right side.
    std::vector<int> m_rightEdges;
    // Text of each part, indexed like m_rightEdges.
    std::vector<QString> m_texts;

    // Font height plus 8 pixels for frame and padding; the width is only a hint, since Create sets
    // the geometry.
    QSize sizeHint() const override { return QSize(200, fontMetrics().height() + 8); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        int left = 0;
        for (size_t i = 0; i < m_rightEdges.size(); ++i) {
            // Each part starts where the previous one ended, and edges past the width are cut to
            // it. Width 300 with edges {100, 250, -1} gives 0-100, 100-250 and 250-300; a part not
            // past the previous edge is skipped.
            int right = m_rightEdges[i] < 0 ? width() : std::min(m_rightEdges[i], width());
            if (right <= left)
                continue;
            // Two pixels are left between parts and above them.
            QRect r(left, 2, right - left - 2, height() - 3);
            QStyleOptionFrame opt;
            opt.initFrom(this);
            opt.rect = r;
            opt.lineWidth = 1;
            opt.state |= QStyle::State_Sunken;
            style()->drawPrimitive(QStyle::PE_Frame, &opt, &p, this);
            // A part with no text entry gets only its frame.
            if (i < m_texts.size())
                p.drawText(r.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                           m_texts[i]);
            left = right;
        }
    }
};

using SB = StatusBarWidget;

} // namespace

CStatusBarCtrl::~CStatusBarCtrl()
{
    // Deletes the widget on the UI thread if it still exists.
    if (m_widget)
        CallOnUiThread([&] { delete m_widget.data(); });
}

bool CStatusBarCtrl::Create(unsigned, const CRect&, CWnd* parent, int id)
{
    return CallOnUiThread([&] {
        auto* dlg = dynamic_cast<CDialog*>(parent);
        // Uses the dialog's client area when there is one, otherwise the parent's own widget; with
        // neither, creation fails.
        QWidget* host = dlg && dlg->ClientWidget() ? dlg->ClientWidget() : parent ? parent->GetSafeHwnd() : nullptr;
        if (!host)
            return false;
        auto* sb = new StatusBarWidget(host);
        sb->setProperty("ctrlId", id);
        sb->setObjectName(QString("ctrl%1").arg(id));
        // A status bar takes its own height along the bottom of its parent,
        // whatever rectangle it is created with.
        int h = sb->sizeHint().height();
        // A 400x300 host with a bar 22 pixels high gives (0, 278, 400, 22).
        sb->setGeometry(0, host->height() - h, host->width(), h);
        sb->show();
        Attach(sb, parent);
        // Registered under its id so the dialog can look the bar up.
        if (dlg)
            dlg->RegisterChild(id, sb);
        return true;
    });
}

bool CStatusBarCtrl::SetParts(int count, const int* rightEdges)
{
    return OnWidget<SB>(this, false, [&](SB& sb) {
        // Counts outside 1..256 are rejected and the parts stay as they were.
        if (count <= 0 || count > 256)
            return false;
        sb.m_rightEdges.assign(rightEdges, rightEdges + count);
        // Existing texts keep their indices; new parts start with empty text.
        sb.m_texts.resize(size_t(count));
        sb.update();
        return true;
    });
}

int CStatusBarCtrl::GetParts(int count, int* rightEdges) const
{
    return OnWidget<SB>(this, 0, [&](SB& sb) {
        // Copies at most count edges but returns the total number of parts, which may be larger.
        for (int i = 0; i < count && size_t(i) < sb.m_rightEdges.size(); ++i)
            rightEdges[i] = sb.m_rightEdges[size_t(i)];
        return int(sb.m_rightEdges.size());
    });
}

bool CStatusBarCtrl::SetText(const std::string& text, int part, int)
{
    return OnWidget<SB>(this, false, [&](SB& sb) {
        if (part < 0 || size_t(part) >= sb.m_texts.size())
            return false;
        sb.m_texts[size_t(part)] = ToQt(text);
        sb.update();
        // Screen readers read the parts as one line.
        QStringList parts;
        for (const QString& t : sb.m_texts)
            if (!t.isEmpty())
                parts << t;
        // Empty parts are skipped and the rest are joined with two spaces: {"Ready", "", "42%"}
        // reads "Ready  42%".
        sb.setAccessibleName(parts.join(QStringLiteral("  ")));
        return true;
    });
}

std::string CStatusBarCtrl::GetText(int part) const
{
    return OnWidget<SB>(this, std::string(), [&](SB& sb) {
        if (part < 0 || size_t(part) >= sb.m_texts.size())
            return std::string();
        // A part out of range gives an empty string.
        return FromQt(sb.m_texts[size_t(part)]);
    });
}

int CStatusBarCtrl::PreferredHeight() const
{
    // The height the bar gives itself, so callers can leave room for it above.
    return OnWidget<SB>(this, 0, [](SB& sb) { return sb.sizeHint().height(); });
}

} // namespace plat
