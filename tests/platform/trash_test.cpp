#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/trash.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using plat::TrashResult;
using testsupport::TempDir;

namespace {

std::string Uid() { return std::to_string(geteuid()); }

// %XX back to its byte, as a file manager reads the Path key.
std::string Decode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
            std::isxdigit((unsigned char)text[i + 2])) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One trashed file as a file manager reads it from info/NAME.trashinfo:
// the keys of the [Trash Info] group, and where a restore puts the file.
struct TrashEntry {
    std::map<std::string, std::string> keys;
    std::string restorePath;   // Path decoded; a relative one is under the volume's top
};

std::optional<TrashEntry> ReadEntry(const std::string& trash, const std::string& name, const std::string& topdir)
{
    std::ifstream in(trash + "/info/" + name + ".trashinfo", std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != "[Trash Info]")
        return std::nullopt;
    TrashEntry entry;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            entry.keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const std::string path = Decode(entry.keys["Path"]);
    entry.restorePath = !path.empty() && path[0] == '/' ? path : topdir + "/" + path;
    return entry;
}

// What a file manager's Restore does: the file goes back to its Path, its
// record goes away.
bool Restore(const std::string& trash, const std::string& name, const std::string& topdir)
{
    auto entry = ReadEntry(trash, name, topdir);
    return entry && std::rename((trash + "/files/" + name).c_str(), entry->restorePath.c_str()) == 0 &&
           std::remove((trash + "/info/" + name + ".trashinfo").c_str()) == 0;
}

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ino_t Inode(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t Mode(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The output of a command run through the shell; nullopt when it fails.
std::optional<std::string> Output(const std::string& command)
{
    std::FILE* p = popen(command.c_str(), "r");
    if (!p)
        return std::nullopt;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return pclose(p) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// gio prints a byte outside the locale's characters as \xNN.
std::string UnescapeGio(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size()) {
            out += char(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The trash as GLib's file manager view shows it, from "gio trash --list":
// the original path of each trashed file, by its trash:/// address. GVfs's
// trash backend serves that view over a session bus, so each call starts a
// private bus of its own that ends with it; the fixture's home is the home.
std::optional<std::map<std::string, std::string>> GioTrashList()
{
    auto out = Output("timeout 60 dbus-run-session -- gio trash --list 2>/dev/null");
    if (!out)
        return std::nullopt;
    std::map<std::string, std::string> entries;
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            entries[UnescapeGio(line.substr(tab + 1))] = line.substr(0, tab);
    }
    return entries;
}

bool GioRestore(const std::string& uri, bool overExisting = false)
{
    return Output("timeout 60 dbus-run-session -- gio trash --restore " + std::string(overExisting ? "--force " : "") +
                  "'" + uri + "' 2>/dev/null")
        .has_value();
}

// A machine whose drive C: and home are folders of the test's own, so that
// the home trash is one of the test's too.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"HOME", "XDG_DATA_HOME"})
            if (const char* v = std::getenv(name))
                m_savedEnv[name] = v;
        fs::create_directories(m_dir / "c/Photos");
        fs::create_directories(m_dir / "home");
        setenv("HOME", (m_dir / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_dir / "home/.local/share").c_str(), 1);
        plat::SetDriveTable({{'C', m_dir / "c", plat::DriveType::Fixed, {}}});
    }
    void TearDown() override
    {
        if (!m_mount.empty())
            umount2(m_mount.c_str(), MNT_DETACH);
        plat::ResetDriveTable();
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            if (m_savedEnv.count(name))
                setenv(name, m_savedEnv[name].c_str(), 1);
            else
                unsetenv(name);
        }
    }

    std::string HomeTrash() const { return m_dir / "home/.local/share/Trash"; }
    // m_dir with links resolved, as the trash records paths.
    std::string Real(const std::string& rel) const { return fs::canonical(m_dir.Path()).string() + "/" + rel; }

    // Mounts a new volume of the given type on c/<rel>; false when the
    // machine refuses.
    bool Mount(const std::string& rel, const char* type)
    {
        fs::create_directories(m_dir / ("c/" + rel));
        if (mount(type, (m_dir / ("c/" + rel)).c_str(), type, 0, "size=4m,mode=0755") != 0)
            return false;
        m_mount = m_dir / ("c/" + rel);
        return true;
    }

    TempDir m_dir;
    std::string m_mount;
    std::map<std::string, std::string> m_savedEnv;
};

#define MOUNT_OR_SKIP(rel, type)                                                                               \
    if (!Mount(rel, type))                                                                                     \
    GTEST_SKIP() << "this machine refuses to mount a " << type << " (" << std::strerror(errno)                 \
                 << "): the trash at the top of another volume cannot be tried"

TEST_F(TrashTest, AFileGoesToTheHomeTrashWithARecordAndComesBackWhole)
{
    const std::string bytes("\x89PNG\r\n\x1a\n\0\xff tail", 16);
    m_dir.Write("c/Photos/a.jpg", bytes);
    const ino_t inode = Inode(m_dir / "c/Photos/a.jpg");
    const std::time_t before = std::time(nullptr);

    ASSERT_EQ(plat::MoveToTrash("C:\\PHOTOS\\A.JPG"), TrashResult::Trashed);
    const std::time_t after = std::time(nullptr);

    // Renamed into files/, with a record in info/; the folders made for the
    // trash are the user's alone.
    EXPECT_FALSE(fs::exists(m_dir / "c/Photos/a.jpg"));
    EXPECT_EQ(Names(HomeTrash() + "/files"), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(Names(HomeTrash() + "/info"), std::vector<std::string>{"a.jpg.trashinfo"});
    EXPECT_EQ(Inode(HomeTrash() + "/files/a.jpg"), inode);
    for (const std::string& d : {HomeTrash(), HomeTrash() + "/files", HomeTrash() + "/info"})
        EXPECT_EQ(Mode(d), 0700u) << d;

    // The record, in the form file managers read, with the local time of the
    // deletion.
    auto entry = ReadEntry(HomeTrash(), "a.jpg", "");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->keys.size(), 2u);
    EXPECT_EQ(entry->keys["Path"], Real("c/Photos/a.jpg"));
    std::tm tm{};
    const std::string date = entry->keys["DeletionDate"];
    const char* end = strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    ASSERT_TRUE(end && *end == '\0') << date;
    EXPECT_EQ(date.size(), 19u);
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    EXPECT_GE(when, before - 1);
    EXPECT_LE(when, after + 1);

    ASSERT_TRUE(Restore(HomeTrash(), "a.jpg", ""));
    EXPECT_EQ(m_dir.Read("c/Photos/a.jpg"), bytes);
}

// GLib's trash view lists each file where it came from, and its Restore
// puts the same bytes back there; GLib's own trashing writes the same
// record for the same file.
TEST_F(TrashTest, GioListsRestoresAndRecordsAlike)
{
    if (!Output("command -v gio && command -v dbus-run-session"))
        GTEST_SKIP() << "gio or dbus-run-session is not installed (packages libglib2.0-bin, dbus-daemon)";
    const std::string folder = "c/Photos/Odd % folder";
    struct Case {
        std::string name;
        // gio 2.74 restores a name with bytes outside ASCII to the escaped
        // text that it lists ("caf\xe9.bmp"), from GLib's own trashing as
        // from ours: those go back as a file manager reading the record does.
        bool gioRestores;
    } cases[] = {
        {"plain.jpg", true},
        {"with space.png", true},
        {"100%.gif", true},
        {"caf\xe9.bmp", false},
        {"caf\xc3\xa9.tga", false},
    };
    for (const Case& c : cases) {
        m_dir.Write(folder + "/" + c.name, "bytes of " + c.name);
        ASSERT_EQ(plat::MoveToTrash("C:\\Photos\\Odd % folder\\" + c.name), TrashResult::Trashed) << c.name;
    }

    auto listed = GioTrashList();
    if (!listed)
        GTEST_SKIP() << "gio cannot show the trash here: its trash:/// view needs GVfs (package gvfs)";
    for (const Case& c : cases) {
        const std::string original = Real(folder + "/" + c.name);
        ASSERT_EQ(listed->count(original), 1u) << original;
        const std::string ours = ReadEntry(HomeTrash(), c.name, "").value().keys["Path"];
        if (c.gioRestores)
            ASSERT_TRUE(GioRestore(listed->at(original))) << listed->at(original);
        else
            ASSERT_TRUE(Restore(HomeTrash(), c.name, "")) << c.name;
        EXPECT_EQ(m_dir.Read(folder + "/" + c.name), "bytes of " + c.name) << c.name;

        ASSERT_TRUE(Output("gio trash '" + original + "'")) << original;
        EXPECT_EQ(ReadEntry(HomeTrash(), c.name, "").value().keys["Path"], ours) << c.name;
    }
}

TEST_F(TrashTest, OddNamesArePercentEncodedInTheRecord)
{
    struct Case {
        std::string name;
        std::string recorded;   // how the name ends the Path key
    } cases[] = {
        {"with space.jpg", "with%20space.jpg"},
        {"100%.jpg", "100%25.jpg"},
        {"caf\xe9.jpg", "caf%E9.jpg"},                  // Latin-1, not UTF-8
        {"caf\xc3\xa9.jpg", "caf%C3%A9.jpg"},           // UTF-8
        {"a#b?c&d=e+f;g.jpg", "a%23b%3Fc%26d%3De%2Bf%3Bg.jpg"},
        {"keep-._~.jpg", "keep-._~.jpg"},
    };
    for (const Case& c : cases) {
        m_dir.Write("c/Photos/" + c.name, c.name);
        ASSERT_EQ(plat::MoveToTrash("C:\\Photos\\" + c.name), TrashResult::Trashed) << c.name;
        auto entry = ReadEntry(HomeTrash(), c.name, "");
        ASSERT_TRUE(entry) << c.name;
        EXPECT_EQ(entry->keys["Path"], plat::EscapeTrashPath(Real("c/Photos/")) + c.recorded);
        ASSERT_TRUE(Restore(HomeTrash(), c.name, ""));
        EXPECT_EQ(m_dir.Read("c/Photos/" + c.name), c.name);
    }
    EXPECT_EQ(plat::EscapeTrashPath("/a b/\x01\x7f"), "/a%20b/%01%7F");
}

TEST_F(TrashTest, NamesTakenInTheTrashGetANumberAndNothingIsOverwritten)
{
    for (const char* dir : {"One", "Two", "Three"})
        m_dir.Write(std::string("c/") + dir + "/a.jpg", dir);
    m_dir.Write("c/One/README", "readme");
    m_dir.Write("c/Two/README", "readme 2");
    m_dir.Write("c/One/.hidden", "hidden");
    m_dir.Write("c/Two/.hidden", "hidden 2");
    // A file in files/ whose record is gone still holds its name.
    m_dir.Write("home/.local/share/Trash/files/b.png", "orphan");
    m_dir.Write("c/One/b.png", "new b");

    for (const char* path : {"C:\\One\\a.jpg", "C:\\Two\\a.jpg", "C:\\Three\\a.jpg", "C:\\One\\README",
                             "C:\\Two\\README", "C:\\One\\.hidden", "C:\\Two\\.hidden", "C:\\One\\b.png"})
        ASSERT_EQ(plat::MoveToTrash(path), TrashResult::Trashed) << path;

    EXPECT_EQ(Names(HomeTrash() + "/files"),
              (std::vector<std::string>{".hidden", ".hidden.2", "README", "README.2", "a.2.jpg", "a.3.jpg", "a.jpg",
                                        "b.2.png", "b.png"}));
    EXPECT_EQ(m_dir.Read("home/.local/share/Trash/files/b.png"), "orphan");
    EXPECT_FALSE(fs::exists(HomeTrash() + "/info/b.png.trashinfo"));

    // Each restores to its own folder with its own bytes.
    for (const char* name : {"a.jpg", "a.2.jpg", "a.3.jpg", "README.2", ".hidden.2", "b.2.png"})
        ASSERT_TRUE(Restore(HomeTrash(), name, "")) << name;
    EXPECT_EQ(m_dir.Read("c/One/a.jpg"), "One");
    EXPECT_EQ(m_dir.Read("c/Two/a.jpg"), "Two");
    EXPECT_EQ(m_dir.Read("c/Three/a.jpg"), "Three");
    EXPECT_EQ(m_dir.Read("c/Two/README"), "readme 2");
    EXPECT_EQ(m_dir.Read("c/Two/.hidden"), "hidden 2");
    EXPECT_EQ(m_dir.Read("c/One/b.png"), "new b");
}

TEST_F(TrashTest, ALinkGoesAsALink)
{
    m_dir.Write("c/Photos/a.jpg", "target");
    fs::create_symlink("a.jpg", m_dir / "c/Photos/link.jpg");
    // A folder reached through a link is recorded where it really is.
    fs::create_directory_symlink(m_dir / "c/Photos", m_dir / "c/Album");
    ASSERT_EQ(plat::MoveToTrash("C:\\Album\\link.jpg"), TrashResult::Trashed);
    EXPECT_TRUE(fs::is_symlink(HomeTrash() + "/files/link.jpg"));
    EXPECT_EQ(fs::read_symlink(HomeTrash() + "/files/link.jpg"), "a.jpg");
    EXPECT_EQ(m_dir.Read("c/Photos/a.jpg"), "target");
    EXPECT_EQ(ReadEntry(HomeTrash(), "link.jpg", "").value().keys["Path"], Real("c/Photos/link.jpg"));
}

// What may not be deleted at all is refused as RemoveFile refuses it, and
// the trash is not even made.
TEST_F(TrashTest, WhatMayNotBeDeletedIsRefusedUntouched)
{
    m_dir.Write("c/Photos/locked.png", "x");
    ::chmod((m_dir / "c/Photos/locked.png").c_str(), 0444);
    m_dir.Write("c/Fixed/inside.jpg", "x");
    ::chmod((m_dir / "c/Fixed").c_str(), 0555);
    struct Case {
        const char* path;
        int error;
    } cases[] = {
        {"C:\\Photos", EISDIR},
        {"C:\\Photos\\locked.png", EACCES},
        {"C:\\Fixed\\inside.jpg", EACCES},   // the folder may not be changed
        {"C:\\Photos\\gone.jpg", ENOENT},
        {"Q:\\x.jpg", ENOENT},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(plat::MoveToTrash(c.path), TrashResult::Refused) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    EXPECT_TRUE(fs::exists(m_dir / "c/Photos/locked.png"));
    EXPECT_TRUE(fs::exists(m_dir / "c/Fixed/inside.jpg"));
    EXPECT_FALSE(fs::exists(m_dir / "home/.local"));
}

// Where the trash cannot take the file, nothing changes: the file stays,
// no record is left behind.
TEST_F(TrashTest, AnUnwritableHomeTrashIsNoTrash)
{
    struct Case {
        const char* what;
        const char* folder;   // made read-only under the trash
    } cases[] = {
        {"files/ read-only", "files"},
        {"info/ read-only", "info"},
        {"the trash read-only, files/ missing", ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_dir / "home");
        fs::create_directories(HomeTrash() + "/info");
        if (*c.folder)
            fs::create_directories(HomeTrash() + "/files");
        ::chmod((HomeTrash() + "/" + c.folder).c_str(), 0555);
        m_dir.Write("c/Photos/a.jpg", "a");

        EXPECT_EQ(plat::MoveToTrash("C:\\Photos\\a.jpg"), TrashResult::NoTrash) << c.what;
        EXPECT_EQ(m_dir.Read("c/Photos/a.jpg"), "a") << c.what;
        EXPECT_TRUE(Names(HomeTrash() + "/info").empty()) << c.what;
        EXPECT_TRUE(Names(HomeTrash() + "/files").empty()) << c.what;
        ::chmod((HomeTrash() + "/" + c.folder).c_str(), 0700);
    }
}

// files/ on a volume of its own: the rename fails and the file is never
// copied over; the record written first is taken back.
TEST_F(TrashTest, ARenameThatFailsLeavesNoRecordAndNoCopy)
{
    fs::create_directories(HomeTrash() + "/info");
    m_dir.Write("c/Photos/a.jpg", "a");
    fs::create_directories(HomeTrash() + "/files");
    if (mount("tmpfs", (HomeTrash() + "/files").c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0)
        GTEST_SKIP() << "this machine refuses to mount a tmpfs (" << std::strerror(errno) << ")";
    m_mount = HomeTrash() + "/files";

    EXPECT_EQ(plat::MoveToTrash("C:\\Photos\\a.jpg"), TrashResult::NoTrash);
    EXPECT_EQ(m_dir.Read("c/Photos/a.jpg"), "a");
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
}

// A file on another volume than the home goes into a trash at that
// volume's top, renamed there, and is recorded from the top.
TEST_F(TrashTest, AFileOnAnotherVolumeGoesToThatVolumesTrash)
{
    MOUNT_OR_SKIP("vol", "tmpfs");
    const std::string top = m_dir / "c/vol";
    const std::string mine = top + "/.Trash-" + Uid();
    m_dir.Write("c/vol/pics/b.png", "b on the volume");
    const ino_t inode = Inode(top + "/pics/b.png");

    ASSERT_EQ(plat::MoveToTrash("C:\\vol\\pics\\b.png"), TrashResult::Trashed);
    EXPECT_FALSE(fs::exists(top + "/pics/b.png"));
    EXPECT_EQ(Mode(mine), 0700u);
    EXPECT_EQ(Inode(mine + "/files/b.png"), inode);
    EXPECT_FALSE(fs::exists(m_dir / "home/.local"));
    auto entry = ReadEntry(mine, "b.png", top);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->keys["Path"], "pics/b.png");
    ASSERT_TRUE(Restore(mine, "b.png", top));
    EXPECT_EQ(m_dir.Read("c/vol/pics/b.png"), "b on the volume");
}

// An administrator's $topdir/.Trash is used only when it is a real folder
// with the sticky bit; else the user's own .Trash-$uid.
TEST_F(TrashTest, ASharedVolumeTrashIsUsedOnlyWhenItIsStickyAndNoLink)
{
    MOUNT_OR_SKIP("vol", "tmpfs");
    const std::string top = m_dir / "c/vol";
    fs::create_directories(top + "/elsewhere");
    ::chmod((top + "/elsewhere").c_str(), 01777);
    const auto SharedTrash = [&](mode_t mode) {
        fs::create_directory(top + "/.Trash");
        ::chmod((top + "/.Trash").c_str(), mode);
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string expected;   // the trash the file lands in
    } cases[] = {
        {"sticky", [&] { SharedTrash(01777); }, top + "/.Trash/" + Uid()},
        {"not sticky", [&] { SharedTrash(0777); }, top + "/.Trash-" + Uid()},
        {"a link", [&] { fs::create_directory_symlink(top + "/elsewhere", top + "/.Trash"); },
         top + "/.Trash-" + Uid()},
    };
    for (const Case& c : cases) {
        fs::remove_all(top + "/.Trash");
        fs::remove_all(top + "/.Trash-" + Uid());
        c.make();
        m_dir.Write("c/vol/x.gif", c.what);
        ASSERT_EQ(plat::MoveToTrash("C:\\vol\\x.gif"), TrashResult::Trashed) << c.what;
        EXPECT_EQ(ReadBytes(c.expected + "/files/x.gif"), c.what) << c.what;
        EXPECT_EQ(ReadEntry(c.expected, "x.gif", top).value().keys["Path"], "x.gif") << c.what;
    }
    EXPECT_TRUE(Names(top + "/elsewhere").empty());
}

// A volume whose trash cannot be made or used is no trash: the file stays.
TEST_F(TrashTest, AVolumeWithoutAUsableTrashIsNoTrash)
{
    MOUNT_OR_SKIP("vol", "tmpfs");
    const std::string top = m_dir / "c/vol";
    const std::string mine = top + "/.Trash-" + Uid();
    fs::create_directories(top + "/elsewhere");
    fs::create_directories(top + "/pics");
    const auto Made = [](const std::string& dir, mode_t mode) {
        fs::create_directory(dir);
        ::chmod(dir.c_str(), mode);
    };
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"top read-only, no trash yet", [&] { ::chmod(top.c_str(), 0555); }},
        {"trash read-only", [&] { Made(mine, 0500); }},
        {"trash's files/ read-only", [&] {
             Made(mine, 0700);
             Made(mine + "/files", 0500);
         }},
        {"trash a link", [&] { fs::create_directory_symlink(top + "/elsewhere", mine); }},
        {"trash someone else's", [&] {
             Made(mine, 0700);
             ASSERT_EQ(::chown(mine.c_str(), geteuid() + 1, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        ::chmod(top.c_str(), 0755);
        fs::remove_all(mine);
        c.make();
        m_dir.Write("c/vol/pics/b.png", "b");
        EXPECT_EQ(plat::MoveToTrash("C:\\vol\\pics\\b.png"), TrashResult::NoTrash) << c.what;
        EXPECT_EQ(m_dir.Read("c/vol/pics/b.png"), "b") << c.what;
        EXPECT_TRUE(Names(mine + "/info").empty()) << c.what;
        EXPECT_TRUE(Names(top + "/elsewhere").empty()) << c.what;
    }
    ::chmod(top.c_str(), 0755);
}

// GVfs watches the trash at the top of mounted volumes, except on types it
// takes for the system's own (tmpfs among them): a ramfs stands in here
// for a stick.
TEST_F(TrashTest, GioListsAndRestoresFromAVolumesTrash)
{
    if (!Output("command -v gio && command -v dbus-run-session"))
        GTEST_SKIP() << "gio or dbus-run-session is not installed (packages libglib2.0-bin, dbus-daemon)";
    MOUNT_OR_SKIP("stick", "ramfs");
    m_dir.Write("c/stick/DCIM/b.png", "b on the stick");
    ASSERT_EQ(plat::MoveToTrash("C:\\stick\\DCIM\\b.png"), TrashResult::Trashed);
    ASSERT_TRUE(fs::exists(m_dir / ("c/stick/.Trash-" + Uid() + "/files/b.png")));

    auto listed = GioTrashList();
    if (!listed)
        GTEST_SKIP() << "gio cannot show the trash here: its trash:/// view needs GVfs (package gvfs)";
    const std::string original = Real("c/stick/DCIM/b.png");
    ASSERT_EQ(listed->count(original), 1u) << original;
    ASSERT_TRUE(GioRestore(listed->at(original)));
    EXPECT_EQ(m_dir.Read("c/stick/DCIM/b.png"), "b on the stick");
}

// A file about to be replaced is kept in the trash as it is and stays where
// it is; once the replace has put new bytes under its name, the trash still
// holds the old ones, and a restore brings them back. Each replace kept
// gets an entry of its own.
TEST_F(TrashTest, AKeptFileStaysAndItsOldBytesComeBackAfterTheReplace)
{
    const std::string old("old\0bytes\xff", 10);
    m_dir.Write("c/Photos/a.jpg", old);
    ASSERT_EQ(plat::KeepInTrash("C:\\Photos\\a.jpg"), TrashResult::Trashed);
    EXPECT_EQ(m_dir.Read("c/Photos/a.jpg"), old);
    EXPECT_EQ(ReadEntry(HomeTrash(), "a.jpg", "").value().keys["Path"], Real("c/Photos/a.jpg"));

    ASSERT_TRUE(plat::WriteFileAtomic("C:\\Photos\\a.jpg", "first copy", 10));
    EXPECT_EQ(ReadBytes(HomeTrash() + "/files/a.jpg"), old);
    ASSERT_EQ(plat::KeepInTrash("C:\\Photos\\a.jpg"), TrashResult::Trashed);
    ASSERT_TRUE(plat::WriteFileAtomic("C:\\Photos\\a.jpg", "second copy", 11));
    EXPECT_EQ(Names(HomeTrash() + "/files"), (std::vector<std::string>{"a.2.jpg", "a.jpg"}));
    EXPECT_EQ(ReadBytes(HomeTrash() + "/files/a.2.jpg"), "first copy");

    // A file manager's Restore over the file now there.
    ASSERT_TRUE(Restore(HomeTrash(), "a.jpg", ""));
    EXPECT_EQ(m_dir.Read("c/Photos/a.jpg"), old);
}

// What a link leads to is what a replace writes, so that is what is kept;
// what may not be deleted may not be replaced either, and is not kept.
TEST_F(TrashTest, KeepingTakesALinksFileAndRefusesWhatDeletingRefuses)
{
    m_dir.Write("c/Photos/a.jpg", "target");
    fs::create_symlink("a.jpg", m_dir / "c/Photos/link.jpg");
    ASSERT_EQ(plat::KeepInTrash("C:\\Photos\\link.jpg"), TrashResult::Trashed);
    EXPECT_FALSE(fs::is_symlink(HomeTrash() + "/files/a.jpg"));
    EXPECT_EQ(ReadBytes(HomeTrash() + "/files/a.jpg"), "target");
    EXPECT_TRUE(fs::is_symlink(m_dir / "c/Photos/link.jpg"));

    m_dir.Write("c/Photos/locked.jpg", "locked");
    ::chmod((m_dir / "c/Photos/locked.jpg").c_str(), 0444);
    EXPECT_EQ(plat::KeepInTrash("C:\\Photos\\locked.jpg"), TrashResult::Refused);
    EXPECT_FALSE(fs::exists(HomeTrash() + "/files/locked.jpg"));
    EXPECT_EQ(plat::KeepInTrash("C:\\Photos\\gone.jpg"), TrashResult::Refused);
    EXPECT_EQ(plat::KeepInTrash("C:\\Photos"), TrashResult::Refused);
}

// GLib's trash view lists a kept file where it came from, and its Restore
// (forced, as the name holds the new file) brings the old bytes back.
TEST_F(TrashTest, GioRestoresAKeptFilesOldBytes)
{
    if (!Output("command -v gio && command -v dbus-run-session"))
        GTEST_SKIP() << "gio or dbus-run-session is not installed (packages libglib2.0-bin, dbus-daemon)";
    m_dir.Write("c/Photos/b.png", "the original");
    ASSERT_EQ(plat::KeepInTrash("C:\\Photos\\b.png"), TrashResult::Trashed);
    ASSERT_TRUE(plat::WriteFileAtomic("C:\\Photos\\b.png", "the copy", 8));
    auto listed = GioTrashList();
    if (!listed)
        GTEST_SKIP() << "gio cannot show the trash here: its trash:/// view needs GVfs (package gvfs)";
    const std::string original = Real("c/Photos/b.png");
    ASSERT_EQ(listed->count(original), 1u) << original;
    ASSERT_TRUE(GioRestore(listed->at(original), true));
    EXPECT_EQ(m_dir.Read("c/Photos/b.png"), "the original");
}

} // namespace
