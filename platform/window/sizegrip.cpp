// The size grip: Qt's own, kept in the bottom-right corner of a dialog.
#include <QSizeGrip>

#include "platform/window/on_widget_p.h"
#include "platform/window/threads.h"
#include "platform/window/wnd.h"

namespace plat {

bool CSizeGrip::Create(CDialog* parent, int id)
{
    // Runs on the UI thread and fails without a dialog or a client widget; the grip is a child of
    // the client area and carries the control id.
    return CallOnUiThread([&] {
        QWidget* client = parent ? parent->ClientWidget() : nullptr;
        if (!client)
            return false;
        auto* grip = new QSizeGrip(client);
        grip->setProperty("ctrlId", id);
        grip->setObjectName("sizeGrip");
        grip->resize(grip->sizeHint());
        // Attached before MoveToCorner, which finds the grip through this object.
        Attach(grip, parent);
        MoveToCorner();
        grip->show();
        return true;
    });
}

void CSizeGrip::MoveToCorner()
{
    OnWidget<QWidget>(this, [](QWidget& grip) {
        if (QWidget* client = grip.parentWidget()) {
            // Puts the grip's bottom-right on the client's: a 400x300 client and a 16x16 grip give
            // (384, 284). lower() lets other controls draw over it.
            grip.move(client->width() - grip.width(), client->height() - grip.height());
            grip.lower();
        }
    });
}

} // namespace plat
