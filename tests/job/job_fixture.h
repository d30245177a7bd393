// The resampling job through the main window's Tools, Resample, with real
// files in a temporary folder that stands for drive C:. Sizes of the files
// written are read back with ImageMagick.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/MoravelDlg.h"
#include "platform/files/files.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "job/ProgressDlg.h"
#include "job/ResampleDlg.h"
#include "support/temp_dir.h"

namespace jobtest {

using namespace plat;
using testsupport::TempDir;
namespace fs = std::filesystem;

inline const std::string kMainIni =
    "[Path]\r\nStartupPath=C:\\pics\r\n\r\n"
    "[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=30\r\nWidth=900\r\nHeight=600\r\nInitialState=0\r\n";
inline const char kSaveError[] = "An error occured when trying to save the file";
// The save message names the file it could not write.
inline std::string SaveError(const std::string& path) { return std::string(kSaveError) + "\n" + path; }

// Width x height of a picture file as ImageMagick reads it (first frame).
inline std::string PixelSize(const std::string& hostPath)
{
    std::string cmd = "identify-im6.q16 -format '%wx%h\\n' '" + hostPath + "' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out.substr(0, out.find('\n'));
}

inline void TypePercent(CResampleDlg& d, const char* percent)
{
    d.PressButton(IDC_RADIO_RATIO);
    d.GetDlgItem(IDC_EDIT_PERCENT)->SetWindowText(percent);
    d.PressButton(IDOK);
}

inline void TypeWidth(CResampleDlg& d, const char* width)
{
    d.PressButton(IDC_RADIO_WIDTH);
    d.GetDlgItem(IDC_EDIT_WIDTH)->SetWindowText(width);
    d.PressButton(IDOK);
}

class ResampleJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.MakeCurrent();
        // What a job replaces goes to the trash of the test's own folder,
        // never the machine's.
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            m_savedDataHome = data;
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
        fs::create_directories(m_dir / "c/pics");
        SetDriveTable({{'C', m_dir / "c", DriveType::Fixed, {}}});
        SetMessageBoxHook([this](const MessageBoxRequest& r) {
            m_messages.push_back(r.text);
            if (m_onMessage)
                return m_onMessage(r);
            return int((r.type & 0x0F) == MB_YESNO ? IDYES : IDOK);
        });
        Controls("");
    }
    void TearDown() override
    {
        SetModalHook({});
        SetMessageBoxHook({});
        ResetDriveTable();
        if (m_savedDataHome)
            setenv("XDG_DATA_HOME", m_savedDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // The trash of the test's folder: what it holds in files/, by name.
    std::string Trashed(const std::string& name) const { return m_dir.Read("data/Trash/files/" + name); }

    // Section ResampleControls from "Key=Value" lines.
    void Controls(const std::string& lines)
    {
        std::string body;
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            body += lines.substr(start, end - start) + "\r\n";
            start = end == std::string::npos ? lines.size() : end + 1;
        }
        m_dir.Write("moravel.ini", kMainIni + "\r\n[ResampleControls]\r\n" + body);
    }

    // A picture of w x h in C:\pics, written by Qt.
    void Picture(const std::string& name, int w, int h, const char* format)
    {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
        ASSERT_TRUE(img.save(QString::fromStdString(Host(name)), format));
    }
    void Copy(const std::string& data, const std::string& name)
    {
        fs::copy_file(std::string(MORAVEL_TEST_DATA) + "/" + data, Host(name));
    }

    std::string Host(const std::string& relToPics) const { return m_dir / ("c/pics/" + relToPics); }
    std::string Size(const std::string& relToPics) const { return PixelSize(Host(relToPics)); }
    bool Exists(const std::string& relToPics) const { return fs::exists(Host(relToPics)); }

    // Fills the picture list with rows of C:\pics (or `folder`), runs Tools,
    // Resample with `size` answering the size dialog, and presses OK of the
    // progress window once the worker has enabled it.
    void Run(const std::vector<std::string>& names, const std::function<void(CResampleDlg&)>& size,
             const std::string& folder = "C:\\pics", bool closeWithEscape = false)
    {
        CMoravelDlg main;
        SetModalHook([&](CDialog& d) {
            if (&d == &main) {
                for (size_t i = 0; i < names.size(); ++i) {
                    main.PictureList().InsertItem(int(i), names[i]);
                    main.PictureList().SetItemText(int(i), 1, "1 KB");
                    main.PictureList().SetItemText(int(i), 2, folder);
                }
                main.SendCommand(ID_TOOLS_RESAMPLE);
                m_rowsAfter = main.PictureList().GetItemCount();
                m_namesAfter.clear();
                for (int i = 0; i < m_rowsAfter; ++i)
                    m_namesAfter.push_back(main.PictureList().GetItemText(i, 0));
                if (closeWithEscape)
                    QTest::keyClick(main.GetSafeHwnd(), Qt::Key_Escape);
                else
                    main.EndDialog(IDCANCEL);
            } else if (auto* r = dynamic_cast<CResampleDlg*>(&d)) {
                m_sizeDialogs++;
                size(*r);
            } else if (auto* p = dynamic_cast<CProgressDlg*>(&d)) {
                m_progress = p;
                auto* timer = new QTimer(p->GetSafeHwnd());
                QObject::connect(timer, &QTimer::timeout, [this, p, timer] {
                    // A window that closed by itself may still see one
                    // tick before its modal loop ends; it was not OK.
                    if (!p->IsWindowVisible()) {
                        timer->stop();
                        return;
                    }
                    if (!p->GetDlgItem(IDOK)->IsWindowEnabled())
                        return;
                    timer->stop();
                    m_steps = p->Progress().GetPos();
                    m_finished = p->Finished();
                    m_cancelEnabled = p->GetDlgItem(IDCANCEL)->IsWindowEnabled();
                    p->PressButton(IDOK);
                });
                timer->start(2);
            }
        });
        main.DoModal();
        SetModalHook({});
        m_progress = nullptr;
    }

    TempDir m_dir;
    std::optional<std::string> m_savedDataHome;
    std::vector<std::string> m_messages;
    std::function<int(const MessageBoxRequest&)> m_onMessage;
    CProgressDlg* m_progress = nullptr;
    int m_steps = -1;          // the bar when OK was enabled; -1 if never seen
    bool m_finished = false;
    bool m_cancelEnabled = true;
    int m_rowsAfter = -1;
    std::vector<std::string> m_namesAfter;   // the rows left, by name
    int m_sizeDialogs = 0;
};

} // namespace jobtest
