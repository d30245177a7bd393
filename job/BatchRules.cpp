/*
 * Builds the texts shown for pictures a job could not do, and keeps per-job state about which
 * pictures failed and whether replaced files may be lost. JobReport either shows each failure at
 * once through its show callback or collects entries into one list that Finish shows. In both
 * modes it records the indices of undone pictures in ascending order, and RowsDone uses them to
 * keep those rows in the list. ReplaceGuard asks the trash to keep each file before a save writes
 * over it, and asks the user once per job when no trash takes the file.
 */
#include "job/BatchRules.h"

#include <algorithm>

#include "imagekit/CxImage.h"
#include "platform/files/files.h"
#include "platform/files/trash.h"

std::string NamedMessage(const std::string& text, const std::string& path)
{
    return text.empty() ? path : text + "\n" + path;
}

// The reader's own error wins; only when it is empty does the open error explain the failure, with
// a fixed text when that is empty too.
std::string UnreadableReason(const CxImage& image)
{
    const std::string reader = image.GetLastError();
    if (!reader.empty())
        return reader;
    const std::string open = image.GetOpenError();
    return open.empty() ? "the file could not be opened" : "the file could not be opened: " + open;
}

std::string SaveFailureMessage(const std::string& outputPath)
{
    return NamedMessage("An error occured when trying to save the file", outputPath);
}

void JobReport::Start(bool collect)
{
    m_collect = collect;
    m_entries.clear();
    m_notDone.clear();
}

void JobReport::NotDone(std::size_t index, Kind kind, const std::string& path, const std::string& reason,
                        const std::string& message)
{
    // Only an index above the last recorded one is added, so the list stays ascending without
    // duplicates. Indices must therefore come in ascending order: with {2, 5} recorded, NotDone(5)
    // and NotDone(3) both leave it unchanged.
    if (m_notDone.empty() || m_notDone.back() < index)
        m_notDone.push_back(index);
    if (m_collect)
        m_entries.push_back({kind, path, reason});
    else
        m_show(message.empty() ? NamedMessage(reason, path) : message);
}

void JobReport::StoppedAt(std::size_t first, std::size_t count)
{
    // Appends the indices that are not yet recorded. For example, {2} with StoppedAt(2, 5) becomes
    // {2, 3, 4}.
    for (std::size_t i = first; i < count; ++i)
        if (m_notDone.empty() || m_notDone.back() < i)
            m_notDone.push_back(i);
}

std::string JobReport::ListText() const
{
    if (m_entries.empty())
        return {};
    // The heading is singular for one entry and counts the entries otherwise.
    std::string text = m_entries.size() == 1 ? "One picture was not done; it stays in the picture list:\n"
                                             : std::to_string(m_entries.size()) +
                                                   " pictures were not done; they stay in the picture list:\n";
    for (const Entry& e : m_entries) {
        const char* what = e.kind == Kind::Skipped ? "skipped, it cannot be read"
                           : e.kind == Kind::Refused ? "refused"
                                                    : "not saved";
        text += "\n" + e.path + "\n    " + what + ": " + e.reason;
    }
    return text;
}

void JobReport::Finish()
{
    const std::string text = ListText();
    if (!text.empty())
        m_show(text);
}

std::vector<int> RowsDone(int rowCount, const std::vector<std::size_t>& notDone)
{
    std::vector<int> rows;
    for (int row = 0; row < rowCount; ++row)
        if (!std::binary_search(notDone.begin(), notDone.end(), std::size_t(row)))
            rows.push_back(row);
    return rows;
}

std::string NoTrashQuestion(const std::string& path)
{
    return "The file " + path +
           " cannot be moved to the Trash before it is replaced.\n"
           "Do you want to replace it, and any other such file of this job, permanently?";
}

bool ReplaceGuard::MayReplace(const std::string& path)
{
    // Cleared first so NotReplaced undoes only the keep made by this call.
    m_kept = {};
    switch (plat::KeepInTrash(path, &m_kept)) {
    case plat::TrashResult::Trashed:
    // A refusal still allows the save, which then reports its own failure.
    case plat::TrashResult::Refused:
        return true;
    case plat::TrashResult::NoTrash:
        break;
    }
    // The user is asked at most once per job; the answer is reused until Start resets it.
    if (m_answer == Answer::None)
        m_answer = m_ask(NoTrashQuestion(path)) ? Answer::Yes : Answer::No;
    return m_answer == Answer::Yes;
}

void ReplaceGuard::NotReplaced()
{
    plat::UnkeepInTrash(m_kept);
    m_kept = {};
}
