// Window layouts are given in twips; 15 twips make one pixel at 96 dpi. Qt
// scales device-independent pixels on high-density screens itself.
#pragma once

#include <QRect>

namespace ravelo {

constexpr int twips(int tw)
{
    return (tw + 7) / 15;
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

} // namespace ravelo
