#include "job/PictureCopy.h"

#include "job/CopyRules.h"
#include "job/FormatTable.h"
#include "platform/files/files.h"

PictureCopy::PictureCopy(JobPicture picture, const SizeRule& rule, const OutputRules& output)
    : m_picture(std::move(picture)), m_rule(rule), m_output(output)
{
}

void PictureCopy::Load()
{
    m_format = FindImageFormat(m_picture.name, &m_formatFailure);
    if (!m_format)
        return;
    // Where it can, the kit writes the copy while the picture loads, into a
    // temporary file that only replaces anything once the user has been asked.
    const std::string source = JoinPath(m_picture.folder, m_picture.name);
    const std::string copy = OutputPath(m_output, m_picture.folder, m_picture.name);
    try {
        m_image = LoadResampledWithCopy(source.c_str(), *m_format, m_rule, copy.c_str(), &m_sourceSize, m_output.copies);
        // Every other copy is written here too, on the pool, so that the
        // job's turn only asks and puts it in place. Not a copy at the
        // picture's own size over the picture: that is never saved.
        if (m_image->IsValid() && !m_image->HasCopy() && !(SameSize() && plat::IsSameFile(copy, source)))
            m_image->PrepareCopy(copy.c_str(), CopyFormat(m_output.copies, *m_format));
    } catch (...) {
        // Out of memory or threads before the kit could say why: a picture
        // that did not load, with no reader's message.
        m_image.reset();
    }
}

void PictureCopy::Finish(std::size_t index, JobHost& host, const JobLedger& ledger)
{
    const std::string source = JoinPath(m_picture.folder, m_picture.name);
    if (!m_format) {
        // A name the format table does not know is reported; the job goes on
        // with the next picture.
        ledger.report.NotDone(index, JobReport::Kind::Refused, source, m_formatFailure);
    } else if (Unreadable()) {
        // A picture that does not load is skipped or ends the job, saying
        // which and why.
        if (m_image)
            ledger.report.NotDone(index, JobReport::Kind::Skipped, source, UnreadableReason(*m_image),
                                  LoadFailureText(*m_image, source));
        else
            ledger.report.NotDone(index, JobReport::Kind::Skipped, source, "the file could not be opened",
                                  "Could not open file:\n" + source);
    } else {
        Save(index, host, ledger);
    }
}

bool PictureCopy::SameSize() const
{
    return int(m_image->GetWidth()) == m_sourceSize.width && int(m_image->GetHeight()) == m_sourceSize.height;
}

void PictureCopy::Save(std::size_t index, JobHost& host, const JobLedger& ledger)
{
    CxImage& image = *m_image;
    const std::string source = JoinPath(m_picture.folder, m_picture.name);
    const std::string path = OutputPath(m_output, m_picture.folder, m_picture.name);
    // A copy that kept the picture's size (a size the kit refused, or one
    // that came out as 0) would only re-encode the original in its place.
    if (SameSize() && plat::IsSameFile(path, source)) {
        ledger.report.NotDone(index, JobReport::Kind::Refused, source, "its copy would have its own size and replace it",
                              SameSizeOverSourceMessage(path));
        return;
    }
    // A second picture's copy of the same name never silently replaces the first's.
    if (!m_output.askBeforeOverwrite && ledger.written.Replaces(path)) {
        image.DropCopy();
        ledger.report.NotDone(index, JobReport::Kind::Refused, source,
                              "its copy would replace " + path + ", made from another picture of this job",
                              SecondCopyMessage(path, source));
        return;
    }
    // Any existing file brings the question, even one we could not read.
    if (m_output.askBeforeOverwrite && plat::FileExists(path) && !host.AskOverwrite(OverwriteQuestion(path))) {
        image.DropCopy();
        return;
    }
    // Whatever is replaced goes to the Trash first, just before the copy
    // takes its place: the one written while loading as much as one saved now.
    const bool replaces = plat::FileExists(path);
    if (replaces && !ledger.replacing.MayReplace(path)) {
        image.DropCopy();
        ledger.report.NotDone(index, JobReport::Kind::NotSaved, source, kNotKeptReason);
        return;
    }
    if (!SaveCopy(image, m_output.copies, *m_format, source, path, ledger.written)) {
        if (replaces)
            ledger.replacing.NotReplaced();
        ledger.report.NotDone(index, JobReport::Kind::NotSaved, source, "it could not be written as " + path,
                              SaveFailureMessage(path));
    }
}
