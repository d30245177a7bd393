// What screen readers learn of the controls the program draws itself. Qt
// describes its own widgets; a widget of ours that stands for something
// Qt has no widget for (the status bar, the preview) carries the role to
// report in a property, and a factory hands screen readers a description
// with that role.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include "platform/window/controls_p.h"
#include "platform/window/on_widget_p.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_p.h"

namespace plat {
namespace {

constexpr char kRoleProperty[] = "moravelAccessibleRole";

QAccessibleInterface* Describe(const QString&, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    if (!w)
        return nullptr;
    const QVariant role = w->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(w, QAccessible::Role(role.toInt()));
}

} // namespace

void SetAccessibleRole(QWidget* widget, int role)
{
    static const bool installed = (QAccessible::installFactory(Describe), true);
    (void)installed;
    widget->setProperty(kRoleProperty, role);
}

void CWnd::SetAccessibleName(const std::string& name, bool picture)
{
    OnWidget<QWidget>(this, [&](QWidget& w) {
        if (picture)
            SetAccessibleRole(&w, QAccessible::Graphic);
        w.setAccessibleName(FromLocal(name));
    });
}

void CWnd::SetAccessibleDescription(const std::string& description)
{
    OnWidget<QWidget>(this, [&](QWidget& w) { w.setAccessibleDescription(FromLocal(description)); });
}

} // namespace plat
