/*
 * Builds the About box from its dialog resource alone.
 */
#include "app/AboutDlg.h"

#include "res/resource.h"

CAboutDlg::CAboutDlg() : plat::CDialog(IDD_ABOUTBOX) {}
