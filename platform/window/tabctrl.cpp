#include "platform/window/tabctrl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QWidget>
#include <utility>
#include <vector>

#include "platform/window/on_widget_p.h"
#include "platform/window/text.h"
#include "platform/window/threads.h"

namespace plat {

namespace {

// The band of tabs and the display area, drawn with the desktop's style.
// Item rectangles are laid out here rather than by QTabBar, which knows
// neither several rows nor the band beside the display area that the
// control's styles ask for.
class TabWidget : public QWidget {
public:
    TabWidget(CDialog* owner, int id, QWidget* parent) : QWidget(parent), m_owner(owner), m_id(id) {}
    ~TabWidget() override
    {
        // The control's own destruction handler runs while its pages, our
        // children, still exist.
        if (CTabCtrl* ctrl = m_ctrl) {
            m_ctrl = nullptr;
            Event e;
            e.kind = EventKind::Destroy;
            e.id = m_id;
            ctrl->DispatchEvent(e);
        }
    }

    CDialog* m_owner;
    int m_id;
    CTabCtrl* m_ctrl = nullptr;
    std::vector<QString> m_texts;
    int m_cur = -1;
    unsigned m_style = 0;

    bool Vertical() const { return (m_style & TCS_VERTICAL) != 0; }
    bool Multiline() const { return Vertical() || (m_style & TCS_MULTILINE); }
    // An item's length along the band and its thickness across it, as the
    // desktop's style sizes a tab around its text.
    QSize ItemSize(const QString& text) const
    {
        QStyleOptionTab opt;
        opt.initFrom(this);
        opt.text = text;
        opt.shape = QTabBar::RoundedNorth;
        int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, this);
        int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &opt, this);
        QSize contents(fontMetrics().size(Qt::TextShowMnemonic, text).width() + hframe,
                       fontMetrics().height() + vframe);
        return style()->sizeFromContents(QStyle::CT_TabBarTab, &opt, contents, this);
    }
    // The thickness of a row of tabs.
    int RowThickness() const { return ItemSize(QStringLiteral("X")).height(); }
    int ItemLength(int i) const { return std::max(ItemSize(m_texts[size_t(i)]).width(), 24); }

    // Item rectangles and the number of rows. Rows are laid out from the
    // band's outer edge; only their number decides where the display area
    // begins.
    std::vector<QRect> Layout(int* rows = nullptr) const
    {
        std::vector<QRect> rects;
        int thick = RowThickness();
        int room = (Vertical() ? height() : width()) - 4;
        int row = 0, along = 2;
        for (int i = 0; i < int(m_texts.size()); ++i) {
            int len = ItemLength(i);
            if (Multiline() && along > 2 && along + len > room) {
                ++row;
                along = 2;
            }
            QRect r;
            if (Vertical()) {
                int x = (m_style & TCS_RIGHT) ? width() - (row + 1) * thick : row * thick;
                r = QRect(x, along, thick, len);
            } else {
                int y = (m_style & TCS_BOTTOM) ? height() - (row + 1) * thick : row * thick;
                r = QRect(along, y, len, thick);
            }
            rects.push_back(r);
            along += len;
        }
        if (rows)
            *rows = m_texts.empty() ? 1 : row + 1;
        return rects;
    }

    long Notify(int code)
    {
        Event e;
        e.kind = EventKind::Notify;
        e.id = m_id;
        e.code = code;
        e.item = m_cur;
        if (m_ctrl && m_ctrl->DispatchEvent(e))
            return e.result;
        if (m_owner)
            m_owner->SendEvent(e);
        return e.result;
    }

    // A change the user asks for: the holder may refuse it.
    void ChangeSelection(int index)
    {
        if (index < 0 || index >= int(m_texts.size()) || index == m_cur)
            return;
        QPointer<TabWidget> self(this);
        if (Notify(TCN_SELCHANGING) != 0 || !self)
            return;
        m_cur = index;
        update();
        // Screen readers name the control by the tab on show.
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        Notify(TCN_SELCHANGE);
    }

    // The next or the previous tab, round from the last to the first.
    void StepSelection(int delta)
    {
        const int n = int(m_texts.size());
        if (n > 1)
            ChangeSelection(((m_cur < 0 ? 0 : m_cur) + delta + n) % n);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        int rows = 1;
        std::vector<QRect> rects = Layout(&rows);
        int band = rows * RowThickness();
        QTabBar::Shape shape = Vertical() ? ((m_style & TCS_RIGHT) ? QTabBar::RoundedEast : QTabBar::RoundedWest)
                                          : ((m_style & TCS_BOTTOM) ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
        QRect area = rect();
        switch (shape) {
        case QTabBar::RoundedEast: area.setRight(area.right() - band); break;
        case QTabBar::RoundedWest: area.setLeft(area.left() + band); break;
        case QTabBar::RoundedSouth: area.setBottom(area.bottom() - band); break;
        default: area.setTop(area.top() + band); break;
        }
        QStyleOptionTabWidgetFrame frame;
        frame.initFrom(this);
        frame.rect = area;
        frame.shape = shape;
        frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p, this);
        for (int i = 0; i < int(rects.size()); ++i) {
            QStyleOptionTab tab;
            tab.initFrom(this);
            tab.rect = rects[size_t(i)];
            tab.text = m_texts[size_t(i)];
            tab.shape = shape;
            tab.position = rects.size() == 1 ? QStyleOptionTab::OnlyOneTab
                           : i == 0          ? QStyleOptionTab::Beginning
                           : i + 1 == int(rects.size()) ? QStyleOptionTab::End
                                                        : QStyleOptionTab::Middle;
            if (i == m_cur)
                tab.state |= QStyle::State_Selected;
            else
                tab.state &= ~QStyle::State_Selected;
            if (hasFocus() && i == m_cur)
                tab.state |= QStyle::State_HasFocus;
            else
                tab.state &= ~QStyle::State_HasFocus;
            // The tabs stand on the display area's frame: the selected one
            // joins it in the frame's colour. A style may paint a selected
            // tab's join well past the tab (a tab bar widget of its own
            // would clip it); only the few pixels into the frame belong to it.
            tab.features |= QStyleOptionTab::HasFrame;
            p.save();
            p.setClipRect(tab.rect.adjusted(-2, -2, 2, 2));
            style()->drawControl(QStyle::CE_TabBarTab, &tab, &p, this);
            p.restore();
        }
    }
    void mousePressEvent(QMouseEvent* ev) override
    {
        if (ev->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(ev);
            return;
        }
        std::vector<QRect> rects = Layout();
        for (int i = 0; i < int(rects.size()); ++i)
            if (rects[size_t(i)].contains(ev->position().toPoint())) {
                ChangeSelection(i);
                return;
            }
        QWidget::mousePressEvent(ev);
    }
    void keyPressEvent(QKeyEvent* ev) override
    {
        switch (ev->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: ChangeSelection(m_cur - 1); return;
        case Qt::Key_Right:
        case Qt::Key_Down: ChangeSelection(m_cur + 1); return;
        default: QWidget::keyPressEvent(ev); return;
        }
    }
    void focusInEvent(QFocusEvent* ev) override
    {
        QWidget::focusInEvent(ev);
        update();
        if (m_ctrl)
            m_ctrl->OnControlSetFocus();
    }
    void focusOutEvent(QFocusEvent* ev) override
    {
        QWidget::focusOutEvent(ev);
        update();
        if (m_ctrl)
            m_ctrl->OnControlKillFocus();
    }
};

using TW = TabWidget;

// fn, run once the widget reports to `ctrl`: every operation binds it, so
// the binding holds from the first item on.
template <class F>
auto Bound(const CTabCtrl* ctrl, F fn)
{
    return [ctrl, fn = std::move(fn)](TW& tw) mutable {
        tw.m_ctrl = const_cast<CTabCtrl*>(ctrl);
        return fn(tw);
    };
}

// The control as screen readers see it: a page tab list whose children are
// its tabs (which are no widgets of their own), then its pages.
class TabAccessible : public QAccessibleInterface {
public:
    TabAccessible(TabWidget* control, int index) : m_control(control), m_index(index) {}

    bool isValid() const override { return m_control && m_index < int(m_control->m_texts.size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_control ? m_control->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_control); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return QString();
        QString name = m_control->m_texts[size_t(m_index)];
        return name.remove(QLatin1Char('&'));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const std::vector<QRect> rects = m_control->Layout();
        const QRect r = rects[size_t(m_index)];
        return QRect(m_control->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !isValid();
        s.selectable = true;
        s.selected = isValid() && m_index == m_control->m_cur;
        return s;
    }

private:
    QPointer<TabWidget> m_control;
    int m_index;
};

class TabListAccessible : public QAccessibleWidget {
public:
    explicit TabListAccessible(TabWidget* w) : QAccessibleWidget(w, QAccessible::PageTabList) {}
    ~TabListAccessible() override
    {
        for (QAccessible::Id id : m_tabs)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return Tabs() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0)
            return nullptr;
        return index < Tabs() ? Tab(index) : QAccessibleWidget::child(index - Tabs());
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < Tabs(); ++i)
            if (Tab(i) == child)
                return i;
        const int page = QAccessibleWidget::indexOfChild(child);
        return page < 0 ? -1 : page + Tabs();
    }
    // Named by the tab on show, as a sighted user reads it.
    QString text(QAccessible::Text t) const override
    {
        const TabWidget* w = Control();
        if (t == QAccessible::Name && w->m_cur >= 0 && w->m_cur < Tabs())
            return Tab(w->m_cur)->text(t);
        return QAccessibleWidget::text(t);
    }

private:
    TabWidget* Control() const { return static_cast<TabWidget*>(widget()); }
    int Tabs() const { return int(Control()->m_texts.size()); }
    // One description per tab, made when first asked for.
    QAccessibleInterface* Tab(int index) const
    {
        while (int(m_tabs.size()) <= index)
            m_tabs.push_back(QAccessible::registerAccessibleInterface(new TabAccessible(Control(), int(m_tabs.size()))));
        return QAccessible::accessibleInterface(m_tabs[size_t(index)]);
    }

    mutable std::vector<QAccessible::Id> m_tabs;
};

QAccessibleInterface* DescribeTabControl(const QString&, QObject* object)
{
    if (auto* w = dynamic_cast<TabWidget*>(object))
        return new TabListAccessible(w);
    return nullptr;
}

} // namespace

CTabCtrl::~CTabCtrl()
{
    if (m_widget)
        OnWidget<TW>(this, [&](TW& tw) {
            if (tw.m_ctrl == this)
                tw.m_ctrl = nullptr;
        });
}

int CTabCtrl::InsertItem(int index, const std::string& text)
{
    return OnWidget<TW>(this, -1, Bound(this, [&](TW& tw) {
        if (index < 0)
            return -1;
        index = std::min(index, int(tw.m_texts.size()));
        tw.m_texts.insert(tw.m_texts.begin() + index, ToQt(text));
        // The first item becomes the selected one; a selection after the
        // new item stays on its item.
        if (tw.m_cur < 0 && tw.m_texts.size() == 1)
            tw.m_cur = 0;
        else if (tw.m_cur >= index)
            ++tw.m_cur;
        tw.update();
        return index;
    }));
}

bool CTabCtrl::DeleteItem(int index)
{
    return OnWidget<TW>(this, false, Bound(this, [&](TW& tw) {
        if (index < 0 || index >= int(tw.m_texts.size()))
            return false;
        tw.m_texts.erase(tw.m_texts.begin() + index);
        if (tw.m_cur == index)
            tw.m_cur = -1;
        else if (tw.m_cur > index)
            --tw.m_cur;
        tw.update();
        return true;
    }));
}

bool CTabCtrl::DeleteAllItems()
{
    return OnWidget<TW>(this, false, Bound(this, [](TW& tw) {
        tw.m_texts.clear();
        tw.m_cur = -1;
        tw.update();
        return true;
    }));
}

int CTabCtrl::GetItemCount() const
{
    return OnWidget<TW>(this, 0, Bound(this, [](TW& tw) { return int(tw.m_texts.size()); }));
}

std::string CTabCtrl::GetItemText(int index) const
{
    return OnWidget<TW>(this, std::string(), Bound(this, [&](TW& tw) {
        if (index < 0 || index >= int(tw.m_texts.size()))
            return std::string();
        return FromQt(tw.m_texts[size_t(index)]);
    }));
}

bool CTabCtrl::GetItemRect(int index, CRect& rect) const
{
    return OnWidget<TW>(this, false, Bound(this, [&](TW& tw) {
        if (index < 0 || index >= int(tw.m_texts.size()))
            return false;
        QRect r = tw.Layout()[size_t(index)];
        rect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
        return true;
    }));
}

int CTabCtrl::GetRowCount() const
{
    return OnWidget<TW>(this, 0, Bound(this, [](TW& tw) {
        int rows = 1;
        tw.Layout(&rows);
        return rows;
    }));
}

int CTabCtrl::GetCurSel() const
{
    return OnWidget<TW>(this, -1, Bound(this, [](TW& tw) { return tw.m_cur; }));
}

int CTabCtrl::SetCurSel(int index)
{
    return OnWidget<TW>(this, -1, Bound(this, [&](TW& tw) {
        if (index < -1 || index >= int(tw.m_texts.size()))
            return -1;
        int old = tw.m_cur;
        tw.m_cur = index;
        tw.update();
        return old;
    }));
}

unsigned CTabCtrl::GetStyle() const
{
    return OnWidget<TW>(this, 0u, Bound(this, [](TW& tw) { return tw.m_style; }));
}

void CTabCtrl::ModifyStyle(unsigned remove, unsigned add)
{
    OnWidget<TW>(this, Bound(this, [&](TW& tw) {
        tw.m_style = (tw.m_style & ~remove) | add;
        tw.update();
    }));
}

QWidget* GetFocusWidget(const CWnd& wnd)
{
    return OnWidget<QWidget>(&wnd, nullptr, [](QWidget& w) { return w.window()->focusWidget(); });
}

void SetFocusWidget(QWidget* widget)
{
    QPointer<QWidget> guard(widget);
    CallOnUiThread([&] {
        if (guard)
            guard->setFocus(Qt::OtherFocusReason);
    });
}

void SetParentWindow(CWnd& child, CWnd& parent)
{
    CallOnUiThread([&] {
        QWidget* w = child.GetSafeHwnd();
        QWidget* host = parent.GetSafeHwnd();
        if (auto* dlg = dynamic_cast<CDialog*>(&parent); dlg && dlg->ClientWidget())
            host = dlg->ClientWidget();
        if (!w || !host)
            return;
        bool visible = !w->isHidden();
        QRect geometry = w->geometry();
        w->setParent(host, Qt::Widget);
        w->setGeometry(geometry);
        w->setVisible(visible);
        child.Attach(w, &parent);
    });
}

QWidget* GetFirstChildWidget(const CWnd& wnd)
{
    return CallOnUiThread([&]() -> QWidget* {
        QWidget* root = wnd.GetSafeHwnd();
        if (auto* dlg = dynamic_cast<const CDialog*>(&wnd); dlg && dlg->ClientWidget())
            root = dlg->ClientWidget();
        if (!root)
            return nullptr;
        QList<QWidget*> children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* c : children)
            if (c->focusPolicy() & Qt::TabFocus)
                return c;
        return children.isEmpty() ? nullptr : children.front();
    });
}

QWidget* CreateTabControlWidget(const ControlTemplate& c, QWidget* client, CDialog* owner)
{
    static const bool described = (QAccessible::installFactory(DescribeTabControl), true);
    (void)described;
    auto* tw = new TabWidget(owner, c.id, client);
    tw->setFocusPolicy(c.style & CS_TABSTOP ? Qt::TabFocus : Qt::NoFocus);
    // Without a tab stop the control is still a dialog's first focus when it
    // comes first; it hands the focus on to its current page.
    tw->setProperty("takesFirstFocus", true);
    tw->setAutoFillBackground(!(c.style & CS_TRANSPARENT));
    // Ctrl+Tab and Ctrl+Page Down choose the next tab, with Shift or Page Up
    // the previous one, wherever the focus is in the window, as in every
    // tabbed dialog: the control itself takes no focus.
    const std::pair<QKeySequence, int> steps[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& [keys, delta] : steps) {
        auto* shortcut = new QShortcut(keys, tw, nullptr, nullptr, Qt::WindowShortcut);
        const int step = delta;
        QObject::connect(shortcut, &QShortcut::activated, tw, [tw, step] { tw->StepSelection(step); });
    }
    return tw;
}

} // namespace plat
