// Windows, dialogs and controls with numeric ids and event tables, over Qt.
// The program's dialog classes derive from CDialog and declare one static
// table that maps (event kind, control or command id) to member handlers.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/resources.h"
#include "platform/window/types.h"

class QPainter;

namespace plat {

class CWnd;
class CDialog;

enum class EventKind {
    Command,        // menu command, button click, control notification code
    Notify,         // list, tree and tab notifications
    SysCommand,     // window menu entries
    Paint,
    QueryDragIcon,
    Size,
    Destroy,
};

// One event as it reaches a handler. For notifications `result` is the
// handler's answer (non-zero on TVN_ITEMEXPANDING / TCN_SELCHANGING
// cancels the change).
struct Event {
    EventKind kind = EventKind::Command;
    int id = 0;             // command or control id
    int code = 0;           // notification code (0 for clicks and menu commands)
    int item = -1;          // list row, tab index; -1 for none
    void* treeItem = nullptr;  // tree item handle for tree notifications
    void* treeItemOld = nullptr;
    int action = 0;         // tree expand action: 1 collapse, 2 expand
    int key = 0;            // virtual key of LVN_KEYDOWN
    unsigned sysCommand = 0;
    long lParam = 0;
    unsigned sizeType = 0;
    int cx = 0, cy = 0;
    long result = 0;
};

class CCmdTarget;

struct EventEntry {
    EventKind kind;
    int code;
    int id;           // -1 matches any id
    std::function<void(CCmdTarget*, Event&)> call;
};

// A class's table, chained to its base class's table.
struct EventMap {
    const EventMap* base;
    std::vector<EventEntry> entries;
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual const EventMap* GetEventMap() const { return nullptr; }
    // Runs the first matching entry of this class's table or its bases'.
    bool DispatchEvent(Event& e);
};

// Entry makers; the compiler checks each handler's signature.
template <class T>
EventEntry OnCommandEntry(int id, void (T::*fn)())
{
    return {EventKind::Command, 0, id, [fn](CCmdTarget* t, Event&) { (static_cast<T*>(t)->*fn)(); }};
}
template <class T>
EventEntry OnCommandCodeEntry(int code, int id, void (T::*fn)())
{
    return {EventKind::Command, code, id, [fn](CCmdTarget* t, Event&) { (static_cast<T*>(t)->*fn)(); }};
}
template <class T>
EventEntry OnNotifyEntry(int code, int id, void (T::*fn)(Event& notify, long* result))
{
    return {EventKind::Notify, code, id,
            [fn](CCmdTarget* t, Event& e) { (static_cast<T*>(t)->*fn)(e, &e.result); }};
}
template <class T>
EventEntry OnSysCommandEntry(void (T::*fn)(unsigned id, long lParam))
{
    return {EventKind::SysCommand, 0, -1,
            [fn](CCmdTarget* t, Event& e) { (static_cast<T*>(t)->*fn)(e.sysCommand, e.lParam); }};
}
template <class T>
EventEntry OnPaintEntry(void (T::*fn)())
{
    return {EventKind::Paint, 0, -1, [fn](CCmdTarget* t, Event&) { (static_cast<T*>(t)->*fn)(); }};
}
template <class T>
EventEntry OnQueryDragIconEntry(QIcon (T::*fn)())
{
    return {EventKind::QueryDragIcon, 0, -1, [fn](CCmdTarget* t, Event&) { (static_cast<T*>(t)->*fn)(); }};
}
template <class T>
EventEntry OnSizeEntry(void (T::*fn)(unsigned type, int cx, int cy))
{
    return {EventKind::Size, 0, -1,
            [fn](CCmdTarget* t, Event& e) { (static_cast<T*>(t)->*fn)(e.sizeType, e.cx, e.cy); }};
}

template <class T>
EventEntry OnDestroyEntry(void (T::*fn)())
{
    return {EventKind::Destroy, 0, -1, [fn](CCmdTarget* t, Event&) { (static_cast<T*>(t)->*fn)(); }};
}

class CMenu;
class CDataExchange;

// A window or control. Wraps a widget it does not own: the dialog that
// created a widget destroys it, and a wrapper outliving it sees null.
class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    void Attach(QWidget* widget, CWnd* owner);
    QWidget* GetSafeHwnd() const { return m_widget; }
    bool IsWindow() const { return m_widget != nullptr; }
    int GetDlgCtrlID() const;
    CWnd* GetParent() const { return m_owner; }

    // Controls of this window by id; null when there is none.
    virtual CWnd* GetDlgItem(int id) const;

    void GetWindowRect(CRect& rect) const;   // whole frame, screen coordinates
    void GetClientRect(CRect& rect) const;
    void ScreenToClient(CRect& rect) const;
    void ClientToScreen(CRect& rect) const;
    void MoveWindow(const CRect& rect, bool repaint = true);
    void MoveWindow(int x, int y, int cx, int cy, bool repaint = true);
    void ShowWindow(unsigned cmd);
    bool IsWindowVisible() const;
    void EnableWindow(bool enable = true);
    bool IsWindowEnabled() const;
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    // What a screen reader says of a control the user sees without a text
    // of its own; `picture` gives it the role of a picture (the preview).
    void SetAccessibleName(const std::string& name, bool picture = false);
    void SetAccessibleDescription(const std::string& description);
    void SetFocus();
    bool HasFocus() const;
    void Invalidate();
    void UpdateWindow();
    void SetRedraw(bool redraw);
    bool IsZoomed() const;
    bool IsIconic() const;

    void SetIcon(const QIcon& icon, bool big);
    bool SetWindowPlacement(const WindowPlacement& wp);
    bool GetWindowPlacement(WindowPlacement& wp) const;
    // Frame size limits, as answered to the window manager's tracking query.
    void SetTrackSizeLimits(CSize minFrame, CSize maxFrame);

    // The window menu: the platform's entries plus what the program appends.
    CMenu* GetSystemMenu(bool revert);

    // Controls inside a dialog.
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, int check);
    int IsDlgButtonChecked(int id) const;

    // Delivers an event to this window's table; unhandled commands travel
    // to the owner window.
    virtual bool SendEvent(Event& e);
    bool SendCommand(int id, int code = 0);

    // Default handling of a window-menu command.
    virtual void DefSysCommand(unsigned id);

    // For paint handlers: the painter of the paint in progress, or null.
    QPainter* CurrentPainter() const { return m_painter; }

protected:
    friend class CDialog;
    friend class WindowBridge;
    QPointer<QWidget> m_widget;
    CWnd* m_owner = nullptr;
    QPainter* m_painter = nullptr;
    std::unique_ptr<CMenu> m_systemMenu;
};

// The window menu. Linux window managers keep theirs to themselves, so the
// layer shows its own on Alt+Space.
class CMenu {
public:
    struct Item {
        bool separator = false;
        unsigned id = 0;
        std::string text;
    };
    enum : unsigned { MF_STRING = 0, MF_SEPARATOR = 0x800 };
    bool AppendMenu(unsigned flags, unsigned id = 0, const std::string& text = {});
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

// Binding of control fields to a dialog's controls.
class CDataExchange {
public:
    CDataExchange(CDialog* dlg, bool save) : m_dlg(dlg), m_bSaveAndValidate(save) {}
    CDialog* m_dlg;
    bool m_bSaveAndValidate;
};
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// A dialog from a template in the resource tables. Modal with DoModal, or
// modeless with Create (a child page when the template says so).
class CDialog : public CWnd {
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    const EventMap* GetEventMap() const override;

    // Runs the dialog modally; the id of the button that ended it, or -1
    // when it could not be created. From a worker thread it runs on the
    // UI thread while the worker waits.
    int DoModal();
    // Creates the window without a modal loop.
    bool Create(CWnd* parent = nullptr);
    void DestroyWindow();
    void EndDialog(int result);
    bool IsModalRunning() const { return m_inModalLoop; }
    int TemplateId() const { return m_templateId; }

    CWnd* GetDlgItem(int id) const override;
    // Controls created at run time (a status bar) are found by id too.
    void RegisterChild(int id, QWidget* child);
    bool UpdateData(bool save = true);

    // For tests and the layer: press a button as the user would.
    void PressButton(int id);

    // Runs `call` on the UI thread once the dialog's loop is running (after
    // OnInitDialog, with the window shown), for work that may ask the user.
    void PostCall(std::function<void()> call);

    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    void DefSysCommand(unsigned id) override;

    // The widget that holds the controls (the client area).
    QWidget* ClientWidget() const { return m_client; }

    // Called by the layer when the client area is painted.
    void HandlePaint(QPainter& painter);

protected:
    // Whether the user may resize the window: a template's thick frame, or a
    // class that lays its controls out again. Other dialogs keep their size.
    virtual bool HasResizableFrame() const;

    void OnOKCommand() { OnOK(); }
    void OnCancelCommand() { OnCancel(); }

private:
    friend class DialogWidget;
    friend class CWnd;
    bool BuildWindow(CWnd* parent);
    void ShowSystemMenu();
    void InstallWindowMenu();
    void SetFirstFocus();

    int m_templateId;
    CWnd* m_parentWnd;
    QPointer<QWidget> m_client;
    std::map<int, std::unique_ptr<CWnd>> m_items;
    int m_result = -1;
    bool m_inModalLoop = false;
    bool m_ended = false;
    int m_defaultId = IDOK;
    unsigned m_pendingShow = SW_SHOWNORMAL;
    CSize m_minTrack{0, 0}, m_maxTrack{0, 0};
};

// A list view in report mode, with columns and a small image list.
class CImageList;
class CListCtrl : public CWnd {
public:
    int InsertColumn(int col, const std::string& heading, int format = LVCFMT_LEFT, int width = -1);
    int InsertItem(int index, const std::string& text, int image = -1);
    bool SetItemText(int item, int subItem, const std::string& text);
    std::string GetItemText(int item, int subItem) const;
    int GetItemImage(int item) const;           // -1 for no row
    int GetItemCount() const;
    bool DeleteItem(int item);
    bool DeleteAllItems();
    unsigned GetSelectedCount() const;
    // Next row after `start` (-1: from the first) with the flags; -1 when none.
    int GetNextItem(int start, unsigned flags) const;
    bool SetItemState(int item, bool selected);
    int GetSelectionMark() const;
    int SetSelectionMark(int item);
    bool EnsureVisible(int item);
    int GetColumnCount() const;
    int GetColumnWidth(int col) const;
    std::string GetColumnText(int col) const;
    int GetColumnFormat(int col) const;
    CImageList* SetImageList(CImageList* list, int which);
    CImageList* GetImageList(int which) const;

    // Bulk changes for long lists: one update of the view instead of one
    // per row. A row gives the texts of its columns from the first on.
    struct Row {
        std::vector<std::string> texts;
        int image = -1;
    };
    int InsertItems(int index, std::vector<Row> rows);          // index of the first, -1 on failure
    // The text of column subItem for each (row, text); rows that do not
    // exist are passed over. Returns how many were set.
    int SetItemTexts(int subItem, const std::vector<std::pair<int, std::string>>& texts);
    int DeleteItems(std::vector<int> items);                    // rows removed; others keep their selection

    // Files dropped on the list (from a file manager, or rows of another
    // list of the program) reach `onDrop` as host paths, in the order
    // given. What comes from the list itself, or holds no local file, is
    // not taken.
    void AcceptFileDrops(std::function<void(std::vector<std::string> hostPaths)> onDrop);
    // Selected rows can be dragged out of the list as the files `paths`
    // names (host paths); when it names none, nothing is dragged.
    void EnableRowDrag(std::function<std::vector<std::string>()> paths);
};

class CImageList {
public:
    enum : unsigned { ILC_MASK = 1, ILC_COLOR8 = 8, ILC_COLOR24 = 24, ILC_COLOR32 = 32 };
    bool Create(int cx, int cy, unsigned flags, int initial, int grow);
    // Cuts a strip into cx-wide images; pixels of `mask` become transparent.
    // Returns the index of the first image added, -1 on failure.
    int Add(const QImage& strip, COLORREF mask);
    // The same images drawn sharper for high-density screens (a strip whose
    // device pixel ratio is above 1), cut alike; they join the images
    // already added, in order. Returns how many were matched.
    int AddSharper(const QImage& strip, COLORREF mask);
    int GetImageCount() const { return int(m_images.size()); }
    // The image as drawn at `scale` (1, or a sharper drawing's); null when
    // there is none.
    QPixmap GetImage(int index, int scale = 1) const;
    // The image with its sharper drawings, for the screen to choose from.
    QIcon GetIcon(int index) const;
    CSize GetImageSize() const { return {m_cx, m_cy}; }

private:
    std::vector<QPixmap> Cut(const QImage& strip, COLORREF mask, int scale) const;

    int m_cx = 0, m_cy = 0;
    std::vector<QPixmap> m_images;
    std::vector<std::vector<QPixmap>> m_sharper;   // per image
};

// A status bar with parts; created at run time as a child of a dialog.
class CStatusBarCtrl : public CWnd {
public:
    ~CStatusBarCtrl() override;   // destroys its window
    bool Create(unsigned style, const CRect& rect, CWnd* parent, int id);
    // Right edges of the parts in client pixels; -1 runs to the right edge.
    bool SetParts(int count, const int* rightEdges);
    int GetParts(int count, int* rightEdges) const;
    bool SetText(const std::string& text, int part, int type = 0);
    std::string GetText(int part) const;
    int PreferredHeight() const;
};

// The platform's size grip in the bottom-right corner of a dialog's client
// area, under its controls; created at run time.
class CSizeGrip : public CWnd {
public:
    bool Create(CDialog* parent, int id);
    // Puts the grip back in the corner once its dialog has changed size.
    void MoveToCorner();
};

class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int check);
};

class CEdit : public CWnd {
public:
    void LimitText(int chars);
    // Selects the characters from start up to end; an end of -1 selects to
    // the end of the text.
    void SetSel(int start, int end);
};

class CStatic : public CWnd {};

// A drop-down list (CBS_DROPDOWNLIST): one of its texts chosen, none typed.
// A choice made by the user sends the command with code 1 (CBN_SELCHANGE).
class CComboBox : public CWnd {
public:
    // Appends a text; its index.
    int AddString(const std::string& text);
    int GetCount() const;
    // The chosen index, or -1 for none.
    int GetCurSel() const;
    // -1 chooses none; an index out of range changes nothing and gives -1.
    int SetCurSel(int index);
    // The text at an index; empty out of range.
    std::string GetLBText(int index) const;
};

class CProgressCtrl : public CWnd {
public:
    void SetRange32(int lower, int upper);
    int SetPos(int pos);
    int GetPos() const;
    int StepIt();
    int SetStep(int step);
};

// Drawing for paint handlers: valid only while the handler runs.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();
    QPainter* Painter() const { return m_painter; }
    // Device pixels per logical pixel of the screen painted on.
    double DeviceRatio() const;
    void DrawIcon(int x, int y, const QIcon& icon);

private:
    QPainter* m_painter;
};

enum : int { SM_CXICON = 11, SM_CYICON = 12, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3 };
int GetSystemMetrics(int index);

// Shows the wait cursor while it lives.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
};

} // namespace plat
