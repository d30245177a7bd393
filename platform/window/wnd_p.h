// The Qt widgets a dialog is made of, and helpers that the window layer's
// files share; private to the platform layer.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>

#include "platform/window/wnd.h"

class QMenuBar;

namespace plat {

// The top-level or page widget of a CDialog: turns Qt's key, close and
// resize events into the dialog's commands and events.
class DialogWidget : public QDialog {
public:
    DialogWidget(CDialog* owner, QWidget* parent, Qt::WindowFlags flags)
        : QDialog(parent, flags), m_owner(owner)
    {
    }
    CDialog* m_owner;
    bool m_closing = false;
    QMenuBar* m_menuBar = nullptr;
    QWidget* m_client = nullptr;

    // A placement asked for before the window manager framed the window: the
    // frame's size is known only afterwards, and the whole-frame rectangle
    // is put right then (else the window would grow by its frame each run).
    QRect m_wantFrame;
    // Where the window last stood while shown: the platform may report a
    // stale geometry for a window that has just been hidden, and a closing
    // dialog still asks for its rectangle.
    QRect m_lastFrame;
    // Set when the dialog opens with its first focus: the focus marker shows
    // once the window is active (activation resets it).
    bool m_markFocus = false;
    void done(int r) override;
    // Puts the wanted whole-frame rectangle once the frame's size is known.
    void CheckFrame();

    int MenuHeight() const;
    // The menu bar along the top, the client area below it. Done by hand
    // rather than by a layout, so that it holds at once, also while hidden.
    void SyncClient();

protected:
    void keyPressEvent(QKeyEvent* ev) override;
    void reject() override;
    void closeEvent(QCloseEvent* ev) override;
    void resizeEvent(QResizeEvent* ev) override;
    void moveEvent(QMoveEvent* ev) override;
    void showEvent(QShowEvent* ev) override;
    void changeEvent(QEvent* ev) override;
    bool event(QEvent* ev) override;

private:
    void SendSize();
};

// The client area: controls live here, and the dialog's paint handler
// draws here (under the controls).
class ClientArea : public QWidget {
public:
    ClientArea(CDialog* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {}
    CDialog* m_owner;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* ev) override;
};

// The top-level window a widget belongs to.
inline QWidget* TopOf(QWidget* w) { return w ? w->window() : nullptr; }

// The widget whose rectangle is a window's client area: a dialog's client
// widget below its menu bar, else the window's own widget.
QWidget* ClientWidgetOf(const CWnd* wnd);

// What the window manager's frame adds around a top-level widget. Without a
// window manager it is nothing. `ask` asks the window manager for the
// extents of a window it has not framed yet (start-up placement).
QMargins FrameMargins(QWidget* w, bool ask = false);
// The frame extents as the X server holds them; false when unknown (no X,
// or a window manager that has not announced them).
bool WmFrameExtents(QWidget* w, bool ask, QMargins& out);
// A top-level widget's whole rectangle, frame included.
QRect WholeFrame(QWidget* w);

// A stored whole-window rectangle reduced to the work area of its screen
// and moved onto it when nothing of it would show.
CRect VisiblePlacement(const CRect& stored, QWidget* w);

// Frame bookkeeping of dialog windows; no-ops for other widgets.
void SyncDialogClient(QWidget* w);
QRect LastFrame(QWidget* w);
void WantFrame(QWidget* w, const QRect& frame);

// Text between the program's strings and Qt's (ToQt and FromQt).
QString FromLocal(const std::string& s);
std::string ToLocal(const QString& s);

// Builds a dialog's menu bar from a menu template; commands go to `dlg`.
QMenuBar* BuildMenuBar(const MenuTemplate& m, DialogWidget* w, CDialog* dlg);

} // namespace plat
