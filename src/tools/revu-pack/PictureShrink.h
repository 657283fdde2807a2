#pragma once
// Pictures larger than any screen a show plays on make the show large and
// slow to start, and no viewer sees the difference: they are packed smaller.

#include <optional>
#include <string>

namespace revu::pack {

struct TPictureBox {
    int Width = 3840;
    int Height = 2160;
};

// "WxH" (e.g. "3840x2160") or "none"; nullopt for "none", raises for anything else.
std::optional<TPictureBox> ParsePictureBox(const std::string& text);

struct TShrunkPicture {
    bool Shrunk = false;
    int FromWidth = 0, FromHeight = 0; // upright, as shown
    int ToWidth = 0, ToHeight = 0;
};

// When the picture at path, turned upright as its EXIF orientation says, is
// larger than box, writes it fitted into box (shape kept, upright, same
// format) to outPath. Never enlarges; a picture it cannot read is left to
// the player's own checks (Shrunk false).
TShrunkPicture ShrinkPicture(const std::string& path, const std::string& outPath, TPictureBox box);

// False where revu-pack was built without picture support.
bool CanShrinkPictures();

} // namespace revu::pack
