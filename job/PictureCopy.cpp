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

void PictureCopy::Finish(JobHost& host, CopiesWritten& written)
{
    if (!m_format) {
        // A name the format table does not know is reported; the job goes on
        // with the next picture.
        host.ShowMessage(m_formatFailure);
    } else if (EndsJob()) {
        // A picture that does not load ends the job, saying which and why.
        const std::string path = JoinPath(m_picture.folder, m_picture.name);
        host.ShowMessage(m_image ? LoadFailureText(*m_image, path) : "Could not open file:\n" + path);
    } else {
        Save(host, written);
    }
}

bool PictureCopy::SameSize() const
{
    return int(m_image->GetWidth()) == m_sourceSize.width && int(m_image->GetHeight()) == m_sourceSize.height;
}

void PictureCopy::Save(JobHost& host, CopiesWritten& written)
{
    CxImage& image = *m_image;
    const std::string source = JoinPath(m_picture.folder, m_picture.name);
    const std::string path = OutputPath(m_output, m_picture.folder, m_picture.name);
    // A copy that kept the picture's size (a size the kit refused, or one
    // that came out as 0) would only re-encode the original in its place.
    if (SameSize() && plat::IsSameFile(path, source)) {
        host.ShowMessage(SameSizeOverSourceMessage(path));
        return;
    }
    // A second picture's copy of the same name never silently replaces the first's.
    if (!m_output.askBeforeOverwrite && written.Replaces(path)) {
        host.ShowMessage(SecondCopyMessage(path, source));
        image.DropCopy();
        return;
    }
    // Any existing file brings the question, even one we could not read.
    if (m_output.askBeforeOverwrite && plat::FileExists(path) && !host.AskOverwrite(OverwriteQuestion(path))) {
        image.DropCopy();
        return;
    }
    const bool saved = SaveCopy(image, m_output.copies, *m_format, source, path, written);
    if (!saved)
        host.ShowMessage("An error occured when trying to save the file");
}
