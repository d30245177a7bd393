/*
 * Sends a page's commands through its own table and then its parent, sends notifications straight
 * to the parent, and makes Enter and Esc do nothing.
 */
#include "platform/window/TabPage.h"

using namespace plat;

CTabPage::CTabPage(int templateId, CWnd* parent) : CDialog(templateId, parent) {}

bool CTabPage::SendEvent(Event& e)
{
    if (e.kind == EventKind::Command) {
        bool handled = DispatchEvent(e);
        CWnd* parent = GetParent();
        // Without a parent, the page's own result stands.
        return parent ? parent->SendEvent(e) : handled;
    }
    if (e.kind == EventKind::Notify) {
        CWnd* parent = GetParent();
        return parent && parent->SendEvent(e);
    }
    return CDialog::SendEvent(e);
}

// Enter and Esc are the holding dialog's business.
void CTabPage::OnOK() {}

void CTabPage::OnCancel() {}
