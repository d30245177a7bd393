// The main window over a small machine of the test's own: drive C: is a
// temporary folder, with a removable D:, a CD-ROM E: without a disc, a
// network drive N: and a RAM disk R: that the browser leaves out. Message
// boxes are recorded and answered from a queue (OK when it is empty).
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/MoravelDlg.h"
#include "platform/files/files.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "support/temp_dir.h"
#include "wait_until.h"

namespace browsertest {

using namespace plat;
namespace fs = std::filesystem;

struct Message {
    std::string text;
    unsigned type;
};

class BrowserWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_work.MakeCurrent();
        fs::create_directories(m_machine / "c/Photos");
        fs::create_directories(m_machine / "d");
        fs::create_directories(m_machine / "net");
        SetDriveTable({
            {'C', m_machine / "c", DriveType::Fixed, {}},
            {'D', m_machine / "d", DriveType::Removable, {}},
            {'E', m_machine / "no-disc", DriveType::CdRom, {}},
            {'N', m_machine / "net", DriveType::Remote, "\\\\server\\share"},
            {'R', m_machine / "ram", DriveType::RamDisk, {}},
        });
        SetMessageBoxHook([this](const MessageBoxRequest& r) {
            m_messages.push_back({r.text, r.type});
            if (m_answers.empty())
                return int(IDOK);
            int a = m_answers.front();
            m_answers.pop_front();
            return a;
        });
        SetExitHook([](int status) { throw ProcessExit(status); });
    }
    void TearDown() override
    {
        SetModalHook({});
        SetMessageBoxHook({});
        SetExitHook({});
        ResetDriveTable();
    }

    // Starts the window in `startupPath` and runs `drive` inside its modal
    // loop; the window is closed with Escape's command afterwards.
    // `named` are paths given at start, as on the command line.
    void Run(const std::string& startupPath, const std::function<void(CMoravelDlg&)>& drive,
             std::vector<std::string> named = {})
    {
        m_work.Write("moravel.ini", "[Path]\r\nStartupPath=" + startupPath +
                                        "\r\n[MainWindow]\r\nLeftCoordinate=10\r\nTopCoordinate=10\r\n"
                                        "Width=900\r\nHeight=600\r\n");
        CMoravelDlg dlg;
        dlg.SetStartupPaths(std::move(named));
        SetModalHook([&](CDialog& d) {
            if (&d != &dlg)
                return;
            drive(dlg);
            if (dlg.IsModalRunning())
                dlg.SendCommand(IDCANCEL);
        });
        dlg.DoModal();
    }

    // "name|size|image" per row, for whole-list comparisons.
    static std::vector<std::string> Rows(CListCtrl& list)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < list.GetItemCount(); ++i) {
            std::string row = list.GetItemText(i, 0) + "|" + list.GetItemText(i, 1);
            if (list.GetColumnCount() > 2)
                row += "|" + list.GetItemText(i, 2);
            else
                row += "|" + std::to_string(list.GetItemImage(i));
            rows.push_back(row);
        }
        return rows;
    }

    static int FindRow(CListCtrl& list, const std::string& name)
    {
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemText(i, 0) == name)
                return i;
        ADD_FAILURE() << "no row " << name;
        return -1;
    }

    static void Notify(CMoravelDlg& d, int code, int key = 0)
    {
        Event e;
        e.kind = EventKind::Notify;
        e.id = IDC_LIST_BROWSER;
        e.code = code;
        e.key = key;
        e.result = 12345;
        d.SendEvent(e);
        EXPECT_EQ(e.result, 0) << "notification " << code;
    }

    // What a click or double click does: the row becomes the selection mark.
    static void Click(CMoravelDlg& d, int row)
    {
        d.BrowserList().SetSelectionMark(row);
        Notify(d, NM_CLICK);
    }
    static void DoubleClick(CMoravelDlg& d, int row)
    {
        d.BrowserList().SetSelectionMark(row);
        Notify(d, NM_DBLCLK);
    }
    static void Key(CMoravelDlg& d, int vk) { Notify(d, LVN_KEYDOWN, vk); }

    // Until the preview wanted has been shown or refused.
    static void WaitForPreview(CMoravelDlg& d)
    {
        EXPECT_TRUE(WaitUntil([&] { return !d.PreviewLoading(); })) << "the preview is still loading";
    }
    // A click, or a key, and the preview it asked for.
    static void Show(CMoravelDlg& d, int row)
    {
        Click(d, row);
        WaitForPreview(d);
    }
    static void KeyAndShow(CMoravelDlg& d, int vk)
    {
        Key(d, vk);
        WaitForPreview(d);
    }

    static void Select(CListCtrl& list, std::initializer_list<int> rows)
    {
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, false);
        for (int r : rows)
            list.SetItemState(r, true);
    }

    // A picture file of one colour written by Qt, an independent writer.
    void Picture(const std::string& rel, int w, int h, QColor colour = Qt::red, const char* format = "PNG")
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        fs::create_directories(fs::path(m_machine / rel).parent_path());
        ASSERT_TRUE(image.save(QString::fromStdString(m_machine / rel), format)) << rel;
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> t;
        for (const Message& m : m_messages)
            t.push_back(m.text);
        return t;
    }

    testsupport::TempDir m_work;      // the working folder with moravel.ini
    testsupport::TempDir m_machine;   // the drives' folders
    std::vector<Message> m_messages;
    std::deque<int> m_answers;
};

} // namespace browsertest
