// Dialogs built from templates: the window, its menu bar and its controls,
// created, initialised and destroyed.
#include "platform/window/wnd.h"

#include <QApplication>
#include <QMenuBar>
#include <algorithm>

#include "platform/window/controls_p.h"
#include "platform/window/text.h"
#include "platform/window/threads.h"
#include "platform/window/wnd_p.h"

namespace plat {

CDialog::CDialog(int templateId, CWnd* parent) : m_templateId(templateId), m_parentWnd(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

const EventMap* CDialog::GetEventMap() const
{
    static const EventMap map{nullptr,
                              {
                                  OnCommandEntry(IDOK, &CDialog::OnOKCommand),
                                  OnCommandEntry(IDCANCEL, &CDialog::OnCancelCommand),
                              }};
    return &map;
}

CWnd* CDialog::GetDlgItem(int id) const
{
    auto it = m_items.find(id);
    return it == m_items.end() || !it->second->IsWindow() ? nullptr : it->second.get();
}

void CDialog::RegisterChild(int id, QWidget* child)
{
    auto wrapper = std::make_unique<CWnd>();
    wrapper->Attach(child, this);
    m_items[id] = std::move(wrapper);
}

namespace {

// An edit box (or a drop-down list) has no text of its own to be read out: it is named by the
// text the user reads it by, the label, radio button or check box just to
// its left on the same line, or else just above it.
void NameEditsByTheirLabels(const DialogTemplate& t, const std::map<int, std::unique_ptr<CWnd>>& items)
{
    auto labels = [](const ControlTemplate& c) {
        return (c.kind == ControlKind::Static || c.kind == ControlKind::RadioButton || c.kind == ControlKind::CheckBox)
               && !c.text.empty();
    };
    for (const ControlTemplate& edit : t.controls) {
        if (edit.kind != ControlKind::Edit && edit.kind != ControlKind::ComboBox)
            continue;
        auto it = items.find(edit.id);
        if (it == items.end() || !it->second->GetSafeHwnd())
            continue;
        const ControlTemplate* best = nullptr;
        int bestGap = 0;
        for (const ControlTemplate& c : t.controls) {
            if (!labels(c))
                continue;
            const bool sameLine = c.y < edit.y + edit.cy && edit.y < c.y + c.cy;
            const int leftGap = edit.x - (c.x + c.cx);
            const int aboveGap = edit.y - (c.y + c.cy);
            const bool overlapsAcross = c.x < edit.x + edit.cx && edit.x < c.x + c.cx;
            int gap = -1;
            if (sameLine && leftGap >= -2 && leftGap <= 12)
                gap = leftGap + 2;
            else if (overlapsAcross && aboveGap >= -2 && aboveGap <= 8)
                gap = 100 + aboveGap;   // a label beside wins over one above
            if (gap >= 0 && (!best || gap < bestGap)) {
                best = &c;
                bestGap = gap;
            }
        }
        if (best) {
            QString name = FromLocal(best->text);
            name.remove(QLatin1Char('&'));
            it->second->GetSafeHwnd()->setAccessibleName(name);
        }
    }
}

} // namespace

bool CDialog::BuildWindow(CWnd* parent)
{
    const DialogTemplate* t = FindDialog(m_templateId);
    if (!t)
        return false;
    bool child = (t->style & DS_CHILD) != 0;
    QWidget* parentWidget = nullptr;
    if (parent) {
        if (auto* pd = dynamic_cast<CDialog*>(parent); pd && pd->ClientWidget())
            parentWidget = child ? pd->ClientWidget() : pd->GetSafeHwnd();
        else
            parentWidget = parent->GetSafeHwnd();
    }
    Qt::WindowFlags flags;
    if (child) {
        flags = Qt::Widget;
    } else {
        // A dialog without a parent belongs to the active window, as the
        // platform's dialogs do, and is kept in front of it.
        if (!parentWidget && !(t->style & DS_APPWINDOW))
            parentWidget = QApplication::activeWindow();
        bool plain = !(t->style & (DS_MINIMIZEBOX | DS_MAXIMIZEBOX));
        flags = (plain ? Qt::Dialog : Qt::Window) | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (t->style & DS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (t->style & DS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        if (t->style & DS_MAXIMIZEBOX)
            flags |= Qt::WindowMaximizeButtonHint;
        if (!HasResizableFrame())
            flags |= Qt::MSWindowsFixedSizeDialogHint;
    }
    auto* w = new DialogWidget(this, parentWidget, flags);
    // QDialog makes itself a window whatever it is given; a page is not one.
    if (child)
        w->setWindowFlags(Qt::Widget);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setWindowTitle(ToQt(t->caption));
    // Template sizes are in dialog units of the template's font; the desktop's
    // sans font at the same pixel size keeps the texts inside their controls.
    QFont font = QApplication::font();
    font.setPixelSize(std::max(9, (t->fontPoints * 96 + 36) / 72));
    w->setFont(font);
    w->setProperty("templateId", m_templateId);
    w->setSizeGripEnabled(false);
    if (const MenuTemplate* m = t->menuId ? FindMenu(t->menuId) : nullptr)
        w->m_menuBar = BuildMenuBar(*m, w, this);
    auto* client = new ClientArea(this, w);
    client->setObjectName("client");
    w->m_client = client;
    m_client = client;
    m_widget = w;
    m_owner = parent;
    m_items.clear();
    int clientW = DluToPixelsX(t->cx), clientH = DluToPixelsY(t->cy);
    client->setMinimumSize(0, 0);
    w->resize(clientW, clientH + w->MenuHeight());
    w->SyncClient();

    m_defaultId = IDOK;
    for (const ControlTemplate& c : t->controls) {
        QWidget* cw = CreateControlWidget(c, client, this);
        if (!cw)
            continue;
        if (c.kind == ControlKind::DefPushButton)
            m_defaultId = c.id;
        auto wrapper = std::make_unique<CWnd>();
        wrapper->Attach(cw, this);
        m_items[c.id] = std::move(wrapper);
    }
    NameEditsByTheirLabels(*t, m_items);
    if (!child) {
        InstallWindowMenu();
        // A fixed frame: the window manager offers neither resizing nor
        // maximising for a window whose least and greatest sizes agree.
        if (!HasResizableFrame())
            w->setFixedSize(w->size());
    }
    return true;
}

bool CDialog::HasResizableFrame() const
{
    const DialogTemplate* t = FindDialog(m_templateId);
    return t && (t->style & DS_THICKFRAME);
}

void CDialog::SetFirstFocus()
{
    const DialogTemplate* t = FindDialog(m_templateId);
    if (!t || !m_widget || !m_widget->isWindow())
        return;
    // The first control in template order that takes the focus; the window
    // shows the focus marker from the start, as after a Tab.
    for (const ControlTemplate& c : t->controls) {
        CWnd* item = GetDlgItem(c.id);
        QWidget* cw = item ? item->GetSafeHwnd() : nullptr;
        if (!cw || !cw->isEnabled() || cw->isHidden())
            continue;
        if (cw->focusPolicy() == Qt::NoFocus && !cw->property("takesFirstFocus").toBool())
            continue;
        cw->setFocus(Qt::TabFocusReason);
        m_widget->setAttribute(Qt::WA_KeyboardFocusChange);
        if (auto* dw = dynamic_cast<DialogWidget*>(m_widget.data()))
            dw->m_markFocus = true;
        return;
    }
}

bool CDialog::Create(CWnd* parent)
{
    return CallOnUiThread([&] {
        if (m_widget)
            return true;
        if (!BuildWindow(parent ? parent : m_parentWnd))
            return false;
        m_ended = false;
        if (OnInitDialog() && m_widget)
            SetFirstFocus();
        const DialogTemplate* t = FindDialog(m_templateId);
        if (t && (t->style & DS_VISIBLE) && !m_ended)
            m_widget->show();
        return m_widget != nullptr;
    });
}

void CDialog::DestroyWindow()
{
    // The window is looked at on the UI thread only, even when a worker drops
    // the dialog: a UI thread that waits for the worker serves this call.
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        Event e;
        e.kind = EventKind::Destroy;
        DispatchEvent(e);
        QWidget* w = m_widget;
        if (auto* dw = dynamic_cast<DialogWidget*>(w))
            dw->m_owner = nullptr;
        if (auto* cw = dynamic_cast<ClientArea*>(m_client.data()))
            cw->m_owner = nullptr;
        m_widget = nullptr;
        m_client = nullptr;
        m_items.clear();
        delete w;
    });
}

bool CDialog::UpdateData(bool save)
{
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return true;
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (control.IsWindow() || !dx || !dx->m_dlg)
        return;
    CWnd* item = dx->m_dlg->GetDlgItem(id);
    if (item)
        control.Attach(item->GetSafeHwnd(), dx->m_dlg);
}

} // namespace plat
