/*
 * Parses the --max-size box and, when built with REVU_PACK_PICTURES, uses Qt's image reader and
 * writer to write a downscaled copy of a picture. Without that build option, CanShrinkPictures
 * reports false and ShrinkPicture returns an empty result, so callers test the former before
 * relying on the latter.
 */
#include "tools/revu-pack/PictureShrink.h"

#include "base/Errors.h"
#include "base/Text8.h"

#ifdef REVU_PACK_PICTURES
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#endif

namespace revu::pack {

std::optional<TPictureBox> ParsePictureBox(const std::string& text)
{
    if (text == "none")
        return std::nullopt;
    // "3840x2160" splits at the x into 3840 and 2160. Text with no x ("100"), a side that is not a
    // number, or a side outside 16 to 65535 ("8x8") raises.
    const size_t x = text.find_first_of("xX");
    const auto width = x == std::string::npos ? std::nullopt : TryStrToInt(text.substr(0, x));
    const auto height = x == std::string::npos ? std::nullopt : TryStrToInt(text.substr(x + 1));
    if (!width || !height || *width < 16 || *height < 16 || *width > 65535 || *height > 65535)
        throw Exception("--max-size must be WIDTHxHEIGHT (each 16 to 65535, e.g. 3840x2160) or none, not \"" + text +
                        "\".");
    return TPictureBox{*width, *height};
}

#ifdef REVU_PACK_PICTURES

bool CanShrinkPictures()
{
    return true;
}

TShrunkPicture ShrinkPicture(const std::string& path, const std::string& outPath, TPictureBox box)
{
    TShrunkPicture result;
    QImageReader reader(QString::fromStdString(path));
    // Auto-transform makes read() return the picture upright, matching the upright size worked out
    // below.
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    // Only the three formats the players show are rewritten. For anything else the result stays
    // all zero, with Shrunk false.
    if (format != "jpeg" && format != "png" && format != "bmp")
        return result;
    QSize upright = reader.size();
    if (!upright.isValid())
        return result;
    // size() is the stored size, before rotation: a picture stored 3000x4000 with a quarter turn
    // is 4000x3000 upright, and the box is compared with that.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        upright.transpose();
    result.FromWidth = result.ToWidth = upright.width();
    result.FromHeight = result.ToHeight = upright.height();
    const QSize limit(box.Width, box.Height);
    if (upright.width() <= limit.width() && upright.height() <= limit.height())
        return result;
    // Fits the upright size into the box and keeps its shape: 4000x3000 into 3840x2160 gives
    // 2880x2160. The 1x1 minimum keeps a very thin picture from scaling to a zero side.
    const QSize fitted = upright.scaled(limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Read whole and averaged down: a decoder's own scaling samples, and fine
    // detail would shimmer.
    QImage image = reader.read();
    if (image.isNull())
        return result;
    image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImageWriter writer(QString::fromStdString(outPath), format);
    // Quality is set for JPEG only; PNG and BMP are written without loss.
    if (format == "jpeg")
        writer.setQuality(90);
    if (!writer.write(image))
        throw Exception("Cannot write a smaller copy of \"" + DisplayText(path) +
                        "\": " + writer.errorString().toStdString());
    result.Shrunk = true;
    result.ToWidth = fitted.width();
    result.ToHeight = fitted.height();
    return result;
}

#else

bool CanShrinkPictures()
{
    return false;
}

TShrunkPicture ShrinkPicture(const std::string&, const std::string&, TPictureBox)
{
    return {};
}

#endif

} // namespace revu::pack
