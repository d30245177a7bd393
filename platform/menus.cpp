// Menus: a dialog's menu bar built from its menu template, and the window
// menu with the platform's entries plus those the program appends.
#include "platform/wnd.h"

#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "platform/text.h"
#include "platform/wnd_p.h"

namespace plat {

QMenuBar* BuildMenuBar(const MenuTemplate& m, DialogWidget* w, CDialog* dlg)
{
    auto* bar = new QMenuBar(w);
    bar->setNativeMenuBar(false);
    for (const MenuPopupTemplate& p : m.popups) {
        QMenu* menu = bar->addMenu(ToQt(p.text));
        for (const MenuItemTemplate& item : p.items) {
            if (item.text.empty()) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(ToQt(item.text));
            int cmd = item.command;
            a->setProperty("commandId", cmd);
            QObject::connect(a, &QAction::triggered, w, [dlg, cmd] { dlg->SendCommand(cmd); });
        }
    }
    return bar;
}

// ---------------------------------------------------------------- the window menu

bool CMenu::AppendMenu(unsigned flags, unsigned id, const std::string& text)
{
    Item item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    item.id = id;
    item.text = text;
    m_items.push_back(std::move(item));
    return true;
}

CMenu* CWnd::GetSystemMenu(bool revert)
{
    if (!m_systemMenu || revert)
        m_systemMenu = std::make_unique<CMenu>();
    return m_systemMenu.get();
}

void CDialog::InstallWindowMenu()
{
    // The window menu, which the window manager will not let us extend.
    auto* sc = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), m_widget);
    sc->setContext(Qt::WindowShortcut);
    QObject::connect(sc, &QShortcut::activated, m_widget, [this] { ShowSystemMenu(); });
}

void CDialog::ShowSystemMenu()
{
    if (!m_widget)
        return;
    QMenu menu(m_widget);
    struct Std { const char* text; unsigned id; };
    QWidget* w = m_widget;
    const Std standard[] = {{"&Restore", SC_RESTORE}, {"Mi&nimize", SC_MINIMIZE},
                            {"Ma&ximize", SC_MAXIMIZE}, {"&Close", SC_CLOSE}};
    for (const Std& s : standard) {
        QAction* a = menu.addAction(s.text);
        a->setData(s.id);
        if (s.id == SC_RESTORE)
            a->setEnabled(w->isMaximized() || w->isMinimized());
        if (s.id == SC_MAXIMIZE)
            a->setEnabled(!w->isMaximized());
    }
    if (m_systemMenu) {
        for (const CMenu::Item& item : m_systemMenu->Items()) {
            if (item.separator) {
                menu.addSeparator();
                continue;
            }
            QAction* a = menu.addAction(ToQt(item.text));
            a->setData(item.id);
        }
    }
    QAction* chosen = menu.exec(w->mapToGlobal(QPoint(0, 0)));
    if (!chosen)
        return;
    Event e;
    e.kind = EventKind::SysCommand;
    e.sysCommand = chosen->data().toUInt();
    SendEvent(e);
}

} // namespace plat
