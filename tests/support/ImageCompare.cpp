/*
 * Test helpers that build RGB32 pictures, write a JPEG carrying an EXIF orientation tag, and
 * compare images pixel by pixel. ImagesEqual and DifferingPixels share Close, a per-channel
 * tolerance check that ignores alpha. Both first require equal sizes, then convert to RGB32 so
 * that pictures of other formats compare by colour.
 */
#include "support/ImageCompare.h"

#include <QBuffer>

#include <cstdlib>

namespace revu::test {

QByteArray JpegWithOrientation(const QImage& stored, int orientation)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        stored.save(&buffer, "JPEG", 100);
    }
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("II*\0\x08\0\0\0", 8);                    // little-endian TIFF, first IFD at 8
    exif += QByteArray("\x01\0", 2);                                // one entry
    exif += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);             // orientation, SHORT, count 1
    // The value is the low byte of the little-endian SHORT, so only orientations 0 to 255 fit.
    exif += static_cast<char>(orientation);
    exif += QByteArray("\0\0\0", 3);
    exif += QByteArray("\0\0\0\0", 4);                              // no next IFD
    QByteArray segment("\xFF\xE1", 2);
    // The APP1 length counts its own two bytes plus the payload and is stored high byte first.
    const int length = static_cast<int>(exif.size()) + 2;
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += exif;
    jpeg.insert(2, segment); // right after the start-of-image marker
    return jpeg;
}

namespace {

bool Close(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

QImage SolidImage(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

::testing::AssertionResult ImagesEqual(const QImage& actual, const QImage& expected, int tolerance)
{
    // Sizes are checked first because the scanline loop reads b with a's dimensions.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << " instead of "
                                             << expected.width() << "x" << expected.height();
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        // Scanning row by row and stopping at the first pixel out of tolerance, the message names
        // the topmost, then leftmost, difference.
        for (int x = 0; x < a.width(); ++x)
            if (!Close(ra[x], rb[x], tolerance))
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): #" << std::hex << (ra[x] & 0xFFFFFF)
                       << " instead of #" << (rb[x] & 0xFFFFFF);
    }
    return ::testing::AssertionSuccess();
}

long DifferingPixels(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return static_cast<long>(a.width()) * a.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* rx = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* ry = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            count += Close(rx[col], ry[col], tolerance) ? 0 : 1;
    }
    return count;
}

} // namespace revu::test
