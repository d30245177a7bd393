// The control factory and what the controls' files share with it; private
// to the platform layer.
#pragma once

#include "platform/window/resources.h"

class QWidget;

namespace plat {

class CDialog;

// Creates the widget of one template control inside a dialog's client area
// and wires its signals to the dialog's events. Null for unknown kinds
// (control_factory.cpp).
QWidget* CreateControlWidget(const ControlTemplate& c, QWidget* client, CDialog* owner);

// The widget of a template's list view (listctrl.cpp).
QWidget* CreateListViewWidget(const ControlTemplate& c, QWidget* client, CDialog* owner);

// The accessible role (a QAccessible::Role) screen readers are told for a
// widget of ours (accessibility.cpp).
void SetAccessibleRole(QWidget* widget, int role);

} // namespace plat
