// A fresh folder per test, removed afterwards; optionally the working folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testsupport {

// Makes a unique folder under the system temp directory, and Write and Read pass bytes to and from
// paths inside it. MakeCurrent saves the working folder and enters this one. The destructor goes
// back there first, adds owner permissions to the top folder, then deletes the tree, ignoring
// errors. Copying is deleted so only one object removes the folder.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "moravel-test-XXXXXX").string();
        m_path = mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        if (!m_oldCwd.empty())
            std::filesystem::current_path(m_oldCwd);
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

    void MakeCurrent()
    {
        m_oldCwd = std::filesystem::current_path().string();
        std::filesystem::current_path(m_path);
    }

    void Write(const std::string& rel, const std::string& bytes) const
    {
        // A path like "a/b/c.txt" gets "a/b" created first.
        std::filesystem::create_directories(std::filesystem::path(m_path + "/" + rel).parent_path());
        std::ofstream(m_path + "/" + rel, std::ios::binary) << bytes;
    }

    std::string Read(const std::string& rel) const
    {
        std::ifstream in(m_path + "/" + rel, std::ios::binary);
        // A missing file opens as a failed stream and reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_path;
    std::string m_oldCwd;
};

} // namespace testsupport
