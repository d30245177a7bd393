/*
 * Runs the main dialog modally and hands it the command-line paths.
 */
#include "app/MoravelApp.h"

#include "app/MoravelDlg.h"

CMoravelApp theApp;

bool CMoravelApp::InitInstance()
{
    CMoravelDlg dlg;
    dlg.SetStartupPaths(m_startupPaths);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog lives on the stack, so the pointer must not outlive it.
    m_pMainWnd = nullptr;
    return false;
}
