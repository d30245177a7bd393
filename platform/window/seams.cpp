#include "platform/window/seams.h"

#include <QApplication>
#include <QAbstractButton>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <mutex>

#include "platform/window/text.h"
#include "platform/window/threads.h"
#include "platform/window/types.h"

namespace plat {
namespace {

std::mutex g_hookMutex;
MessageBoxHook g_messageBoxHook;
ModalHook g_modalHook;
ExitHook g_exitHook;

int ShowMessageBox(const MessageBoxRequest& req)
{
    QMessageBox box;
    box.setWindowTitle(ToQt(req.caption));
    box.setText(ToQt(req.text));
    switch (req.type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct B { QMessageBox::StandardButton qt; int id; };
    std::vector<B> buttons;
    switch (req.type & 0x0F) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const B& b : buttons)
        set |= b.qt;
    box.setStandardButtons(set);
    box.setDefaultButton(buttons.front().qt);
    // Buttons look alike everywhere: no style icons on a message box's.
    for (QAbstractButton* b : box.buttons())
        b->setIcon(QIcon());
    if (QApplication::activeWindow())
        box.setParent(QApplication::activeWindow(), Qt::Dialog);
    // A fixed frame, kept above the window it belongs to.
    if (QLayout* layout = box.layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
    int r = box.exec();
    for (const B& b : buttons)
        if (r == b.qt)
            return b.id;
    // Closed by Escape or the close box: the cancel answer, or OK when the
    // box offers nothing else.
    for (const B& b : buttons)
        if (b.id == IDCANCEL || b.id == IDNO)
            return b.id;
    return IDOK;
}

} // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_messageBoxHook = std::move(hook);
}

void SetModalHook(ModalHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_modalHook = std::move(hook);
}

const ModalHook& GetModalHook() { return g_modalHook; }

void SetExitHook(ExitHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_exitHook = std::move(hook);
}

void ExitProcess(int status)
{
    ExitHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_exitHook;
    }
    if (hook) {
        hook(status);
        throw ProcessExit(status);
    }
    // At once, as the platform's process exit does: no static destructors
    // run under a live application object, which can abort on the way out.
    std::fflush(nullptr);
    _exit(status);
}

int MessageBox(const std::string& text, unsigned type, const std::string& caption)
{
    MessageBoxRequest req{text, caption, type};
    MessageBoxHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_messageBoxHook;
    }
    if (hook)
        return CallOnUiThread([&] { return hook(req); });
    return CallOnUiThread([&] { return ShowMessageBox(req); });
}

} // namespace plat
