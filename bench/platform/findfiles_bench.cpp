// Listing a folder of 100,000 pictures with FindFiles, as the folder browser
// does for each folder it shows: every entry with its kind and size, sorted.
// A tenth of the entries are subfolders and a few are links, so that the
// listing meets each kind of entry. And a folder of 100,000 subfolders, as
// the directory picker lists it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/files.h"
#include "support/temp_dir.h"

using namespace plat;

namespace {

constexpr int kEntries = 100000;

// The folder, made once per run and removed at exit.
struct BigFolder {
    testsupport::TempDir dir;
    std::string root = dir.Path();
    BigFolder()
    {
        std::string big = root + "/big";
        mkdir(big.c_str(), 0755);
        std::string albums = root + "/albums";
        mkdir(albums.c_str(), 0755);
        char name[64];
        for (int i = 0; i < kEntries; ++i) {
            std::snprintf(name, sizeof name, "/Scans-%06d", i);
            mkdir((albums + name).c_str(), 0755);
        }
        for (int i = 0; i < kEntries; ++i) {
            if (i % 10 == 9) {
                std::snprintf(name, sizeof name, "/Album %06d", i);
                mkdir((big + name).c_str(), 0755);
            } else if (i % 1000 == 500) {
                std::snprintf(name, sizeof name, "/link_%06d.jpg", i);
                symlink("IMG_000000.JPG", (big + name).c_str());
            } else {
                std::snprintf(name, sizeof name, "/IMG_%06d.JPG", i);
                int fd = open((big + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    if (write(fd, name, 1 + size_t(i % 7)) < 0)
                        std::perror("write");
                    close(fd);
                }
            }
        }
    }
};

void ListFolder(benchmark::State& state, const char* pattern)
{
    static BigFolder folder;
    SetDriveTable({{'C', "/", DriveType::Fixed, {}}, {'D', folder.root, DriveType::Fixed, {}}});
    std::vector<FindEntry> entries;
    for (auto _ : state) {
        if (!FindFiles(pattern, entries))
            state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = double(entries.size());
    ResetDriveTable();
}

void BM_FindFilesAll(benchmark::State& state) { ListFolder(state, "D:\\big\\*.*"); }
void BM_FindFilesPictures(benchmark::State& state) { ListFolder(state, "D:\\big\\*.jpg"); }
void BM_FindFilesSubfolders(benchmark::State& state) { ListFolder(state, "D:\\albums\\*.*"); }

BENCHMARK(BM_FindFilesAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FindFilesPictures)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FindFilesSubfolders)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
