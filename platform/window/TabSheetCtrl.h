// CTabSheetCtrl: a tab control that holds one page window per tab. The
// current tab's page fills the display area and the others are hidden;
// each page remembers which of its windows had the keyboard focus. Commands
// and notifications that reach the control go on to its parent, so a page's
// Enter and Esc act as OK and Cancel of the dialog holding the control.
#pragma once

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/tabctrl.h"

class CTabSheetCtrl : public plat::CTabCtrl {
public:
    CTabSheetCtrl();
    ~CTabSheetCtrl() override;

    const plat::EventMap* GetEventMap() const override;

    // Adds a tab titled `title` for an existing page window; the first page
    // is shown at once, later ones when their tab is chosen. With `owned`,
    // the control deletes the page object when its window is destroyed.
    // The new index, or -1 when the tab cannot be made or there is no page.
    int AddPage(const std::string& title, int id, plat::CWnd* page);
    int AddPage(const std::string& title, int id, plat::CWnd* page, bool owned);

    // Puts page `index` inside a control whose client area is width by
    // height pixels: 4 pixels from every edge, clear of the band of tabs.
    void PlacePage(int index, int width, int height);

    // Makes page `index` the current one, as choosing its tab does (the
    // program's own choice: no notification reaches the parent). False for
    // an index without a page.
    bool SelectPage(int index);

    int GetPageCount() const { return int(m_pages.size()); }
    plat::CWnd* GetPage(int index) const;

    bool SendEvent(plat::Event& e) override;

protected:
    // Hooks for derived controls.
    virtual bool OnInitPage(int index, int id);
    virtual void OnActivatePage(int index, int id);
    virtual void OnDeactivatePage(int index, int id);
    virtual void OnDestroyPage(int index, int id);

    void OnControlSetFocus() override;
    void OnControlKillFocus() override;

private:
    void OnSelChanging(plat::Event& e, long* result);
    void OnSelChange(plat::Event& e, long* result);
    void OnDestroy();

    struct PageRecord {
        plat::CWnd* page = nullptr;
        std::unique_ptr<plat::CWnd> owned;   // set when the control deletes the page
        QPointer<QWidget> focus;             // gets the focus when the page is current again
        int id = 0;
    };
    bool HasPage(int index) const;

    std::vector<PageRecord> m_pages;
};
