// Making one copy: a picture loaded at its new size (where the kit can, its
// copy written as it loads), then, in the list's turn, put in place as the
// output rules say, the user asked and told as needed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "imagekit/CxImage.h"
#include "job/JobEngine.h"

class PictureCopy {
public:
    PictureCopy(JobPicture picture, const SizeRule& rule, const OutputRules& output);

    // The format from the name, and the picture loaded and resized; on any
    // thread, once. Never throws.
    void Load();
    // Whether the picture failed to load, which ends the job.
    bool EndsJob() const { return m_format && (!m_image || !m_image->IsValid()); }
    // The copy saved (or not, and the user told why): on the job's thread,
    // in the list's turn, after Load.
    // `written` holds the copies this job has put in place so far.
    void Finish(JobHost& host, CopiesWritten& written);

private:
    // Whether the copy kept the picture's size (a size the kit refused, or
    // one that came out as 0).
    bool SameSize() const;
    void Save(JobHost& host, CopiesWritten& written);

    JobPicture m_picture;
    SizeRule m_rule;
    const OutputRules& m_output;
    // No format when the name's extension is not a picture's.
    std::optional<ImageFormat> m_format;
    std::string m_formatFailure;
    std::unique_ptr<CxImage> m_image;
    NewSize m_sourceSize;
};
