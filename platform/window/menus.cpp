// Menus: a dialog's menu bar built from its menu template, and the window
// menu with the platform's entries plus those the program appends.
#include "platform/window/wnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "platform/window/text.h"
#include "platform/window/wnd_p.h"

namespace plat {

namespace {

// The bar's current popup title shows highlighted also while no popup is
// open (keyboard mode, or under the mouse), not only while one is.
class MenuBarStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* opt, QPainter* p,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuBarItem && (opt->state & State_Selected) && (opt->state & State_Enabled)) {
            if (auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
                QStyleOptionMenuItem lit(*item);
                lit.state |= State_Sunken;
                QProxyStyle::drawControl(element, &lit, p, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, opt, p, widget);
    }
};

// A lone Alt (pressed and released with nothing in between) and F10 put the
// menu bar in keyboard mode, as on the desktop the program was written for:
// the first popup's title is highlighted and no popup is open; Left and
// Right move between popups, Down or Enter opens one, Escape (or another
// lone Alt or F10) leaves. Alt with a popup's first letter opens a popup
// whose text marks no access key.
class MenuBarKeys : public QObject {
public:
    MenuBarKeys(QMenuBar* bar, QWidget* window) : QObject(bar), m_bar(bar), m_window(window)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::WindowDeactivate:
            m_loneAlt = false;
            if (m_keyboard && obj == m_window && ev->type() == QEvent::WindowDeactivate)
                Leave(false);
            return false;
        case QEvent::FocusOut:
            if (obj == m_bar && m_keyboard && !QApplication::activePopupWidget())
                Leave(false);
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            break;
        default:
            return false;
        }
        if (!obj->isWidgetType())
            return false;
        auto* target = static_cast<QWidget*>(obj);
        auto* key = static_cast<QKeyEvent*>(ev);
        if (auto* menu = qobject_cast<QMenu*>(target->window()); menu && ev->type() == QEvent::KeyPress) {
            // Escape in one of the bar's popups goes back to the bar in
            // keyboard mode, on that popup's title.
            QAction* popup = menu->menuAction();
            if (key->key() == Qt::Key_Escape && popup && m_bar->actions().contains(popup)) {
                QPointer<QAction> back(popup);
                QTimer::singleShot(0, this, [this, back] {
                    if (back && !QApplication::activePopupWidget() && !m_keyboard)
                        Enter(back);
                });
            }
            return false;
        }
        if (target->window() != m_window || !m_bar->isVisible())
            return false;
        bool alt = key->key() == Qt::Key_Alt;
        if (ev->type() == QEvent::KeyRelease) {
            if (!alt || key->isAutoRepeat() || !m_loneAlt)
                return false;
            m_loneAlt = false;
            if (QApplication::activePopupWidget())
                return false;
            Toggle();
            return true;
        }
        if (key->isAutoRepeat())
            return alt && m_loneAlt;
        m_loneAlt = alt;
        if (QApplication::activePopupWidget() || alt)
            return false;
        Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_F10 && mods == Qt::NoModifier) {
            Toggle();
            return true;
        }
        if (m_keyboard)
            return KeyboardModeKey(key->key(), mods);
        if (mods == Qt::AltModifier && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
            return OpenByFirstLetter(QChar(char16_t(key->key())));
        return false;
    }

private:
    std::vector<QAction*> Popups() const
    {
        std::vector<QAction*> out;
        for (QAction* a : m_bar->actions())
            if (a->menu() && a->isEnabled() && a->isVisible())
                out.push_back(a);
        return out;
    }

    void Toggle()
    {
        if (m_keyboard) {
            Leave(true);
            return;
        }
        std::vector<QAction*> popups = Popups();
        if (!popups.empty())
            Enter(popups.front());
    }

    void Enter(QAction* popup)
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != m_window)
            focus = m_window->focusWidget();
        m_returnFocus = focus && focus != m_bar ? focus : nullptr;
        m_keyboard = true;
        m_bar->setFocus(Qt::MenuBarFocusReason);
        Highlight(popup);
    }

    // Out of keyboard mode; the focus goes back where it was.
    void Leave(bool restoreFocus)
    {
        m_keyboard = false;
        Highlight(nullptr);
        if (restoreFocus) {
            if (m_returnFocus)
                m_returnFocus->setFocus(Qt::MenuBarFocusReason);
            else if (m_bar->hasFocus())
                m_bar->clearFocus();
        }
        m_returnFocus = nullptr;
    }

    // The bar's current popup title, highlighted as under the mouse with no
    // popup open (nothing for none).
    void Highlight(QAction* popup)
    {
        m_current = popup;
        QPoint at = popup ? m_bar->actionGeometry(popup).center() : QPoint(-1, -1);
        QMouseEvent move(QEvent::MouseMove, at, m_bar->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(m_bar, &move);
    }

    bool KeyboardModeKey(int key, Qt::KeyboardModifiers mods)
    {
        std::vector<QAction*> popups = Popups();
        auto at = std::find(popups.begin(), popups.end(), m_current.data());
        if (popups.empty() || at == popups.end()) {
            Leave(true);
            return false;
        }
        int i = int(at - popups.begin()), n = int(popups.size());
        switch (key) {
        case Qt::Key_Left: Highlight(popups[size_t((i + n - 1) % n)]); return true;
        case Qt::Key_Right: Highlight(popups[size_t((i + 1) % n)]); return true;
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: {
            QAction* popup = popups[size_t(i)];
            Leave(true);
            Open(popup);
            return true;
        }
        case Qt::Key_Escape: Leave(true); return true;
        default: break;
        }
        // A letter opens the popup it begins, as Alt with it does.
        if ((mods & ~Qt::AltModifier) == Qt::NoModifier && key >= Qt::Key_A && key <= Qt::Key_Z) {
            Leave(true);
            OpenByFirstLetter(QChar(char16_t(key)));
            return true;
        }
        // Anything else leaves keyboard mode and goes where it was going.
        Leave(true);
        return false;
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
    bool m_loneAlt = false;
    bool m_keyboard = false;
    QPointer<QAction> m_current;
    QPointer<QWidget> m_returnFocus;
};

} // namespace

QMenuBar* BuildMenuBar(const MenuTemplate& m, DialogWidget* w, CDialog* dlg)
{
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
