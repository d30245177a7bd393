// Widgets behind the controls; private to the platform layer.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/window/resources.h"

namespace plat {

class CDialog;
class CImageList;

// Creates the widget of one template control inside a dialog's client area
// and wires its signals to the dialog's events. Null for unknown kinds.
QWidget* CreateControlWidget(const ControlTemplate& c, QWidget* client, CDialog* owner);

// The accessible role (a QAccessible::Role) screen readers are told for a
// widget of ours (accessibility.cpp).
void SetAccessibleRole(QWidget* widget, int role);

int QtKeyToVirtualKey(int qtKey);

// A report-mode list view: rows with columns and small images; it reports
// clicks, double clicks and keys to its dialog, a key before acting on it.
class ListViewWidget : public QTreeWidget {
public:
    ListViewWidget(CDialog* owner, int id, QWidget* parent);
    CDialog* m_owner;
    int m_id;
    std::vector<int> m_formats;
    CImageList* m_smallImages = nullptr;
    int m_selectionMark = -1;
    std::function<void(std::vector<std::string>)> m_onDrop;
    std::function<std::vector<std::string>()> m_dragPaths;

    void ApplyImage(QTreeWidgetItem* item, int image);

protected:
    void dragEnterEvent(QDragEnterEvent* ev) override;
    void dragMoveEvent(QDragMoveEvent* ev) override;
    void dropEvent(QDropEvent* ev) override;
    void startDrag(Qt::DropActions actions) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void mouseDoubleClickEvent(QMouseEvent* ev) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void Notify(int code, int item, int key = 0);
};

// A status bar split into parts, each a sunken panel with a text.
class StatusBarWidget : public QWidget {
public:
    explicit StatusBarWidget(QWidget* parent);
    std::vector<int> m_rightEdges;
    std::vector<QString> m_texts;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace plat
