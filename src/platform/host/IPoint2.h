#pragma once
// A point in pixels.

struct IPoint2 {
    int x = 0, y = 0;
};
