// The resampling job, through its engine with a fake host or through the
// main window's Tools, Resample, with real files in a temporary folder that
// stands for drive C:. Sizes of the files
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
#include "settings/IniFile.h"
#include "settings/Schema.h"
#include "platform/files/files.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "job/JobEngine.h"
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

    // The job itself, without windows: the rows of C:\pics (or `folder`),
    // the output rules of the settings file as Controls wrote it, and
    // `rule` as the size dialog's answer (none: cancelled). Messages and
    // questions reach m_onMessage as the window's message boxes would.
    void RunEngine(const std::vector<std::string>& names, std::optional<SizeRule> rule,
                   const std::string& folder = "C:\\pics")
    {
        JobSnapshot job;
        for (const std::string& name : names)
            job.pictures.push_back({folder, name});
        job.output = ReadOutputRules(CIniFile(settings::kFileName, 0));
        FakeHost host(*this, rule);
        JobEngine engine(std::move(job), host, m_limits);
        m_engine = &engine;
        m_steps = 0;
        m_finished = false;
        engine.Run();
        m_notDone = engine.NotDone();
        m_engine = nullptr;
    }

    // The job's host as the progress window is one, answering as
    // SetUp's message hook does.
    class FakeHost final : public JobHost {
    public:
        FakeHost(ResampleJob& test, std::optional<SizeRule> rule) : m_test(test), m_rule(rule) {}
        std::optional<SizeRule> AskSize() override
        {
            m_test.m_sizeDialogs++;
            return m_rule;
        }
        bool AskOverwrite(const std::string& question) override
        {
            return Answer(question, MB_YESNO | MB_ICONQUESTION) == IDYES;
        }
        void ShowMessage(const std::string& text) override { Answer(text, MB_OK); }
        void StepBar() override
        {
            EXPECT_FALSE(m_test.m_finished) << "a step after the end";
            m_test.m_steps++;
        }
        void JobFinished() override
        {
            EXPECT_FALSE(m_test.m_finished) << "the job ended twice";
            m_test.m_finished = true;
        }

    private:
        int Answer(const std::string& text, unsigned type)
        {
            EXPECT_FALSE(m_test.m_finished) << "a message after the end";
            m_test.m_messages.push_back(text);
            if (m_test.m_onMessage)
                return m_test.m_onMessage(MessageBoxRequest{text, "Moravel", type});
            return int((type & 0x0F) == MB_YESNO ? IDYES : IDOK);
        }
        ResampleJob& m_test;
        std::optional<SizeRule> m_rule;
    };

    TempDir m_dir;
    std::optional<std::string> m_savedDataHome;
    std::vector<std::string> m_messages;
    std::function<int(const MessageBoxRequest&)> m_onMessage;
    CProgressDlg* m_progress = nullptr;
    JobEngine* m_engine = nullptr;   // while RunEngine runs
    JobLimits m_limits;              // for RunEngine
    std::vector<std::size_t> m_notDone;   // the pictures RunEngine's job did not do
    int m_steps = -1;          // the bar when OK was enabled; -1 if never seen
    bool m_finished = false;
    bool m_cancelEnabled = true;
    int m_rowsAfter = -1;
    std::vector<std::string> m_namesAfter;   // the rows left, by name
    int m_sizeDialogs = 0;
};

} // namespace jobtest
