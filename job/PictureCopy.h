// Making one copy: a picture loaded at its new size (where the kit can, its
// copy written as it loads), then, in the list's turn, put in place as the
// output rules say, the user asked and told as needed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "imagekit/CxImage.h"
#include "job/BatchRules.h"
#include "job/JobEngine.h"

// What the pictures of one job share in their turns: the copies put in
// place so far, the report of the pictures not done, and the Trash kept
// before a file is replaced.
struct JobLedger {
    CopiesWritten& written;
    JobReport& report;
    ReplaceGuard& replacing;
};

class PictureCopy {
public:
    PictureCopy(JobPicture picture, const SizeRule& rule, const OutputRules& output);

    // The format from the name, and the picture loaded and resized; on any
    // thread, once. Never throws.
    void Load();
    // Whether the picture failed to load.
    bool Unreadable() const { return m_format && (!m_image || !m_image->IsValid()); }
    // Whether that ends the job: unless the copies' rules skip such pictures.
    bool EndsJob() const { return Unreadable() && !m_output.copies.skipUnreadable; }
    // The copy saved (or not, and the user told why, through the report,
    // as picture `index` of the job): on the job's thread, in the list's
    // turn, after Load.
    void Finish(std::size_t index, JobHost& host, const JobLedger& ledger);

private:
    // Whether the copy kept the picture's size (a size the kit refused, or
    // one that came out as 0).
    bool SameSize() const;
    void Save(std::size_t index, JobHost& host, const JobLedger& ledger);

    JobPicture m_picture;
    SizeRule m_rule;
    const OutputRules& m_output;
    // No format when the name's extension is not a picture's.
    std::optional<ImageFormat> m_format;
    std::string m_formatFailure;
    std::unique_ptr<CxImage> m_image;
    NewSize m_sourceSize;
};
