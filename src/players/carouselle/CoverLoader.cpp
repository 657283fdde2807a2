/*
 * Decodes cover pictures from their file bytes on worker threads. DecodeCover chooses a reader by
 * extension, reads the upright size, asks TextureSide for the texture's side, shrinks JPEGs while
 * decoding, flattens any alpha over black and hands the image to TFrameCoverFlow::TextureImage.
 * TCoverLoader starts each decode with std::async as soon as it is submitted and keeps the futures
 * in a queue, so TakeNext returns covers strictly in submission order.
 */
#include "players/carouselle/CoverLoader.h"

#include "players/coverflow/CoverFrame.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace revu {

int JpegScaleFor(QSize stored, int textureSide)
{
    // Doubles while one more halving still leaves at least textureSide pixels on the longer side,
    // capped at 8. For a 4000 by 3000 picture and a 512 texture, 2000 and 1000 pass and 500 fails,
    // so the scale is 4.
    const int longer = std::max(stored.width(), stored.height());
    int scale = 1;
    while (scale < 8 && longer / (scale * 2) >= textureSide)
        scale *= 2;
    return scale;
}

TCoverPicture DecodeCover(const QByteArray& bytes, const QString& fileName, int maxTextureSize)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    QByteArray format;
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe")
        format = "jpeg";
    else if (ext == "bmp" || ext == "dib")
        format = "bmp";
    else if (ext == "png")
        format = "png";
    else
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    // A 90-degree turn swaps width and height, so the texture side is judged on the picture as the
    // viewer sees it.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize upright = turned ? stored.transposed() : stored;
    const int side = TextureSide(upright.width(), upright.height(), maxTextureSize);
    if (format == "jpeg") {
        // The reader scales before it turns, so the size is the stored one.
        const int scale = JpegScaleFor(stored, side);
        if (scale > 1)
            reader.setScaledSize(QSize(std::max(1, stored.width() / scale), std::max(1, stored.height() / scale)));
        // Small textures: the decoder's faster transform and plain chroma
        // upsampling make no visible difference at that size.
        if (side <= 256)
            reader.setQuality(25);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.hasAlphaChannel()) {
        // Over black, as the Classic player shows it: a texture is opaque.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::black);
        QPainter(&opaque).drawImage(0, 0, image);
        image = opaque;
    }
    return {upright, TFrameCoverFlow::TextureImage(image, side)};
}

// A limit of 0 or less becomes 1.
TCoverLoader::TCoverLoader(int maxInFlight) : maxInFlight_(std::max(1, maxInFlight)) {}

TCoverLoader::~TCoverLoader() = default; // waits for decodes still running

void TCoverLoader::Submit(int32_t entry, std::vector<uint8_t> bytes, QString fileName, int maxTextureSize)
{
    // The bytes move into the task. The raw-data wrapper, which does not copy, therefore stays
    // valid for the whole decode.
    auto picture = std::async(std::launch::async, [bytes = std::move(bytes), fileName, maxTextureSize] {
        return DecodeCover(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes)),
                           fileName, maxTextureSize);
    });
    queue_.push_back({entry, std::move(fileName), std::move(picture)});
}

std::optional<TCoverLoader::TCover> TCoverLoader::TakeNext(std::chrono::milliseconds wait)
{
    // Only the oldest job is waited on. A later cover that is already decoded still waits behind
    // it, which keeps the order.
    if (queue_.empty() || queue_.front().Picture.wait_for(wait) != std::future_status::ready)
        return std::nullopt;
    TJob& job = queue_.front();
    TCover cover{job.Entry, std::move(job.FileName), job.Picture.get()};
    queue_.pop_front();
    return cover;
}

} // namespace revu
