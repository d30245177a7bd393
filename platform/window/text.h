// Text between the program and Qt. The program's texts are bytes (file
// names above all, which need not be UTF-8); widgets hold QStrings. The
// conversion is exact both ways for any bytes: valid UTF-8 is decoded as
// usual, and each byte that is not part of valid UTF-8 becomes one code
// point of the private-use range U+EF80..U+EFFF (byte 0x80 + n as
// U+EF80 + n). A valid sequence that itself stands for a code point of
// that range is taken byte by byte too, so that the way back is never in
// doubt. On screen such a byte shows as whatever the font draws for that
// code point, typically a box; what is read back is the byte.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace plat {

QString ToQt(std::string_view bytes);

// The way back. A code point of the reserved range gives its byte; a lone
// UTF-16 surrogate, which no bytes produce, gives the UTF-8 of U+FFFD.
std::string FromQt(const QString& text);

} // namespace plat
