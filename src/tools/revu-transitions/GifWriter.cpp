/*
 * Writes a looping GIF89a animation through giflib, mapping every frame onto one global 6×7×6
 * colour cube so no frame carries its own palette. The first frame fixes the screen size, and
 * later frames are converted to RGB32 and scaled to it. Each write step is chained through ok, so
 * the first failure skips the rest. Once the file is open, it is closed on both success and
 * failure.
 */
#include "tools/revu-transitions/GifWriter.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace revu {

namespace {

// 6 levels of red, 7 of green, 6 of blue: 252 colours, green finest as the eye is.
constexpr int kR = 6, kG = 7, kB = 6;

// Rounds a 0..255 channel value to the nearest of levels steps, e.g. 200 with 6 levels gives (1000
// + 127) / 255 = 4.
int Level(int value, int levels)
{
    return (value * (levels - 1) + 127) / 255;
}

} // namespace

bool WriteAnimatedGif(const QString& fileName, const std::vector<QImage>& frames, int delayMs, QString* error)
{
    if (frames.empty()) {
        *error = "no frames";
        return false;
    }
    // The first frame's size becomes the screen size; every later frame is scaled to it.
    const int w = frames.front().width(), h = frames.front().height();
    int code = 0;
    // Opened here rather than by giflib, which would make the file private.
    const int fd = ::open(fileName.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // When open itself fails there is no giflib code yet, so the branch below supplies
    // E_GIF_ERR_OPEN_FAILED for the message.
    GifFileType* gif = fd < 0 ? nullptr : EGifOpenFileHandle(fd, &code);
    if (gif == nullptr) {
        if (fd >= 0)
            ::close(fd);
        else
            code = E_GIF_ERR_OPEN_FAILED;
        *error = QString("cannot create %1: %2").arg(fileName, GifErrorString(code));
        return false;
    }
    // Only 6*7*6 = 252 entries are filled; the last four stay zero, black, because giflib colour
    // maps come in powers of two.
    std::array<GifColorType, 256> colours{};
    for (int r = 0; r < kR; ++r)
        for (int g = 0; g < kG; ++g)
            for (int b = 0; b < kB; ++b) {
                // The same index formula is applied to pixels in the frame loop, so both must
                // change together; r=5, g=6, b=5 gives (35+6)*6+5 = 251, the last cube entry.
                GifColorType& c = colours[static_cast<size_t>((r * kG + g) * kB + b)];
                // Spreads the levels evenly over 0..255, e.g. red gets 0, 51, 102, 153, 204 and
                // 255.
                c.Red = static_cast<GifByteType>(r * 255 / (kR - 1));
                c.Green = static_cast<GifByteType>(g * 255 / (kG - 1));
                c.Blue = static_cast<GifByteType>(b * 255 / (kB - 1));
            }
    // Delays and looping are GIF89a extensions.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    bool ok = map != nullptr && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    // Loop for ever.
    const GifByteType loop[3] = {1, 0, 0};
    // NETSCAPE2.0 application block; its sub-block is id 1 followed by a little-endian loop count,
    // where 0 means loop for ever.
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
    // GIF delays count hundredths of a second and truncate, e.g. 40 ms gives 4 and 45 ms also
    // gives 4.
    const int delay = delayMs / 10;
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (const QImage& source : frames) {
        if (!ok)
            break;
        // RGB32 makes each scanline an array of QRgb for the loop below.
        const QImage frame = source.convertToFormat(QImage::Format_RGB32).scaled(w, h);
        // Graphic control block: no flags, so no transparency, then the delay low byte first.
        const GifByteType control[4] = {0, static_cast<GifByteType>(delay & 0xFF), static_cast<GifByteType>(delay >> 8), 0};
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < w; ++x)
                line[static_cast<size_t>(x)] = static_cast<GifPixelType>(
                    (Level(qRed(row[x]), kR) * kG + Level(qGreen(row[x]), kG)) * kB + Level(qBlue(row[x]), kB));
            ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
        }
    }
    // Read before closing, because EGifCloseFile frees gif; a write error is reported in
    // preference to the close code.
    const int writeError = gif->Error;
    if (EGifCloseFile(gif, &code) != GIF_OK)
        ok = false;
    if (!ok)
        *error = QString("cannot write %1: %2").arg(fileName, GifErrorString(writeError != 0 ? writeError : code));
    return ok;
}

} // namespace revu
