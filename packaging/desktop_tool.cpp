// Writes the desktop entry from its template at build time: the MimeType
// line lists the MIME types of every format the image kit reads, from the
// kit's one table of formats. Usage: moravel_desktop_tool template output
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "imagekit/FormatInfo.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s template output\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::string types;
    for (const FormatInfo& f : ImageFormats())
        if (f.canRead)
            for (const char* mime : f.mimeTypes)
                if (mime)
                    types += std::string(mime) + ";";
    const std::string mark = "@MORAVEL_MIME_TYPES@";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) {
        std::fprintf(stderr, "%s has no %s\n", argv[1], mark.c_str());
        return 1;
    }
    text.replace(at, mark.size(), types);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    return out.good() ? 0 : 1;
}
