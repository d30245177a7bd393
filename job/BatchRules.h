// What the user hears of the pictures a job could not do, and what becomes
// of the files it replaces: plain pieces that the job engine calls in the
// list's turn. Whether a picture that cannot be read ends the job is the
// copies' rule (CopyRules::skipUnreadable).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/trash.h"

class CxImage;

// A message about one picture: the reader's (or the job's) text, then the
// path of the file, so that every box says which file it is about.
std::string NamedMessage(const std::string& text, const std::string& path);
// Why a picture could not be read, on one line: the reader's message, or
// why the file could not be opened.
std::string UnreadableReason(const CxImage& image);
// The save failure's box, naming the file that could not be written.
std::string SaveFailureMessage(const std::string& outputPath);

// The pictures of one job that were not done, and what the user hears of
// them. Told one at a time, each failure is shown at once, as a box of its
// own; collected (when the job skips what it cannot read), they make one
// message at the end, one line or two per picture. Either way the report
// knows which of the job's pictures were not done, so that they stay in the
// picture list.
class JobReport {
public:
    enum class Kind { Skipped, Refused, NotSaved };
    using Show = std::function<void(const std::string& text)>;

    explicit JobReport(Show show) : m_show(std::move(show)) {}

    // A new job: empty, collecting or not.
    void Start(bool collect);
    // Picture `index` of the job, at `path`, was not done for `reason` (one
    // line, for the list). `message` is the box shown when not collecting;
    // empty, it is the reason and the path.
    void NotDone(std::size_t index, Kind kind, const std::string& path, const std::string& reason,
                 const std::string& message = {});
    // A failure that ends the job leaves the pictures from `first` up to
    // `count` undone as well.
    void StoppedAt(std::size_t first, std::size_t count);
    // Shows the collected list, if any; the end of the job.
    void Finish();

    // The indices of the pictures not done, ascending.
    const std::vector<std::size_t>& NotDoneIndices() const { return m_notDone; }
    // The collected list's text; empty when nothing was collected.
    std::string ListText() const;

private:
    struct Entry {
        Kind kind;
        std::string path;
        std::string reason;
    };
    Show m_show;
    bool m_collect = false;
    std::vector<Entry> m_entries;
    std::vector<std::size_t> m_notDone;
};

// Of `rowCount` rows of the picture list, those to take out after the job:
// every row but the pictures not done, ascending.
std::vector<int> RowsDone(int rowCount, const std::vector<std::size_t>& notDone);

// Before a job writes over an existing file, the file goes into the Trash,
// whence it can be restored with its old bytes. A file that no trash takes
// brings one question for the job, as Delete asks once for all such files;
// the answer holds for the rest of the job.
class ReplaceGuard {
public:
    // Asks the question with Yes and No; true for Yes.
    using Ask = std::function<bool(const std::string& question)>;

    explicit ReplaceGuard(Ask ask) : m_ask(std::move(ask)) {}

    // A new job: the question not yet asked.
    void Start() { m_answer = Answer::None; }
    // True when the file at `path` may be replaced now: it is in the Trash,
    // it is not there, or the user agreed to lose it. A file the Trash
    // refuses (read-only, say) is left to the save, which says why it fails.
    bool MayReplace(const std::string& path);
    // The replace allowed last did not happen (the save failed): the file
    // still holds its bytes, so the trash does not keep them a second time.
    void NotReplaced();

private:
    enum class Answer { None, Yes, No };
    Ask m_ask;
    Answer m_answer = Answer::None;
    plat::KeptInTrash m_kept;
};

// The question about files that no trash takes.
std::string NoTrashQuestion(const std::string& path);
// Why a picture was not saved after No to that question.
inline constexpr char kNotKeptReason[] = "not saved: the file it would replace cannot be moved to the Trash";
