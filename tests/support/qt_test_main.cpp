// GoogleTest main for suites that need the application object: windows are
// created on Qt's offscreen platform unless a display is asked for.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "res/resource.h"

namespace {

// Windows remember their places in the user's profile; tests keep theirs in
// a home folder of their own, removed at the end, never the user's.
class TemporaryHome {
public:
    TemporaryHome()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "moravel-home-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        m_dir = tmpl;
        setenv("HOME", m_dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_dir + "/.local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_dir + "/.cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_dir + "/.local/state").c_str(), 1);
    }
    ~TemporaryHome()
    {
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }

private:
    std::string m_dir;
};

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TemporaryHome home;
    int status;
    {
        QApplication app(argc, argv);
        res::Install();
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
