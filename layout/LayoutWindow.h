#pragma once

// What the layout engine needs of the windows it arranges. The engine is pure
// arithmetic; the platform's window classes implement these two interfaces.

// A rectangle in the host's client coordinates; right and bottom are exclusive.
struct LayRect
{
    int left;
    int top;
    int right;
    int bottom;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// An outer window size in pixels.
struct LaySize
{
    int cx;
    int cy;
};

// A control that a layout item stands for.
class LayoutControl
{
public:
    virtual ~LayoutControl() = default;

    // True while the control's window exists; an item without one places nothing.
    virtual bool LayoutExists() const = 0;
    // The control's current outer size (its window rectangle, frame included).
    virtual LaySize LayoutOuterSize() const = 0;
    // Moves the control to rect (host client coordinates); the host decides about redrawing.
    virtual void LayoutMoveTo(const LayRect& rect) = 0;
};

// The window whose client area a layout fills.
class LayoutHost
{
public:
    virtual ~LayoutHost() = default;

    // The child control with this id, or null when the host has none.
    virtual LayoutControl* LayoutFindControl(int nId) = 0;
    // The host's client rectangle.
    virtual LayRect LayoutClientRect() const = 0;
};
