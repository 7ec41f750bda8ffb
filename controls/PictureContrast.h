#pragma once
// Pictures drawn for light faces (tool bar icons with black strokes), shown
// on a face of the user's colours.
#include "platform/TColor.h"

#include <QIcon>
#include <QImage>

// The picture as it reads on back: on a dark back (a relative luminance
// below 0.1) every pixel that would all but vanish into it (a contrast below
// 2) is mixed towards text as far as it takes to read; on any other back the
// picture is returned unchanged. Transparency is kept.
QImage PictureOnBackground(const QImage& picture, TColor back, TColor text);
// The same for every size of an icon; an icon that names no sizes (drawn on
// request) is returned unchanged.
QIcon IconOnBackground(const QIcon& icon, TColor back, TColor text);
