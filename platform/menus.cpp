// Menus: a dialog's menu bar built from its menu template, and the window
// menu with the platform's entries plus those the program appends.
#include "platform/wnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>

#include "platform/text.h"
#include "platform/wnd_p.h"

namespace plat {

namespace {

// The menu bar takes the keyboard on a lone Alt, as on the desktop the
// program was written for: Left and Right move between popups, Down or
// Enter opens one, Escape leaves.
class MenuBarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* opt, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, opt, widget, ret);
    }
};

// F10 opens the menu bar's first popup, and Alt with
// a popup's first letter opens a popup whose text marks no access key.
class MenuBarKeys : public QObject {
public:
    MenuBarKeys(QMenuBar* bar, QWidget* window) : QObject(bar), m_bar(bar), m_window(window)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() != QEvent::KeyPress || !obj->isWidgetType())
            return false;
        auto* target = static_cast<QWidget*>(obj);
        if (target->window() != m_window || QApplication::activePopupWidget() || !m_bar->isVisible())
            return false;
        auto* key = static_cast<QKeyEvent*>(ev);
        Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_F10 && mods == Qt::NoModifier) {
            EnterKeyboardMode();
            return true;
        }
        if (mods == Qt::AltModifier && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
            return OpenByFirstLetter(QChar(char16_t(key->key())));
        return false;
    }

private:
    // The first popup becomes the bar's current one, shown open; Left and
    // Right move between popups, Down walks its entries, Escape leaves.
    void EnterKeyboardMode()
    {
        for (QAction* a : m_bar->actions())
            if (a->menu() && a->isEnabled() && a->isVisible()) {
                Open(a);
                return;
            }
    }

    bool OpenByFirstLetter(QChar letter)
    {
        for (QAction* a : m_bar->actions()) {
            QString text = a->text();
            if (!a->menu() || !a->isEnabled() || text.isEmpty() || text.contains(u'&'))
                continue;
            if (text.front().toUpper() == letter.toUpper()) {
                Open(a);
                return true;
            }
        }
        return false;
    }

    // Opens a popup from the keyboard: on its first entry, so that Enter
    // chooses it and the arrows walk on from there.
    void Open(QAction* popup)
    {
        m_bar->setActiveAction(popup);
        for (QAction* item : popup->menu()->actions())
            if (!item->isSeparator() && item->isEnabled() && item->isVisible()) {
                popup->menu()->setActiveAction(item);
                return;
            }
    }

    QMenuBar* m_bar;
    QWidget* m_window;
};

} // namespace

QMenuBar* BuildMenuBar(const MenuTemplate& m, DialogWidget* w, CDialog* dlg)
{
    // The style goes on before the bar joins its window: the bar watches
    // the window for a lone Alt only when its style asks for that.
    auto* bar = new QMenuBar;
    bar->setNativeMenuBar(false);
    auto* style = new MenuBarStyle;
    style->setParent(bar);
    bar->setStyle(style);
    bar->setParent(w);
    bar->show();
    new MenuBarKeys(bar, w);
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
