#pragma once
// Cover pictures decoded off the window's thread, at the size their texture
// needs: JPEGs through libjpeg's scaled decoding (a half, a quarter or an
// eighth), turned upright by their EXIF orientation, then stretched over the
// square texture. The window hands in each picture's bytes with the largest
// texture it wants and takes the covers back in the same order.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <optional>
#include <vector>

namespace revu {

struct TCoverPicture {
    QSize PictureSize; // upright, at full size
    QImage Texture;    // null: the picture could not be decoded
};

// Decodes a picture file's bytes; the name's extension chooses the decoder
// (JPEG or BMP, as the players load pictures).
TCoverPicture DecodeCover(const QByteArray& bytes, const QString& fileName, int maxTextureSize);

// The libjpeg scale (1, 2, 4 or 8) that still gives the texture one picture
// pixel per texel along the picture's longer side.
int JpegScaleFor(QSize stored, int textureSide);

class TCoverLoader {
public:
    struct TCover {
        int32_t Entry = -1;
        QString FileName;
        TCoverPicture Picture;
    };

    // At most maxInFlight pictures wait or decode at once.
    explicit TCoverLoader(int maxInFlight);
    ~TCoverLoader();
    TCoverLoader(const TCoverLoader&) = delete;
    TCoverLoader& operator=(const TCoverLoader&) = delete;

    // Textures are at most maxTextureSize on a side.
    // The decoder reads the bytes where they are.
    void Submit(int32_t entry, std::vector<uint8_t> bytes, QString fileName, int maxTextureSize);
    bool Empty() const { return queue_.empty(); }
    bool Full() const { return static_cast<int>(queue_.size()) >= maxInFlight_; }
    int Pending() const { return static_cast<int>(queue_.size()); }
    // The next cover in submission order if it is decoded within wait.
    std::optional<TCover> TakeNext(std::chrono::milliseconds wait);

private:
    int maxInFlight_;
    struct TJob {
        int32_t Entry;
        QString FileName;
        std::future<TCoverPicture> Picture;
    };
    std::deque<TJob> queue_;
};

} // namespace revu
